/* The UsernameToken check, in the order that keeps the replay cache for
 * tokens that proved the password, and that spends the same work on an
 * unknown user as on a known one. */
#include "access/access_control.h"

#include <algorithm>
#include <cstdlib>

#include "access/base64.h"
#include "access/created_time.h"
#include "access/password_digest.h"

namespace wsd {

namespace {

// A nonce longer than this is not a nonce but a way to fill memory.
constexpr size_t kMaxNonceBytes = 64;

// Compared against when the user is unknown, so that the answer takes as
// long as for a known user with a wrong password.
const UserEntry kNobody { AccessLevel::User, "no such user: a password nobody has" };

bool
has_text (const char *text)
{
  return text && *text;
}

}  // namespace

const char *
verdict_text (Verdict verdict)
{
  switch (verdict) {
  case Verdict::Allowed:
    return "allowed";
  case Verdict::UnknownAction:
    return "action not in the access policy";
  case Verdict::NoToken:
    return "no UsernameToken";
  case Verdict::IncompleteToken:
    return "token without user name, password, Nonce or Created";
  case Verdict::PlainTextPassword:
    return "PasswordText over plain HTTP";
  case Verdict::UnsupportedPasswordType:
    return "unsupported password type";
  case Verdict::MalformedNonce:
    return "malformed Nonce";
  case Verdict::MalformedCreated:
    return "malformed Created time";
  case Verdict::CreatedOutsideWindow:
    return "Created time outside the accepted window";
  case Verdict::UnknownUser:
    return "unknown user";
  case Verdict::WrongPassword:
    return "wrong password";
  case Verdict::ReplayedNonce:
    return "replayed nonce";
  case Verdict::NonceCacheFull:
    return "nonce cache full of unexpired nonces";
  case Verdict::LevelTooLow:
    return "user level too low for the action";
  }
  return "refused";
}

AccessControl::AccessControl (Credentials credentials, AccessPolicy policy, AccessSettings settings)
    : credentials_ (std::move (credentials)),
      policy_ (std::move (policy)),
      settings_ (settings),
      nonces_ (settings.nonce_capacity)
{
}

Verdict
AccessControl::check_password (const UsernameTokenFields &token, const UserEntry *user,
                               const std::string &nonce, bool secure_transport) const
{
  const UserEntry &against = user ? *user : kNobody;
  bool matches;
  if (has_text (token.password_type) && token.password_type == std::string (kPasswordDigestType)) {
    std::optional<std::string> sent = base64_decode (token.password);
    std::string expected = password_digest_bytes (nonce, token.created, against.password);
    matches = sent && equal_in_constant_time (*sent, expected);
  } else if (!has_text (token.password_type) ||
             token.password_type == std::string (kPasswordTextType)) {
    if (!secure_transport)
      return Verdict::PlainTextPassword;
    // Equal-size inputs for the constant-time compare.
    std::string sent = password_digest_bytes ("", "", token.password);
    std::string expected = password_digest_bytes ("", "", against.password);
    matches = equal_in_constant_time (sent, expected);
  } else {
    return Verdict::UnsupportedPasswordType;
  }
  if (!user)
    return Verdict::UnknownUser;
  return matches ? Verdict::Allowed : Verdict::WrongPassword;
}

Verdict
AccessControl::check (const std::optional<UsernameTokenFields> &token, const std::string &action,
                      time_t now, bool secure_transport)
{
  std::optional<AccessLevel> required = policy_.required_level (action);
  if (!required)
    return Verdict::UnknownAction;
  if (!token)
    return Verdict::NoToken;
  if (!has_text (token->username) || !has_text (token->password) || !has_text (token->nonce) ||
      !has_text (token->created))
    return Verdict::IncompleteToken;

  if (has_text (token->nonce_encoding) && token->nonce_encoding != std::string (kBase64BinaryEncoding))
    return Verdict::MalformedNonce;
  std::optional<std::string> nonce = base64_decode (token->nonce);
  if (!nonce || nonce->empty () || nonce->size () > kMaxNonceBytes)
    return Verdict::MalformedNonce;

  std::optional<time_t> created = parse_created_time (token->created);
  if (!created)
    return Verdict::MalformedCreated;
  if (std::llabs (static_cast<long long> (*created) - now) > settings_.window_seconds)
    return Verdict::CreatedOutsideWindow;

  const UserEntry *user = credentials_.find (token->username);
  Verdict password = check_password (*token, user, *nonce, secure_transport);
  if (password != Verdict::Allowed)
    return password;

  // Kept until the token could no longer pass the window check.
  time_t expires = std::max (*created, now) + settings_.window_seconds;
  switch (nonces_.remember (*nonce, expires, now)) {
  case NonceCache::Result::Replayed:
    return Verdict::ReplayedNonce;
  case NonceCache::Result::Full:
    return Verdict::NonceCacheFull;
  case NonceCache::Result::Accepted:
    break;
  }

  if (user->level < *required)
    return Verdict::LevelTooLow;
  return Verdict::Allowed;
}

}  // namespace wsd
