/* Percentiles of a run's request latencies. */
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace load {

struct LatencySummary {
  size_t samples = 0;
  // Nanoseconds; nearest rank: the smallest sample that at least p percent
  // of all samples do not exceed.
  int64_t p50 = 0, p90 = 0, p99 = 0, max = 0;
  double mean = 0;
};

// Sorts `samples` (nanoseconds) in place.
LatencySummary summarize_latencies (std::vector<int64_t> &samples);

}  // namespace load
