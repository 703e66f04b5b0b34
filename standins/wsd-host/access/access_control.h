/* The access decision for one request: a WS-Security UsernameToken, or
 * HTTP Digest credentials, or both, checked against the users, the replay
 * records and the level policy.
 *
 * A token passes when it carries a user name, a PasswordDigest, a Nonce and
 * a Created time within the window around now; the user is known; the
 * digest matches (compared in constant time); its nonce has not been seen
 * within the window; and the user's level is at least what the action needs.
 * A PasswordText is taken only over TLS. Every other token is refused, and
 * the verdict says why, for the host's log only: the client sees one refusal
 * whatever the reason.
 *
 * Digest credentials pass when the header parses, names this realm, SHA-256
 * or MD5 and qop "auth", the uri of the request, a nonce this process made,
 * and a response that proves the user's password; the nonce has not
 * expired (else the verdict is a stale nonce, on which the client retries
 * with a fresh one); its nonce-count is higher than any it was used with
 * before; and the level is high enough. A request with both a token and
 * Digest credentials passes only when both pass, for the same user.
 *
 * No password is checked while the guessing budget that covers it is spent
 * (guess_budget.h). Each user has replay records of its own, written only
 * for credentials that passed every check, the level included: one user's
 * flood, or anyone's guesses, fill nobody else's. */
#pragma once

#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "access/access_policy.h"
#include "access/credentials.h"
#include "access/failure_throttle.h"
#include "access/guess_budget.h"
#include "access/nonce_cache.h"
#include "access/nonce_counts.h"
#include "access/server_nonce.h"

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

// What a request carries to prove who sent it.
struct RequestCredentials {
  std::optional<UsernameTokenFields> token;  // of the request's wsse:Security
  // The value of the request's Authorization header, when it has one.
  std::optional<std::string> authorization;
  std::string method;  // of the request line
  std::string uri;     // the request-target, as Digest's uri must give it
  std::string address;  // the client's, for the guessing budget's exemption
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
  AmbiguousIdentity,
  DigestMalformed,
  DigestWrongRealm,
  DigestUnsupportedAlgorithm,
  DigestWithoutQopAuth,
  DigestUriMismatch,
  DigestForgedNonce,
  DigestStaleNonce,
  DigestUnknownUser,
  DigestWrongResponse,
  DigestReplayedCount,
  DigestCountsFull,
  GuessBudgetSpent,
};

// Whether the client is answered with Digest challenges (HTTP 401): it sent
// no credentials at all, or Digest credentials that failed.
bool verdict_challenges (Verdict verdict);
// Whether the verdict is a failed guess at credentials, which the failure
// throttle slows down.
bool verdict_is_failed_guess (Verdict verdict);

// A fixed description of the verdict, free of anything the client sent.
const char *verdict_text (Verdict verdict);

struct AccessSettings {
  int window_seconds = 300;      // Created may be this far before or after now
  // Nonces remembered at once for each user: a nonce is held for up to
  // 2 * window + 1 s, so 601 s at 1,000 tokens/s needs 601,000.
  size_t nonce_capacity = 700000;
  std::string digest_realm = "wsd-host";
  int digest_nonce_seconds = 300;  // a Digest nonce is taken this long after it was made
  // Digest nonces whose counts are recorded at once for each user, each
  // until it expires.
  size_t digest_nonce_capacity = 65536;
  ThrottleSettings throttle;
  BudgetSettings budget;
};

struct AccessDecision {
  Verdict verdict = Verdict::NoToken;
  // The name of the user the credentials claim when the users file holds
  // it, whatever the verdict; for the log.
  const std::string *known_user = nullptr;
  // GuessBudgetSpent: which budget, until when, and whether this is the
  // first refusal since it was spent.
  GuessBudget::Admission budget;
  // The user's level, when the credentials passed (Allowed or LevelTooLow).
  std::optional<AccessLevel> level;
};

class AccessControl {
 public:
  AccessControl (Credentials credentials, AccessPolicy policy, AccessSettings settings);

  // `token` is nothing when the request carries no UsernameToken.
  Verdict check (const std::optional<UsernameTokenFields> &token, const std::string &action,
                 time_t now, bool secure_transport);
  AccessDecision check_request (const RequestCredentials &credentials, const std::string &action,
                                time_t now, bool secure_transport);

  // The values of the WWW-Authenticate headers of a challenge, SHA-256
  // first, with one fresh nonce; empty if no nonce could be made.
  std::vector<std::string> digest_challenges (time_t now, bool stale) const;

  const AccessSettings &settings () const { return settings_; }
  // The user's replay records; no token nonces until its first token passed.
  const NonceCache *nonces_of (const std::string &user) const;
  const NonceCounts *nonce_counts_of (const std::string &user) const;
  FailureThrottle &throttle () { return throttle_; }
  GuessBudget &budget () { return budget_; }

 private:
  struct Proof;
  struct UserRecords {
    explicit UserRecords (size_t digest_capacity) : counts (digest_capacity) {}
    // The token table is made on the user's first token: its size is fixed
    // and most users of a development host never send one.
    mutable std::once_flag made;
    mutable std::unique_ptr<NonceCache> nonces;
    NonceCounts counts;
  };
  Verdict prove_token (const UsernameTokenFields &token, const std::string &address, time_t now,
                       bool secure_transport, Proof &proof);
  Verdict prove_digest (const RequestCredentials &credentials, time_t now, Proof &proof);
  Verdict check_password (const UsernameTokenFields &token, const UserEntry *user,
                          const std::string &nonce, bool secure_transport) const;
  NonceCache &token_nonces (const UserRecords &records) const;

  const Credentials credentials_;
  const AccessPolicy policy_;
  const AccessSettings settings_;
  std::map<std::string, std::unique_ptr<UserRecords>> records_;
  ServerNonces server_nonces_;
  FailureThrottle throttle_;
  GuessBudget budget_;
};

}  // namespace wsd
