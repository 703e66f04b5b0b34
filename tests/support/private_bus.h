/* Test harness for bus tests: a private dbus-daemon playing the system bus,
 * stand-in processes on it, and the paths of the programs the build made.
 *
 *   ilm_test::PrivateBus bus;                  // starts dbus-daemon
 *   ASSERT_TRUE(bus.started());
 *   ilm_test::StandIn camera(ilm_test::program_path("camera-services"),
 *                            {"--illuminance", "1"}, "com.vorq.CameraStandIn");
 *   ASSERT_TRUE(camera.start());              // waits until it owns the name
 *
 * PrivateBus points DBUS_SYSTEM_BUS_ADDRESS of the test process (and so of
 * every child started afterwards) at its own daemon, and points
 * DBUS_SESSION_BUS_ADDRESS at a socket that does not exist, so that nothing
 * reaches the machine's own buses. Both are restored on destruction.
 *
 * Children (the daemon and the stand-ins) run in their own process group and
 * get SIGKILL when the thread that started them dies, so an interrupted or
 * crashed test leaves no process behind. Start them from the test's main
 * thread (gtest fixtures run there), not from a short-lived thread.
 *
 * GIO's shared system-bus connection (g_bus_get_sync) normally raises SIGTERM
 * in the test process when its bus goes away. PrivateBus turns that off for
 * the shared connection before it stops the daemon; later calls on a
 * connection that outlived its bus fail with "connection closed". Objects
 * that keep the shared connection for the whole process (cached proxies) tie
 * the process to one bus: such tests start the bus once per test program or
 * per suite (SetUpTestSuite), not once per test.
 */
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace ilm_test {

using Environment = std::vector<std::pair<std::string, std::string>>;

class PrivateBus {
 public:
  PrivateBus();  // starts the daemon; check started()
  ~PrivateBus();
  PrivateBus(const PrivateBus &) = delete;
  PrivateBus &operator=(const PrivateBus &) = delete;

  // Success, or why the daemon could not be started.
  ::testing::AssertionResult started() const;
  const std::string &address() const { return address_; }
  pid_t pid() const { return pid_; }
  // A connection of its own (not GIO's shared one) to this bus; owned by the
  // PrivateBus, made on first use. nullptr if the bus did not start.
  GDBusConnection *connection();

 private:
  void stop();

  std::string dir_;
  std::string address_;
  std::string failure_;
  pid_t pid_ = -1;
  GDBusConnection *connection_ = nullptr;
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_env_;
};

struct StandInOptions {
  int start_timeout_ms = 10000;  // bound on waiting for the bus name
  int stop_timeout_ms = 5000;    // SIGTERM grace before SIGKILL
  // Send the child's stdout and stderr to a file readable with output()
  // instead of the test's own stderr.
  bool capture_output = false;
};

// A program run as a child for the duration of a test. The constructor only
// records what to run; start() spawns it and, when a bus name is given, waits
// until that name is owned by the child (or a process of its group) on the
// bus in DBUS_SYSTEM_BUS_ADDRESS. The destructor stops it.
class StandIn {
 public:
  StandIn(std::string program, std::vector<std::string> args = {},
          std::string bus_name = "", Environment extra_env = {},
          StandInOptions options = {});
  ~StandIn();
  StandIn(const StandIn &) = delete;
  StandIn &operator=(const StandIn &) = delete;

  ::testing::AssertionResult start();
  // SIGTERM to the process group, SIGKILL after stop_timeout_ms. Returns the
  // wait status (as from waitpid), or -1 if it was not running.
  int stop();
  ::testing::AssertionResult restart();

  bool running();  // reaps the child if it has exited
  pid_t pid() const { return pid_; }
  // Wait status of the last run that ended (see stop()), -1 if none.
  int last_status() const { return last_status_; }
  // Arguments for the next start() (e.g. before a restart()).
  void set_args(std::vector<std::string> args) { args_ = std::move(args); }
  // Everything the child wrote so far, when capture_output is set.
  std::string output() const;

 private:
  std::string program_;
  std::vector<std::string> args_;
  std::string bus_name_;
  Environment extra_env_;
  StandInOptions options_;
  pid_t pid_ = -1;
  int last_status_ = -1;
  std::string output_path_;
};

// Path of a program (or library) target that the test's ilm_bus_test() call
// named under PROGRAMS. Fails the current test and returns "" if it was not.
std::string program_path(const std::string &target);

// The command that runs a built target program: its path, after the
// emulator of a cross build (CMAKE_CROSSCOMPILING_EMULATOR, e.g. qemu-aarch64
// -L SYSROOT), which target programs need to run on the build machine.
std::vector<std::string> program_command(const std::string &target);
// The same for a path: the emulator comes first only for a built program;
// the build machine's own (env, sh, dbus-daemon) run as they are.
std::vector<std::string> launch_command(const std::string &path);

// Used by the file that ilm_bus_test() generates for each test program.
bool register_built_program(const char *target, const char *path);

// Describes a wait status: "exit status 0", "killed by signal 9 (Killed)".
std::string describe_wait_status(int status);

}  // namespace ilm_test
