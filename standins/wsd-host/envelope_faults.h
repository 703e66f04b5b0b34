/* The faults of an envelope the host cannot take as it is: one in a
 * namespace other than SOAP 1.1's and 1.2's (VersionMismatch), and one with
 * a header block marked mustUnderstand that the host does not know
 * (MustUnderstand). gSOAP raises both; the host adds what SOAP 1.2 asks of
 * them: the Upgrade header listing the envelopes it serves, and the
 * NotUnderstood header naming the block. */
#pragma once

struct soap;

namespace wsd {

// gSOAP's soap_begin_serve without its answer to a failure: the request
// read up to the start of its body. An envelope that gSOAP takes for no SOAP
// at all (another namespace) or for SOAP of no version (a namespace that
// only looks like SOAP 1.2's) fails with SOAP_VERSIONMISMATCH. Returns
// soap->error; on failure nothing has been sent.
int read_request_start (struct soap *soap);

// Answers the failure of read_request_start (soap->error): the two faults
// above with their SOAP 1.2 headers, any other fault as gSOAP sends it,
// nothing at all for a request that got no SOAP answer (a GET, or input
// that ended early).
void answer_request_start_failure (struct soap *soap);

}  // namespace wsd
