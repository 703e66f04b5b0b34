/* The replay cache's table: linear probing over fixed 16-byte slots, expired
 * entries reused in place or removed by backward shift. */
#include "access/nonce_cache.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace wsd {

namespace {

constexpr size_t kFewestSlots = 16;

size_t
slots_for (size_t capacity)
{
  // At most three quarters full keeps probe runs short.
  size_t wanted = std::max (kFewestSlots, capacity + capacity / 3 + 1);
  size_t slots = kFewestSlots;
  while (slots < wanted)
    slots *= 2;
  return slots;
}

// Expiries are seconds of the epoch in 32 bits; 0 marks a free slot.
uint32_t
to_seconds (time_t when)
{
  if (when < 1)
    return 1;
  if (static_cast<unsigned long long> (when) > std::numeric_limits<uint32_t>::max ())
    return std::numeric_limits<uint32_t>::max ();
  return static_cast<uint32_t> (when);
}

}  // namespace

NonceCache::NonceCache (size_t capacity)
    : capacity_ (capacity),
      slots_ (slots_for (capacity)),
      mask_ (slots_.size () - 1),
      earliest_expiry_ (std::numeric_limits<uint32_t>::max ())
{
}

size_t
NonceCache::home_of (const uint8_t *digest) const
{
  uint64_t bits;
  memcpy (&bits, digest, sizeof bits);
  return static_cast<size_t> (bits) & mask_;
}

void
NonceCache::remove_at (size_t index)
{
  // Pull back every later entry of the run that may sit at `index`, so that
  // no entry is cut off from its home by the freed slot.
  size_t next = index;
  for (;;) {
    next = (next + 1) & mask_;
    if (slots_[next].expiry == 0)
      break;
    size_t home = home_of (slots_[next].digest);
    bool stays = index <= next ? (index < home && home <= next) : (index < home || home <= next);
    if (stays)
      continue;
    slots_[index] = slots_[next];
    index = next;
  }
  slots_[index] = Slot {};
  --used_;
}

void
NonceCache::remove_expired (uint32_t now)
{
  // Start just after a free slot, so that no run of entries wraps past the
  // start and every entry pulled back comes from a slot not yet visited.
  size_t start = 0;
  while (slots_[start].expiry != 0)
    ++start;
  uint32_t earliest = std::numeric_limits<uint32_t>::max ();
  for (size_t step = 1; step <= slots_.size (); ++step) {
    size_t index = (start + step) & mask_;
    while (slots_[index].expiry != 0 && slots_[index].expiry < now)
      remove_at (index);
    if (slots_[index].expiry != 0)
      earliest = std::min (earliest, slots_[index].expiry);
  }
  earliest_expiry_ = earliest;
}

NonceCache::Result
NonceCache::remember (const std::string &nonce, time_t expires, time_t now)
{
  uint8_t sha[SHA256_DIGEST_LENGTH];
  SHA256 (reinterpret_cast<const unsigned char *> (nonce.data ()), nonce.size (), sha);
  Slot entry {};
  memcpy (entry.digest, sha, sizeof entry.digest);
  entry.expiry = to_seconds (expires);
  uint32_t at = to_seconds (now);

  std::lock_guard<std::mutex> lock (mutex_);
  for (bool removed = false;; removed = true) {
    size_t index = home_of (entry.digest);
    size_t reusable = slots_.size ();
    for (; slots_[index].expiry != 0; index = (index + 1) & mask_) {
      Slot &slot = slots_[index];
      if (memcmp (slot.digest, entry.digest, sizeof entry.digest) == 0) {
        if (slot.expiry >= at)
          return Result::Replayed;
        reusable = index;
        break;
      }
      if (slot.expiry < at && reusable == slots_.size ())
        reusable = index;
    }
    if (reusable != slots_.size ()) {
      slots_[reusable] = entry;
    } else if (used_ < capacity_) {
      slots_[index] = entry;
      ++used_;
    } else if (!removed && earliest_expiry_ < at) {
      remove_expired (at);
      continue;
    } else {
      return Result::Full;
    }
    earliest_expiry_ = std::min (earliest_expiry_, entry.expiry);
    return Result::Accepted;
  }
}

size_t
NonceCache::size () const
{
  std::lock_guard<std::mutex> lock (mutex_);
  return used_;
}

}  // namespace wsd
