/* POST /access/check, the console's access check through the host: each
 * answer, the refusals of what is not such a request, one replay record
 * with the service (a token used at one is refused at the other), and one
 * guessing budget. */
#include <gtest/gtest.h>

#include <string>

#include "access/base64.h"
#include "access/created_time.h"
#include "access/password_digest.h"
#include "flood_log.h"
#include "host_server_fixture.h"

namespace wsd::test {
namespace {

constexpr const char *kUsers = "op:Operator:op-pw\nviewer:User:viewer-pw\n";
const std::string kEnable = "<ilm:EnableLight><ilm:LightID>led0</ilm:LightID></ilm:EnableLight>";

// The nonce is held raw here; token_json encodes it for the request and uses it raw for the
// digest.
struct Token {
  std::string user, password, nonce;
};

// Takes Created from the real clock, because the host under test judges it by the current time.
// The values are pasted in without JSON escaping, so a user name must hold no quote or backslash.
std::string
token_json (const Token &t)
{
  std::string created = format_created_time (time (nullptr));
  return "{\"username\":\"" + t.user + "\",\"password\":\"" + password_digest (t.nonce, created, t.password) +
         "\",\"nonce\":\"" + base64_encode (t.nonce) + "\",\"created\":\"" + created + "\"}";
}

// The extra text goes in just before the blank line that ends the head, so it must be whole header
// lines, each with its own line end. Content-Length always matches the body.
std::string
check_request (const std::string &body, const std::string &content_type = "application/json",
               const std::string &extra = "")
{
  return "POST /access/check HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + content_type +
         "\r\nContent-Length: " + std::to_string (body.size ()) + "\r\n" + extra + "\r\n" + body;
}

std::string
check_of (const Token &t, const std::string &action = "console:ChangeScene")
{
  return check_request ("{\"token\":" + token_json (t) + ",\"action\":\"" + action + "\"}");
}

// Cuts after the first blank line, so it expects exactly one answer, with its head.
std::string
body_of (const std::string &answer)
{
  return answer.substr (answer.find ("\r\n\r\n") + 4);
}

// All rows share one host, so each token has its own nonce, e1 to e6; a repeated one would be
// refused as a replay. A wrong password and an unknown user get the same status and text, so the
// answer does not tell which names exist. The body "{}" holds no token, yet the last two rows get
// 415 and 403 instead of 400: content type and Origin are judged before the content.
TEST (AccessCheckEndpoint, AnswersEachVerdictInJson)
{
  HostUnderTest host ({}, kUsers);
  struct {
    const char *what;
    std::string request;
    int status;
    const char *body;
  } cases[] = {
    { "operator", check_of ({ "op", "op-pw", "e1" }), 200, "{\"user\":\"op\",\"level\":\"Operator\"}" },
    { "wrong password", check_of ({ "op", "guess", "e2" }), 401, "{\"error\":\"wrong user or password\"}" },
    { "unknown user", check_of ({ "nobody", "op-pw", "e3" }), 401, "{\"error\":\"wrong user or password\"}" },
    { "viewer below the level", check_of ({ "viewer", "viewer-pw", "e4" }), 403,
      "{\"error\":\"Sender not authorized\"}" },
    { "console action not in the policy", check_of ({ "op", "op-pw", "e5" }, "console:Reboot"), 403,
      "{\"error\":\"Sender not authorized\"}" },
    { "service action", check_of ({ "op", "op-pw", "e6" }, "ilm:EnableLight"), 400, nullptr },
    { "not JSON", check_request ("token=x"), 400, nullptr },
    { "no token", check_request ("{\"action\":\"console:ChangeScene\"}"), 400, nullptr },
    { "text/plain", check_request ("{}", "text/plain"), 415, nullptr },
    { "any Origin", check_request ("{}", "application/json", "Origin: http://127.0.0.1:1\r\n"), 403, nullptr },
  };
  for (const auto &c : cases) {
    SCOPED_TRACE (c.what);
    std::string answer = host.server.answer_request (c.request);
    EXPECT_EQ (status_of (answer), c.status) << answer;
    // A null body means that the wording of the refusal is left open and the status alone counts.
    if (c.body)
      EXPECT_EQ (body_of (answer), c.body);
  }
}

TEST (AccessCheckEndpoint, ATokenUsedAtTheConsoleIsAReplayAtTheServiceAndTheReverse)
{
  HostUnderTest host ({}, kUsers);
  reset_handler_calls ();
  // The same token (same nonce) once through /access/check, once in SOAP.
  std::string created = format_created_time (time (nullptr));
  // One digest serves both requests. It is computed once, with one Created, so the JSON and the
  // SOAP form carry the very same token.
  std::string digest = password_digest ("shared-1", created, "op-pw");
  std::string json = "{\"token\":{\"username\":\"op\",\"password\":\"" + digest + "\",\"nonce\":\"" +
                     base64_encode ("shared-1") + "\",\"created\":\"" + created +
                     "\"},\"action\":\"console:ChangeScene\"}";
  std::string soap_token = "<wsse:Security><wsse:UsernameToken><wsse:Username>op</wsse:Username>"
                           "<wsse:Password Type=\"" + std::string (kPasswordDigestType) + "\">" + digest +
                           "</wsse:Password><wsse:Nonce>" + base64_encode ("shared-1") +
                           "</wsse:Nonce><wsu:Created>" + created + "</wsu:Created></wsse:UsernameToken>"
                           "</wsse:Security>";
  EXPECT_EQ (status_of (host.server.answer_request (check_request (json))), 200);
  EXPECT_EQ (status_of (host.server.answer_request (post_with_header (soap_token, kEnable))), 500)
      << "refused: the nonce was spent at the console";

  // Now the other way round, with a new nonce, since the first is spent: the service accepts it
  // first, then the console must refuse it.
  Token second { "op", "op-pw", "shared-2" };
  std::string token2 = username_token ("op", "op-pw", "shared-2");
  EXPECT_EQ (status_of (host.server.answer_request (post_with_header ("<wsse:Security>" + token2 + "</wsse:Security>", kEnable))), 200);
  // The same nonce at the console: a replay (its Created is now, as the
  // service's was, so the digest is the same one).
  EXPECT_EQ (status_of (host.server.answer_request (check_of (second))), 401);
}

// Two wrong guesses at the console and two at the service make up the 4 allowed for the user in a
// minute. If each door kept its own count, both would stand at 2 and the fifth request would pass.
// Every request comes from another address, so it is the count for the user that fills, not one
// for an address.
TEST (AccessCheckEndpoint, SpendsTheServicesGuessingBudgetAndSaysWhenToRetry)
{
  AccessSettings settings;
  settings.budget.per_user_per_minute = 4;
  HostUnderTest host ({}, kUsers, settings);
  for (int i = 0; i < 2; i++)
    host.server.answer_request (check_of ({ "op", "guess", "b" + std::to_string (i) }),
                                RequestOrigin { false, "10.2.0." + std::to_string (i) });
  for (int i = 0; i < 2; i++)
    host.server.answer_request (post_with_header ("<wsse:Security>" + username_token ("op", "guess", "s" + std::to_string (i)) + "</wsse:Security>", kEnable),
                                RequestOrigin { false, "10.3.0." + std::to_string (i) });
  // The password is right this time. The answer is still 429, so a spent budget refuses before a
  // good password can help.
  std::string answer = host.server.answer_request (check_of ({ "op", "op-pw", "b-right" }),
                                                   RequestOrigin { false, "10.2.0.9" });
  EXPECT_EQ (status_of (answer), 429) << answer;
  // The leading line end makes sure that the match is a header line of its own and not text inside
  // the body, where the JSON field is looked for next.
  EXPECT_NE (answer.find ("\r\nRetry-After: "), std::string::npos);
  EXPECT_NE (body_of (answer).find ("\"retry_after\":"), std::string::npos);
}

TEST (FloodLogLines, TheFirstAtOnceThenOneEveryTenSecondsWithTheCount)
{
  FloodLog log;
  FloodLog::Clock::time_point start {};
  // Starts at a value that due must overwrite, so the 0 below is known to come from the call.
  size_t unlogged = 99;
  EXPECT_TRUE (log.due (start, unlogged));
  EXPECT_EQ (unlogged, 0u);
  int logged = 0;
  // 1000 a second for 25 s.
  for (int ms = 1; ms < 25000; ms++)
    if (log.due (start + std::chrono::milliseconds (ms), unlogged)) {
      logged++;
      EXPECT_EQ (unlogged, 9999u) << "at " << ms << " ms";
    }
  EXPECT_EQ (logged, 2) << "at 10 s and at 20 s";
  // After a quiet time the next one goes out at once.
  EXPECT_TRUE (log.due (start + std::chrono::seconds (60), unlogged));
  // The calls held back after the line at 20 s, from 20001 to 24999 ms. The count survives the
  // quiet time until the next line reports it.
  EXPECT_EQ (unlogged, 4999u);
}

}  // namespace
}  // namespace wsd::test
