/* Nearest-rank percentiles over all samples of a run (no sampling or
 * histogram buckets: every request's latency is kept). */
#include "latency_summary.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace load {

static int64_t
nearest_rank (const std::vector<int64_t> &sorted, double percent)
{
  size_t rank = size_t (std::ceil (percent / 100.0 * double (sorted.size ())));
  return sorted[std::clamp<size_t> (rank, 1, sorted.size ()) - 1];
}

LatencySummary
summarize_latencies (std::vector<int64_t> &samples)
{
  LatencySummary summary;
  summary.samples = samples.size ();
  if (samples.empty ())
    return summary;
  std::sort (samples.begin (), samples.end ());
  summary.p50 = nearest_rank (samples, 50);
  summary.p90 = nearest_rank (samples, 90);
  summary.p99 = nearest_rank (samples, 99);
  summary.max = samples.back ();
  summary.mean = double (std::accumulate (samples.begin (), samples.end (), int64_t (0))) /
                 double (samples.size ());
  return summary;
}

}  // namespace load
