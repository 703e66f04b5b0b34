/* Bounded replay cache of nonces, ordered by expiry so that expired ones
 * are dropped cheaply. */
#include "access/nonce_cache.h"

namespace wsd {

void
NonceCache::forget_expired (time_t now)
{
  while (!by_expiry_.empty () && by_expiry_.begin ()->first < now) {
    nonces_.erase (by_expiry_.begin ()->second);
    by_expiry_.erase (by_expiry_.begin ());
  }
}

NonceCache::Result
NonceCache::remember (const std::string &nonce, time_t expires, time_t now)
{
  std::lock_guard<std::mutex> lock (mutex_);
  forget_expired (now);
  if (nonces_.count (nonce))
    return Result::Replayed;
  if (nonces_.size () >= capacity_)
    return Result::Full;
  nonces_.insert (nonce);
  by_expiry_.emplace (expires, nonce);
  return Result::Accepted;
}

size_t
NonceCache::size () const
{
  std::lock_guard<std::mutex> lock (mutex_);
  return nonces_.size ();
}

}  // namespace wsd
