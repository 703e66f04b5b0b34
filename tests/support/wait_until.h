/* Polls `done` every 5 ms until it holds or `bound` has passed: for what a
 * test sees happen in another thread or process, with no event to wait on.
 *
 *   ASSERT_TRUE(ilm_test::wait_until([&] { return worked > 0; },
 *                                    std::chrono::seconds(10)));
 */
#pragma once

#include <unistd.h>

#include <chrono>
#include <functional>

namespace ilm_test {

inline bool wait_until(const std::function<bool()> &done, std::chrono::milliseconds bound) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    usleep(5000);
  }
  return true;
}

}  // namespace ilm_test
