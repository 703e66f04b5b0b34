/* What a browser page may make the host do: SOAP only in SOAP's media
 * types (415 before any credential is looked at), nothing from another
 * origin (403), CORS only what the console's page uses; and the 429 with
 * Retry-After of a spent guessing budget, readable by the console. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host_server_fixture.h"

namespace wsd::test {
namespace {

// Hand-built HTTP requests go straight into the host's answer_request as strings, and the tests
// check the status, the headers and how many handler calls were counted. Two builders feed them:
// signed_enable returns only an envelope, which a test wraps in HTTP with the headers it wants,
// while signed_with returns a whole request. The handler count is shared between tests, so each
// one that reads it calls reset_handler_calls first.
constexpr const char *kUsers = "op:Operator:op-pw\n";
constexpr const char *kConsole = "http://127.0.0.1:45678";
const std::string kEnable = "<ilm:EnableLight><ilm:LightID>led0</ilm:LightID></ilm:EnableLight>";

ServerSettings
with_console ()
{
  ServerSettings settings;
  settings.console_origin = kConsole;
  return settings;
}

// Gives "" both for a missing header and for an empty one. The name is matched by exact case, and
// the leading line break keeps the status line from matching.
std::string
header_value (const std::string &answer, const std::string &name)
{
  std::string head = answer.substr (0, answer.find ("\r\n\r\n"));
  size_t at = head.find ("\r\n" + name + ": ");
  if (at == std::string::npos)
    return "";
  // The 4 covers the line break before the name and the colon and space after it: for
  // "Retry-After", 11 long, the value starts at + 15.
  size_t start = at + 4 + name.size ();
  // For the last header no line break is left in head; the huge count that results is cut by
  // substr to the end of head.
  return head.substr (start, head.find ("\r\n", start) - start);
}

// An EnableLight envelope with a fresh, valid token of op's in its header.
std::string
signed_enable (const char *soap = kSoap11)
{
  // Counts across all tests in the process, so no two envelopes share a nonce.
  static int serial = 0;
  std::string token = username_token ("op", "op-pw", "browser-" + std::to_string (++serial));
  return std::string ("<?xml version=\"1.0\"?><env:Envelope xmlns:env=\"") + soap +
         "\" xmlns:ilm=\"http://www.example.com/pelzo/ws/light\" xmlns:wsse=\"" + kWsse +
         "\" xmlns:wsu=\"" + kWsu + "\"><env:Header><wsse:Security>" + token +
         "</wsse:Security></env:Header><env:Body>" + kEnable + "</env:Body></env:Envelope>";
}

std::string
signed_with (const std::string &user, const std::string &password, const std::string &nonce)
{
  return post_with_header ("<wsse:Security>" + username_token (user, password, nonce) + "</wsse:Security>",
                           kEnable);
}

// The 403 rows with form or plain text types show that a foreign origin decides the status before
// the media type does. The last row differs from the console's origin only in its port, 45679
// against 45678.
TEST (BrowserRequests, ASoapPostInAnyOtherMediaTypeOrFromAnotherOriginReachesNoHandler)
{
  HostUnderTest host (with_console (), kUsers);
  struct {
    const char *content_type;
    const char *origin;  // null: none sent
    int expected;
  } cases[] = {
    { "text/plain", nullptr, 415 },
    { "text/plain;charset=UTF-8", nullptr, 415 },
    { "application/x-www-form-urlencoded", nullptr, 415 },
    { "multipart/form-data; boundary=x", nullptr, 415 },
    { "application/json", nullptr, 415 },
    { "", nullptr, 415 },
    { "text/plain", "http://evil.example", 403 },
    { "application/x-www-form-urlencoded", "http://evil.example", 403 },
    { "multipart/form-data; boundary=x", "null", 403 },
    { "text/xml; charset=utf-8", "http://evil.example", 403 },
    { "application/soap+xml", "http://127.0.0.1:45679", 403 },
  };
  for (const auto &c : cases) {
    reset_handler_calls ();
    std::string headers = c.origin ? std::string ("Origin: ") + c.origin + "\r\n" : "";
    // Each with a fresh, valid token: the refusal is not the access check's.
    std::string body = signed_enable ();
    // Written out by hand so that the row with an empty type sends no Content-Type line at all,
    // rather than an empty one.
    std::string request = "POST /onvif/services HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                          (*c.content_type ? "Content-Type: " + std::string (c.content_type) + "\r\n" : "") +
                          "Content-Length: " + std::to_string (body.size ()) + "\r\n" + headers + "\r\n" + body;
    std::string answer = host.server.answer_request (request);
    SCOPED_TRACE (std::string (c.content_type) + " from " + (c.origin ? c.origin : "no origin"));
    EXPECT_EQ (status_of (answer), c.expected);
    EXPECT_EQ (handler_calls (), 0) << answer;
    EXPECT_NE (answer.find ("Connection: close"), std::string::npos);
  }
}

TEST (BrowserRequests, SoapMediaTypesFromTheConsoleOrNoOriginAreServed)
{
  HostUnderTest host (with_console (), kUsers);
  const char *types[] = { "text/xml", "text/xml; charset=utf-8", "application/soap+xml",
                          "Application/SOAP+XML; charset=utf-8; action=\"x\"" };
  for (const char *type : types) {
    for (const char *origin : { "", kConsole }) {
      reset_handler_calls ();
      std::string extra = *origin ? std::string ("Origin: ") + origin + "\r\n" : "";
      // The envelope's namespace has to follow the media type; the search ignores case because one
      // type is spelled "Application/SOAP+XML".
      bool soap12 = strcasestr (type, "soap+xml") != nullptr;
      std::string answer = host.server.answer_request (
          post (signed_enable (soap12 ? kSoap12 : kSoap11), -1, extra, type));
      SCOPED_TRACE (std::string (type) + " " + origin);
      EXPECT_EQ (status_of (answer), 200) << answer;
      EXPECT_EQ (handler_calls (), 1);
    }
  }
}

TEST (BrowserRequests, CorsOffersThePostOfTheConsolesPageWithoutCredentials)
{
  HostUnderTest host (with_console (), kUsers);
  // Asks for PUT and an extra header on purpose: the answer must still list only POST and
  // Content-Type, so it cannot be an echo of the request.
  std::string preflight = host.server.answer_request (
      std::string ("OPTIONS /onvif/services HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: ") + kConsole +
      "\r\nAccess-Control-Request-Method: PUT\r\nAccess-Control-Request-Headers: content-type, x-other\r\n\r\n");
  EXPECT_EQ (header_value (preflight, "Access-Control-Allow-Origin"), kConsole);
  EXPECT_EQ (header_value (preflight, "Access-Control-Allow-Methods"), "POST");
  EXPECT_EQ (header_value (preflight, "Access-Control-Allow-Headers"), "Content-Type");
  EXPECT_EQ (header_value (preflight, "Access-Control-Allow-Credentials"), "");
  std::string other = host.server.answer_request (
      "OPTIONS /onvif/services HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://evil.example\r\n"
      "Access-Control-Request-Method: POST\r\n\r\n");
  EXPECT_EQ (status_of (other), 403);
  EXPECT_EQ (header_value (other, "Access-Control-Allow-Origin"), "");
}

TEST (BrowserRequests, ASpentBudgetIsAnswered429WithARetryAfterTheConsoleMayRead)
{
  AccessSettings settings;
  settings.budget.per_user_per_minute = 3;
  HostUnderTest host (with_console (), kUsers, settings);
  for (int i = 0; i < 3; i++) {
    std::string answer = host.server.answer_request (signed_with ("op", "guess", "g" + std::to_string (i)),
                                                     RequestOrigin { false, "10.1.0." + std::to_string (i) });
    EXPECT_EQ (status_of (answer), 500);
    EXPECT_EQ (header_value (answer, "Retry-After"), "");
  }
  reset_handler_calls ();
  std::string right = signed_with ("op", "op-pw", "right");
  // The Origin line goes in right after the request line; Content-Length still holds, as it counts
  // only the body.
  right.insert (right.find ("\r\n") + 2, std::string ("Origin: ") + kConsole + "\r\n");
  std::string refused = host.server.answer_request (right, RequestOrigin { false, "10.1.0.9" });
  EXPECT_EQ (status_of (refused), 429);
  int retry_after = atoi (header_value (refused, "Retry-After").c_str ());
  // A missing header would become 0 through atoi, so this check also proves that Retry-After was
  // sent.
  EXPECT_GE (retry_after, 1);
  EXPECT_LE (retry_after, 61);
  // A browser hides Retry-After from a page of another origin unless the answer exposes it by
  // name.
  EXPECT_EQ (header_value (refused, "Access-Control-Expose-Headers"), "Retry-After");
  EXPECT_NE (refused.find ("Sender not authorized"), std::string::npos);
  EXPECT_EQ (handler_calls (), 1) << "the handler ran its access check, which refused";
}

}  // namespace
}  // namespace wsd::test
