/* An HttpServer with handlers of the test's own, never listening: requests
 * go through HttpServer::answer_request. Every handler counts its calls;
 * GetLightStatus answers the light ID's length (after 0.3 s for the light
 * "slow"), EnableLight runs the access
 * check first (so a request without a token is refused with fault 13). */
#pragma once

#include <string>

#include "access/access_control.h"
#include "handler_table.h"
#include "http_server.h"

namespace wsd::test {

inline constexpr const char *kSoap11 = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char *kSoap12 = "http://www.w3.org/2003/05/soap-envelope";

// Calls of every handler since the last reset.
int handler_calls ();
void reset_handler_calls ();
// Whether a GetLightStatus of the light "slow" has started since the reset.
bool slow_request_entered ();
// How many have.
int slow_requests_entered ();

const HandlerTable &counting_handlers ();

// A host serving /onvif/services with `settings`, no users.
struct HostUnderTest {
  explicit HostUnderTest (ServerSettings settings = {});
  AccessControl access;
  HttpServer server;
};

// A SOAP envelope around `body` in the given version.
std::string envelope (const std::string &body, const char *soap = kSoap11);
// A whole POST to /onvif/services; `content_length` < 0: the body's size.
std::string post (const std::string &body, long content_length = -1,
                  const std::string &extra_headers = "");

// The status code of an HTTP answer, 0 when it has none.
int status_of (const std::string &answer);

}  // namespace wsd::test
