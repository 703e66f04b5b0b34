/* The console's token checks (token_check.h), for now against the host's
 * users file with the host's own access library. */
#include "token_check.h"

#include <glib.h>

#include <ctime>
#include <memory>
#include <optional>

namespace console {

namespace {

struct TokenChecker {
  std::unique_ptr<wsd::AccessControl> access;
  std::optional<wsd::Credentials> users;  // for the level of an accepted user
};

TokenChecker checker;

TokenVerdict
verdict_of (wsd::Verdict verdict)
{
  switch (verdict) {
  case wsd::Verdict::Allowed: return TokenVerdict::kAccepted;
  case wsd::Verdict::LevelTooLow: return TokenVerdict::kNotPermitted;
  // Neither says anything about the token: the check cannot be made now.
  case wsd::Verdict::NonceCacheFull:
  case wsd::Verdict::UnknownAction: return TokenVerdict::kUnavailable;
  default: return TokenVerdict::kWrongCredentials;
  }
}

}  // namespace

bool
start_token_checks (const std::string &credentials_path, std::string &error)
{
  std::optional<wsd::Credentials> users = wsd::Credentials::load (credentials_path, error);
  if (!users)
    return false;
  std::string levels = std::string (kSignInAction) + " User\n" + kWatchFeedAction + " User\n" +
                       kSceneAction + " Operator\n";
  std::optional<wsd::AccessPolicy> policy =
      wsd::AccessPolicy::parse (levels, "the console", error);
  if (!policy)
    return false;
  wsd::AccessSettings settings;
  settings.nonce_capacity = 10000;  // sign-ins, feeds and scene changes come by hand
  checker.users = users;
  checker.access =
      std::make_unique<wsd::AccessControl> (std::move (*users), std::move (*policy), settings);
  return true;
}

TokenCheck
check_token (const wsd::UsernameTokenFields &token, const char *action)
{
  if (!checker.access)
    return {TokenVerdict::kUnavailable, "", "", 0};
  wsd::Verdict verdict = checker.access->check (token, action, time (nullptr), false);
  TokenCheck result{verdict_of (verdict), "", "", 0};
  if (result.verdict == TokenVerdict::kAccepted || result.verdict == TokenVerdict::kNotPermitted) {
    const wsd::UserEntry *user = checker.users->find (token.username);
    result.user = token.username;
    result.level = wsd::access_level_name (user->level);
  }
  // Why, never who: the name may be a password typed in the wrong field.
  if (result.verdict != TokenVerdict::kAccepted)
    g_printerr ("ilm-console: %s refused: %s\n", action, wsd::verdict_text (verdict));
  return result;
}

}  // namespace console
