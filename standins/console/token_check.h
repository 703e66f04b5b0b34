/* Every check of a UsernameToken the console makes goes through
 * check_token: the sign-in, the scene changes and the live feed. The users
 * and levels are the host's own (its users file); an action names the level
 * it needs. */
#pragma once

#include <string>

#include "access/access_control.h"

namespace console {

inline constexpr const char *kSignInAction = "console:SignIn";          // User
inline constexpr const char *kWatchFeedAction = "console:WatchFeed";    // User
inline constexpr const char *kSceneAction = "console:ChangeScene";      // Operator

enum class TokenVerdict { kAccepted, kWrongCredentials, kNotPermitted, kThrottled, kUnavailable };

struct TokenCheck {
  TokenVerdict verdict;
  std::string user;   // the token's user when its password is right
  std::string level;  // that user's level ("User", "Operator", "Administrator")
  unsigned retry_after_s;  // when throttled: how long until the user may try again
};

// Reads the users once; false, with what to do in `error`, when they cannot
// be read. check_token answers kUnavailable until this succeeded.
bool start_token_checks (const std::string &credentials_path, std::string &error);

TokenCheck check_token (const wsd::UsernameTokenFields &token, const char *action);

}  // namespace console
