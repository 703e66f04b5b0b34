/* Lines about floods (refusals that an attacker can make at any rate) are
 * logged like the connection loop's 503 line: the first at once, then at
 * most one every ten seconds, saying how many were not logged since. */
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>

namespace wsd {

class FloodLog {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kInterval { 10 };

  // Whether to log the event at `now`; when so, `unlogged` is the number
  // of events since the last line that were not logged.
  bool due (Clock::time_point now, size_t &unlogged);

 private:
  std::mutex mutex_;
  bool logged_ = false;
  Clock::time_point last_;
  size_t unlogged_ = 0;
};

}  // namespace wsd
