/* Spawning and stopping the harness's children (internal to the harness).
 *
 * A child runs in its own process group and receives SIGKILL when the thread
 * that spawned it dies (PR_SET_PDEATHSIG), so nothing outlives the test.
 */
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace ilm_test {

struct SpawnRequest {
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::vector<std::pair<std::string, std::string>> extra_env;
  int inherit_fd = -1;  // a descriptor the child keeps (close-on-exec cleared)
  int output_fd = -1;   // becomes the child's stdout and stderr if >= 0
};

// Returns the child's pid, or -1 with *why set.
pid_t spawn_child(const SpawnRequest &request, std::string *why);

// SIGTERM to the child's group, then SIGKILL after timeout_ms; reaps the child
// and returns its wait status.
int stop_child(pid_t pid, int timeout_ms);

// Non-blocking: true and *status set if the child has ended (and was reaped).
bool child_has_ended(pid_t pid, int *status);

}  // namespace ilm_test
