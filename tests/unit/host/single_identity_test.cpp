/* One identity per request, through the host's request path: a second
 * UsernameToken, a second wsse:Security header for the same role, a second
 * Authorization header, or a token and Digest credentials of different
 * users are refused with fault 13 before any handler runs, whichever comes
 * first, and nothing of the request is recorded. */
#include <gtest/gtest.h>

#include <string>

#include "host_server_fixture.h"

namespace wsd::test {
namespace {

// Requests are composed as text from the inside out: tokens go into Security headers, those into a
// SOAP envelope around one fixed call, and the result is posted to a host that knows the two
// accounts below. The answer's HTTP status and the handler counter then tell a refusal ahead of
// the handler from a served call. That counter lives outside the host, so it has to be reset
// before the requests it is meant to count. The parameterized cases send one request to a new
// host, while the later tests send several to one host where nonces or roles must be compared.
constexpr const char *kUsers = "op:Operator:op-pw\nadmin:Administrator:admin-pw\n";
const std::string kEnable = "<ilm:EnableLight><ilm:LightID>led0</ilm:LightID></ilm:EnableLight>";

// The attribute text is pasted straight after the element name, so a non-empty one must begin with
// a space, as the actor constants do.
std::string
security (const std::string &content, const std::string &role_attribute = "")
{
  return "<wsse:Security" + role_attribute + ">" + content + "</wsse:Security>";
}

// The extra HTTP headers must be whole lines ending in CRLF. That is what lets a case send two
// Authorization headers by joining the same constant to itself.
std::string
request (const std::string &header, const std::string &extra_http_headers = "")
{
  return post_with_header (header, kEnable, extra_http_headers);
}

constexpr const char *kOtherActor = " env:actor=\"http://example.com/gateway\"";
constexpr const char *kNextActor = " env:actor=\"http://schemas.xmlsoap.org/soap/actor/next\"";
constexpr const char *kDigestOfAdmin =
    "Authorization: Digest username=\"admin\", realm=\"wsd-host\", nonce=\"n\", uri=\"/onvif/services\", "
    "response=\"00\", qop=auth, nc=00000001, cnonce=\"c\"\r\n";

// One request and its expected outcome: 200 with one handler call, or 500 with none.
struct IdentityCase {
  // Becomes the suffix of the generated test's name, so it must be unique in the list and use only
  // letters, digits and underscores.
  const char *name;
  std::string request;
  int status;
  int handler_calls;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// IdentityCase. Without it, a failure would print the struct's raw bytes.
void
PrintTo (const IdentityCase &c, std::ostream *out)
{
  *out << c.name;
}

class SingleIdentity : public testing::TestWithParam<IdentityCase> {};

TEST_P (SingleIdentity, RefusesMoreThanOneIdentityBeforeTheHandler)
{
  const IdentityCase &c = GetParam ();
  // A new host for every case lets the cases reuse nonces such as "n1".
  HostUnderTest host ({}, kUsers);
  reset_handler_calls ();
  std::string answer = host.server.answer_request (c.request);
  EXPECT_EQ (status_of (answer), c.status) << answer;
  EXPECT_EQ (handler_calls (), c.handler_calls) << answer;
  if (c.status != 200) {
    EXPECT_NE (answer.find ("<faultcode>ter:NotAuthorized</faultcode>"), std::string::npos) << answer;
  }
}

// The 200 cases are the controls: a lone token, and a token beside one for another actor, in
// either order. An empty second header is refused too, so headers count and not just the tokens in
// them. Two headers for the same other actor are refused even though neither addresses this host.
INSTANTIATE_TEST_SUITE_P (
    Requests, SingleIdentity,
    testing::Values (
        IdentityCase { "one_token", request (security (username_token ("op", "op-pw", "n1"))), 200, 1 },
        IdentityCase { "valid_token_then_another",
                       request (security (username_token ("op", "op-pw", "n1") + username_token ("admin", "wrong", "n2"))), 500, 0 },
        IdentityCase { "other_token_then_valid",
                       request (security (username_token ("admin", "wrong", "n2") + username_token ("op", "op-pw", "n1"))), 500, 0 },
        IdentityCase { "the_same_token_twice",
                       request (security (username_token ("op", "op-pw", "n1") + username_token ("op", "op-pw", "n1"))), 500, 0 },
        IdentityCase { "two_security_headers",
                       request (security (username_token ("op", "op-pw", "n1")) + security (username_token ("admin", "admin-pw", "n2"))),
                       500, 0 },
        IdentityCase { "second_security_header_empty",
                       request (security (username_token ("op", "op-pw", "n1")) + security ("")), 500, 0 },
        IdentityCase { "security_for_next_beside_one_for_none",
                       request (security (username_token ("op", "op-pw", "n1")) + security (username_token ("admin", "admin-pw", "n2"), kNextActor)),
                       500, 0 },
        IdentityCase { "two_for_the_same_other_actor",
                       request (security (username_token ("op", "op-pw", "n1")) + security ("", kOtherActor) + security ("", kOtherActor)),
                       500, 0 },
        IdentityCase { "ours_beside_one_for_another_actor",
                       request (security (username_token ("op", "op-pw", "n1")) + security (username_token ("admin", "wrong", "n2"), kOtherActor)),
                       200, 1 },
        IdentityCase { "one_for_another_actor_then_ours",
                       request (security (username_token ("admin", "wrong", "n2"), kOtherActor) + security (username_token ("op", "op-pw", "n1"))),
                       200, 1 },
        IdentityCase { "two_authorization_headers",
                       request ("", std::string (kDigestOfAdmin) + kDigestOfAdmin), 500, 0 },
        IdentityCase { "token_and_digest_of_different_users",
                       request (security (username_token ("op", "op-pw", "n1")), kDigestOfAdmin), 500, 0 }),
    [] (const testing::TestParamInfo<IdentityCase> &info) { return std::string (info.param.name); });

TEST (SingleIdentityRecords, ARefusedRequestLeavesItsValidTokensNonceUnused)
{
  HostUnderTest host ({}, kUsers);
  std::string valid = username_token ("op", "op-pw", "kept-nonce");
  reset_handler_calls ();
  // The first token is good by itself, and the second one makes the request fail. Sending the
  // identical token text again to the same host then shows whether its nonce was kept: a recorded
  // one would be refused as a replay.
  EXPECT_EQ (status_of (host.server.answer_request (request (security (valid + username_token ("admin", "x", "other"))))), 500);
  std::string answer = host.server.answer_request (request (security (valid)));
  EXPECT_EQ (status_of (answer), 200) << answer;
  // The counter was reset before both requests, so one call also proves that the refused request
  // never reached the handler.
  EXPECT_EQ (handler_calls (), 1);
}

// A token for a role other than this host's is not this host's identity.
TEST (SingleIdentityRecords, ATokenForAnotherActorIsNotTaken)
{
  HostUnderTest host ({}, kUsers);
  reset_handler_calls ();
  std::string answer = host.server.answer_request (request (security (username_token ("op", "op-pw", "n1"), kOtherActor)));
  // 401 and not 500: the request counts as carrying no identity, rather than too many.
  EXPECT_EQ (status_of (answer), 401) << answer;
  EXPECT_NE (answer.find ("<faultcode>ter:NotAuthorized</faultcode>"), std::string::npos) << answer;
}

}  // namespace
}  // namespace wsd::test

namespace wsd::test {
namespace {

// SOAP 1.2 names the target a role: "next" and the ultimate receiver are
// this host as much as no role is.
TEST (SingleIdentityRecords, Soap12RolesOfThisHostAreOneRole)
{
  HostUnderTest host ({}, kUsers);
  // Builds a SOAP 1.2 envelope with one Security header without a role and a second one for the
  // given role. Both tokens have the right password, which leaves the roles as the reason for a
  // refusal. The role is part of the nonces, so the three requests to this one host never repeat a
  // nonce.
  auto request12 = [] (const std::string &second_role) {
    std::string envelope =
        std::string ("<?xml version=\"1.0\"?><env:Envelope xmlns:env=\"") + kSoap12 +
        "\" xmlns:ilm=\"http://www.example.com/pelzo/ws/light\" xmlns:wsse=\"" + kWsse + "\" xmlns:wsu=\"" + kWsu +
        "\"><env:Header><wsse:Security>" + username_token ("op", "op-pw", "r1-" + second_role) +
        "</wsse:Security><wsse:Security env:role=\"" + second_role + "\">" +
        username_token ("admin", "admin-pw", "r2-" + second_role) + "</wsse:Security></env:Header><env:Body>" +
        kEnable + "</env:Body></env:Envelope>";
    return post (envelope);
  };
  for (const char *role : { "http://www.w3.org/2003/05/soap-envelope/role/next",
                            "http://www.w3.org/2003/05/soap-envelope/role/ultimateReceiver" }) {
    reset_handler_calls ();
    std::string answer = host.server.answer_request (request12 (role));
    // SOAP 1.2 over HTTP answers a sender fault with 400, where the SOAP 1.1 cases above expect
    // 500.
    EXPECT_EQ (status_of (answer), 400) << role << answer;
    // Searches for the bare code, since SOAP 1.2 faults have no faultcode element.
    EXPECT_NE (answer.find ("ter:NotAuthorized"), std::string::npos) << answer;
    EXPECT_EQ (handler_calls (), 0) << role;
  }
  reset_handler_calls ();
  // The control: the same two tokens pass once the second header names a role that is not this
  // host's.
  std::string other = host.server.answer_request (request12 ("http://example.com/gateway"));
  EXPECT_EQ (status_of (other), 200) << other;
  EXPECT_EQ (handler_calls (), 1);
}

}  // namespace
}  // namespace wsd::test
