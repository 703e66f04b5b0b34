/* Which CPUs a pinned host serves on and which it keeps for its other
 * threads, for sets with gaps, and the text the log gives them. */
#include <gtest/gtest.h>

#include <vector>

#include "thread_placement.h"

namespace wsd::test {
namespace {

cpu_set_t
set_of (const std::vector<int> &cpus)
{
  cpu_set_t set;
  CPU_ZERO (&set);
  for (int cpu : cpus)
    CPU_SET (cpu, &set);
  return set;
}

TEST (ThreadPlacement, KeepsTheLastCpuForOtherThreadsFromThreeOn)
{
  struct Case {
    std::vector<int> allowed;
    std::vector<int> serving;
    int helper;
  };
  const Case cases[] = {
    { { 4 }, { 4 }, -1 },
    { { 0, 1 }, { 0, 1 }, -1 },
    { { 0, 1, 2 }, { 0, 1 }, 2 },
    { { 1, 3, 8, 9 }, { 1, 3, 8 }, 9 },
  };
  for (const Case &c : cases) {
    ThreadPlacement placement = plan_thread_placement (set_of (c.allowed));
    EXPECT_EQ (placement.serving_cpus, c.serving) << cpu_list_text (c.allowed);
    EXPECT_EQ (placement.helper_cpu, c.helper) << cpu_list_text (c.allowed);
  }
}

TEST (ThreadPlacement, ListsCpusAsRanges)
{
  EXPECT_EQ (cpu_list_text ({}), "");
  EXPECT_EQ (cpu_list_text ({ 3 }), "3");
  EXPECT_EQ (cpu_list_text ({ 0, 1, 2, 5, 7, 8 }), "0-2,5,7-8");
}

}  // namespace
}  // namespace wsd::test
