/* PrivateBus: a dbus-daemon of type "system" on a unix socket in a fresh
 * temporary directory, with the project's configuration (private-bus.conf),
 * for the duration of a test. */
#include "private_bus.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib/gstdio.h>

#include "child_process.h"

#ifndef ILM_DBUS_DAEMON
#define ILM_DBUS_DAEMON "/usr/bin/dbus-daemon"
#endif

namespace ilm_test {

namespace {

// Runs a dbus-daemon for one test and redirects the process's bus variables to it. The constructor
// spawns the daemon, reads the address it prints through a pipe, and only then saves and
// overwrites the variables. A failure on the way leaves pid_ at -1, address_ empty and the reason
// in failure_, which started() reports. stop(), run by the destructor, ends the daemon before it
// restores the variables and deletes the socket directory.
constexpr int kAddressTimeoutMs = 10000;
constexpr int kDaemonStopTimeoutMs = 5000;

// Reads one line (the bus address) from fd, waiting at most timeout_ms.
bool read_address_line(int fd, int timeout_ms, std::string *line, std::string *why) {
  gint64 deadline = g_get_monotonic_time() + gint64(timeout_ms) * 1000;
  for (;;) {
    // The address may arrive in pieces, so the whole text gathered so far is searched after each
    // read; anything after the newline is dropped.
    size_t newline = line->find('\n');
    if (newline != std::string::npos) {
      line->resize(newline);
      return true;
    }
    // The division rounds down: with 999 microseconds left the result is 0, which counts as timed
    // out.
    int left_ms = int((deadline - g_get_monotonic_time()) / 1000);
    if (left_ms <= 0) {
      *why = "dbus-daemon printed no address within " + std::to_string(timeout_ms) + " ms";
      return false;
    }
    struct pollfd p = {fd, POLLIN, 0};
    int ready = poll(&p, 1, left_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char buffer[512];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // A read of 0 means that every write end is closed, so a daemon that dies early is noticed at
    // once instead of at the deadline. This works only because the constructor closes its own copy
    // of the write end before reading.
    if (got <= 0) {
      *why = "dbus-daemon closed its address pipe without printing an address";
      return false;
    }
    line->append(buffer, size_t(got));
  }
}

void remove_tree_shallow(const std::string &dir) {
  GDir *listing = g_dir_open(dir.c_str(), 0, nullptr);
  if (listing != nullptr) {
    const char *name;
    while ((name = g_dir_read_name(listing)) != nullptr) {
      g_autofree char *path = g_build_filename(dir.c_str(), name, nullptr);
      // Only direct entries are unlinked; a subdirectory would stay and make the g_rmdir() below
      // fail.
      g_unlink(path);
    }
    g_dir_close(listing);
  }
  g_rmdir(dir.c_str());
}

}  // namespace

PrivateBus::PrivateBus() {
  g_autoptr(GError) error = nullptr;
  g_autofree char *dir = g_dir_make_tmp("ilm-bus-XXXXXX", &error);
  if (dir == nullptr) {
    failure_ = std::string("cannot make a directory for the bus socket: ") + error->message;
    return;
  }
  dir_ = dir;

  int address_pipe[2];
  // O_CLOEXEC keeps both ends out of programs started elsewhere; the daemon gets its write end
  // through inherit_fd, under the same number that --print-address names.
  if (pipe2(address_pipe, O_CLOEXEC) != 0) {
    failure_ = std::string("pipe2: ") + strerror(errno);
    return;
  }
  SpawnRequest request;
  request.argv = {ILM_DBUS_DAEMON,
                  "--nofork",
                  "--nosyslog",
                  std::string("--config-file=") + ILM_PRIVATE_BUS_CONFIG,
                  "--address=unix:dir=" + dir_,
                  "--print-address=" + std::to_string(address_pipe[1])};
  request.inherit_fd = address_pipe[1];
  std::string why;
  pid_ = spawn_child(request, &why);
  close(address_pipe[1]);
  if (pid_ < 0) {
    close(address_pipe[0]);
    failure_ = why + " (install the Debian package dbus-daemon)";
    return;
  }
  std::string line;
  bool have_address = read_address_line(address_pipe[0], kAddressTimeoutMs, &line, &why);
  close(address_pipe[0]);
  if (!have_address) {
    // The daemon is running but of no use without an address. Clearing pid_ after stopping it
    // keeps the destructor from stopping the same pid again.
    int status = stop_child(pid_, kDaemonStopTimeoutMs);
    pid_ = -1;
    failure_ = why + "; daemon ended with " + describe_wait_status(status) +
               " (its messages are on stderr above)";
    return;
  }
  address_ = line;

  for (const char *name : {"DBUS_SYSTEM_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS"}) {
    // The old values must be read before the setenv() calls below. The bool tells a variable that
    // was unset from one that was set to an empty string, since the two are restored differently.
    const char *old = getenv(name);
    saved_env_.push_back({name, {old != nullptr, old != nullptr ? old : ""}});
  }
  setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
  const std::string no_session = "unix:path=" + dir_ + "/no-session-bus-in-tests";
  setenv("DBUS_SESSION_BUS_ADDRESS", no_session.c_str(), 1);
}

PrivateBus::~PrivateBus() { stop(); }

::testing::AssertionResult PrivateBus::started() const {
  if (pid_ > 0 && !address_.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "private bus did not start: " << failure_;
}

GDBusConnection *PrivateBus::connection() {
  // A failed attempt leaves connection_ null, so the next call tries again and reports its own
  // failure.
  if (connection_ == nullptr && !address_.empty()) {
    g_autoptr(GError) error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection_ == nullptr) {
      ADD_FAILURE() << "cannot connect to the private bus " << address_ << ": " << error->message;
    } else {
      g_dbus_connection_set_exit_on_close(connection_, FALSE);
    }
  }
  return connection_;
}

void PrivateBus::stop() {
  if (pid_ > 0) {
    // GIO's shared system-bus connection would raise SIGTERM in this
    // process when the daemon goes away; fetch it (or make it) and say no.
    GDBusConnection *shared = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    if (shared != nullptr) {
      g_dbus_connection_set_exit_on_close(shared, FALSE);
      g_object_unref(shared);
    }
    // The private connection is closed from this side while the daemon still runs.
    if (connection_ != nullptr) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_clear_object(&connection_);
    }
    stop_child(pid_, kDaemonStopTimeoutMs);
    pid_ = -1;
  }
  // This has to follow the g_bus_get_sync() call above, which looks up DBUS_SYSTEM_BUS_ADDRESS:
  // with the old value back in place it could connect to the machine's bus. After a failed start
  // the list is empty and the environment is left alone.
  for (const auto &saved : saved_env_) {
    if (saved.second.first)
      setenv(saved.first.c_str(), saved.second.second.c_str(), 1);
    else
      unsetenv(saved.first.c_str());
  }
  saved_env_.clear();
  if (!dir_.empty()) {
    remove_tree_shallow(dir_);
    dir_.clear();
  }
}

std::string describe_wait_status(int status) {
  if (status < 0) return "no status (not started)";
  // On Linux a program that exits with 3 gives the raw status 768 (3 * 256), shown here as "exit
  // status 3".
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status))
    return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
           strsignal(WTERMSIG(status)) + ")";
  return "wait status " + std::to_string(status);
}

}  // namespace ilm_test
