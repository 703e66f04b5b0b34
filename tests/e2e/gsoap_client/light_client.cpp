/* A third-party client of the light service, built at test time from the
 * WSDL the host serves (wsdl2h -Nbinding with wsse.h imported, then
 * soapcpp2 -j -C): one proxy class per binding.
 *
 *   light_client VERSION AUTH ENDPOINT USER PASSWORD [CAFILE]
 *
 * VERSION is 1.1 or 1.2: the SOAP 1.1 or SOAP 1.2 binding of each call.
 * AUTH is "token" (a WS-Security UsernameToken with PasswordDigest in every
 * request) or "digest" (HTTP Digest through gSOAP's httpda plugin: on the
 * host's 401 the login is saved and the request sent again). An https
 * ENDPOINT is called through gSOAP's OpenSSL client, the server checked
 * against CAFILE.
 *
 * Calls all 22 operations in the order of kOperations, then one with an
 * unknown light, and prints a line per call:
 * "<operation> SOAP1.<v> <answer>", or for a fault
 * "<operation> SOAP1.<v> fault <fault text>: <detail elements>" with the
 * detail elements as the generated SOAP_ENV__Detail decoded them. Stops
 * and exits 1 at the first call that gets no SOAP answer at all (a refused
 * Digest login or an unknown certificate among them).
 *
 * The token is filled in here with OpenSSL rather than with gSOAP's wsse
 * plugin, whose sources do not build without warnings against OpenSSL 3.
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

#include "httpda.h"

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

struct Way {
  int version;
  bool digest;
  const char *endpoint;
  const char *user;
  const char *password;
  const char *cafile;
};

const char *const kPasswordDigest =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
const char *const kBase64 =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary";

// A fresh token: Base64 (SHA-1 (nonce + Created + password)).
template <typename Proxy>
bool
sign (Proxy &proxy, const Way &way)
{
  struct soap *soap = proxy.soap;
  unsigned char nonce[16];
  if (RAND_bytes (nonce, sizeof nonce) != 1)
    return false;
  std::string created = soap_dateTime2s (soap, time (nullptr));
  std::string material (reinterpret_cast<const char *> (nonce), sizeof nonce);
  material += created;
  material += way.password;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  if (EVP_Digest (material.data (), material.size (), digest, &digest_size, EVP_sha1 (), nullptr) != 1)
    return false;

  auto *token = soap_new__wsse__UsernameToken (soap);
  token->Username = soap_strdup (soap, way.user);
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

// The proxy's connection as the way asks: TLS with the way's CA, the
// Digest plugin, or a UsernameToken in the header.
template <typename Proxy>
bool
prepare (Proxy &proxy, const Way &way, const char *operation)
{
  static const std::vector<struct Namespace> soap11 = soap11_namespaces ();
  proxy.soap_endpoint = way.endpoint;
  if (way.version == 1)
    soap_set_namespaces (proxy.soap, soap11.data ());
  if (way.cafile &&
      soap_ssl_client_context (proxy.soap, SOAP_SSL_DEFAULT, nullptr, nullptr, way.cafile, nullptr, nullptr)) {
    fprintf (stderr, "%s: could not set up TLS with CA file %s: ", operation, way.cafile);
    proxy.soap_stream_fault (std::cerr);
    return false;
  }
  if (way.digest)
    return soap_register_plugin (proxy.soap, http_da) == SOAP_OK;
  if (!sign (proxy, way)) {
    fprintf (stderr, "%s: could not make the UsernameToken\n", operation);
    return false;
  }
  return true;
}

// One call of `method` on a fresh proxy, answering the host's Digest
// challenge once; prints its line.
template <typename Proxy, typename Request, typename Response, typename Fill, typename Read>
bool
call (const Way &way, const char *operation, int (Proxy::*method) (Request *, Response &), Fill fill,
      Read read)
{
  Proxy proxy (SOAP_XML_STRICT);
  if (!prepare (proxy, way, operation))
    return false;
  Request request;
  fill (request);
  Response response;
  int status = (proxy.*method) (&request, response);
  struct http_da_info login {};
  bool saved = false;
  if (way.digest && status == 401 && proxy.soap->authrealm) {
    http_da_save (proxy.soap, &login, proxy.soap->authrealm, way.user, way.password);
    saved = true;
    status = (proxy.*method) (&request, response);
  }
  bool answered = true;
  if (status == SOAP_OK) {
    printf ("%s SOAP1.%d %s\n", operation, proxy.soap->version, read (response).c_str ());
  } else if (status == SOAP_CLI_FAULT || status == SOAP_SVR_FAULT) {
    const struct SOAP_ENV__Fault *fault = proxy.soap->fault;
    const struct SOAP_ENV__Detail *detail = fault->SOAP_ENV__Detail ? fault->SOAP_ENV__Detail : fault->detail;
    printf ("%s SOAP1.%d fault %s: %s\n", operation, proxy.soap->version, *soap_faultstring (proxy.soap),
            detail_elements (detail).c_str ());
  } else {
    fprintf (stderr, "%s (%d): ", operation, status);
    proxy.soap_stream_fault (std::cerr);
    answered = false;
  }
  if (saved)
    http_da_release (proxy.soap, &login);
  return answered;
}

std::string
number (int value)
{
  return std::to_string (value);
}

std::string
ranges (const std::vector<ilm__ValidRange *> &list)
{
  std::string text;
  for (const ilm__ValidRange *range : list)
    text += (text.empty () ? "" : " ") + number (range->Min) + ".." + number (range->Max);
  return text;
}

const auto kDone = [] (const auto &) { return std::string ("done"); };

// Both bindings of one operation; `fill` sets the request, `read` makes the
// answer's text.
#define OPERATION(binding, name, fill, read)                                                              \
  {                                                                                                       \
    [] (const Way &way) {                                                                                 \
      return way.version == 1 ? call (way, #name, &binding##BindingProxy::name, fill, read)              \
                              : call (way, #name, &binding##Soap12BindingProxy::name, fill, read);        \
    }                                                                                                     \
  }

struct Operation {
  bool (*run) (const Way &way);
};

const auto kNoRequest = [] (auto &) {};
const auto kLed0 = [] (auto &r) { r.LightID = "led0"; };
const auto kLed1 = [] (auto &r) { r.LightID = "led1"; };
const auto kIntensity = [] (const auto &r) { return number (r.Intensity); };
const auto kAngle = [] (const auto &r) { return number (r.Angle); };
const auto kLights = [] (const auto &r) {
  std::string text;
  for (const auto *light : r.LightList->Lights)
    text += (text.empty () ? "" : " ") + light->LightID + "/" + light->LightType + "/" + number (light->Enabled);
  return text;
};
const auto kStatus = [] (const auto &r) { return number (r.Status); };
const auto kEnabled = [] (const auto &r) { return std::string (r.Enabled ? "true" : "false"); };

// The order matters: each read-back follows the change it reads.
const Operation kOperations[] = {
  OPERATION (Light, GetServiceCapabilities, kNoRequest,
             [] (const auto &r) {
               const auto &c = *r.Capabilities;
               std::string text;
               for (int support : { c.AutomaticIntensitySupport, c.ManualIntensitySupport,
                                    c.IndividualIntensitySupport, c.CurrentIntensitySupport,
                                    c.ManualAngleOfIlluminationSupport, c.AutomaticAngleOfIlluminationSupport,
                                    c.SynchronizeDayNightSupport })
                 text += number (support);
               return text;
             }),
  OPERATION (Light, GetLightInformation, kNoRequest, kLights),
  OPERATION (Light, GetNumberOfLeds, kLed0, [] (const auto &r) { return number (r.NumberOfLeds); }),
  OPERATION (Light, DisableLight, kLed1, kDone),
  OPERATION (Light, GetLightInformation, kNoRequest, kLights),
  OPERATION (Light, EnableLight, kLed1, kDone),
  OPERATION (Light, ActivateLight, kLed0, kDone),
  OPERATION (Light, GetLightStatus, kLed0, kStatus),
  OPERATION (Light, DeactivateLight, kLed0, kDone),
  OPERATION (Light, GetLightStatus, kLed0, kStatus),
  OPERATION (Intensity, GetValidIntensity, kLed1, [] (const auto &r) { return ranges (r.ValidRanges->Ranges); }),
  OPERATION (Intensity, SetManualIntensity, [] (auto &r) { r.LightID = "led0"; r.Intensity = 70; }, kDone),
  OPERATION (Intensity, GetManualIntensity, kLed0, kIntensity),
  OPERATION (Intensity, GetCurrentIntensity, kLed0, kIntensity),
  OPERATION (Intensity, SetIndividualIntensity,
             [] (auto &r) { r.LightID = "led0"; r.LedIndex = 2; r.Intensity = 40; }, kDone),
  OPERATION (Intensity, GetIndividualIntensity, [] (auto &r) { r.LightID = "led0"; r.LedIndex = 2; },
             kIntensity),
  OPERATION (Intensity, SetAutomaticIntensityMode, [] (auto &r) { r.LightID = "led0"; r.Enabled = true; },
             kDone),
  OPERATION (AngleOfIllumination, GetValidAngleOfIllumination, kLed0,
             [] (const auto &r) { return ranges (r.ValidRanges->Ranges); }),
  OPERATION (AngleOfIllumination, SetManualAngleOfIllumination, [] (auto &r) { r.LightID = "led0"; r.Angle = 45; },
             kDone),
  OPERATION (AngleOfIllumination, GetManualAngleOfIllumination, kLed0, kAngle),
  OPERATION (AngleOfIllumination, GetCurrentAngleOfIllumination, kLed0, kAngle),
  OPERATION (AngleOfIllumination, SetAutomaticAngleOfIlluminationMode,
             [] (auto &r) { r.LightID = "led0"; r.Enabled = true; }, kDone),
  OPERATION (DayNight, GetLightSynchronizeDayNightMode, kLed1, kEnabled),
  OPERATION (DayNight, SetLightSynchronizeDayNightMode, [] (auto &r) { r.LightID = "led1"; r.Enabled = true; },
             kDone),
  OPERATION (DayNight, GetLightSynchronizeDayNightMode, kLed1, kEnabled),
  // Under automatic angle the beam follows the zoom the test set.
  OPERATION (AngleOfIllumination, GetCurrentAngleOfIllumination, kLed0, kAngle),
  // A typed fault detail.
  OPERATION (Light, GetLightStatus, [] (auto &r) { r.LightID = "led9"; },
             kStatus),
};

}  // namespace

int
main (int argc, char **argv)
{
  if (argc != 6 && argc != 7) {
    fprintf (stderr, "usage: %s 1.1|1.2 token|digest ENDPOINT USER PASSWORD [CAFILE]\n", argv[0]);
    return 2;
  }
  const Way way { strcmp (argv[1], "1.1") ? 2 : 1, !strcmp (argv[2], "digest"), argv[3], argv[4], argv[5],
                  argc == 7 ? argv[6] : nullptr };
  for (const Operation &operation : kOperations)
    if (!operation.run (way))
      return 1;
  return 0;
}
