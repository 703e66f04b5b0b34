/* The nonce-count record, keyed by 128 bits of the nonce's SHA-256. */
#include "access/nonce_counts.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace wsd {

// The key is already part of a SHA-256 hash, so its first bytes are spread evenly enough to serve
// as the hash value.
size_t
NonceCounts::KeyHash::operator() (const Key &key) const
{
  size_t bits;
  memcpy (&bits, key.data (), sizeof bits);
  return bits;
}

NonceCounts::NonceCounts (size_t capacity) : capacity_ (capacity) {}

// The caller must hold mutex_. earliest_expiry_ is a lower bound that lets a full table skip
// useless scans; it starts at 0, so the first call does scan.
void
NonceCounts::remove_expired (time_t now)
{
  if (now < earliest_expiry_)
    return;
  time_t earliest = std::numeric_limits<time_t>::max ();
  for (auto it = entries_.begin (); it != entries_.end ();) {
    if (it->second.expires <= now) {
      it = entries_.erase (it);
    } else {
      earliest = std::min (earliest, it->second.expires);
      ++it;
    }
  }
  earliest_expiry_ = earliest;
}

NonceCounts::Result
NonceCounts::record (const std::string &nonce, uint32_t count, time_t expires, time_t now)
{
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256 (reinterpret_cast<const unsigned char *> (nonce.data ()), nonce.size (), digest);
  Key key;
  memcpy (key.data (), digest, key.size ());

  std::lock_guard<std::mutex> lock (mutex_);
  auto found = entries_.find (key);
  if (found != entries_.end () && found->second.expires > now) {
    // Counts may skip ahead but not go back: after 5, a 7 is accepted and a later 6 is refused.
    // The entry keeps its first expiry.
    if (count <= found->second.highest)
      return Result::Replayed;
    found->second.highest = count;
    return Result::Accepted;
  }
  // An expired entry for this same nonce is overwritten below without growing the table, so it
  // needs no room.
  if (found == entries_.end () && entries_.size () >= capacity_) {
    remove_expired (now);
    if (entries_.size () >= capacity_)
      return Result::Full;
  }
  entries_[key] = Entry { count, expires };
  earliest_expiry_ = std::min (earliest_expiry_, expires);
  return Result::Accepted;
}

size_t
NonceCounts::size () const
{
  std::lock_guard<std::mutex> lock (mutex_);
  return entries_.size ();
}

}  // namespace wsd
