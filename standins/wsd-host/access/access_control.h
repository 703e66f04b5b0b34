/* The access decision for one request: a WS-Security UsernameToken checked
 * against the users, the replay cache and the level policy.
 *
 * A token passes when it carries a user name, a PasswordDigest, a Nonce and
 * a Created time within the window around now; the user is known; the
 * digest matches (compared in constant time); its nonce has not been seen
 * within the window; and the user's level is at least what the action needs.
 * A PasswordText is taken only over TLS. Every other token is refused, and
 * the verdict says why, for the host's log only: the client sees one refusal
 * whatever the reason. */
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "access/access_policy.h"
#include "access/credentials.h"
#include "access/nonce_cache.h"

namespace wsd {

// The texts of a received UsernameToken; any of them may be missing.
struct UsernameTokenFields {
  const char *username = nullptr;
  const char *password = nullptr;
  const char *password_type = nullptr;
  const char *nonce = nullptr;
  const char *nonce_encoding = nullptr;
  const char *created = nullptr;
};

enum class Verdict {
  Allowed,
  UnknownAction,
  NoToken,
  IncompleteToken,
  PlainTextPassword,
  UnsupportedPasswordType,
  MalformedNonce,
  MalformedCreated,
  CreatedOutsideWindow,
  UnknownUser,
  WrongPassword,
  ReplayedNonce,
  NonceCacheFull,
  LevelTooLow,
};

// A fixed description of the verdict, free of anything the client sent.
const char *verdict_text (Verdict verdict);

struct AccessSettings {
  int window_seconds = 300;      // Created may be this far before or after now
  // Nonces remembered at once: a nonce is held for up to 2 * window + 1 s,
  // so 601 s at 1,000 tokens/s needs 601,000.
  size_t nonce_capacity = 700000;
};

class AccessControl {
 public:
  AccessControl (Credentials credentials, AccessPolicy policy, AccessSettings settings);

  // `token` is nothing when the request carries no UsernameToken.
  Verdict check (const std::optional<UsernameTokenFields> &token, const std::string &action,
                 time_t now, bool secure_transport);

  const AccessSettings &settings () const { return settings_; }
  const NonceCache &nonces () const { return nonces_; }

 private:
  Verdict check_password (const UsernameTokenFields &token, const UserEntry *user,
                          const std::string &nonce, bool secure_transport) const;

  const Credentials credentials_;
  const AccessPolicy policy_;
  const AccessSettings settings_;
  NonceCache nonces_;
};

}  // namespace wsd
