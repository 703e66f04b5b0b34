/* The slow-down of failed guesses: the delays of a burst, its end after a
 * quiet time, addresses apart, and the bounded table. */
#include <gtest/gtest.h>

#include "access/failure_throttle.h"

namespace {

using wsd::FailureThrottle;
using wsd::ThrottleSettings;

// The tests' clock: record_failure is handed its time, so bursts and quiet minutes pass without
// waiting.
constexpr time_t kNow = 1714557600;

TEST (FailureThrottle, DelaysGrowWithinABurstUpToTheBound)
{
  FailureThrottle throttle (ThrottleSettings {});
  // The first failure costs nothing, the second 250 ms, and each further one doubles the delay up
  // to 8000 ms, where it stays.
  const int expected[] = { 0, 250, 500, 1000, 2000, 4000, 8000, 8000, 8000 };
  for (size_t i = 0; i < std::size (expected); i++) {
    FailureThrottle::Delay delay = throttle.record_failure ("10.0.0.1", kNow + static_cast<time_t> (i));
    EXPECT_EQ (delay.ms, expected[i]) << "failure " << i + 1;
    // The burst begins with the second failure, the first one delayed, and is not reported again
    // for those after it.
    EXPECT_EQ (delay.burst_begins, i == 1) << "failure " << i + 1;
  }
  // Many more failures never overflow the delay.
  for (int i = 0; i < 100; i++)
    EXPECT_EQ (throttle.record_failure ("10.0.0.1", kNow + 10).ms, 8000);
}

TEST (FailureThrottle, AQuietTimeEndsTheBurstAndOtherAddressesAreNotSlowed)
{
  FailureThrottle throttle (ThrottleSettings {});
  for (int i = 0; i < 4; i++)
    throttle.record_failure ("10.0.0.1", kNow);
  EXPECT_EQ (throttle.record_failure ("10.0.0.2", kNow).ms, 0);
  // The fifth failure of this burst, so 2000 ms: a gap of exactly 60 s still counts as the same
  // burst.
  EXPECT_EQ (throttle.record_failure ("10.0.0.1", kNow + 60).ms, 2000) << "60 s is not yet quiet";
  // 61 s after the last failure, which is enough for the count to start again at 1.
  FailureThrottle::Delay after_quiet = throttle.record_failure ("10.0.0.1", kNow + 121);
  EXPECT_EQ (after_quiet.ms, 0);
  EXPECT_EQ (after_quiet.failures, 1u);
  FailureThrottle::Delay second = throttle.record_failure ("10.0.0.1", kNow + 122);
  EXPECT_EQ (second.ms, 250);
  EXPECT_TRUE (second.burst_begins) << "a new burst is logged again";
}

TEST (FailureThrottle, TheTableOfAddressesIsBounded)
{
  ThrottleSettings settings;
  settings.max_addresses = 3;
  FailureThrottle throttle (settings);
  throttle.record_failure ("a", kNow);
  throttle.record_failure ("b", kNow + 1);
  // This second failure renews "a", so "b", last heard of at second 1, is the quietest when "d"
  // arrives.
  throttle.record_failure ("a", kNow + 2);
  throttle.record_failure ("c", kNow + 2);
  // "b" is the quietest and makes room for "d".
  throttle.record_failure ("d", kNow + 3);
  EXPECT_EQ (throttle.addresses (), 3u);
  EXPECT_EQ (throttle.record_failure ("a", kNow + 3).ms, 500) << "a's burst is kept";
  // Had "b" been kept, this would be its second failure and cost 250 ms.
  EXPECT_EQ (throttle.record_failure ("b", kNow + 3).ms, 0) << "b was forgotten";
}

}  // namespace
