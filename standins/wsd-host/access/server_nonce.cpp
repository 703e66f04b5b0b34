/* Signed nonces on OpenSSL's HMAC. */
#include "access/server_nonce.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdlib>

#include "access/http_digest.h"
#include "access/password_digest.h"

namespace wsd {

namespace {

constexpr size_t kStampHex = 16;
constexpr size_t kRandomBytes = 8;
constexpr size_t kMacHex = 32;
// 16 + 2 * 8 + 32 = 64 characters, in the order stamp, random, MAC; check() cuts a nonce apart at
// these offsets.
constexpr size_t kNonceHex = kStampHex + 2 * kRandomBytes + kMacHex;
// A nonce made by a clock a little ahead is still ours.
constexpr time_t kClockSlackSeconds = 5;

bool
is_lower_hex (const std::string &text)
{
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
      return false;
  return true;
}

}  // namespace

ServerNonces::ServerNonces (int lifetime_seconds) : lifetime_seconds_ (lifetime_seconds)
{
  // Without a key no nonce is ever issued, and none checks.
  key_ = random_bytes (32).value_or (std::string ());
}

// SHA-256 yields 32 bytes, of which the first 16 are kept as 32 hex digits. An empty result means
// no key or a failed HMAC.
std::string
ServerNonces::mac_hex (const std::string &stamp_and_random) const
{
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (key_.empty () ||
      !HMAC (EVP_sha256 (), key_.data (), static_cast<int> (key_.size ()),
             reinterpret_cast<const unsigned char *> (stamp_and_random.data ()), stamp_and_random.size (), mac,
             &size))
    return std::string ();
  return lower_hex (mac, kMacHex / 2);
}

std::optional<std::string>
ServerNonces::issue (time_t now) const
{
  std::optional<std::string> random = random_bytes (kRandomBytes);
  if (!random || key_.empty ())
    return std::nullopt;
  char stamp[kStampHex + 1];
  // Zero-padded to a fixed width, so that the random part starts at offset 16 whatever the time.
  snprintf (stamp, sizeof stamp, "%016llx", static_cast<unsigned long long> (now));
  std::string body = stamp + lower_hex (reinterpret_cast<const unsigned char *> (random->data ()), kRandomBytes);
  return body + mac_hex (body);
}

ServerNonces::Check
ServerNonces::check (const std::string &nonce, time_t now, time_t *made) const
{
  // The exact length keeps the cuts below in range, and digits alone leave strtoull no sign, space
  // or prefix to interpret.
  if (nonce.size () != kNonceHex || !is_lower_hex (nonce))
    return Check::Forged;
  std::string body = nonce.substr (0, kNonceHex - kMacHex);
  std::string expected = mac_hex (body);
  // An empty MAC is refused before comparing. The stamp is read only once the MAC over it has
  // matched.
  if (expected.empty () || !equal_in_constant_time (nonce.substr (kNonceHex - kMacHex), expected))
    return Check::Forged;
  time_t stamp = static_cast<time_t> (strtoull (body.substr (0, kStampHex).c_str (), nullptr, 16));
  // With now at 1000, a stamp of 1005 passes and 1006 is refused.
  if (stamp > now + kClockSlackSeconds)
    return Check::Forged;
  if (made)
    *made = stamp;
  // With a lifetime of 300, age 300 is still fresh and 301 expired; a stamp slightly ahead gives a
  // negative age, also fresh.
  return now - stamp > lifetime_seconds_ ? Check::Expired : Check::Fresh;
}

}  // namespace wsd
