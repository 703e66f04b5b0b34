/* The host's own fault texts. */
#pragma once

// Gathers the fault number and the fixed texts with which the host refuses or fails a request, so
// that the code which answers takes its wording from one place. The texts are constants that carry
// no detail of the single request.
struct soap;

namespace wsd {

// soap_fault_generic compares a module's fault number with this one: 13 becomes a sender fault
// with the subcode ter:NotAuthorized, and any other number is logged and answered with the generic
// receiver fault.
inline constexpr int kFaultNotAuthorized = 13;
inline constexpr const char *kNotAuthorizedText = "Sender not authorized";
// For a handler that fails without saying why, and any other failure the
// host cannot describe to the client.
inline constexpr const char *kGenericFaultText = "The service could not process the request";

inline constexpr const char *kRequestTooLargeText = "Request too large";
inline constexpr const char *kIncompleteRequestText = "Request incomplete or not XML";
inline constexpr const char *kMalformedHeadText = "Malformed HTTP request head";
inline constexpr const char *kHeadTooLargeText = "Request head too large";
inline constexpr const char *kLengthRequiredText = "Content-Length required";
inline constexpr const char *kUnknownEncodingText = "Transfer-Encoding other than chunked";
inline constexpr const char *kTimeoutText = "Request not received in time";
inline constexpr const char *kBusyText = "Too many connections; try again later";
inline constexpr const char *kPlainHttpOnTlsText =
    "Plain HTTP request on the HTTPS port; use an https:// address";
inline constexpr const char *kTlsOnlyServiceText =
    "This service is served over HTTPS only; use the https:// address";

inline constexpr const char *kOtherOriginText =
    "Requests from another browser origin are refused";
inline constexpr const char *kNotSoapMediaTypeText =
    "Content-Type must be text/xml (SOAP 1.1) or application/soap+xml (SOAP 1.2)";

// Sets the fault on the context with kGenericFaultText and no detail; it does not send it.
void raise_generic_receiver_fault (struct soap *soap);

}  // namespace wsd
