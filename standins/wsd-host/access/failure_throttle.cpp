/* The per-address failure bursts and their delays. */
#include "access/failure_throttle.h"

#include <algorithm>

namespace wsd {

// Counts each address's failures in a row and turns the count into a delay. The map leads from an
// address to its node in a list ordered by last failure, so a failure moves its node to the back
// or puts a new one there. Map and list change together under one mutex, because the map holds
// iterators into the list.
FailureThrottle::FailureThrottle (ThrottleSettings settings) : settings_ (settings)
{
  bursts_.reserve (settings.max_addresses);
}

FailureThrottle::Delay
FailureThrottle::record_failure (const std::string &address, time_t now)
{
  std::lock_guard<std::mutex> lock (mutex_);
  auto found = bursts_.find (address);
  Order::iterator burst;
  if (found != bursts_.end ()) {
    burst = found->second;
    if (now - burst->last > settings_.quiet_seconds)
      burst->failures = 0;
    // splice relinks the node without copying it, so the iterator held in the map stays valid.
    order_.splice (order_.end (), order_, burst);
  } else {
    if (bursts_.size () >= settings_.max_addresses && !order_.empty ()) {
      // The front is the address quiet for longest; its node is reused.
      bursts_.erase (order_.front ().address);
      order_.splice (order_.end (), order_, order_.begin ());
      burst = std::prev (order_.end ());
      burst->address = address;
      burst->failures = 0;
    } else {
      burst = order_.insert (order_.end (), Burst { address, 0, now });
    }
    bursts_.emplace (address, burst);
  }
  burst->failures++;
  burst->last = now;

  Delay delay;
  delay.failures = burst->failures;
  if (burst->failures <= settings_.free_failures)
    return delay;
  // With the defaults, failures 2, 3 and 4 wait 250, 500 and 1000 ms; the 7th reaches 8000 and
  // later ones stay there. The limit of 20 keeps the shift in range however long the burst.
  unsigned doublings = std::min (burst->failures - settings_.free_failures - 1, 20u);
  long ms = static_cast<long> (settings_.first_delay_ms) << doublings;
  delay.ms = static_cast<int> (std::min<long> (ms, settings_.max_delay_ms));
  delay.burst_begins = burst->failures == settings_.free_failures + 1;
  return delay;
}

size_t
FailureThrottle::addresses () const
{
  std::lock_guard<std::mutex> lock (mutex_);
  return bursts_.size ();
}

}  // namespace wsd
