/* The client context: proxies, the WS-Security header, and the reading of
 * faults. */
#include "client.h"

#include <cstring>

#include "httpda.h"

#include "access/base64.h"
#include "access/credentials.h"
#include "access/created_time.h"
#include "access/password_digest.h"
#include "namespace_table.h"

namespace ilmctl {

// Picks a login, sets up one gSOAP context shared by four proxies, attaches credentials to
// requests and turns a failed call into a CallError. A UsernameToken is placed in the header by
// sign before a call, while HTTP Digest works after one: the call fails with 401, answer_challenge
// stores the login, and the caller repeats the call. Strings and header objects are allocated in
// the context, so they last until its memory is released. The context's error state must still be
// intact when describe_error reads it.
bool
login_from_credentials (const std::string &path, const std::string &user, Login &login,
                        std::string &error)
{
  std::optional<wsd::Credentials> credentials = wsd::Credentials::load (path, error);
  if (!credentials)
    return false;
  std::string name = user;
  if (name.empty ()) {
    // Without a name the choice must be unambiguous: a file with none or with two users is
    // refused, and the count goes into the message.
    if (credentials->users ().size () != 1) {
      error = path + " holds " + std::to_string (credentials->users ().size ()) +
              " users: choose one with --user NAME";
      return false;
    }
    name = credentials->users ().begin ()->first;
  }
  const wsd::UserEntry *entry = credentials->find (name);
  if (!entry) {
    error = "no user " + name + " in " + path;
    return false;
  }
  login = Login { name, entry->password };
  return true;
}

// The proxies are given this context rather than making their own, so the timeouts, TLS settings,
// header and plugin set on it apply to all four.
Client::Client (std::string endpoint, bool soap12, int timeout_seconds)
    : endpoint_ (std::move (endpoint)), soap_ (soap_new1 (SOAP_C_UTFSTRING))
{
  light_ = std::make_unique<LightBindingProxy> (soap_);
  intensity_ = std::make_unique<IntensityBindingProxy> (soap_);
  angle_ = std::make_unique<AngleOfIlluminationBindingProxy> (soap_);
  day_night_ = std::make_unique<DayNightBindingProxy> (soap_);
  // After the proxies, which each set soapcpp2's table.
  soap_set_namespaces (soap_, wsd::service_namespace_table (namespaces, soap12));
  // gSOAP takes positive values as seconds and negative ones as microseconds.
  soap_->connect_timeout = timeout_seconds;
  soap_->send_timeout = timeout_seconds;
  soap_->recv_timeout = timeout_seconds;
}

Client::~Client ()
{
  // The saved login points into state kept with the context, so it is released while the context
  // still exists.
  if (digest_login_)
    http_da_release (soap_, digest_login_.get ());
  // The proxies hold the raw context pointer and go before it. Then soap_destroy deletes the
  // managed C++ objects, soap_end the remaining allocations, and soap_free the context itself.
  light_.reset ();
  intensity_.reset ();
  angle_.reset ();
  day_night_.reset ();
  soap_destroy (soap_);
  soap_end (soap_);
  soap_free (soap_);
}

bool
is_https (const std::string &endpoint)
{
  return strncasecmp (endpoint.c_str (), "https://", 8) == 0;
}

bool
Client::use_tls (const std::string &ca_file, std::string &error)
{
  soap_ssl_init ();
  // The null arguments mean no client key or password, no CA directory and no random file; an
  // empty ca_file becomes null as well, since an empty string would be taken as a file name.
  if (soap_ssl_client_context (soap_, SOAP_SSL_REQUIRE_SERVER_AUTHENTICATION | SOAP_TLSv1_2 | SOAP_TLSv1_3,
                               nullptr, nullptr, ca_file.empty () ? nullptr : ca_file.c_str (), nullptr,
                               nullptr) != SOAP_OK) {
    const char *reason = soap_fault_detail (soap_);
    error = "cannot use the CA certificates " + ca_file + " (" + (reason ? reason : "TLS error") +
            "): give --cacert a PEM file with the certificate that signed the host's";
    return false;
  }
  return true;
}

char *
Client::copy (const std::string &text)
{
  // The copy belongs to the context, which lets callers pass temporaries and store the pointer in
  // a request.
  return soap_strdup (soap_, text.c_str ());
}

bool
Client::sign (const Login &login)
{
  std::optional<std::string> nonce = wsd::random_bytes (16);
  if (!nonce)
    return false;
  // The time is formatted once because the same text goes into both the digest and the Created
  // element; two readings could straddle a second and make the digest fail to match.
  std::string created = wsd::format_created_time (time (nullptr));

  auto *token = soap_new__wsse__UsernameToken (soap_);
  token->Username = copy (login.user);
  token->Password = soap_new__wsse__Password (soap_);
  // The digest is computed over the raw 16 nonce bytes, while the token below carries them in
  // base64.
  token->Password->__item = copy (wsd::password_digest (*nonce, created, login.password));
  token->Password->Type = const_cast<char *> (wsd::kPasswordDigestType);
  token->Nonce = soap_new_wsse__EncodedString (soap_);
  token->Nonce->__item = copy (wsd::base64_encode (*nonce));
  token->Nonce->EncodingType = const_cast<char *> (wsd::kBase64BinaryEncoding);
  token->wsu__Created = copy (created);

  // Makes sure a header exists before it is dereferenced. The new Security element then replaces
  // the previous one, so a repeated call does not pile up tokens.
  soap_header (soap_);
  soap_->header->wsse__Security = soap_new__wsse__Security (soap_);
  soap_->header->wsse__Security->UsernameToken = token;
  return true;
}

bool
Client::use_http_digest ()
{
  return soap_register_plugin (soap_, http_da) == SOAP_OK;
}

bool
Client::answer_challenge (const Login &login)
{
  // A login already saved means this challenge follows an earlier answer, so the result is false;
  // a wrong password therefore leads to one retry, not an endless loop.
  if (soap_->error != 401 || !soap_->authrealm || digest_login_)
    return false;
  // The member owns the structure because the plugin's data in it is needed until the destructor
  // releases it.
  digest_login_ = std::make_unique<struct http_da_info> ();
  http_da_save (soap_, digest_login_.get (), soap_->authrealm, login.user.c_str (), login.password.c_str ());
  return true;
}

static std::string
detail_element (const struct SOAP_ENV__Detail *detail)
{
  if (!detail)
    return "";
  // The first element present wins, in this order; a detail with none of the five gives an empty
  // name.
  if (detail->ilm__NoCardFoundFault)
    return "NoCardFoundFault";
  if (detail->ilm__InvalidLightIDFault)
    return "InvalidLightIDFault";
  if (detail->ilm__InvalidIntensityFault)
    return "InvalidIntensityFault";
  if (detail->ilm__NotSupportedFault)
    return "NotSupportedFault";
  if (detail->ilm__InvalidAngleOfIlluminationFault)
    return "InvalidAngleOfIlluminationFault";
  return "";
}

// The order of the checks matters: a fault the service sent comes first, then TLS and connection
// errors, then 401, which must precede the general HTTP range that contains it.
CallError
describe_error (struct soap *soap, const std::string &endpoint)
{
  CallError error;
  struct SOAP_ENV__Fault *fault = soap->fault;
  // A fault structure alone proves nothing, since gSOAP also fills one for its local errors; the
  // error code has to be one of the four that stand for a SOAP fault.
  bool answered = fault && soap_fault_string (soap) &&
                  (soap->error == SOAP_FAULT || soap->error == SOAP_CLI_FAULT ||
                   soap->error == SOAP_SVR_FAULT || soap->error == SOAP_NO_METHOD);
  if (answered) {
    error.is_fault = true;
    error.text = soap_fault_string (soap);
    // Version 2 is SOAP 1.2, where code and subcode are separate elements.
    if (soap->version == 2 && fault->SOAP_ENV__Code) {
      if (fault->SOAP_ENV__Code->SOAP_ENV__Value)
        error.code = fault->SOAP_ENV__Code->SOAP_ENV__Value;
      if (const char *subcode = soap_fault_subcode (soap))
        error.subcode = subcode;
    } else if (fault->faultcode) {
      // SOAP 1.1 has one code; a service's own (such as ter:NotAuthorized)
      // stands where SOAP 1.2 puts the subcode.
      error.code = fault->faultcode;
      // "SOAP-ENV:Client" fills code alone, whereas "ter:NotAuthorized" fills both code and
      // subcode, so callers can test subcode under either SOAP version.
      if (strncmp (fault->faultcode, "SOAP-ENV:", 9) != 0)
        error.subcode = fault->faultcode;
    }
    // SOAP 1.2 and SOAP 1.1 faults keep the detail in different members.
    error.detail = detail_element (fault->SOAP_ENV__Detail ? fault->SOAP_ENV__Detail : fault->detail);
    return error;
  }
  if (soap->error == SOAP_SSL_ERROR) {
    const char *reason = soap_fault_detail (soap);
    error.text = "TLS with " + endpoint + " failed" + (reason && *reason ? std::string (": ") + reason : "") +
                 "; to trust a self-signed host (scripts/run.sh prints its certificate) give "
                 "--cacert FILE";
    return error;
  }
  if (soap->error == SOAP_TCP_ERROR || soap->error == SOAP_EOF) {
    error.text = "cannot reach " + endpoint +
                 (soap->errnum ? std::string (": ") + strerror (soap->errnum) : std::string ()) +
                 "; is wsd-host running there? (scripts/run.sh prints the endpoint)";
    return error;
  }
  // The host's refusal of missing or wrong Digest credentials; gSOAP reads
  // no fault from a 401.
  if (soap->error == 401) {
    // Counted as a fault although no envelope was read, because the host did answer.
    error.is_fault = true;
    error.unauthorized = true;
    error.text = "not authorized (HTTP 401 from " + endpoint + ")";
    return error;
  }
  // gSOAP leaves an HTTP status in the error field, so a 404 becomes "HTTP 404 from" and the
  // endpoint.
  if (soap->error >= 300 && soap->error < 600) {
    error.text = "HTTP " + std::to_string (soap->error) + " from " + endpoint +
                 "; check the endpoint's path (/onvif/services or /pelzo/services)";
    return error;
  }
  // Whatever is left gets gSOAP's own wording, cut to the buffer's size; its trailing newlines are
  // removed so that the text can be placed in a message.
  char text[1024];
  soap_sprint_fault (soap, text, sizeof text);
  error.text = text;
  while (!error.text.empty () && error.text.back () == '\n')
    error.text.pop_back ();
  return error;
}

}  // namespace ilmctl
