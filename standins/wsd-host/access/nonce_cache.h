/* The nonces of accepted tokens, each kept until its token could no longer
 * pass the Created window, so that a replayed token is refused. The cache is
 * bounded: when it is full of nonces that have not expired it takes no new
 * one, and the caller refuses the token rather than forget a nonce.
 *
 * A nonce is held as 12 bytes of its SHA-256 and a 32-bit expiry, 16 bytes
 * in one table allocated up front: open addressing with linear probing, at
 * most three quarters full (so the table has the next power of two at or
 * above 4/3 of the capacity in slots). An expired entry is reused in place
 * by a nonce whose probe passes it; when the cache reaches its capacity the
 * expired entries are removed, and only if that frees nothing is a new nonce
 * refused. Two distinct nonces share an entry only if 96 bits of their
 * SHA-256 agree. */
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace wsd {

class NonceCache {
 public:
  enum class Result { Accepted, Replayed, Full };

  explicit NonceCache (size_t capacity);

  // Records `nonce` until `expires`; Replayed if it is already held and not
  // yet expired at `now`, Full if there is no room for it.
  Result remember (const std::string &nonce, time_t expires, time_t now);

  // Entries in the table, counting expired ones not yet removed.
  size_t size () const;
  size_t capacity () const { return capacity_; }
  // The table's own memory, fixed from construction on.
  size_t table_bytes () const { return slots_.size () * sizeof (Slot); }

 private:
  struct Slot {
    uint8_t digest[12];
    uint32_t expiry;  // 0: never used
  };

  size_t home_of (const uint8_t *digest) const;
  void remove_at (size_t index);
  void remove_expired (uint32_t now);

  const size_t capacity_;
  mutable std::mutex mutex_;
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t used_ = 0;
  // No entry expires before this, so removing expired ones is pointless
  // until then.
  uint32_t earliest_expiry_ = 0;
};

}  // namespace wsd
