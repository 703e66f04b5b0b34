/* The server nonces of HTTP Digest: stateless, so that handing out a
 * challenge costs no memory. A nonce is the time it was made, 8 random
 * bytes, and 16 bytes of an HMAC-SHA-256 over both under a key made at
 * start, all in hex (64 characters). Only this process can make one that
 * checks; its age says whether it has expired. */
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace wsd {

class ServerNonces {
 public:
  enum class Check { Fresh, Expired, Forged };

  // A fresh random key; `lifetime_seconds` is how long a nonce is taken.
  explicit ServerNonces (int lifetime_seconds);

  // Nothing if no random bytes could be had.
  std::optional<std::string> issue (time_t now) const;
  // Forged: not made by this process (or from the future); Expired: made
  // more than the lifetime ago. `made` is set unless it is forged.
  Check check (const std::string &nonce, time_t now, time_t *made = nullptr) const;

  int lifetime_seconds () const { return lifetime_seconds_; }

 private:
  std::string mac_hex (const std::string &stamp_and_random) const;

  const int lifetime_seconds_;
  std::string key_;
};

}  // namespace wsd
