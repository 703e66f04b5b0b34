/* Where the threads of a pinned connection loop run: the serving threads
 * each on one CPU, and every other thread of the process (GIO's D-Bus
 * worker, through which each light-control call and camera exchange
 * passes, GLib's worker, the bus keeper) on one CPU of their own, which no
 * serving thread wakes on. */
#pragma once

#include <sched.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace wsd {

// Fewer CPUs than this keep none for the other threads: they would leave
// too few to serve on.
constexpr size_t kFewestCpusWithHelperCpu = 3;

struct ThreadPlacement {
  std::vector<int> serving_cpus;  // serving thread i runs on serving_cpus[i % size]
  int helper_cpu = -1;            // the process's other threads; -1: none kept for them
};

// From the CPUs the process may use, in order: the last one for the other
// threads, when there are at least kFewestCpusWithHelperCpu.
ThreadPlacement plan_thread_placement (const cpu_set_t &allowed);

struct MovedThread {
  pid_t tid = 0;
  cpu_set_t cpus;  // what it had before
};

// Moves every thread of the process but the caller's to `cpu`, returning
// what each had. A thread that cannot be moved is left where it is.
std::vector<MovedThread> move_other_threads (int cpu);

// Gives each moved thread that still exists the CPUs it had.
void restore_threads (const std::vector<MovedThread> &moved);

// "0-3,5" for the log.
std::string cpu_list_text (const std::vector<int> &cpus);

}  // namespace wsd
