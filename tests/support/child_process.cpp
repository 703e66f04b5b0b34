/* Spawning and stopping the harness's children: fork + execve with a fresh
 * process group and a parent-death signal, SIGTERM/SIGKILL on stop. */
#include "child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

namespace ilm_test {

namespace {

std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>> &extra) {
  std::vector<std::string> env;
  for (char **entry = environ; *entry != nullptr; ++entry) {
    bool overridden = false;
    for (const auto &kv : extra) {
      const std::string prefix = kv.first + "=";
      if (strncmp(*entry, prefix.c_str(), prefix.size()) == 0) overridden = true;
    }
    if (!overridden) env.emplace_back(*entry);
  }
  for (const auto &kv : extra) env.push_back(kv.first + "=" + kv.second);
  return env;
}

std::vector<char *> pointers(std::vector<std::string> &texts) {
  std::vector<char *> out;
  for (auto &text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

pid_t spawn_child(const SpawnRequest &request, std::string *why) {
  if (request.argv.empty()) {
    *why = "nothing to run (empty argv)";
    return -1;
  }
  // Everything the child needs is prepared before fork: after fork in a
  // threaded process only async-signal-safe calls are allowed.
  std::vector<std::string> argv_texts = request.argv;
  std::vector<std::string> env_texts = child_environment(request.extra_env);
  std::vector<char *> argv = pointers(argv_texts);
  std::vector<char *> envp = pointers(env_texts);
  int report[2];  // exec failure travels back over this pipe
  if (pipe2(report, O_CLOEXEC) != 0) {
    *why = std::string("pipe2: ") + strerror(errno);
    return -1;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    *why = std::string("fork: ") + strerror(errno);
    close(report[0]);
    close(report[1]);
    return -1;
  }
  if (pid == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);  // the parent died before prctl
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (request.inherit_fd >= 0) fcntl(request.inherit_fd, F_SETFD, 0);
    if (request.output_fd >= 0) {
      dup2(request.output_fd, STDOUT_FILENO);
      dup2(request.output_fd, STDERR_FILENO);
    }
    execve(argv[0], argv.data(), envp.data());
    int err = errno;
    ssize_t ignored = write(report[1], &err, sizeof err);
    (void)ignored;
    _exit(127);
  }
  setpgid(pid, pid);  // also here, so the group exists before we signal it
  close(report[1]);
  int child_errno = 0;
  ssize_t got;
  do {
    got = read(report[0], &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == sizeof child_errno) {
    waitpid(pid, nullptr, 0);
    *why = "cannot run " + request.argv[0] + ": " + strerror(child_errno);
    return -1;
  }
  return pid;
}

bool child_has_ended(pid_t pid, int *status) {
  int st = 0;
  pid_t got;
  do {
    got = waitpid(pid, &st, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == pid) {
    *status = st;
    return true;
  }
  return false;
}

int stop_child(pid_t pid, int timeout_ms) {
  int status = -1;
  if (child_has_ended(pid, &status)) {
    kill(-pid, SIGKILL);  // whatever the child left in its group
    return status;
  }
  kill(-pid, SIGTERM);
  for (int waited = 0; waited < timeout_ms; waited += 5) {
    if (child_has_ended(pid, &status)) {
      kill(-pid, SIGKILL);
      return status;
    }
    struct timespec pause = {0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  kill(-pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace ilm_test
