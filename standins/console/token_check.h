/* Every check of a UsernameToken the console makes goes through the host
 * (POST /access/check, host_check.h): the sign-in, the scene changes and the
 * live feed. So a token spends the host's one guessing budget and replay
 * record, whichever of the two it was sent to, and the console reads no
 * users file. An action names the level it needs in the host's policy. */
#pragma once

#include <functional>
#include <string>

#include "access/access_control.h"

namespace console {

inline constexpr const char *kSignInAction = "console:SignIn";          // User
inline constexpr const char *kWatchFeedAction = "console:WatchFeed";    // User
inline constexpr const char *kSceneAction = "console:ChangeScene";      // Operator

enum class TokenVerdict { kAccepted, kWrongCredentials, kNotPermitted, kThrottled, kUnavailable };

struct TokenCheck {
  TokenVerdict verdict;
  std::string user;   // the token's user when the host accepted it
  std::string level;  // that user's level ("User", "Operator", "Administrator")
  unsigned retry_after_s;  // when throttled: how long until the user may try again
};

// The token's fields, kept for a check that ends later.
struct OwnedToken {
  std::string username, password, nonce, created;
};
OwnedToken owned_token (const wsd::UsernameTokenFields &token);

// Where the checks go: /access/check beside `endpoint`, the host's SOAP
// endpoint (http://127.0.0.1:PORT/PATH). False, with why, for another URL.
bool start_token_checks (const std::string &endpoint, std::string &error);

// Asks the host, blocking until it answers (it holds the answers to
// repeated failures for seconds): for a thread of its own.
TokenCheck check_token (const OwnedToken &token, const char *action);

// The same on a thread of GLib's pool; `done` runs on the caller's
// thread-default main context, so the console keeps serving meanwhile.
using TokenChecked = std::function<void (const TokenCheck &)>;
void check_token_async (OwnedToken token, const char *action, TokenChecked done);

}  // namespace console
