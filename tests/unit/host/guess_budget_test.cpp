/* The guessing budgets: wrong passwords checked per user and for the host
 * over a sliding minute, whatever the number of addresses; attempts refused
 * unchecked while a budget is spent, except from an address where the user
 * signed in; a lock logged once; and the same budget through the whole
 * token check. */
#include <gtest/gtest.h>

#include <string>

#include "access/access_control.h"
#include "access/base64.h"
#include "access/created_time.h"
#include "access/guess_budget.h"
#include "access/password_digest.h"

namespace {

using wsd::AccessControl;
using wsd::AccessSettings;
using wsd::BudgetSettings;
using wsd::GuessBudget;
using wsd::RequestCredentials;
using wsd::Verdict;

constexpr time_t kNow = 1714557600;

std::string
address (int n)
{
  return "127." + std::to_string (n / 65536 % 256) + "." + std::to_string (n / 256 % 256) + "." +
         std::to_string (n % 256);
}

TEST (GuessBudget, BoundsOneUsersCheckedFailuresOverAMinuteFromAnyAddresses)
{
  const std::string op = "op", admin = "admin";
  GuessBudget budget ({ op, admin }, BudgetSettings {});
  int checked = 0;
  // 5000 addresses, 100 guesses a second each second, for 30 s.
  for (int i = 0; i < 3000; i++) {
    time_t now = kNow + i / 100;
    GuessBudget::Admission admission = budget.admit (&op, address (i % 5000), now);
    if (!admission.check) {
      EXPECT_EQ (admission.spent, GuessBudget::Spent::User);
      EXPECT_GE (admission.retry_after_s, 1u);
      continue;
    }
    checked++;
    budget.record_failure (&op, now);
  }
  EXPECT_EQ (checked, 600) << "10 a second over a minute";
  // Another user is not locked by op's guesses.
  EXPECT_TRUE (budget.admit (&admin, address (1), kNow + 29).check);
  // The window slides: the first second's 100 leave it once 60 whole
  // seconds have passed after theirs.
  EXPECT_FALSE (budget.admit (&op, address (7), kNow + 60).check);
  EXPECT_TRUE (budget.admit (&op, address (7), kNow + 61).check);
}

TEST (GuessBudget, BoundsTheWholeHostAcrossUsersAndUnknownNames)
{
  BudgetSettings settings;
  settings.per_user_per_minute = 100;
  settings.host_per_minute = 250;
  const std::string a = "a", b = "b", c = "c";
  GuessBudget budget ({ a, b, c }, settings);
  int checked = 0;
  const std::string *names[] = { &a, &b, &c, nullptr };  // null: a name nobody has
  for (int i = 0; i < 2000; i++) {
    const std::string *name = names[i % 4];
    GuessBudget::Admission admission = budget.admit (name, address (i), kNow + i / 100);
    if (!admission.check)
      continue;
    checked++;
    budget.record_failure (name, kNow + i / 100);
  }
  EXPECT_EQ (checked, 250);
  EXPECT_EQ (budget.failures_in_window (nullptr, kNow + 19), 250u);
}

TEST (GuessBudget, AnAddressOfARecentSignInKeepsCheckingAndALockIsLoggedOnce)
{
  BudgetSettings settings;
  settings.per_user_per_minute = 5;
  settings.recent_seconds = 600;
  const std::string op = "op";
  GuessBudget budget ({ op }, settings);
  budget.record_success (op, "10.0.0.1", kNow);
  for (int i = 0; i < 5; i++)
    budget.record_failure (&op, kNow + 1);
  GuessBudget::Admission first = budget.admit (&op, "10.0.0.9", kNow + 2);
  GuessBudget::Admission second = budget.admit (&op, "10.0.0.8", kNow + 2);
  EXPECT_FALSE (first.check);
  EXPECT_TRUE (first.lock_begins);
  EXPECT_FALSE (second.lock_begins) << "one line per lock";
  EXPECT_EQ (first.retry_after_s, 60u) << "the failures of second 1 leave the window at 62";
  EXPECT_TRUE (budget.admit (&op, "10.0.0.1", kNow + 2).check) << "where op signed in";
  for (int i = 0; i < 5; i++)
    budget.record_failure (&op, kNow + 600);
  EXPECT_TRUE (budget.admit (&op, "10.0.0.1", kNow + 600).check);
  EXPECT_FALSE (budget.admit (&op, "10.0.0.1", kNow + 601).check) << "no longer recent";
}

TEST (GuessBudget, TheAddressesOfSuccessAreBoundedPerUser)
{
  BudgetSettings settings;
  settings.per_user_per_minute = 1;
  settings.addresses_per_user = 2;
  const std::string op = "op";
  GuessBudget budget ({ op }, settings);
  budget.record_success (op, "a", kNow);
  budget.record_success (op, "b", kNow + 1);
  budget.record_success (op, "c", kNow + 2);  // takes a's place, the oldest
  budget.record_failure (&op, kNow + 3);
  EXPECT_FALSE (budget.admit (&op, "a", kNow + 3).check);
  EXPECT_TRUE (budget.admit (&op, "b", kNow + 3).check);
  EXPECT_TRUE (budget.admit (&op, "c", kNow + 3).check);
}

// Through the whole check: token and Digest guesses spend one budget, and
// while it is spent even the right password is refused unchecked, except
// from where the user signed in.
class BudgetedCheck : public ::testing::Test {
 protected:
  static AccessSettings settings ()
  {
    AccessSettings s;
    s.budget.per_user_per_minute = 20;
    s.budget.host_per_minute = 1000;
    return s;
  }
  BudgetedCheck ()
      : access_ (*wsd::Credentials::parse ("op:Operator:op-pw\nviewer:User:viewer-pw\n", "users", error_),
                 wsd::AccessPolicy::for_operations ({ "EnableLight" }), settings ())
  {
  }

  wsd::AccessDecision token (const std::string &password, const std::string &from, time_t now = kNow)
  {
    std::string nonce = "n" + std::to_string (++serial_);
    std::string created = wsd::format_created_time (now);
    std::string digest = wsd::password_digest (nonce, created, password);
    std::string encoded = wsd::base64_encode (nonce);
    wsd::UsernameTokenFields fields;
    fields.username = "op";
    fields.password = digest.c_str ();
    fields.password_type = wsd::kPasswordDigestType;
    fields.nonce = encoded.c_str ();
    fields.created = created.c_str ();
    RequestCredentials credentials;
    credentials.token = fields;
    credentials.address = from;
    return access_.check_request (credentials, "ilm:EnableLight", now, false);
  }

  // A Digest response with a made-up value: wrong whatever the password.
  Verdict wrong_digest (const std::string &from)
  {
    std::string challenge = access_.digest_challenges (kNow, false).at (0);
    size_t at = challenge.find ("nonce=\"") + 7;
    std::string nonce = challenge.substr (at, challenge.find ('"', at) - at);
    RequestCredentials credentials;
    credentials.authorization = "Digest username=\"op\", realm=\"wsd-host\", nonce=\"" + nonce +
                                "\", uri=\"/onvif/services\", response=\"" + std::string (64, '0') +
                                "\", cnonce=\"c\", nc=00000001, qop=auth, algorithm=SHA-256";
    credentials.method = "POST";
    credentials.uri = "/onvif/services";
    credentials.address = from;
    return access_.check_request (credentials, "ilm:EnableLight", kNow, false).verdict;
  }

  std::string error_;
  AccessControl access_;
  int serial_ = 0;
};

TEST_F (BudgetedCheck, TokenAndDigestGuessesShareOneBudgetAndTheRightPasswordWaitsUnlessSignedInThere)
{
  EXPECT_EQ (token ("op-pw", "10.0.0.1").verdict, Verdict::Allowed);
  for (int i = 0; i < 10; i++)
    EXPECT_EQ (token ("guess", address (100 + i)).verdict, Verdict::WrongPassword);
  for (int i = 0; i < 10; i++)
    EXPECT_EQ (wrong_digest (address (200 + i)), Verdict::DigestWrongResponse);
  EXPECT_EQ (wrong_digest (address (300)), Verdict::GuessBudgetSpent);
  wsd::AccessDecision refused = token ("op-pw", address (301));
  EXPECT_EQ (refused.verdict, Verdict::GuessBudgetSpent) << "not even checked";
  EXPECT_GE (refused.budget.retry_after_s, 1u);
  EXPECT_EQ (token ("op-pw", "10.0.0.1").verdict, Verdict::Allowed) << "where op signed in";
  EXPECT_EQ (access_.budget ().failures_in_window (nullptr, kNow), 20u);
}

}  // namespace
