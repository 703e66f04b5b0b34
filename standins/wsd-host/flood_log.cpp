/* The rate limit of flood lines (flood_log.h). */
#include "flood_log.h"

namespace wsd {

bool
FloodLog::due (Clock::time_point now, size_t &unlogged)
{
  std::lock_guard<std::mutex> lock (mutex_);
  if (logged_ && now - last_ < kInterval) {
    unlogged_++;
    return false;
  }
  unlogged = unlogged_;
  unlogged_ = 0;
  logged_ = true;
  last_ = now;
  return true;
}

}  // namespace wsd
