/* HTTP Digest through the host's request path: the 401 challenge with the
 * fault in the body, a client answering it, replayed nonce-counts, the
 * level policy, stale nonces, and other schemes. */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "access/http_digest.h"
#include "host_server_fixture.h"

namespace wsd::test {
namespace {

// Sends whole HTTP requests as strings straight to a host's answer_request, without a socket, and
// checks the status, headers and body that come back. Most tests run the same exchange: an
// unauthenticated enable request draws a 401, nonce_of takes the nonce from its first challenge,
// and digest_header turns that nonce into credentials for the next request. Nonces and their
// counts live in the host, so requests that build on each other must go to the same HostUnderTest,
// in order. The accounts below are one per line, as name, level and password; EnableLight is open
// to op but not to viewer.
constexpr const char *kUsers = "op:Operator:op-pw\nviewer:User:viewer-pw\n";
const std::string kEnable = "<ilm:EnableLight><ilm:LightID>led0</ilm:LightID></ilm:EnableLight>";

// Collects the values of every header with this name, in the order sent; the match is
// case-sensitive. An absent header gives an empty list.
std::vector<std::string>
headers_named (const std::string &answer, const std::string &name)
{
  std::vector<std::string> values;
  std::string head = answer.substr (0, answer.find ("\r\n\r\n"));
  // Requiring a line break before the name keeps the status line and text inside other values from
  // matching.
  for (size_t at = head.find ("\r\n" + name + ": "); at != std::string::npos;
       at = head.find ("\r\n" + name + ": ", at + 1)) {
    // Skips the line break, the name, the colon and the space: for WWW-Authenticate, 16 characters
    // long, the value starts 20 past the match.
    size_t start = at + 4 + name.size ();
    // The last header has no line break after it, since the head was cut there; the count is then
    // huge and substr stops at the end of the head.
    values.push_back (head.substr (start, head.find ("\r\n", start) - start));
  }
  return values;
}

// The challenge must contain a quoted nonce; the 7 is the length of the text up to and including
// its opening quote.
std::string
nonce_of (const std::string &challenge)
{
  size_t at = challenge.find ("nonce=\"") + 7;
  return challenge.substr (at, challenge.find ('"', at) - at);
}

// The Authorization header a client sends for `nonce`.
std::string
digest_header (const std::string &user, const std::string &password, const std::string &nonce,
               const std::string &nc, DigestAlgorithm algorithm = DigestAlgorithm::Sha256)
{
  // The response is computed from these fields while the header text spells the same values out
  // again, so realm, uri, cnonce and qop must be changed in both places or the digest no longer
  // matches.
  DigestCredentials c;
  c.username = user;
  c.realm = "wsd-host";
  c.nonce = nonce;
  c.uri = "/onvif/services";
  c.nc = nc;
  c.cnonce = "0a4f113b";
  c.qop = "auth";
  return "Authorization: Digest username=\"" + user + "\", realm=\"wsd-host\", nonce=\"" + nonce +
         "\", uri=\"/onvif/services\", algorithm=" + digest_algorithm_name (algorithm) +
         ", qop=auth, nc=" + nc + ", cnonce=\"0a4f113b\", response=\"" +
         digest_response (algorithm, c, password, "POST") + "\"\r\n";
}

// The extra headers go in as they are, so each must end with its own line break, as
// digest_header's result does.
std::string
enable (const std::string &extra_headers = "", const char *soap = kSoap11)
{
  return post (envelope (kEnable, soap), -1, extra_headers);
}

TEST (DigestRequests, WithoutCredentialsTheAnswerIsAChallengeWithTheFault)
{
  for (const char *soap : { kSoap11, kSoap12 }) {
    HostUnderTest host ({}, kUsers);
    std::string answer = host.server.answer_request (enable ("", soap));
    EXPECT_EQ (status_of (answer), 401) << answer;
    std::vector<std::string> challenges = headers_named (answer, "WWW-Authenticate");
    ASSERT_EQ (challenges.size (), 2u) << answer;
    EXPECT_NE (challenges[0].find ("algorithm=SHA-256"), std::string::npos) << challenges[0];
    EXPECT_NE (challenges[1].find ("algorithm=MD5"), std::string::npos) << challenges[1];
    EXPECT_NE (challenges[0].find ("realm=\"wsd-host\", qop=\"auth\""), std::string::npos) << challenges[0];
    EXPECT_EQ (answer.find ("Basic"), std::string::npos) << answer;
    // Compares pointers, not text, which works because the loop takes its values from these same
    // constants.
    EXPECT_NE (answer.find (soap == kSoap11 ? "<faultcode>ter:NotAuthorized</faultcode>"
                                            : "<SOAP-ENV:Value>ter:NotAuthorized</SOAP-ENV:Value>"),
               std::string::npos)
        << answer;
  }
}

TEST (DigestRequests, AClientAnsweringTheChallengeIsLetThroughOncePerCount)
{
  for (DigestAlgorithm algorithm : { DigestAlgorithm::Sha256, DigestAlgorithm::Md5 }) {
    HostUnderTest host ({}, kUsers);
    // The nonce comes from the SHA-256 challenge even when the MD5 round answers it, so one nonce
    // has to serve both algorithms.
    std::string nonce = nonce_of (headers_named (host.server.answer_request (enable ()), "WWW-Authenticate").at (0));
    reset_handler_calls ();
    std::string first = host.server.answer_request (enable (digest_header ("op", "op-pw", nonce, "00000001", algorithm)));
    EXPECT_EQ (status_of (first), 200) << first;
    EXPECT_NE (first.find ("EnableLightResponse"), std::string::npos) << first;
    std::string replayed =
        host.server.answer_request (enable (digest_header ("op", "op-pw", nonce, "00000001", algorithm)));
    EXPECT_EQ (status_of (replayed), 401) << replayed;
    EXPECT_EQ (headers_named (replayed, "WWW-Authenticate").size (), 2u) << replayed;
    // A repeated count is refused without calling the nonce stale, and the nonce stays usable:
    // count 2 succeeds next.
    EXPECT_EQ (replayed.find ("stale"), std::string::npos) << replayed;
    std::string next = host.server.answer_request (enable (digest_header ("op", "op-pw", nonce, "00000002", algorithm)));
    EXPECT_EQ (status_of (next), 200) << next;
  }
}

TEST (DigestRequests, EveryWrongDigestGetsTheSameAnswer)
{
  HostUnderTest host ({}, kUsers);
  std::string nonce = nonce_of (headers_named (host.server.answer_request (enable ()), "WWW-Authenticate").at (0));
  // Uses up count 1, which makes the fourth entry below a replay. The first two entries carry
  // unused counts, so only the password or the user name is wrong in them.
  EXPECT_EQ (status_of (host.server.answer_request (enable (digest_header ("op", "op-pw", nonce, "00000001")))), 200);
  const std::string wrongs[] = {
    digest_header ("op", "wrong", nonce, "00000002"),
    digest_header ("nobody", "op-pw", nonce, "00000003"),
    digest_header ("op", "op-pw", std::string (64, '0'), "00000001"),
    digest_header ("op", "op-pw", nonce, "00000001"),  // replayed count
    "Authorization: Basic b3A6b3AtcHc=\r\n",
  };
  std::string first_body;
  for (const std::string &wrong : wrongs) {
    std::string answer = host.server.answer_request (enable (wrong));
    EXPECT_EQ (status_of (answer), 401) << wrong << answer;
    EXPECT_EQ (headers_named (answer, "WWW-Authenticate").size (), 2u) << answer;
    // Only the part from the blank line on is compared, as the headers carry nonces that may
    // differ between answers.
    std::string body = answer.substr (answer.find ("\r\n\r\n"));
    if (first_body.empty ())
      first_body = body;
    EXPECT_EQ (body, first_body) << wrong;
  }
}

TEST (DigestRequests, AUserBelowTheActionsLevelGetsThePlainFault)
{
  HostUnderTest host ({}, kUsers);
  std::string nonce = nonce_of (headers_named (host.server.answer_request (enable ()), "WWW-Authenticate").at (0));
  std::string answer = host.server.answer_request (enable (digest_header ("viewer", "viewer-pw", nonce, "00000001")));
  // The password is right but the level too low, so the same fault code arrives with 500 and no
  // challenge, unlike the 401 for failed authentication.
  EXPECT_EQ (status_of (answer), 500) << answer;
  EXPECT_TRUE (headers_named (answer, "WWW-Authenticate").empty ()) << answer;
  EXPECT_NE (answer.find ("<faultcode>ter:NotAuthorized</faultcode>"), std::string::npos) << answer;
}

TEST (DigestRequests, AnExpiredNonceIsAnsweredWithStaleChallenges)
{
  AccessSettings settings;
  settings.digest_nonce_seconds = 1;
  HostUnderTest host ({}, kUsers, settings);
  std::string nonce = nonce_of (headers_named (host.server.answer_request (enable ()), "WWW-Authenticate").at (0));
  // Two seconds outlast the one-second lifetime set above, so age is all that is wrong with the
  // credentials sent next.
  sleep (2);
  std::string answer = host.server.answer_request (enable (digest_header ("op", "op-pw", nonce, "00000001")));
  EXPECT_EQ (status_of (answer), 401) << answer;
  std::vector<std::string> challenges = headers_named (answer, "WWW-Authenticate");
  ASSERT_EQ (challenges.size (), 2u) << answer;
  for (const std::string &challenge : challenges) {
    // By the Digest standard, stale=true tells a client to retry with the new nonce without asking
    // its user for the password again. The count starts over at 1 with that nonce.
    EXPECT_NE (challenge.find ("stale=true"), std::string::npos) << challenge;
    EXPECT_NE (nonce_of (challenge), nonce);
  }
  // The fresh nonce works.
  std::string retried =
      host.server.answer_request (enable (digest_header ("op", "op-pw", nonce_of (challenges[0]), "00000001")));
  EXPECT_EQ (status_of (retried), 200) << retried;
}

}  // namespace
}  // namespace wsd::test

namespace wsd::test {
namespace {

// curl --digest first POSTs without a body to learn the challenge.
TEST (DigestRequests, APostWithoutBodyOrCredentialsIsChallenged)
{
  HostUnderTest host ({}, kUsers);
  // The counter is not tied to a host, so calls made by earlier tests must be cleared before zero
  // can be expected below.
  reset_handler_calls ();
  std::string answer = host.server.answer_request (post ("", 0));
  EXPECT_EQ (status_of (answer), 401) << answer;
  EXPECT_EQ (headers_named (answer, "WWW-Authenticate").size (), 2u) << answer;
  EXPECT_NE (answer.find ("<faultcode>ter:NotAuthorized</faultcode>"), std::string::npos) << answer;
  EXPECT_EQ (handler_calls (), 0);
  // With credentials, an empty body is the request's own fault.
  std::string with_credentials =
      host.server.answer_request (post ("", 0, "Authorization: Digest username=\"op\"\r\n"));
  // An incomplete Digest header is enough here: its presence turns the challenge off. The exact
  // status is left open, only that it is not 401.
  EXPECT_NE (status_of (with_credentials), 401) << with_credentials;
  EXPECT_TRUE (headers_named (with_credentials, "WWW-Authenticate").empty ()) << with_credentials;
}

}  // namespace
}  // namespace wsd::test
