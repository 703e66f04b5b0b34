/* The per-address failure bursts and their delays. */
#include "access/failure_throttle.h"

#include <algorithm>

namespace wsd {

FailureThrottle::FailureThrottle (ThrottleSettings settings) : settings_ (settings) {}

// The caller must hold mutex_. Ended bursts are dropped first; only if the table is still full
// does the address with the oldest last failure lose its count. This scans the whole table, so it
// runs only for a new address at the limit.
void
FailureThrottle::make_room (time_t now)
{
  for (auto it = bursts_.begin (); it != bursts_.end ();)
    it = now - it->second.last > settings_.quiet_seconds ? bursts_.erase (it) : std::next (it);
  if (bursts_.size () < settings_.max_addresses)
    return;
  auto quietest = std::min_element (bursts_.begin (), bursts_.end (), [] (const auto &a, const auto &b) {
    return a.second.last < b.second.last;
  });
  bursts_.erase (quietest);
}

FailureThrottle::Delay
FailureThrottle::record_failure (const std::string &address, time_t now)
{
  std::lock_guard<std::mutex> lock (mutex_);
  auto found = bursts_.find (address);
  if (found == bursts_.end ()) {
    if (bursts_.size () >= settings_.max_addresses)
      make_room (now);
    found = bursts_.emplace (address, Burst { 0, now }).first;
  } else if (now - found->second.last > settings_.quiet_seconds) {
    found->second.failures = 0;
  }
  Burst &burst = found->second;
  burst.failures++;
  burst.last = now;

  Delay delay;
  delay.failures = burst.failures;
  if (burst.failures <= settings_.free_failures)
    return delay;
  // The early return above keeps this subtraction from wrapping below zero, and the cap of 20
  // bounds the shift. With the default settings the second failure waits 250 ms, the third 500 and
  // the seventh 250 << 5 = 8000, the maximum.
  unsigned doublings = std::min (burst.failures - settings_.free_failures - 1, 20u);
  long ms = static_cast<long> (settings_.first_delay_ms) << doublings;
  delay.ms = static_cast<int> (std::min<long> (ms, settings_.max_delay_ms));
  // True for one failure in each burst, the first that is held back.
  delay.burst_begins = burst.failures == settings_.free_failures + 1;
  return delay;
}

size_t
FailureThrottle::addresses () const
{
  std::lock_guard<std::mutex> lock (mutex_);
  return bursts_.size ();
}

}  // namespace wsd
