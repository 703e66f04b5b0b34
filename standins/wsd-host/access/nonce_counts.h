/* The highest nonce-count (nc) each Digest nonce has been used with, so that
 * a request with the same or a lower count is refused as a replay. A count
 * is recorded only for a request whose response proved the password, and
 * kept until its nonce expires. The record is bounded: when it holds its
 * capacity of unexpired nonces it takes no new one, and the caller refuses
 * the request rather than forget a count. */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <unordered_map>

namespace wsd {

class NonceCounts {
 public:
  enum class Result { Accepted, Replayed, Full };

  explicit NonceCounts (size_t capacity);

  // Records `count` for `nonce` until `expires`; Replayed when the nonce has
  // been used with `count` or a higher one before.
  Result record (const std::string &nonce, uint32_t count, time_t expires, time_t now);

  size_t size () const;
  size_t capacity () const { return capacity_; }

 private:
  using Key = std::array<uint8_t, 16>;
  struct KeyHash {
    size_t operator() (const Key &key) const;
  };
  struct Entry {
    uint32_t highest;
    time_t expires;
  };

  void remove_expired (time_t now);

  const size_t capacity_;
  mutable std::mutex mutex_;
  std::unordered_map<Key, Entry, KeyHash> entries_;
  time_t earliest_expiry_ = 0;  // none expires before this
};

}  // namespace wsd
