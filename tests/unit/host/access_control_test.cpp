/* The whole access decision on a UsernameToken: each refusal reason, the
 * Created window, replay, the bounded cache and the level policy. */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "access/access_control.h"
#include "access/base64.h"
#include "access/created_time.h"
#include "access/password_digest.h"

namespace {

using wsd::AccessControl;
using wsd::AccessPolicy;
using wsd::AccessSettings;
using wsd::Credentials;
using wsd::UsernameTokenFields;
using wsd::Verdict;

// The tests pass the clock in as a number, so no verdict here depends on the time of the run. The
// case that alters Created after signing writes 10:00:01, one second after this value: well inside
// the window, so the digest alone can refuse it.
constexpr time_t kNow = 1714557600;  // 2024-05-01T10:00:00Z

// The texts of one token, built as a client builds them.
struct Token {
  std::string username = "op";
  std::string password_text;  // what goes in the Password element
  std::string password_type = wsd::kPasswordDigestType;
  std::string nonce;          // Base64
  std::string nonce_encoding = wsd::kBase64BinaryEncoding;
  std::string created;

  // An empty text becomes a null pointer, so clearing a member of the token stands for leaving
  // that element out of the request. The pointers lead into this token's own strings: keep the
  // token alive and unchanged while the result is in use.
  UsernameTokenFields fields () const
  {
    auto text = [] (const std::string &s) { return s.empty () ? nullptr : s.c_str (); };
    UsernameTokenFields f;
    f.username = text (username);
    f.password = text (password_text);
    f.password_type = text (password_type);
    f.nonce = text (nonce);
    f.nonce_encoding = text (nonce_encoding);
    f.created = text (created);
    return f;
  }
};

// Gives each call of digest_token a nonce of its own. Without it the second good token of a test
// would be refused as a replay. The count runs on from test to test, so no test may rely on a
// particular number.
int nonce_counter = 0;

// Builds a token that is right in every part for the given user and password. The digest binds
// nonce, Created and password together, so a test that changes one of them afterwards must compute
// the digest again or expect WrongPassword.
Token
digest_token (const std::string &user, const std::string &password, time_t created = kNow)
{
  Token token;
  token.username = user;
  std::string nonce = "nonce-" + std::to_string (++nonce_counter);
  token.nonce = wsd::base64_encode (nonce);
  token.created = wsd::format_created_time (created);
  // The digest is taken over the raw nonce, while the token carries it in Base64. Passing
  // token.nonce here would give a digest that no check accepts.
  token.password_text = wsd::password_digest (nonce, token.created, password);
  return token;
}

// One user for each of the three levels. The result of parse is dereferenced without a look at
// error, so these lines must stay in a form that parse accepts.
Credentials
users ()
{
  std::string error;
  return *Credentials::parse ("admin:Administrator:admin-pw\n"
                              "op:Operator:op-pw\n"
                              "viewer:User:viewer-pw\n",
                              "users", error);
}

// The operations are named here without a prefix, while the tests ask for them as
// "ilm:EnableLight".
AccessPolicy
policy ()
{
  return AccessPolicy::for_operations ({ "GetLightStatus", "EnableLight" });
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty replay record.
// Within one test the record carries over from check to check.
class AccessCheck : public ::testing::Test {
 protected:
  explicit AccessCheck (AccessSettings settings = {}) : access_ (users (), policy (), settings) {}

  // The defaults describe an operation that needs the Operator level, asked for at kNow over plain
  // HTTP. A viewer's token is therefore refused as LevelTooLow unless the test names another
  // action.
  Verdict check (const Token &token, const std::string &action = "ilm:EnableLight",
                 time_t now = kNow, bool secure = false)
  {
    return access_.check (token.fields (), action, now, secure);
  }

  AccessControl access_;
};

struct TokenCase {
  const char *what;
  std::function<void (Token &)> change;
  Verdict expected;
};

// Each row starts from a valid token, so the verdict can be put down to the one change the row
// makes. The digest cut to 12 characters is still sound Base64, but it decodes to 9 bytes where a
// SHA-1 digest has 20. The 65-byte nonce is sound Base64 too and is refused for its length.
TEST_F (AccessCheck, RefusesEveryFlawedToken)
{
  const TokenCase cases[] = {
    { "valid digest", [] (Token &) {}, Verdict::Allowed },
    { "no user name", [] (Token &t) { t.username.clear (); }, Verdict::IncompleteToken },
    { "no password", [] (Token &t) { t.password_text.clear (); }, Verdict::IncompleteToken },
    { "no nonce", [] (Token &t) { t.nonce.clear (); }, Verdict::IncompleteToken },
    { "no created", [] (Token &t) { t.created.clear (); }, Verdict::IncompleteToken },
    { "unknown user", [] (Token &t) { t.username = "mallory"; }, Verdict::UnknownUser },
    { "other user's digest", [] (Token &t) { t.username = "admin"; }, Verdict::WrongPassword },
    { "digest not Base64", [] (Token &t) { t.password_text = "not base64!"; }, Verdict::WrongPassword },
    { "digest cut short", [] (Token &t) { t.password_text = t.password_text.substr (0, 12); },
      Verdict::WrongPassword },
    { "created changed after signing", [] (Token &t) { t.created = "2024-05-01T10:00:01Z"; },
      Verdict::WrongPassword },
    { "nonce changed after signing", [] (Token &t) { t.nonce = wsd::base64_encode ("other"); },
      Verdict::WrongPassword },
    { "nonce not Base64", [] (Token &t) { t.nonce = "%%%"; }, Verdict::MalformedNonce },
    { "nonce hex encoded",
      [] (Token &t) {
        // The nonce text itself stays good Base64; the declared encoding alone leads to the
        // refusal.
        t.nonce_encoding =
            "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#HexBinary";
      },
      Verdict::MalformedNonce },
    { "nonce of 65 bytes", [] (Token &t) { t.nonce = wsd::base64_encode (std::string (65, 'n')); },
      Verdict::MalformedNonce },
    { "created not a time", [] (Token &t) { t.created = "yesterday"; }, Verdict::MalformedCreated },
    { "unknown password type", [] (Token &t) { t.password_type = "urn:example:PasswordHash"; },
      Verdict::UnsupportedPasswordType },
    { "PasswordText over plain HTTP",
      [] (Token &t) {
        // The password is the right one, so the refusal comes from the transport: check passes
        // secure as false here. The same token over TLS is allowed in
        // TakesPasswordTextOnlyOverTls.
        t.password_type = wsd::kPasswordTextType;
        t.password_text = "op-pw";
      },
      Verdict::PlainTextPassword },
    { "password without type over plain HTTP",
      [] (Token &t) {
        // A Password element without a Type counts as plain text, not as a digest.
        t.password_type.clear ();
        t.password_text = "op-pw";
      },
      Verdict::PlainTextPassword },
  };
  for (const TokenCase &c : cases) {
    // A fresh token for each row: the first row spends its nonce, and a shared one would turn
    // later verdicts into replays.
    Token token = digest_token ("op", "op-pw");
    c.change (token);
    EXPECT_EQ (check (token), c.expected) << c.what;
  }
}

TEST_F (AccessCheck, RefusesARequestWithoutTokenOrForAnUnknownAction)
{
  EXPECT_EQ (access_.check (std::nullopt, "ilm:GetLightStatus", kNow, false), Verdict::NoToken);
  // The administrator's token is good and of the highest level here, so nothing but the action can
  // cause the refusal.
  EXPECT_EQ (check (digest_token ("admin", "admin-pw"), "ilm:Reboot"), Verdict::UnknownAction);
}

TEST_F (AccessCheck, TakesPasswordTextOnlyOverTls)
{
  // Nonce and Created stay as digest_token made them, since a plain-text token needs both as well;
  // just the password and its type are replaced.
  Token token = digest_token ("op", "op-pw");
  token.password_type = wsd::kPasswordTextType;
  token.password_text = "op-pw";
  EXPECT_EQ (check (token, "ilm:EnableLight", kNow, true), Verdict::Allowed);
  Token wrong = digest_token ("op", "op-pw");
  wrong.password_type = wsd::kPasswordTextType;
  // Differs from the right password in the case of one letter, so the comparison must be exact.
  wrong.password_text = "op-pW";
  EXPECT_EQ (check (wrong, "ilm:EnableLight", kNow, true), Verdict::WrongPassword);
}

TEST_F (AccessCheck, AcceptsCreatedWithinTheWindowOnEitherSide)
{
  // Offsets of Created in seconds from a clock that stays at kNow. The default window is 300 s and
  // includes its ends: 300 passes and 301 does not, in the past as in the future. Each digest is
  // made for the shifted Created, so it is right in every row.
  struct {
    long offset;
    Verdict expected;
  } cases[] = {
    { -300, Verdict::Allowed },  { 300, Verdict::Allowed },
    { -301, Verdict::CreatedOutsideWindow }, { 301, Verdict::CreatedOutsideWindow },
    { -86400, Verdict::CreatedOutsideWindow },
  };
  for (const auto &c : cases)
    EXPECT_EQ (check (digest_token ("op", "op-pw", kNow + c.offset)), c.expected) << c.offset;
}

TEST_F (AccessCheck, RefusesAReplayedTokenUntilItsWindowHasPassed)
{
  Token token = digest_token ("op", "op-pw");
  EXPECT_EQ (check (token), Verdict::Allowed);
  EXPECT_EQ (check (token), Verdict::ReplayedNonce);
  // The last second at which Created still passes, as the age is exactly 300 s. The record must
  // hold the nonce through this second, or the token would be taken twice.
  EXPECT_EQ (check (token, "ilm:EnableLight", kNow + 300), Verdict::ReplayedNonce);
  // Later the Created window refuses it, whether or not the nonce is held.
  EXPECT_EQ (check (token, "ilm:EnableLight", kNow + 301), Verdict::CreatedOutsideWindow);
}

TEST_F (AccessCheck, KeepsTheNonceOfATokenCreatedAheadOfTheClock)
{
  // Created 5 minutes in the future: valid until 10 minutes from now.
  Token token = digest_token ("op", "op-pw", kNow + 300);
  EXPECT_EQ (check (token), Verdict::Allowed);
  // The age is 600 - 300 = 300 s, so Created still passes and the nonce record must refuse the
  // token. A record that expired 300 s after arrival would have dropped the nonce at kNow + 300;
  // its life has to be reckoned from Created.
  EXPECT_EQ (check (token, "ilm:EnableLight", kNow + 600), Verdict::ReplayedNonce);
}

TEST_F (AccessCheck, ANonceIsSpentOnlyByATokenThatProvedThePassword)
{
  // Both tokens share user, nonce and Created and differ in the digest alone. If the failed guess
  // were recorded, the real token would come back as ReplayedNonce, and anyone who saw a nonce
  // could spend it for its owner.
  Token guess = digest_token ("op", "wrong-pw");
  Token real = guess;
  std::string nonce = *wsd::base64_decode (guess.nonce);
  real.password_text = wsd::password_digest (nonce, real.created, "op-pw");
  EXPECT_EQ (check (guess), Verdict::WrongPassword);
  EXPECT_EQ (check (real), Verdict::Allowed);
  EXPECT_EQ (access_.nonces_of ("op")->size (), 1u);
}

TEST_F (AccessCheck, GivesEachActionTheLevelThePolicyNames)
{
  struct {
    const char *user, *password, *action;
    Verdict expected;
  } cases[] = {
    { "viewer", "viewer-pw", "ilm:GetLightStatus", Verdict::Allowed },
    { "viewer", "viewer-pw", "ilm:EnableLight", Verdict::LevelTooLow },
    { "op", "op-pw", "ilm:GetLightStatus", Verdict::Allowed },
    { "op", "op-pw", "ilm:EnableLight", Verdict::Allowed },
    { "admin", "admin-pw", "ilm:EnableLight", Verdict::Allowed },
  };
  for (const auto &c : cases)
    EXPECT_EQ (check (digest_token (c.user, c.password), c.action), c.expected)
        << c.user << " " << c.action;
}

class SmallCacheCheck : public AccessCheck {
 protected:
  // Static because the result is an argument to the base class constructor, which runs before this
  // object exists.
  static AccessSettings small ()
  {
    AccessSettings settings;
    settings.window_seconds = 10;
    settings.nonce_capacity = 2;
    return settings;
  }
  SmallCacheCheck () : AccessCheck (small ()) {}
};

// Two accepted tokens fill the capacity of 2, and the third is refused rather than pushing out a
// nonce that could still be replayed. At kNow + 11 the two nonces are 11 s old with a window of 10
// s, so they make room.
TEST_F (SmallCacheCheck, RefusesNewTokensWhileTheCacheIsFullOfUnexpiredNonces)
{
  EXPECT_EQ (check (digest_token ("op", "op-pw")), Verdict::Allowed);
  EXPECT_EQ (check (digest_token ("op", "op-pw")), Verdict::Allowed);
  EXPECT_EQ (check (digest_token ("op", "op-pw")), Verdict::NonceCacheFull);
  // Both held nonces expire 10 s after their Created time.
  EXPECT_EQ (check (digest_token ("op", "op-pw", kNow + 11), "ilm:EnableLight", kNow + 11),
             Verdict::Allowed);
}

TEST_F (SmallCacheCheck, OneUsersFloodFillsOnlyItsOwnRecordAndARefusedLevelWritesNone)
{
  // The viewer's tokens for an operation above its level are refused after
  // the password is proved, and spend nothing.
  for (int i = 0; i < 10; i++)
    EXPECT_EQ (check (digest_token ("viewer", "viewer-pw")), Verdict::LevelTooLow);
  EXPECT_EQ (access_.nonces_of ("viewer")->size (), 0u);
  // The first two of these fill the viewer's record and the other eight are refused, so the
  // results are not checked here. The next line checks the state they leave.
  for (int i = 0; i < 10; i++)
    check (digest_token ("viewer", "viewer-pw"), "ilm:GetLightStatus");
  EXPECT_EQ (check (digest_token ("viewer", "viewer-pw"), "ilm:GetLightStatus"), Verdict::NonceCacheFull);
  EXPECT_EQ (check (digest_token ("admin", "admin-pw")), Verdict::Allowed);
  EXPECT_EQ (check (digest_token ("op", "op-pw")), Verdict::Allowed);
  // The operator's second token still fits, so the capacity of 2 counts for each user and is not
  // shared.
  EXPECT_EQ (check (digest_token ("op", "op-pw")), Verdict::Allowed);
}

TEST_F (SmallCacheCheck, UsesTheConfiguredWindow)
{
  EXPECT_EQ (check (digest_token ("op", "op-pw", kNow - 10)), Verdict::Allowed);
  EXPECT_EQ (check (digest_token ("op", "op-pw", kNow - 11)), Verdict::CreatedOutsideWindow);
}

// Walks the enumerators by number, which needs Allowed to be 0 and the values to run without gaps
// up to GuessBudgetSpent. A verdict added after that one needs the bound moved here and in the
// final count.
TEST (VerdictText, NeverEmptyAndDistinctPerReason)
{
  std::set<std::string> texts;
  for (int v = static_cast<int> (Verdict::Allowed); v <= static_cast<int> (Verdict::GuessBudgetSpent); v++) {
    std::string text = wsd::verdict_text (static_cast<Verdict> (v));
    EXPECT_FALSE (text.empty ());
    texts.insert (text);
  }
  EXPECT_EQ (texts.size (), static_cast<size_t> (Verdict::GuessBudgetSpent) + 1);
}

}  // namespace
