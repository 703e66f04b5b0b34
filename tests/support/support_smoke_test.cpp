/* The bus-test harness itself: the private bus, stand-in start/stop/restart,
 * escalation to SIGKILL, failures that name their cause, and no process left
 * behind when the test process is killed. */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "private_bus.h"

namespace {

using ilm_test::PrivateBus;
using ilm_test::StandIn;
using ilm_test::StandInOptions;

// Exercises PrivateBus and StandIn with real processes. A helper program takes kName on the bus,
// and its options make it misbehave in chosen ways: ignore SIGTERM, fork, exit at once or never
// take the name. The tests check the results from outside the harness, by asking the bus daemon
// which pid owns the name and by reading /proc to see whether a process is gone. StandInTest gives
// each test a bus of its own, while the HarnessTest cases need none in this process.
const char kName[] = "com.vorq.test.Holder";

// A process that is gone or a zombie no longer runs anything.
bool process_is_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  // No stat file means that the process has ended and been reaped.
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  // The line reads "pid (name) state ...", and the name may itself contain spaces and parentheses,
  // so the last ')' is the one to trust. In "12 (a) b) Z 1" the state is two characters after it,
  // Z for a zombie.
  size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
}

bool becomes_gone(pid_t pid, int within_ms = 3000) {
  // Polls every 10 ms, by default up to 300 times, because a killed process does not vanish at
  // once, least of all one that somebody else has to reap.
  for (int waited = 0; waited < within_ms; waited += 10) {
    if (process_is_gone(pid)) return true;
    usleep(10 * 1000);
  }
  return false;
}

std::string holder() { return ilm_test::program_path("ilm-name-holder"); }

long owner_pid(GDBusConnection *bus, const char *name) {
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetConnectionUnixProcessID", g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  // Unlike the harness's own lookup, this returns 0 for every error; no child has pid 0, so a
  // failed query fails the comparison in the test.
  if (reply == nullptr) return 0;
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  return long(pid);
}

TEST(PrivateBusTest, PointsTheSystemBusAtItsOwnDaemonAndCleansUp) {
  const char *before = getenv("DBUS_SYSTEM_BUS_ADDRESS");
  const std::string saved = before != nullptr ? before : "";
  // Kept outside the block because the bus, and its pid() with it, is gone by the time the
  // daemon's end is checked.
  pid_t daemon = -1;
  {
    PrivateBus bus;
    ASSERT_TRUE(bus.started());
    daemon = bus.pid();
    // rfind() with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(0u, bus.address().rfind("unix:", 0)) << bus.address();
    EXPECT_STREQ(bus.address().c_str(), getenv("DBUS_SYSTEM_BUS_ADDRESS"));
    EXPECT_NE(std::string::npos, std::string(getenv("DBUS_SESSION_BUS_ADDRESS")).find("no-session-bus"));

    // GIO's own system-bus connection reaches this daemon: its pid answers.
    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusConnection) shared = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    ASSERT_NE(nullptr, shared) << error->message;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        shared, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", g_variant_new("(s)", "org.freedesktop.DBus"),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    if (reply != nullptr) {
      guint32 pid = 0;
      g_variant_get(reply, "(u)", &pid);
      EXPECT_EQ(guint32(daemon), pid);
    } else {
      // Older daemons do not answer this for themselves; the unique name
      // still proves we are on a bus.
      EXPECT_NE(nullptr, g_dbus_connection_get_unique_name(shared));
    }
    ASSERT_NE(nullptr, bus.connection());
    // The shared connection is kept past the daemon's end on purpose: the
    // process must not get SIGTERM for it.
    g_object_ref(shared);
    // shared gives up only its own reference at the end of the block; the extra one, held here,
    // keeps the connection alive while the bus is destroyed.
    static GDBusConnection *kept;
    kept = shared;
    (void)kept;
  }
  // The closing brace above ran the destructor of bus, so both the daemon and the changed variable
  // must be gone by now.
  EXPECT_TRUE(becomes_gone(daemon));
  const char *after = getenv("DBUS_SYSTEM_BUS_ADDRESS");
  EXPECT_EQ(saved, after != nullptr ? after : "");
  // GIO reports a closed connection from the main context: run it, so a
  // SIGTERM would be raised here if the harness had not turned it off.
  for (int i = 0; i < 20; ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    // Twenty rounds of 10 ms give GIO's worker thread about 200 ms to notice the closed socket and
    // queue its signal.
    usleep(10 * 1000);
  }
}

TEST(PrivateBusTest, TwoBusesInTurnEachReachTheirOwnDaemon) {
  for (int round = 0; round < 2; ++round) {
    PrivateBus bus;
    ASSERT_TRUE(bus.started());
    // Declared after bus, so it is destroyed first and the holder stops while its daemon still
    // runs. In the second round both start() and bus.connection() must use the new address, or the
    // pids would not match.
    StandIn holding(holder(), {kName}, kName);
    ASSERT_TRUE(holding.start());
    EXPECT_EQ(holding.pid(), owner_pid(bus.connection(), kName)) << "round " << round;
  }
}

class StandInTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so the tests can rely on a running bus.
  void SetUp() override { ASSERT_TRUE(bus_.started()); }
  PrivateBus bus_;
};

TEST_F(StandInTest, StartsUntilOwnedStopsWithSigtermAndRestarts) {
  StandIn holding(holder(), {kName}, kName);
  ASSERT_TRUE(holding.start());
  const pid_t first = holding.pid();
  EXPECT_EQ(first, owner_pid(bus_.connection(), kName));

  ASSERT_TRUE(holding.restart());
  EXPECT_NE(first, holding.pid());
  EXPECT_EQ(holding.pid(), owner_pid(bus_.connection(), kName));
  // last_status() still describes the first run, which restart() stopped; the successful start
  // does not change it. Exit status 0 shows that the holder ended by itself on SIGTERM and was not
  // killed.
  EXPECT_TRUE(WIFEXITED(holding.last_status()) && WEXITSTATUS(holding.last_status()) == 0)
      << ilm_test::describe_wait_status(holding.last_status());

  const pid_t second = holding.pid();
  int status = holding.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ilm_test::describe_wait_status(status);
  EXPECT_FALSE(holding.running());
  EXPECT_TRUE(becomes_gone(second));
  // The earlier stop() cleared the pid, so a second one has nothing to signal and returns -1.
  EXPECT_EQ(-1, holding.stop());
}

TEST_F(StandInTest, AChildThatIgnoresSigtermIsKilled) {
  StandInOptions options;
  // A short grace period, so that the test need not sit through the default 5000 ms before
  // SIGKILL.
  options.stop_timeout_ms = 200;
  StandIn stubborn(holder(), {kName, "--ignore-sigterm"}, kName, {}, options);
  ASSERT_TRUE(stubborn.start());
  int status = stubborn.stop();
  ASSERT_TRUE(WIFSIGNALED(status)) << ilm_test::describe_wait_status(status);
  EXPECT_EQ(SIGKILL, WTERMSIG(status));
}

TEST_F(StandInTest, StopEndsTheWholeProcessGroup) {
  StandInOptions options;
  options.capture_output = true;
  StandIn parent(holder(), {kName, "--fork-child"}, kName, {}, options);
  ASSERT_TRUE(parent.start());
  int child = 0;
  // The holder prints "child " and a pid; skipping those 6 characters leaves the number for the
  // stream to read.
  std::istringstream(parent.output().substr(parent.output().find("child ") + 6)) >> child;
  ASSERT_GT(child, 0) << parent.output();
  // Without this check, a child that had died early would let the last expectation pass for the
  // wrong reason.
  EXPECT_FALSE(process_is_gone(child));
  parent.stop();
  EXPECT_TRUE(becomes_gone(child));
}

TEST_F(StandInTest, StartFailuresSayWhatWentWrong) {
  StandInOptions quick;
  // The second case waits out the whole timeout and expects the number 300 in its message, so the
  // two must change together.
  quick.start_timeout_ms = 300;
  quick.capture_output = true;
  struct Case {
    const char *label;
    std::string program;
    std::vector<std::string> args;
    const char *expected;
  } cases[] = {
      {"exits at once", holder(), {kName, "--exit-at-once"}, "ended (exit status 3) before it owned"},
      {"never owns", holder(), {kName, "--never-own"}, "did not own com.vorq.test.Holder within 300 ms"},
      {"missing program", "/nonexistent/ilm-program", {}, "cannot run /nonexistent/ilm-program"},
  };
  for (const Case &c : cases) {
    StandIn standin(c.program, c.args, kName, {}, quick);
    auto result = standin.start();
    EXPECT_FALSE(result) << c.label;
    EXPECT_NE(std::string::npos, std::string(result.message()).find(c.expected))
        << c.label << ": " << result.message();
    // After a failed start the object must hold no child, whichever way it failed.
    EXPECT_FALSE(standin.running()) << c.label;
  }
}

TEST_F(StandInTest, ANameHeldByAnotherProcessDoesNotCount) {
  StandIn first(holder(), {kName}, kName);
  ASSERT_TRUE(first.start());
  StandInOptions quick;
  quick.start_timeout_ms = 300;
  StandIn second(holder(), {kName}, kName, {}, quick);
  // The second holder runs, but the daemon names the first one's pid, which is outside the
  // second's process group. start() therefore polls until its 300 ms are over and adds the
  // holder's pid to the message.
  auto result = second.start();
  EXPECT_FALSE(result);
  EXPECT_NE(std::string::npos, std::string(result.message()).find("held by another process"))
      << result.message();
}

TEST_F(StandInTest, ChildGetsTheBusAddressAndExtraEnvironment) {
  StandInOptions options;
  options.capture_output = true;
  StandIn env("/usr/bin/env", {}, "", {{"ILM_EXTRA", "42"}, {"HOME", "/nonexistent-home"}}, options);
  ASSERT_TRUE(env.start());
  // With no bus name start() returns right after the spawn, so the output is complete only once
  // env has exited; running() notices that and reaps it.
  for (int waited = 0; waited < 5000 && env.running(); waited += 10) usleep(10 * 1000);
  const std::string out = env.output();
  // The newlines on both sides make the match exact: a longer name ending in ILM_EXTRA or a value
  // such as 421 would not pass.
  EXPECT_NE(std::string::npos, out.find("\nILM_EXTRA=42\n")) << out;
  EXPECT_NE(std::string::npos, out.find("HOME=/nonexistent-home\n")) << out;
  // An override has to replace the inherited variable, not stand beside it, so the test's own HOME
  // must not be listed.
  EXPECT_EQ(std::string::npos, out.find("HOME=" + std::string(getenv("HOME") ? getenv("HOME") : "?") + "\n"))
      << "an overridden variable appears twice: " << out;
  EXPECT_NE(std::string::npos, out.find("DBUS_SYSTEM_BUS_ADDRESS=" + bus_.address() + "\n")) << out;
}

TEST(HarnessTest, ChildrenDieWithAKilledTestProcess) {
  StandInOptions options;
  options.capture_output = true;
  StandIn victim(ilm_test::program_path("ilm-harness-victim"), {holder()}, "", {}, options);
  ASSERT_TRUE(victim.start());
  int bus_pid = 0, standin_pid = 0;
  for (int waited = 0; waited < 10000 && standin_pid == 0; waited += 10) {
    std::string out = victim.output();
    size_t b = out.find("bus "), s = out.find("standin ");
    if (b != std::string::npos && s != std::string::npos && out.find('\n', s) != std::string::npos) {
      std::istringstream(out.substr(b + 4)) >> bus_pid;
      std::istringstream(out.substr(s + 8)) >> standin_pid;
    } else {
      usleep(10 * 1000);
    }
  }
  ASSERT_GT(bus_pid, 0) << victim.output();
  ASSERT_GT(standin_pid, 0) << victim.output();
  // Both must be alive before the kill, or their absence afterwards would prove nothing.
  ASSERT_FALSE(process_is_gone(bus_pid));
  ASSERT_FALSE(process_is_gone(standin_pid));
  kill(victim.pid(), SIGKILL);  // the victim alone, as a crash would
  EXPECT_TRUE(becomes_gone(bus_pid));
  EXPECT_TRUE(becomes_gone(standin_pid));
}

TEST(HarnessTest, UnknownProgramFailsTheTest) {
  // The macro catches the failure that program_path() records and passes only if its text contains
  // this phrase, so the wording there and here must agree.
  EXPECT_NONFATAL_FAILURE(ilm_test::program_path("no-such-target"),
                          "name it under PROGRAMS in its ilm_bus_test() call");
}

}  // namespace
