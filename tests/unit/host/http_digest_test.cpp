/* HTTP Digest: the header's grammar, the hashes against the published
 * examples, and the whole access decision on Digest credentials (each
 * refusal, stale nonces, nonce-count replay, the bounded records, a token
 * beside Digest credentials). */
#include <gtest/gtest.h>

#include <string>

#include "access/access_control.h"
#include "access/base64.h"
#include "access/created_time.h"
#include "access/http_digest.h"
#include "access/nonce_counts.h"
#include "access/password_digest.h"
#include "access/server_nonce.h"

namespace {

using wsd::AccessControl;
using wsd::AccessSettings;
using wsd::DigestAlgorithm;
using wsd::DigestCredentials;
using wsd::RequestCredentials;
using wsd::Verdict;

constexpr time_t kNow = 1714557600;  // 2024-05-01T10:00:00Z
// The path used both in the credentials and in the request line unless a test sets them apart.
constexpr const char *kUri = "/onvif/services";

// ---- the header's grammar

struct ParseCase {
  const char *name;
  const char *header;
  bool parses;
};

// Each case is one header value and whether the parser must accept it; what the parameters are
// worth is judged later, by the access check.
class DigestHeader : public testing::TestWithParam<ParseCase> {};

TEST_P (DigestHeader, ParsesOnlyWellFormedDigestCredentials)
{
  const ParseCase &c = GetParam ();
  std::optional<DigestCredentials> parsed = wsd::parse_digest_authorization (c.header);
  EXPECT_EQ (parsed.has_value (), c.parses) << c.header;
}

// The second case has no qop, nc or cnonce and still parses: the parser does not require them, and
// a missing qop is refused later by the access check. In "unterminated_quote" the username runs on
// to the quote after "realm=", which leaves a stray r behind it. In "control_character" the escape
// \x01 ends before the p because p is no hex digit; a letter from a to f there would become part
// of the escape.
INSTANTIATE_TEST_SUITE_P (
    Headers, DigestHeader,
    testing::Values (
        ParseCase { "quoted_and_tokens", R"(Digest username="op", realm="r", nonce="n", uri="/x", response="ab", qop=auth, nc=00000001, cnonce="c")", true },
        ParseCase { "scheme_any_case_and_spaces", "dIgEsT   username = \"op\" ,realm=\"r\",nonce=\"n\",uri=\"/x\",response=\"ab\"", true },
        ParseCase { "escaped_quote", R"(Digest username="o\"p", realm="r", nonce="n", uri="/x", response="ab")", true },
        ParseCase { "basic_scheme", "Basic b3A6b3AtcHc=", false },
        ParseCase { "no_parameters", "Digest", false },
        ParseCase { "parameter_twice", R"(Digest username="op", username="admin", realm="r", nonce="n", uri="/x", response="ab")", false },
        ParseCase { "parameter_twice_other_case", R"(Digest username="op", UserName="admin", realm="r", nonce="n", uri="/x", response="ab")", false },
        ParseCase { "unterminated_quote", R"(Digest username="op, realm="r", nonce="n", uri="/x", response="ab)", false },
        ParseCase { "missing_response", R"(Digest username="op", realm="r", nonce="n", uri="/x")", false },
        ParseCase { "missing_username", R"(Digest realm="r", nonce="n", uri="/x", response="ab")", false },
        ParseCase { "extended_username", R"(Digest username*=UTF-8''op, realm="r", nonce="n", uri="/x", response="ab")", false },
        ParseCase { "hashed_username", R"(Digest username="aa", userhash=true, realm="r", nonce="n", uri="/x", response="ab")", false },
        ParseCase { "junk_after_value", R"(Digest username="op" x, realm="r", nonce="n", uri="/x", response="ab")", false },
        ParseCase { "trailing_comma", R"(Digest username="op", realm="r", nonce="n", uri="/x", response="ab",)", false },
        ParseCase { "control_character", "Digest username=\"o\x01p\", realm=\"r\", nonce=\"n\", uri=\"/x\", response=\"ab\"", false }),
    [] (const testing::TestParamInfo<ParseCase> &info) { return std::string (info.param.name); });

// Checks the values themselves, with the characters that could mislead a simple split at commas
// and quotes.
TEST (DigestHeader, KeepsEachParameter)
{
  std::optional<DigestCredentials> parsed = wsd::parse_digest_authorization (
      R"(Digest username="o\"p", realm="a, b", nonce="n1", uri="/x?y", response="ab", algorithm=SHA-256, qop=auth, nc=0000000a, cnonce="c1")");
  ASSERT_TRUE (parsed);
  // The backslash only protects the quote and is not part of the name.
  EXPECT_EQ (parsed->username, "o\"p");
  // A comma inside quotes belongs to the value and does not start a new parameter.
  EXPECT_EQ (parsed->realm, "a, b");
  EXPECT_EQ (parsed->nonce, "n1");
  EXPECT_EQ (parsed->uri, "/x?y");
  EXPECT_EQ (parsed->algorithm, "SHA-256");
  EXPECT_EQ (parsed->qop, "auth");
  // The count stays text with its leading zeros, because the client's hash covers it exactly as
  // sent.
  EXPECT_EQ (parsed->nc, "0000000a");
  EXPECT_EQ (parsed->cnonce, "c1");
}

// ---- the hashes: RFC 7616's example (section 3.9.1)

TEST (DigestResponse, MatchesThePublishedExamples)
{
  // Only the fields that enter the hash are filled in; the algorithm, password and method are
  // passed separately, so one set of credentials serves both algorithms.
  DigestCredentials example;
  example.username = "Mufasa";
  example.realm = "http-auth@example.org";
  example.nonce = "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v";
  example.uri = "/dir/index.html";
  example.cnonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";
  example.nc = "00000001";
  example.qop = "auth";
  EXPECT_EQ (wsd::digest_response (DigestAlgorithm::Md5, example, "Circle of Life", "GET"),
             "8ca523f5e9506fed4657c9700eebdbec");
  EXPECT_EQ (wsd::digest_response (DigestAlgorithm::Sha256, example, "Circle of Life", "GET"),
             "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1");
}

// Names are compared without regard to case, and a name that is not offered gives an empty result,
// not a fallback.
TEST (DigestAlgorithmName, TakesOnlyWhatTheHostOffers)
{
  EXPECT_EQ (wsd::digest_algorithm ("SHA-256"), DigestAlgorithm::Sha256);
  EXPECT_EQ (wsd::digest_algorithm ("sha-256"), DigestAlgorithm::Sha256);
  EXPECT_EQ (wsd::digest_algorithm ("MD5"), DigestAlgorithm::Md5);
  // An empty name stands for a header without the algorithm parameter, for which the standard
  // prescribes MD5.
  EXPECT_EQ (wsd::digest_algorithm (""), DigestAlgorithm::Md5);
  for (const char *other : { "MD5-sess", "SHA-256-sess", "SHA-512-256", "SHA-1" })
    EXPECT_FALSE (wsd::digest_algorithm (other)) << other;
}

// ---- server nonces

TEST (ServerNonce, ChecksOnlyItsOwnUnalteredFreshNonces)
{
  // Nonces live 300 s: the checks below find one still fresh at exactly 300 and expired at 301.
  wsd::ServerNonces nonces (300);
  std::string nonce = *nonces.issue (kNow);
  EXPECT_EQ (nonces.check (nonce, kNow + 300), wsd::ServerNonces::Check::Fresh);
  EXPECT_EQ (nonces.check (nonce, kNow + 301), wsd::ServerNonces::Check::Expired);
  // Two nonces made in the same second must differ, so the time alone cannot be all that a nonce
  // contains.
  EXPECT_NE (*nonces.issue (kNow), nonce);

  std::string altered = nonce;
  // Choosing between two digits makes sure the character really changes; one fixed digit could
  // happen to be the one already there.
  altered[3] = altered[3] == '0' ? '1' : '0';  // the time stamp, made younger or older
  EXPECT_EQ (nonces.check (altered, kNow), wsd::ServerNonces::Check::Forged);
  EXPECT_EQ (wsd::ServerNonces (300).check (nonce, kNow), wsd::ServerNonces::Check::Forged)
      << "another process's key";
  EXPECT_EQ (nonces.check (nonce.substr (1), kNow), wsd::ServerNonces::Check::Forged);
  // The nonce is this object's own and unaltered, yet a time stamp an hour ahead of the clock is
  // treated like a forgery.
  EXPECT_EQ (nonces.check (*nonces.issue (kNow + 3600), kNow), wsd::ServerNonces::Check::Forged)
      << "made in the future";
}

// ---- the nonce-count record

TEST (NonceCountRecord, RefusesTheSameOrALowerCountAndIsBounded)
{
  // Room for two nonces. Each record call passes the nonce, its count, the time it expires and the
  // current time.
  wsd::NonceCounts counts (2);
  using R = wsd::NonceCounts::Result;
  EXPECT_EQ (counts.record ("a", 1, kNow + 10, kNow), R::Accepted);
  EXPECT_EQ (counts.record ("a", 1, kNow + 10, kNow), R::Replayed);
  // Counts may skip values: 3 after 1 is fine.
  EXPECT_EQ (counts.record ("a", 3, kNow + 10, kNow), R::Accepted);
  // The count 2 was not used before, but it is below the highest one accepted, 3, and that alone
  // makes it a replay.
  EXPECT_EQ (counts.record ("a", 2, kNow + 10, kNow), R::Replayed);
  EXPECT_EQ (counts.record ("b", 1, kNow + 20, kNow), R::Accepted);
  // A full record turns the new nonce away and does not drop an old one, since forgetting a nonce
  // would let its counts be used again.
  EXPECT_EQ (counts.record ("c", 1, kNow + 20, kNow), R::Full);
  // Known nonces go on while the record is full.
  EXPECT_EQ (counts.record ("b", 2, kNow + 20, kNow), R::Accepted);
  // Once "a" has expired, its room is taken again.
  EXPECT_EQ (counts.record ("c", 1, kNow + 20, kNow + 10), R::Accepted);
  // "c" took the place of "a", so the record holds "b" and "c" and has not grown.
  EXPECT_EQ (counts.size (), 2u);
}

// ---- the access decision on Digest credentials

struct DigestRequest {
  // The defaults describe a request that is allowed; a test changes just the part it wants judged.
  std::string user = "op";
  std::string password = "op-pw";
  std::string realm = "wsd-host";
  std::string algorithm = "SHA-256";
  std::string qop = "auth";
  std::string nc = "00000001";
  std::string uri = kUri;        // in the credentials
  std::string request_uri = kUri;  // of the request line
  std::string nonce;             // empty: a fresh one of the host's
};

// Nothing is escaped here, so the value must contain no quote or backslash.
std::string
quoted (const std::string &name, const std::string &value)
{
  return name + "=\"" + value + "\"";
}

std::string
nonce_of_challenge (const std::string &challenge)
{
  // The 7 is the length of nonce=" so that `at` is the first character of the value, which runs to
  // the next quote.
  size_t at = challenge.find ("nonce=\"") + 7;
  return challenge.substr (at, challenge.find ('"', at) - at);
}

// Plays both sides: it takes nonces from the host's own challenges, computes the client's header
// for them, and hands that to the access check at a time the test chooses.
class DigestCheck : public testing::Test {
 protected:
  static AccessSettings settings ()
  {
    AccessSettings s;
    // Small enough for a few requests to fill a user's record of nonces.
    s.digest_nonce_capacity = 4;
    return s;
  }

  DigestCheck ()
      : access_ (*wsd::Credentials::parse ("admin:Administrator:admin-pw\nop:Operator:op-pw\nviewer:User:viewer-pw\n",
                                           "users", error_),
                 wsd::AccessPolicy::for_operations ({ "GetLightStatus", "EnableLight" }), settings ())
  {
  }

  // A time in the past gives a nonce that is already old, or expired, when it is checked at kNow.
  std::string fresh_nonce (time_t now = kNow) { return nonce_of_challenge (access_.digest_challenges (now, false).at (0)); }

  // The Authorization header a client computes for `r`.
  std::string authorization (const DigestRequest &r)
  {
    DigestCredentials credentials;
    credentials.username = r.user;
    credentials.realm = r.realm;
    // With an empty nonce each call fetches a new one, so two headers made from the same request
    // do not repeat a count. A test about replays has to set the nonce itself.
    credentials.nonce = r.nonce.empty () ? fresh_nonce () : r.nonce;
    credentials.uri = r.uri;
    credentials.nc = r.nc;
    credentials.cnonce = "client-nonce";
    credentials.qop = r.qop;
    // Any other name is hashed as MD5, including the unsupported SHA-256-sess; that case expects
    // its refusal for the algorithm, not for the response.
    DigestAlgorithm algorithm = r.algorithm == "SHA-256" ? DigestAlgorithm::Sha256 : DigestAlgorithm::Md5;
    // The method is part of the hash, so it must be the same POST that check() puts into the
    // request.
    std::string response = wsd::digest_response (algorithm, credentials, r.password, "POST");
    std::string header = "Digest " + quoted ("username", r.user) + ", " + quoted ("realm", r.realm) + ", " +
                         quoted ("nonce", credentials.nonce) + ", " + quoted ("uri", r.uri) + ", " +
                         quoted ("response", response) + ", " + quoted ("cnonce", "client-nonce") +
                         ", nc=" + r.nc + ", algorithm=" + r.algorithm;
    // An empty qop leaves the parameter out entirely, which is the "missing qop" case.
    if (!r.qop.empty ())
      header += ", qop=" + r.qop;
    return header;
  }

  // Takes the request line's path apart from the one in the header, so that a test can make them
  // disagree.
  Verdict check (const std::string &header, const std::string &action = "ilm:EnableLight", time_t now = kNow,
                 const std::string &request_uri = kUri)
  {
    RequestCredentials credentials;
    credentials.authorization = header;
    credentials.method = "POST";
    credentials.uri = request_uri;
    return access_.check_request (credentials, action, now, false).verdict;
  }

  // Must be declared before access_: members are initialised in this order, and the initialiser of
  // access_ passes this string to the parser of the users.
  std::string error_;
  AccessControl access_;
};

// One edit to a good request and the verdict it must lead to.
struct DigestCase {
  const char *name;
  std::function<void (DigestRequest &)> change;
  Verdict expected;
};

TEST_F (DigestCheck, JudgesEachPartOfTheCredentials)
{
  // The verdicts tell apart what went wrong, such as an unknown user and a wrong password,
  // although the client is answered alike.
  const DigestCase cases[] = {
    { "good SHA-256", [] (DigestRequest &) {}, Verdict::Allowed },
    { "good MD5", [] (DigestRequest &r) { r.algorithm = "MD5"; }, Verdict::Allowed },
    { "wrong password", [] (DigestRequest &r) { r.password = "op-pw2"; }, Verdict::DigestWrongResponse },
    { "another user's password", [] (DigestRequest &r) { r.password = "admin-pw"; }, Verdict::DigestWrongResponse },
    { "unknown user", [] (DigestRequest &r) { r.user = "nobody"; }, Verdict::DigestUnknownUser },
    { "wrong realm", [] (DigestRequest &r) { r.realm = "camera"; }, Verdict::DigestWrongRealm },
    { "forged nonce", [] (DigestRequest &r) { r.nonce = std::string (64, 'a'); }, Verdict::DigestForgedNonce },
    { "missing qop", [] (DigestRequest &r) { r.qop = ""; }, Verdict::DigestWithoutQopAuth },
    { "qop auth-int", [] (DigestRequest &r) { r.qop = "auth-int"; }, Verdict::DigestWithoutQopAuth },
    { "-sess algorithm", [] (DigestRequest &r) { r.algorithm = "SHA-256-sess"; }, Verdict::DigestUnsupportedAlgorithm },
    { "uri of another path", [] (DigestRequest &r) { r.uri = "/pelzo/services"; }, Verdict::DigestUriMismatch },
    { "nc zero", [] (DigestRequest &r) { r.nc = "00000000"; }, Verdict::DigestMalformed },
    { "nc not eight hex digits", [] (DigestRequest &r) { r.nc = "1"; }, Verdict::DigestMalformed },
  };
  for (const DigestCase &c : cases) {
    // Starts from a good request with a new nonce in each round. Only the two good cases are
    // accepted, so op's record of four nonces does not fill up.
    DigestRequest request;
    c.change (request);
    EXPECT_EQ (check (authorization (request)), c.expected) << c.name;
  }
}

TEST_F (DigestCheck, EveryFailureIsAnsweredAlikeWithAChallenge)
{
  for (Verdict refusal : { Verdict::NoToken, Verdict::DigestWrongResponse, Verdict::DigestUnknownUser,
                           Verdict::DigestForgedNonce, Verdict::DigestReplayedCount, Verdict::DigestStaleNonce,
                           Verdict::DigestMalformed })
    EXPECT_TRUE (wsd::verdict_challenges (refusal)) << wsd::verdict_text (refusal);
  // None of these brings a Digest challenge; with LevelTooLow, for example, the user has already
  // proved who they are.
  for (Verdict other : { Verdict::Allowed, Verdict::LevelTooLow, Verdict::WrongPassword, Verdict::AmbiguousIdentity })
    EXPECT_FALSE (wsd::verdict_challenges (other)) << wsd::verdict_text (other);
  // Guesses are slowed down; a stale nonce proved the password.
  EXPECT_TRUE (wsd::verdict_is_failed_guess (Verdict::DigestWrongResponse));
  // A repeated count is treated as a failed guess even though the response sent with it may be
  // right.
  EXPECT_TRUE (wsd::verdict_is_failed_guess (Verdict::DigestReplayedCount));
  EXPECT_TRUE (wsd::verdict_is_failed_guess (Verdict::WrongPassword));
  EXPECT_FALSE (wsd::verdict_is_failed_guess (Verdict::DigestStaleNonce));
  // Without credentials no password was tried, so there is nothing to slow down.
  EXPECT_FALSE (wsd::verdict_is_failed_guess (Verdict::NoToken));
}

TEST_F (DigestCheck, ANonceCountIsTakenOnceAndOnlyUpwards)
{
  DigestRequest request;
  // One nonce for the whole test, since counts are compared per nonce.
  request.nonce = fresh_nonce ();
  EXPECT_EQ (check (authorization (request)), Verdict::Allowed);
  EXPECT_EQ (check (authorization (request)), Verdict::DigestReplayedCount) << "the same nc";
  // From 1 straight to 5: a gap is allowed, as requests may get lost or arrive out of order.
  request.nc = "00000005";
  EXPECT_EQ (check (authorization (request)), Verdict::Allowed);
  request.nc = "00000004";
  EXPECT_EQ (check (authorization (request)), Verdict::DigestReplayedCount) << "a lower nc";
  // A wrong response records nothing: the right one with nc 6 still passes.
  request.nc = "00000006";
  // The same nonce and count 6 as the right request, with only the password changed.
  DigestRequest wrong = request;
  wrong.password = "guess";
  EXPECT_EQ (check (authorization (wrong)), Verdict::DigestWrongResponse);
  // If the wrong response had used up count 6, this would be DigestReplayedCount.
  EXPECT_EQ (check (authorization (request)), Verdict::Allowed);
}

TEST_F (DigestCheck, AnExpiredNonceIsStaleOnlyWhenTheResponseIsRight)
{
  DigestRequest request;
  // Made 301 s before the check, just past its lifetime.
  request.nonce = fresh_nonce (kNow - 301);
  std::string header = authorization (request);
  EXPECT_EQ (check (header), Verdict::DigestStaleNonce);
  request.password = "guess";
  // With the same old nonce a wrong password is reported as such, so the response is judged before
  // the age. A client told that its nonce is stale can thus retry with a new one without asking
  // for the password again.
  EXPECT_EQ (check (authorization (request)), Verdict::DigestWrongResponse);
  // Stale challenges say so.
  for (const std::string &challenge : access_.digest_challenges (kNow, true))
    EXPECT_NE (challenge.find (", stale=true"), std::string::npos) << challenge;
}

TEST_F (DigestCheck, TheUriMustBeTheRequestsOwn)
{
  DigestRequest request;
  // Here the header is consistent in itself and its hash is right; it is the request line that
  // names another path, the reverse of the case in the table above.
  EXPECT_EQ (check (authorization (request), "ilm:EnableLight", kNow, "/pelzo/services"),
             Verdict::DigestUriMismatch);
}

// Identity proved by Digest is held to the same levels: a User may read the light's status but not
// switch it.
TEST_F (DigestCheck, TheLevelPolicyIsTheTokensOne)
{
  DigestRequest viewer;
  viewer.user = "viewer";
  viewer.password = "viewer-pw";
  EXPECT_EQ (check (authorization (viewer), "ilm:GetLightStatus"), Verdict::Allowed);
  EXPECT_EQ (check (authorization (viewer), "ilm:EnableLight"), Verdict::LevelTooLow);
  // Right credentials do not help with an action the policy does not list.
  EXPECT_EQ (check (authorization (DigestRequest {}), "ilm:NotAnOperation"), Verdict::UnknownAction);
}

TEST_F (DigestCheck, TheChallengesOfferSha256FirstThenMd5WithOneNonce)
{
  std::vector<std::string> challenges = access_.digest_challenges (kNow, false);
  // Must stop the test when it fails, because the lines below index both entries.
  ASSERT_EQ (challenges.size (), 2u);
  // Searching backwards from position 0 can match only at the start, so this checks the beginning
  // of the challenge and its exact order of parameters.
  EXPECT_EQ (challenges[0].rfind ("Digest realm=\"wsd-host\", qop=\"auth\", algorithm=SHA-256, nonce=\"", 0), 0u)
      << challenges[0];
  EXPECT_NE (challenges[1].find ("algorithm=MD5"), std::string::npos) << challenges[1];
  // The client may answer with either algorithm, and the nonce is valid for both.
  EXPECT_EQ (nonce_of_challenge (challenges[0]), nonce_of_challenge (challenges[1]));
  EXPECT_EQ (challenges[0].find ("stale"), std::string::npos);
}

TEST_F (DigestCheck, RefusesNewNoncesWhileTheRecordIsFullOfUnexpiredOnes)
{
  // Four requests, each with its own fresh nonce and count 1, take all four places of op's record.
  for (int i = 0; i < 4; i++)
    EXPECT_EQ (check (authorization (DigestRequest {})), Verdict::Allowed);
  DigestRequest fifth;
  fifth.nonce = fresh_nonce ();
  // The response is right; the refusal comes solely from the lack of room to remember the count.
  EXPECT_EQ (check (authorization (fifth)), Verdict::DigestCountsFull);
  // All four expire with their nonces.
  fifth.nonce = fresh_nonce (kNow + 302);
  // The nonce is checked at the time it was made, 302 s later; at kNow it would lie in the future
  // and pass for forged.
  EXPECT_EQ (check (authorization (fifth), "ilm:EnableLight", kNow + 302), Verdict::Allowed);
}

// Each user has a separate record, so one who uses up nonces cannot shut out the others.
TEST_F (DigestCheck, OneUsersNoncesFillOnlyItsOwnRecord)
{
  DigestRequest viewer;
  viewer.user = "viewer";
  viewer.password = "viewer-pw";
  // Above its level: proved, refused, and nothing recorded.
  for (int i = 0; i < 8; i++)
    EXPECT_EQ (check (authorization (viewer)), Verdict::LevelTooLow);
  // Eight proved requests, twice the capacity, left no entry: the level is judged before the count
  // is recorded.
  EXPECT_EQ (access_.nonce_counts_of ("viewer")->size (), 0u);
  for (int i = 0; i < 4; i++)
    EXPECT_EQ (check (authorization (viewer), "ilm:GetLightStatus"), Verdict::Allowed);
  // The fifth nonce is one too many for viewer's four places.
  EXPECT_EQ (check (authorization (viewer), "ilm:GetLightStatus"), Verdict::DigestCountsFull);
  DigestRequest admin;
  admin.user = "admin";
  admin.password = "admin-pw";
  for (int i = 0; i < 4; i++)
    EXPECT_EQ (check (authorization (admin)), Verdict::Allowed) << "admin's record is its own";
}

// A token beside Digest credentials: both must pass, for the same user.
TEST_F (DigestCheck, ATokenBesideDigestCredentialsMustProveTheSameUser)
{
  // The fields are plain pointers, so the texts are kept in static storage to outlive the call.
  // Each call overwrites the texts of the one before, so a token has to be used before the next is
  // made.
  auto token = [] (const std::string &user, const std::string &password, const std::string &nonce) {
    static std::string texts[4];
    texts[0] = user;
    texts[1] = wsd::password_digest (nonce, wsd::format_created_time (kNow), password);
    texts[2] = wsd::base64_encode (nonce);
    texts[3] = wsd::format_created_time (kNow);
    wsd::UsernameTokenFields fields;
    fields.username = texts[0].c_str ();
    fields.password = texts[1].c_str ();
    fields.password_type = wsd::kPasswordDigestType;
    fields.nonce = texts[2].c_str ();
    fields.created = texts[3].c_str ();
    return fields;
  };
  // Sends both kinds of credentials in a single request, at the time the token was created.
  auto both = [&] (const wsd::UsernameTokenFields &fields, const std::string &header) {
    RequestCredentials credentials;
    credentials.token = fields;
    credentials.authorization = header;
    credentials.method = "POST";
    credentials.uri = kUri;
    return access_.check_request (credentials, "ilm:EnableLight", kNow, false).verdict;
  };
  DigestRequest admin;
  admin.user = "admin";
  admin.password = "admin-pw";
  // Each part is right by itself, but the token proves op and the Digest header admin, so the
  // request names no single user.
  EXPECT_EQ (both (token ("op", "op-pw", "t1"), authorization (admin)), Verdict::AmbiguousIdentity);
  // Nothing of the refused request was recorded: its token's nonce is still new.
  EXPECT_EQ (both (token ("op", "op-pw", "t1"), authorization (DigestRequest {})), Verdict::Allowed);
  DigestRequest wrong;
  wrong.password = "wrong";
  // The right token does not make up for the wrong Digest response. The nonces t2 and t3 are new
  // because t1 was used up by the accepted request.
  EXPECT_EQ (both (token ("op", "op-pw", "t2"), authorization (wrong)), Verdict::DigestWrongResponse);
  // The other way round: the Digest response is right, and the token's wrong password decides.
  EXPECT_EQ (both (token ("op", "wrong", "t3"), authorization (DigestRequest {})), Verdict::WrongPassword);
}

}  // namespace
