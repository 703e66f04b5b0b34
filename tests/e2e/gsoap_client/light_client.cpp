/* A third-party client of the light service, built at test time from the
 * WSDL the host serves (wsdl2h -Nbinding with wsse.h imported, then
 * soapcpp2 -j -C): one proxy class per binding, each request carrying the
 * WS-Security UsernameToken (PasswordDigest) that the host asks for. The
 * token is filled in here with OpenSSL rather than with gSOAP's wsse plugin,
 * whose sources do not build without warnings against OpenSSL 3.
 *
 *   light_client ENDPOINT USER PASSWORD LIGHT
 *
 * Calls one operation of each of the eight bindings on LIGHT and prints
 * "<binding> <operation> SOAP1.<v> <value>" per call, or, for a fault,
 * "<binding> <operation> SOAP1.<v> fault <fault text>: <detail elements>",
 * with the SOAP version of the answer and the detail elements as the
 * generated SOAP_ENV__Detail decoded them. Exits 1 when a call gets no
 * answer at all.
 *
 * With SOAP 1.2 bindings in the WSDL, wsdl2h makes SOAP 1.2 the envelope of
 * every proxy (it imports soap12.h, and the generated calls take the version
 * from the namespace table): a proxy of a SOAP 1.1 binding is given the
 * table with the SOAP 1.1 envelope first. */
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "soapAngleOfIlluminationBindingProxy.h"
#include "soapAngleOfIlluminationSoap12BindingProxy.h"
#include "soapDayNightBindingProxy.h"
#include "soapDayNightSoap12BindingProxy.h"
#include "soapIntensityBindingProxy.h"
#include "soapIntensitySoap12BindingProxy.h"
#include "soapLightBindingProxy.h"
#include "soapLightSoap12BindingProxy.h"

// Every binding's nsmap is the same table; the proxies take it from here.
#include "LightBinding.nsmap"

namespace {

struct Target {
  const char *endpoint;
  const char *user;
  const char *password;
  const char *light;
};

const char *const kPasswordDigest =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
const char *const kBase64 =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary";

// A fresh token: Base64 (SHA-1 (nonce + Created + password)).
template <typename Proxy>
bool
sign (Proxy &proxy, const Target &target)
{
  struct soap *soap = proxy.soap;
  unsigned char nonce[16];
  if (RAND_bytes (nonce, sizeof nonce) != 1)
    return false;
  std::string created = soap_dateTime2s (soap, time (nullptr));
  std::string material (reinterpret_cast<const char *> (nonce), sizeof nonce);
  material += created;
  material += target.password;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  if (EVP_Digest (material.data (), material.size (), digest, &digest_size, EVP_sha1 (), nullptr) != 1)
    return false;

  auto *token = soap_new__wsse__UsernameToken (soap);
  token->Username = soap_strdup (soap, target.user);
  token->Password = soap_new__wsse__Password (soap);
  token->Password->Type = soap_strdup (soap, kPasswordDigest);
  token->Password->__item = soap_s2base64 (soap, digest, nullptr, static_cast<int> (digest_size));
  token->Nonce = soap_new_wsse__EncodedString (soap);
  token->Nonce->EncodingType = soap_strdup (soap, kBase64);
  token->Nonce->__item = soap_s2base64 (soap, nonce, nullptr, sizeof nonce);
  token->wsu__Created = soap_strdup (soap, created.c_str ());
  auto *security = soap_new__wsse__Security (soap);
  security->UsernameToken = token;
  proxy.soap_header (security);
  return true;
}

// The generated table with the SOAP 1.1 envelope and encoding as the ones
// sent, SOAP 1.2 still understood.
std::vector<struct Namespace>
soap11_namespaces ()
{
  std::vector<struct Namespace> table;
  for (const struct Namespace *entry = namespaces; entry->id; ++entry) {
    struct Namespace copy = *entry;
    if (!strcmp (copy.id, "SOAP-ENV") || !strcmp (copy.id, "SOAP-ENC"))
      std::swap (copy.ns, copy.in);
    table.push_back (copy);
  }
  table.push_back (Namespace {});
  return table;
}

std::string
detail_elements (const struct SOAP_ENV__Detail *detail)
{
  std::string names;
  if (!detail)
    return "(no detail)";
  if (detail->ilm__NoCardFoundFault_)
    names += " NoCardFoundFault";
  if (detail->ilm__InvalidLightIDFault_)
    names += " InvalidLightIDFault";
  if (detail->ilm__InvalidIntensityFault_)
    names += " InvalidIntensityFault";
  if (detail->ilm__NotSupportedFault_)
    names += " NotSupportedFault";
  if (detail->ilm__InvalidAngleOfIlluminationFault_)
    names += " InvalidAngleOfIlluminationFault";
  return names.empty () ? "(empty detail)" : names.substr (1);
}

// One signed call of `method` on a fresh proxy; prints its line.
template <typename Proxy, typename Request, typename Response, typename Read>
bool
call (const char *binding, int version, const char *operation, const Target &target,
      int (Proxy::*method) (Request *, Response &), Read read)
{
  static const std::vector<struct Namespace> soap11 = soap11_namespaces ();
  Proxy proxy (SOAP_XML_STRICT);
  proxy.soap_endpoint = target.endpoint;
  if (version == 1)
    soap_set_namespaces (proxy.soap, soap11.data ());
  if (!sign (proxy, target)) {
    fprintf (stderr, "%s %s: could not make the UsernameToken\n", binding, operation);
    return false;
  }
  Request request;
  request.LightID = target.light;
  Response response;
  int status = (proxy.*method) (&request, response);
  if (status == SOAP_OK) {
    printf ("%s %s SOAP1.%d %s\n", binding, operation, proxy.soap->version, read (response).c_str ());
    return true;
  }
  if (status != SOAP_CLI_FAULT && status != SOAP_SVR_FAULT) {
    fprintf (stderr, "%s %s (%d): ", binding, operation, status);
    proxy.soap_stream_fault (std::cerr);
    return false;
  }
  const struct SOAP_ENV__Fault *fault = proxy.soap->fault;
  const struct SOAP_ENV__Detail *detail = fault->SOAP_ENV__Detail ? fault->SOAP_ENV__Detail : fault->detail;
  printf ("%s %s SOAP1.%d fault %s: %s\n", binding, operation, proxy.soap->version,
          *soap_faultstring (proxy.soap), detail_elements (detail).c_str ());
  return true;
}

std::string
number (int value)
{
  return std::to_string (value);
}

}  // namespace

int
main (int argc, char **argv)
{
  if (argc != 5) {
    fprintf (stderr, "usage: %s ENDPOINT USER PASSWORD LIGHT\n", argv[0]);
    return 2;
  }
  const Target target { argv[1], argv[2], argv[3], argv[4] };
  auto leds = [] (const ilm__GetNumberOfLedsResponse &r) { return number (r.NumberOfLeds); };
  auto intensity = [] (const ilm__GetManualIntensityResponse &r) { return number (r.Intensity); };
  auto angle = [] (const ilm__GetManualAngleOfIlluminationResponse &r) { return number (r.Angle); };
  auto sync = [] (const ilm__GetLightSynchronizeDayNightModeResponse &r) {
    return std::string (r.Enabled ? "true" : "false");
  };
  bool answered =
      call ("LightBinding", 1, "GetNumberOfLeds", target, &LightBindingProxy::GetNumberOfLeds, leds) &
      call ("LightSoap12Binding", 2, "GetNumberOfLeds", target, &LightSoap12BindingProxy::GetNumberOfLeds, leds) &
      call ("IntensityBinding", 1, "GetManualIntensity", target, &IntensityBindingProxy::GetManualIntensity,
            intensity) &
      call ("IntensitySoap12Binding", 2, "GetManualIntensity", target,
            &IntensitySoap12BindingProxy::GetManualIntensity, intensity) &
      call ("AngleOfIlluminationBinding", 1, "GetManualAngleOfIllumination", target,
            &AngleOfIlluminationBindingProxy::GetManualAngleOfIllumination, angle) &
      call ("AngleOfIlluminationSoap12Binding", 2, "GetManualAngleOfIllumination", target,
            &AngleOfIlluminationSoap12BindingProxy::GetManualAngleOfIllumination, angle) &
      call ("DayNightBinding", 1, "GetLightSynchronizeDayNightMode", target,
            &DayNightBindingProxy::GetLightSynchronizeDayNightMode, sync) &
      call ("DayNightSoap12Binding", 2, "GetLightSynchronizeDayNightMode", target,
            &DayNightSoap12BindingProxy::GetLightSynchronizeDayNightMode, sync);
  return answered ? 0 : 1;
}
