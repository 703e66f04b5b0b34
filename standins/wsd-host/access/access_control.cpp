/* The UsernameToken and Digest checks, in the order that keeps the replay
 * records for credentials that proved the password, and that spends the
 * same work on an unknown user as on a known one. Each credential is first
 * proved without leaving a trace; only when all of them agree on the user
 * and its level suffices are their nonces recorded, in that user's records. */
#include "access/access_control.h"

#include <algorithm>
#include <cstdlib>

#include "access/base64.h"
#include "access/created_time.h"
#include "access/http_digest.h"
#include "access/password_digest.h"

namespace wsd {

namespace {

// A nonce longer than this is not a nonce but a way to fill memory.
constexpr size_t kMaxNonceBytes = 64;

// Compared against when the user is unknown, so that the answer takes as
// long as for a known user with a wrong password.
const UserEntry kNobody { AccessLevel::User, "no such user: a password nobody has" };

// Treats a null pointer and an empty string alike, so a token element that is present but empty
// counts as missing.
bool
has_text (const char *text)
{
  return text && *text;
}

// A Digest nonce-count: exactly eight hex digits, not zero.
bool
parse_nonce_count (const std::string &text, uint32_t &count)
{
  // strtoul alone would also take leading blanks, a sign or a 0x prefix, so the characters are
  // checked first. "00000001" passes, while "1" and "0x000001" are refused.
  if (text.size () != 8 || text.find_first_not_of ("0123456789abcdefABCDEF") != std::string::npos)
    return false;
  // Eight hex digits reach at most ffffffff, which fits 32 bits, so the cast loses nothing and
  // strtoul's error state needs no check.
  count = static_cast<uint32_t> (strtoul (text.c_str (), nullptr, 16));
  return count != 0;
}

}  // namespace

// What a credential proved, kept until all of them are proved.
struct AccessControl::Proof {
  // Points into credentials_, and so does name; check_request compares these addresses to tell
  // whether two credentials mean the same user. Null means the claimed name is not in the users
  // file.
  const UserEntry *user = nullptr;
  const std::string *name = nullptr;  // when the users file holds the claimed name
  std::string nonce;
  // The time until which the nonce must stay in the user's records, so that it cannot be accepted
  // a second time.
  time_t expires = 0;
  uint32_t count = 0;  // Digest only
  // Filled before the password is checked, so a refused request still reports what the budget
  // decided.
  GuessBudget::Admission budget;
};

namespace {

std::vector<std::string>
user_names (const Credentials &credentials)
{
  std::vector<std::string> names;
  for (const auto &entry : credentials.users ())
    names.push_back (entry.first);
  return names;
}

// Picks the verdicts that charge the guessing budget in prove_token. It is narrower than
// verdict_is_failed_guess: a replayed nonce is no wrong password, because its password was proved
// first.
bool
is_wrong_password (Verdict verdict)
{
  return verdict == Verdict::WrongPassword || verdict == Verdict::UnknownUser ||
         verdict == Verdict::DigestWrongResponse || verdict == Verdict::DigestUnknownUser;
}

}  // namespace

// Tells whether a refusal should come with a Digest challenge. Failures of a UsernameToken, such
// as WrongPassword, get none, and neither does GuessBudgetSpent, even when Digest credentials led
// to it. A new verdict falls to the default and is not challenged until it is listed here.
bool
verdict_challenges (Verdict verdict)
{
  switch (verdict) {
  case Verdict::NoToken:
  case Verdict::DigestMalformed:
  case Verdict::DigestWrongRealm:
  case Verdict::DigestUnsupportedAlgorithm:
  case Verdict::DigestWithoutQopAuth:
  case Verdict::DigestUriMismatch:
  case Verdict::DigestForgedNonce:
  case Verdict::DigestStaleNonce:
  case Verdict::DigestUnknownUser:
  case Verdict::DigestWrongResponse:
  case Verdict::DigestReplayedCount:
  case Verdict::DigestCountsFull:
    return true;
  default:
    return false;
  }
}

// Starts from the challenged verdicts, takes out three that are no guess, and adds the
// UsernameToken ones. A Digest with a wrong realm therefore counts, while LevelTooLow and
// GuessBudgetSpent do not. Adding a verdict to verdict_challenges also makes it count here unless
// it is excluded by name.
bool
verdict_is_failed_guess (Verdict verdict)
{
  // A stale nonce proved the password, and a full record is the host's
  // shortage: neither is a guess.
  return verdict != Verdict::DigestStaleNonce && verdict != Verdict::DigestCountsFull &&
         verdict != Verdict::NoToken &&
         (verdict_challenges (verdict) || verdict == Verdict::UnknownUser ||
          verdict == Verdict::WrongPassword || verdict == Verdict::ReplayedNonce);
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// verdict without a text.
const char *
verdict_text (Verdict verdict)
{
  switch (verdict) {
  case Verdict::Allowed:
    return "allowed";
  case Verdict::UnknownAction:
    return "action not in the access policy";
  case Verdict::NoToken:
    return "neither a UsernameToken nor Digest credentials";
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
  case Verdict::AmbiguousIdentity:
    return "more than one identity in the request";
  case Verdict::DigestMalformed:
    return "malformed Digest credentials";
  case Verdict::DigestWrongRealm:
    return "Digest credentials for another realm";
  case Verdict::DigestUnsupportedAlgorithm:
    return "Digest algorithm other than SHA-256 or MD5";
  case Verdict::DigestWithoutQopAuth:
    return "Digest credentials without qop=auth";
  case Verdict::DigestUriMismatch:
    return "Digest uri is not the request's";
  case Verdict::DigestForgedNonce:
    return "Digest nonce not made by this host";
  case Verdict::DigestStaleNonce:
    return "Digest nonce expired (client asked to retry)";
  case Verdict::DigestUnknownUser:
    return "Digest for an unknown user";
  case Verdict::DigestWrongResponse:
    return "wrong Digest response";
  case Verdict::DigestReplayedCount:
    return "Digest nonce-count replayed";
  case Verdict::DigestCountsFull:
    return "Digest nonce-count record full of unexpired nonces";
  case Verdict::GuessBudgetSpent:
    return "guessing budget spent: refused without checking the password";
  }
  // Reached just for a value outside the cases above, so that callers get a printable string even
  // then.
  return "refused";
}

// budget_ takes its names from the member credentials_, because the parameter has been moved from
// by then. Members are initialised in the order of their declaration, so credentials_ has to be
// declared before budget_.
AccessControl::AccessControl (Credentials credentials, AccessPolicy policy, AccessSettings settings)
    : credentials_ (std::move (credentials)),
      policy_ (std::move (policy)),
      settings_ (settings),
      server_nonces_ (settings.digest_nonce_seconds),
      throttle_ (settings.throttle),
      budget_ (user_names (credentials_), settings.budget)
{
  // Every user gets a record up front, which check_request relies on when it looks one up with
  // at(). The token nonce cache inside it is left unmade until token_nonces first needs it.
  for (const auto &entry : credentials_.users ())
    records_.emplace (entry.first, std::make_unique<UserRecords> (settings.digest_nonce_capacity));
}

// Makes a user's token nonce cache on first use, so users who never send a token cost no cache
// memory.
NonceCache &
AccessControl::token_nonces (const UserRecords &records) const
{
  // Requests run on several threads; call_once lets one of them build the cache while the others
  // wait, so no nonce is remembered in a cache that is then replaced.
  std::call_once (records.made, [&] { records.nonces = std::make_unique<NonceCache> (settings_.nonce_capacity); });
  return *records.nonces;
}

// Gives null for a user not in the users file. For a known user the cache is made if need be, so a
// caller gets an empty cache rather than null. It stays owned by this object.
const NonceCache *
AccessControl::nonces_of (const std::string &user) const
{
  auto found = records_.find (user);
  if (found == records_.end ())
    return nullptr;
  return &token_nonces (*found->second);
}

const NonceCounts *
AccessControl::nonce_counts_of (const std::string &user) const
{
  auto found = records_.find (user);
  return found == records_.end () ? nullptr : &found->second->counts;
}

// Compares the password in the form the token declares. The refusals over form, PlainTextPassword
// and UnsupportedPasswordType, come out the same for known and unknown users, so they do not
// reveal which names exist.
Verdict
AccessControl::check_password (const UsernameTokenFields &token, const UserEntry *user,
                               const std::string &nonce, bool secure_transport) const
{
  const UserEntry &against = user ? *user : kNobody;
  bool matches;
  if (has_text (token.password_type) && token.password_type == std::string (kPasswordDigestType)) {
    // The digest is computed over the decoded nonce bytes, not their base64 text. A password that
    // is not valid base64 counts as a mismatch, and the expected digest is computed regardless.
    std::optional<std::string> sent = base64_decode (token.password);
    std::string expected = password_digest_bytes (nonce, token.created, against.password);
    matches = sent && equal_in_constant_time (*sent, expected);
  } else if (!has_text (token.password_type) ||
             token.password_type == std::string (kPasswordTextType)) {
    // A missing password type is taken as plain text, so it too is refused unless the transport is
    // secure.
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

// Checks form and time first, then the guessing budget, then the password. Nothing is written to
// the nonce records here; check_request does that from the proof once the other checks have
// passed.
Verdict
AccessControl::prove_token (const UsernameTokenFields &token, const std::string &address, time_t now,
                            bool secure_transport, Proof &proof)
{
  if (!has_text (token.username) || !has_text (token.password) || !has_text (token.nonce) ||
      !has_text (token.created))
    return Verdict::IncompleteToken;

  // A missing encoding is read as base64; any other named encoding is refused rather than decoded
  // wrongly.
  if (has_text (token.nonce_encoding) && token.nonce_encoding != std::string (kBase64BinaryEncoding))
    return Verdict::MalformedNonce;
  // The limits apply to the decoded bytes, so 1 to 64 bytes are accepted, whatever the length of
  // the base64 text.
  std::optional<std::string> nonce = base64_decode (token.nonce);
  if (!nonce || nonce->empty () || nonce->size () > kMaxNonceBytes)
    return Verdict::MalformedNonce;

  std::optional<time_t> created = parse_created_time (token.created);
  if (!created)
    return Verdict::MalformedCreated;
  // Both ends of the window are included, in the past and in the future: with a window of 300 and
  // now at 1000, times from 700 to 1300 pass and 699 does not.
  if (std::llabs (static_cast<long long> (*created) - now) > settings_.window_seconds)
    return Verdict::CreatedOutsideWindow;

  auto entry = credentials_.users ().find (token.username);
  proof.user = entry == credentials_.users ().end () ? nullptr : &entry->second;
  proof.name = proof.user ? &entry->first : nullptr;
  // Asked before any hashing, so a spent budget costs no password work and tells nothing about
  // whether the password was right. An unknown user is passed as a null name.
  proof.budget = budget_.admit (proof.name, address, now);
  if (!proof.budget.check)
    return Verdict::GuessBudgetSpent;
  Verdict password = check_password (token, proof.user, *nonce, secure_transport);
  if (is_wrong_password (password))
    budget_.record_failure (proof.name, now);
  if (password != Verdict::Allowed)
    return password;
  // With now at 1000 and a window of 300, a token created at 1200 is kept until 1500, the last
  // second it could pass. One created at 800 is kept until 1300, longer than it needs.
  proof.nonce = *nonce;
  // Kept until the token could no longer pass the window check.
  proof.expires = std::max (*created, now) + settings_.window_seconds;
  return Verdict::Allowed;
}

// Requires request.authorization to hold a value, which check_request tests first. The checks that
// need no password come before the user lookup, so a malformed or forged credential neither asks
// the budget nor charges it.
Verdict
AccessControl::prove_digest (const RequestCredentials &request, time_t now, Proof &proof)
{
  std::optional<DigestCredentials> digest = parse_digest_authorization (*request.authorization);
  uint32_t count = 0;
  if (!digest || digest->cnonce.empty () || !parse_nonce_count (digest->nc, count))
    return Verdict::DigestMalformed;
  if (digest->realm != settings_.digest_realm)
    return Verdict::DigestWrongRealm;
  std::optional<DigestAlgorithm> algorithm = digest_algorithm (digest->algorithm);
  if (!algorithm)
    return Verdict::DigestUnsupportedAlgorithm;
  // The qop is compared without regard to letter case, whereas realm and uri must match exactly.
  if (ascii_lower (digest->qop) != "auth")
    return Verdict::DigestWithoutQopAuth;
  if (digest->uri != request.uri)
    return Verdict::DigestUriMismatch;
  // The time the nonce was made, filled in by the check and needed below for the expiry of its
  // record.
  time_t made = 0;
  ServerNonces::Check nonce = server_nonces_.check (digest->nonce, now, &made);
  // An expired nonce is let through at this point, because the client is told to retry with a new
  // one only after proving the password.
  if (nonce == ServerNonces::Check::Forged)
    return Verdict::DigestForgedNonce;

  auto entry = credentials_.users ().find (digest->username);
  proof.user = entry == credentials_.users ().end () ? nullptr : &entry->second;
  proof.name = proof.user ? &entry->first : nullptr;
  proof.budget = budget_.admit (proof.name, request.address, now);
  if (!proof.budget.check)
    return Verdict::GuessBudgetSpent;
  const UserEntry &against = proof.user ? *proof.user : kNobody;
  std::string expected = digest_response (*algorithm, *digest, against.password, request.method);
  // The sent response is lowered first, so the letter case of its hex digits does not decide the
  // match.
  bool matches = equal_in_constant_time (ascii_lower (digest->response), expected);
  if (!proof.user || !matches) {
    budget_.record_failure (proof.name, now);
    return proof.user ? Verdict::DigestWrongResponse : Verdict::DigestUnknownUser;
  }
  // Placed after the comparison: a wrong password with an expired nonce ends as
  // DigestWrongResponse and is charged, while a right one gets the stale answer and is not.
  if (nonce == ServerNonces::Check::Expired)
    return Verdict::DigestStaleNonce;
  proof.nonce = digest->nonce;
  proof.count = count;
  // A nonce made at 1000 with a lifetime of 300 is kept until 1301. If its record went before the
  // nonce itself expired, a count already used would be accepted again.
  proof.expires = made + server_nonces_.lifetime_seconds () + 1;
  return Verdict::Allowed;
}

// Decides one request: the action's level, then proof of whatever credentials were sent, then
// agreement and level, and last the records. Moving the recording earlier would let refused
// requests fill a user's records.
AccessDecision
AccessControl::check_request (const RequestCredentials &credentials, const std::string &action,
                              time_t now, bool secure_transport)
{
  AccessDecision decision;
  std::optional<AccessLevel> required = policy_.required_level (action);
  // An action the policy does not know is refused whatever the credentials, before they are looked
  // at.
  if (!required) {
    decision.verdict = Verdict::UnknownAction;
    return decision;
  }
  if (!credentials.token && !credentials.authorization) {
    decision.verdict = Verdict::NoToken;
    return decision;
  }
  Proof token, digest;
  if (credentials.token) {
    decision.verdict = prove_token (*credentials.token, credentials.address, now, secure_transport, token);
    // Copied before the verdict is tested, so that a refusal also names the user and carries the
    // budget's answer.
    decision.known_user = token.name;
    decision.budget = token.budget;
    if (decision.verdict != Verdict::Allowed)
      return decision;
  }
  // A request may carry both kinds, and then both must hold. The Digest's name and budget replace
  // the token's in the decision, even with null when the Digest names an unknown user.
  if (credentials.authorization) {
    decision.verdict = prove_digest (credentials, now, digest);
    decision.known_user = digest.name;
    decision.budget = digest.budget;
    if (decision.verdict != Verdict::Allowed)
      return decision;
  }
  if (credentials.token && credentials.authorization && token.user != digest.user) {
    decision.verdict = Verdict::AmbiguousIdentity;
    return decision;
  }

  // When both were sent they name the same user by now, so either proof would do. Its user and
  // name are set, since an Allowed proof has found an entry.
  const Proof &proved = credentials.token ? token : digest;
  decision.level = proved.user->level;
  // Levels are compared by their order in the enumeration, so AccessLevel must list them from
  // lowest to highest.
  if (proved.user->level < *required) {
    decision.verdict = Verdict::LevelTooLow;
    return decision;
  }

  UserRecords &records = *records_.at (*proved.name);
  if (credentials.token) {
    // Looking up and remembering are one call, so of two requests with the same nonce the second
    // is refused. A full cache refuses the request instead of dropping an unexpired nonce.
    switch (token_nonces (records).remember (token.nonce, token.expires, now)) {
    case NonceCache::Result::Replayed:
      decision.verdict = Verdict::ReplayedNonce;
      return decision;
    case NonceCache::Result::Full:
      decision.verdict = Verdict::NonceCacheFull;
      return decision;
    case NonceCache::Result::Accepted:
      break;
    }
  }
  // Counts are kept per server nonce, so a client may reuse one nonce with new counts. A token
  // nonce recorded just above stays recorded even if the count is refused here.
  if (credentials.authorization) {
    switch (records.counts.record (digest.nonce, digest.count, digest.expires, now)) {
    case NonceCounts::Result::Replayed:
      decision.verdict = Verdict::DigestReplayedCount;
      return decision;
    case NonceCounts::Result::Full:
      decision.verdict = Verdict::DigestCountsFull;
      return decision;
    case NonceCounts::Result::Accepted:
      break;
    }
  }
  // Only a sign-in that passed all makes its address one the user signs
  // in from: a replayed token proves nothing about who sends it.
  budget_.record_success (*proved.name, credentials.address, now);
  decision.verdict = Verdict::Allowed;
  return decision;
}

// Shortcut for a UsernameToken alone: no Digest credentials and no address are set, and just the
// verdict is returned.
Verdict
AccessControl::check (const std::optional<UsernameTokenFields> &token, const std::string &action,
                      time_t now, bool secure_transport)
{
  RequestCredentials credentials;
  credentials.token = token;
  return check_request (credentials, action, now, secure_transport).verdict;
}

// Makes one new server nonce and offers it under both algorithms, SHA-256 first as the preferred
// one. The list is empty when no nonce could be issued, so a caller must be ready to answer
// without a challenge.
std::vector<std::string>
AccessControl::digest_challenges (time_t now, bool stale) const
{
  std::optional<std::string> nonce = server_nonces_.issue (now);
  if (!nonce)
    return {};
  return { digest_challenge (DigestAlgorithm::Sha256, settings_.digest_realm, *nonce, stale),
           digest_challenge (DigestAlgorithm::Md5, settings_.digest_realm, *nonce, stale) };
}

}  // namespace wsd
