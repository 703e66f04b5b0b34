/* StandIn: a program run as a child for one test, started until it owns its
 * bus name (checked with org.freedesktop.DBus.GetConnectionUnixProcessID, so
 * a name held by some other process does not count) and stopped with
 * SIGTERM, then SIGKILL. */
#include "private_bus.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <glib/gstdio.h>

#include "child_process.h"

namespace ilm_test {

namespace {

// The pid owning bus_name, 0 if nobody owns it, -1 on another error.
long name_owner_pid(GDBusConnection *bus, const std::string &bus_name) {
  g_autoptr(GError) error = nullptr;
  // Each query may block for up to 2000 ms, so the wait in start() can run past its own deadline
  // by about that much.
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetConnectionUnixProcessID", g_variant_new("(s)", bus_name.c_str()),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  if (reply == nullptr) {
    g_autofree char *remote = g_dbus_error_get_remote_error(error);
    // A local failure such as a timeout has no remote error name; g_strcmp0() accepts that null
    // and the result is -1. start() takes neither 0 nor -1 as ownership and goes on polling.
    return g_strcmp0(remote, "org.freedesktop.DBus.Error.NameHasNoOwner") == 0 ? 0 : -1;
  }
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  return long(pid);
}

}  // namespace

StandIn::StandIn(std::string program, std::vector<std::string> args, std::string bus_name,
                 Environment extra_env, StandInOptions options)
    : program_(std::move(program)),
      args_(std::move(args)),
      bus_name_(std::move(bus_name)),
      extra_env_(std::move(extra_env)),
      options_(options) {}

StandIn::~StandIn() {
  stop();
  // The file is removed after stop(), so output() stays usable for as long as the object lives.
  if (!output_path_.empty()) g_unlink(output_path_.c_str());
}

std::string StandIn::output() const {
  if (output_path_.empty()) return "";
  g_autofree char *text = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(output_path_.c_str(), &text, &length, nullptr)) return "";
  return std::string(text, length);
}

::testing::AssertionResult StandIn::start() {
  if (pid_ > 0 && running())
    return ::testing::AssertionFailure() << program_ << " is already running (pid " << pid_ << ")";
  if (program_.empty()) return ::testing::AssertionFailure() << "no program to start";

  int output_fd = -1;
  if (options_.capture_output) {
    // The file is made on the first start and kept for later ones.
    if (output_path_.empty()) {
      g_autofree char *path = nullptr;
      int fd = g_file_open_tmp("ilm-standin-XXXXXX.log", &path, nullptr);
      if (fd < 0) return ::testing::AssertionFailure() << "cannot make a file for the output";
      close(fd);
      output_path_ = path;
    }
    // O_APPEND makes a restarted child add to the earlier output; without it the new run would
    // write over the file from the beginning.
    output_fd = open(output_path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  }
  SpawnRequest request;
  request.argv = launch_command(program_);
  request.argv.insert(request.argv.end(), args_.begin(), args_.end());
  request.extra_env = extra_env_;
  request.output_fd = output_fd;
  std::string why;
  pid_ = spawn_child(request, &why);
  if (output_fd >= 0) close(output_fd);
  if (pid_ < 0) return ::testing::AssertionFailure() << why;
  // Without a bus name, success means only that the child was spawned; it may not have done
  // anything yet.
  if (bus_name_.empty()) return ::testing::AssertionSuccess();

  const char *address = getenv("DBUS_SYSTEM_BUS_ADDRESS");
  if (address == nullptr) {
    stop();
    return ::testing::AssertionFailure()
           << "DBUS_SYSTEM_BUS_ADDRESS is not set: start an ilm_test::PrivateBus first";
  }
  g_autoptr(GError) error = nullptr;
  // A connection made for this start follows the current value of the variable, and closing it
  // below disturbs no other user of the bus.
  g_autoptr(GDBusConnection) bus = g_dbus_connection_new_for_address_sync(
      address,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (bus == nullptr) {
    stop();
    return ::testing::AssertionFailure() << "cannot connect to " << address << ": " << error->message;
  }
  g_dbus_connection_set_exit_on_close(bus, FALSE);

  // The monotonic clock counts microseconds: 300 ms becomes 300000. The gint64 cast keeps a long
  // timeout from overflowing int.
  const gint64 deadline = g_get_monotonic_time() + gint64(options_.start_timeout_ms) * 1000;
  long owner = 0;
  for (;;) {
    int status = -1;
    // Checked before the name, so a child that exits early is reported with its status instead of
    // being waited for until the deadline. The pid is no longer ours after this, hence pid_ = -1.
    if (child_has_ended(pid_, &status)) {
      pid_ = -1;
      last_status_ = status;
      return ::testing::AssertionFailure()
             << program_ << " ended (" << describe_wait_status(status) << ") before it owned "
             << bus_name_ << (options_.capture_output ? "; its output:\n" + output() : "");
    }
    owner = name_owner_pid(bus, bus_name_);
    // The child leads its process group, so a name owned by a process it started counts too: with
    // pid_ 500, an owner 512 in group 500 is accepted. The test owner > 0 matters because
    // getpgid(0) would give the caller's own group.
    if (owner == pid_ || (owner > 0 && getpgid(pid_t(owner)) == pid_)) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      return ::testing::AssertionSuccess();
    }
    // The deadline is looked at after the query, so even a timeout of 0 asks once.
    if (g_get_monotonic_time() >= deadline) break;
    g_usleep(10 * 1000);
  }
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  // Stopping before the message is built leaves no child behind after a failed start, and lets
  // output() include what the child wrote while it ended.
  stop();
  auto failure = ::testing::AssertionFailure();
  failure << program_ << " did not own " << bus_name_ << " within " << options_.start_timeout_ms
          << " ms";
  // owner holds the answer of the last query, so a name that was free or could not be looked up
  // adds nothing here.
  if (owner > 0) failure << " (the name is held by another process, pid " << owner << ")";
  if (options_.capture_output) failure << "; its output:\n" << output();
  return failure;
}

int StandIn::stop() {
  if (pid_ <= 0) return -1;
  last_status_ = stop_child(pid_, options_.stop_timeout_ms);
  pid_ = -1;
  return last_status_;
}

::testing::AssertionResult StandIn::restart() {
  // The result is ignored: restart() also works when nothing is running. The status of the ended
  // run stays in last_status().
  stop();
  return start();
}

bool StandIn::running() {
  if (pid_ <= 0) return false;
  int status = -1;
  if (child_has_ended(pid_, &status)) {
    last_status_ = status;
    pid_ = -1;
    return false;
  }
  return true;
}

}  // namespace ilm_test
