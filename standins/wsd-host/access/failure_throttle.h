/* The slow-down of repeated authentication failures from one client
 * address: the answer to each failure is held back for longer the more
 * failures the address has had in a row, without holding a worker (the
 * connection loop sends the answer late). A burst ends when the address
 * has had no failure for the quiet time; the next failure starts afresh.
 * Answers that pass the check are never held. How many wrong passwords are
 * checked at all, per user and for the whole host, is bounded apart
 * (guess_budget.h).
 *
 * The table of addresses is bounded; when it is full, the address quiet for
 * longest makes room. The addresses are kept in the order of their last
 * failure, so that one is the list's front: each failure costs one lookup
 * and one move, never a scan. */
#pragma once

#include <cstddef>
#include <ctime>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace wsd {

struct ThrottleSettings {
  unsigned free_failures = 1;  // failures in a burst answered at once
  int first_delay_ms = 250;    // the next one; each after it doubles
  int max_delay_ms = 8000;
  int quiet_seconds = 60;      // without a failure, a burst ends
  size_t max_addresses = 4096;
};

class FailureThrottle {
 public:
  struct Delay {
    int ms = 0;
    bool burst_begins = false;  // the first held answer of a burst: log it
    unsigned failures = 0;      // in the burst so far
  };

  explicit FailureThrottle (ThrottleSettings settings);

  // One more failure from `address` at `now`; how long to hold its answer.
  Delay record_failure (const std::string &address, time_t now);

  size_t addresses () const;
  const ThrottleSettings &settings () const { return settings_; }

 private:
  struct Burst {
    std::string address;
    unsigned failures;
    time_t last;
  };
  using Order = std::list<Burst>;  // least recent failure first

  const ThrottleSettings settings_;
  mutable std::mutex mutex_;
  Order order_;
  std::unordered_map<std::string, Order::iterator> bursts_;
};

}  // namespace wsd
