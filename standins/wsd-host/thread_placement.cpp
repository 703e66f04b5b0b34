/* The serving CPUs and the helper CPU of a pinned loop, and moving the
 * process's other threads to the helper CPU and back. */
#include "thread_placement.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>

namespace wsd {

ThreadPlacement
plan_thread_placement (const cpu_set_t &allowed)
{
  ThreadPlacement placement;
  for (int cpu = 0; cpu < CPU_SETSIZE; cpu++)
    if (CPU_ISSET (cpu, &allowed))
      placement.serving_cpus.push_back (cpu);
  if (placement.serving_cpus.size () >= kFewestCpusWithHelperCpu) {
    placement.helper_cpu = placement.serving_cpus.back ();
    placement.serving_cpus.pop_back ();
  }
  return placement;
}

std::vector<MovedThread>
move_other_threads (int cpu)
{
  std::vector<MovedThread> moved;
  DIR *tasks = opendir ("/proc/self/task");
  if (!tasks)
    return moved;
  pid_t self = gettid ();
  cpu_set_t helper;
  CPU_ZERO (&helper);
  CPU_SET (cpu, &helper);
  while (struct dirent *entry = readdir (tasks)) {
    pid_t tid = static_cast<pid_t> (strtol (entry->d_name, nullptr, 10));
    if (tid <= 0 || tid == self)
      continue;
    MovedThread thread;
    thread.tid = tid;
    if (sched_getaffinity (tid, sizeof thread.cpus, &thread.cpus) != 0 ||
        sched_setaffinity (tid, sizeof helper, &helper) != 0)
      continue;
    moved.push_back (thread);
  }
  closedir (tasks);
  return moved;
}

void
restore_threads (const std::vector<MovedThread> &moved)
{
  for (const MovedThread &thread : moved) {
    // Only a thread of this process: a number freed by one that ended may
    // have gone to another process's.
    std::string task = "/proc/self/task/" + std::to_string (thread.tid);
    if (access (task.c_str (), F_OK) == 0)
      sched_setaffinity (thread.tid, sizeof thread.cpus, &thread.cpus);
  }
}

std::string
cpu_list_text (const std::vector<int> &cpus)
{
  std::string text;
  for (size_t i = 0; i < cpus.size ();) {
    size_t last = i;
    while (last + 1 < cpus.size () && cpus[last + 1] == cpus[last] + 1)
      last++;
    if (!text.empty ())
      text += ",";
    text += std::to_string (cpus[i]);
    if (last > i)
      text += "-" + std::to_string (cpus[last]);
    i = last + 1;
  }
  return text;
}

}  // namespace wsd
