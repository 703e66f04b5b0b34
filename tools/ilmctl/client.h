/* One gSOAP context with the four generated proxies of the light service,
 * the endpoint, and the credentials of each request: a UsernameToken in
 * its header, or HTTP Digest (gSOAP's httpda plugin) answering the host's
 * challenge. */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "soapAngleOfIlluminationBindingProxy.h"
#include "soapDayNightBindingProxy.h"
#include "soapIntensityBindingProxy.h"
#include "soapLightBindingProxy.h"

struct http_da_info;

namespace ilmctl {

struct Login {
  std::string user;
  std::string password;
};

// The login of `user` in a credentials file, or of its only user when
// `user` is empty; false and a message when there is no such user.
bool login_from_credentials (const std::string &path, const std::string &user, Login &login,
                             std::string &error);

class Client {
 public:
  Client (std::string endpoint, bool soap12, int timeout_seconds);
  ~Client ();
  Client (const Client &) = delete;
  Client &operator= (const Client &) = delete;

  // For an https:// endpoint: TLS 1.2 or later, the server's certificate
  // checked against the CA certificates in `ca_file` (PEM), or the system's
  // when it is empty, and its name against the endpoint's host. False and
  // why when the CA file cannot be used.
  bool use_tls (const std::string &ca_file, std::string &error);

  // Puts a fresh PasswordDigest UsernameToken (new nonce, Created now) in
  // the header of the next request. False if no random nonce could be made.
  bool sign (const Login &login);

  // Answers HTTP Digest challenges (SHA-256 when offered, else MD5); false
  // if the plugin cannot be registered.
  bool use_http_digest ();
  // After a call answered 401 with a challenge: keeps the login for the
  // challenge's realm, for the call to be made again. False when the answer
  // was no challenge.
  bool answer_challenge (const Login &login);

  char *copy (const std::string &text);  // request memory
  const char *endpoint () const { return endpoint_.c_str (); }
  struct soap *soap () { return soap_; }

  LightBindingProxy &light () { return *light_; }
  IntensityBindingProxy &intensity () { return *intensity_; }
  AngleOfIlluminationBindingProxy &angle () { return *angle_; }
  DayNightBindingProxy &day_night () { return *day_night_; }

 private:
  std::string endpoint_;
  struct soap *soap_;
  std::unique_ptr<struct http_da_info> digest_login_;
  std::unique_ptr<LightBindingProxy> light_;
  std::unique_ptr<IntensityBindingProxy> intensity_;
  std::unique_ptr<AngleOfIlluminationBindingProxy> angle_;
  std::unique_ptr<DayNightBindingProxy> day_night_;
};

// What went wrong with a call: the fault's text and detail element, or the
// transport error. `is_fault` tells a service's answer from a failure to
// get one.
struct CallError {
  bool is_fault = false;
  std::string code;     // e.g. "SOAP-ENV:Sender"
  std::string subcode;  // e.g. "ter:NotAuthorized"
  std::string text;     // the fault text, or what failed
  std::string detail;   // the detail element's name, e.g. "InvalidLightIDFault"
  bool unauthorized = false;  // refused with HTTP 401 (the host's fault 13)
};

// Whether the endpoint is an https:// one.
bool is_https (const std::string &endpoint);

CallError describe_error (struct soap *soap, const std::string &endpoint);

}  // namespace ilmctl
