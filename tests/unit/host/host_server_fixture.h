/* An HttpServer with handlers of the test's own, never listening: requests
 * go through HttpServer::answer_request. Every handler counts its calls;
 * GetLightStatus answers the light ID's length (after 0.3 s for the light
 * "slow", 1 s for "slower") and notes the CPUs its thread may run on,
 * EnableLight runs the access check first (so a request without a token is
 * refused with fault 13). */
#pragma once

#include <string>
#include <vector>

#include "access/access_control.h"
#include "handler_table.h"
#include "http_server.h"

namespace wsd::test {

inline constexpr const char *kSoap11 = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char *kSoap12 = "http://www.w3.org/2003/05/soap-envelope";

// Calls of every handler since the last reset.
int handler_calls ();
void reset_handler_calls ();
// Whether a GetLightStatus of the light "slow" or "slower" has started
// since the reset.
bool slow_request_entered ();
// How many have.
int slow_requests_entered ();

const HandlerTable &counting_handlers ();

// The CPUs the calling thread may run on, in order.
std::vector<int> cpus_of_this_thread ();
// Of any thread of this process (0: the caller).
std::vector<int> cpus_of_thread (pid_t tid);
// Those of the thread of each GetLightStatus since the reset, in turn.
std::vector<std::vector<int>> light_status_cpus ();

// A host serving /onvif/services with `settings`, and the users of `users`
// (the users file's lines; none by default); `tls_only`: the service is
// registered for TLS only.
struct HostUnderTest {
  explicit HostUnderTest (ServerSettings settings = {}, const std::string &users = "",
                          AccessSettings access_settings = {}, bool tls_only = false);
  AccessControl access;
  HttpServer server;
};

inline constexpr const char *kWsse =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
inline constexpr const char *kWsu =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";

// A wsse:UsernameToken with a PasswordDigest made now, as a client makes it
// (the wsse: and wsu: prefixes must be declared around it).
std::string username_token (const std::string &user, const std::string &password, const std::string &nonce);

// A SOAP 1.1 POST of `body` with `header` in its SOAP header, wsse: and wsu:
// declared.
std::string post_with_header (const std::string &header, const std::string &body,
                              const std::string &extra_http_headers = "");

// A SOAP envelope around `body` (and `header`'s blocks) in the given version.
std::string envelope (const std::string &body, const char *soap = kSoap11, const std::string &header = "");
// A whole POST to /onvif/services; `content_length` < 0: the body's size.
std::string post (const std::string &body, long content_length = -1,
                  const std::string &extra_headers = "",
                  const std::string &content_type = "text/xml; charset=utf-8");

// The status code of an HTTP answer, 0 when it has none.
int status_of (const std::string &answer);

}  // namespace wsd::test
