/* camera-up: the camera on one private bus. In the background it returns with
 * every service on its own bus and the IR-cut mode "auto" in the parameter
 * store, and `--stop` ends them all; --ptz leaves image control out; in the
 * foreground SIGINT or SIGTERM ends it and every service, leaving nothing. */
#include <gio/gio.h>
#include <fcntl.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "platform/light_control.h"
#include "private_bus.h"

namespace {

// Bus names that must all have an owner after a plain background start. The --ptz test does not
// loop over this list, because com.vorq.ImageControl has to be absent there; it names the three it
// checks itself.
const char *const kServiceNames[] = {"com.vorq.LightControl", "com.vorq.ImageControl",
                                     "com.vorq.PTZ.Coordinator", "com.vorq.Optics",
                                     "com.vorq.CameraStandIn"};

struct ProgramRun {
  // A raw wait status, not an exit code: an exit with 1 arrives as 256. Compare it with 0 or
  // decode it with WIFEXITED and WEXITSTATUS. It stays -1 when the program could not be run, so a
  // check for 0 then fails too.
  int status = -1;
  std::string out, err;
};

// Blocks until the child has ended and both of its output pipes are closed. A background start
// therefore returns here only once the services left running no longer hold those pipes.
ProgramRun run (std::vector<std::string> args)
{
  std::vector<char *> argv;
  // The reference matters: argv points into the strings held by args, and a copy made for each
  // pass would leave dangling pointers.
  for (auto &arg : args)
    argv.push_back (arg.data ());
  argv.push_back (nullptr);
  ProgramRun result;
  g_autofree char *out = nullptr, *err = nullptr;
  g_autoptr (GError) error = nullptr;
  // No PATH search is asked for, so args[0] has to be a path. A failed spawn is recorded as a test
  // failure, but the function still returns a result.
  if (!g_spawn_sync (nullptr, argv.data (), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err,
                     &result.status, &error))
    ADD_FAILURE () << "cannot run " << args[0] << ": " << error->message;
  // Both pointers are still null after a failed spawn, and a std::string must not be built from
  // null.
  result.out = out ? out : "";
  result.err = err ? err : "";
  return result;
}

// "export NAME=VALUE" lines (values without spaces, as camera-up writes them).
std::map<std::string, std::string> exports_of (const std::string &text)
{
  std::map<std::string, std::string> values;
  std::istringstream lines (text);
  for (std::string line; std::getline (lines, line);) {
    // rfind with position 0 can match only at the start of the line, so other output between the
    // exports is skipped.
    if (line.rfind ("export ", 0) != 0)
      continue;
    // The first '=' ends the name; later ones belong to the value, as in a bus address. From
    // "export A='x=y'" the '=' at 8 gives the name "A" (one character from 7) and, without its
    // quotes, the value "x=y".
    size_t equals = line.find ('=');
    std::string value = line.substr (equals + 1);
    // The length check keeps a value that is one single quote from counting as both the opening
    // and the closing one.
    if (value.size () >= 2 && value.front () == '\'' && value.back () == '\'')
      value = value.substr (1, value.size () - 2);
    values[line.substr (7, equals - 7)] = value;
  }
  return values;
}

// Expects one number on each line; std::stol throws on anything else. A file that does not exist
// gives an empty list. Read it before `--stop`, which removes the file.
std::vector<pid_t> pids_in (const std::string &runtime_dir)
{
  std::vector<pid_t> pids;
  std::ifstream file (runtime_dir + "/pids");
  for (std::string line; std::getline (file, line);)
    pids.push_back (pid_t (std::stol (line)));
  return pids;
}

// Alive and not a zombie.
bool process_runs (pid_t pid)
{
  std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
  std::string line;
  // No stat file means that the process has ended and has been reaped.
  if (!std::getline (stat, line))
    return false;
  // The command name stands in parentheses and may itself hold spaces or ')', so the state is
  // looked for after the last one. In "42 (a) b) S" that is index 8, and the state letter is at
  // 10.
  size_t paren = line.rfind (')');
  return paren != std::string::npos && paren + 2 < line.size () && line[paren + 2] != 'Z';
}

::testing::AssertionResult all_gone (const std::vector<pid_t> &pids, int within_ms = 5000)
{
  // Polls /proc because the services are children of camera-up, not of the test, so waitpid cannot
  // wait for them. With the default limit it looks at 0, 20, up to 5000 ms.
  for (int waited = 0; waited <= within_ms; waited += 20) {
    bool any = false;
    for (pid_t pid : pids)
      any = any || process_runs (pid);
    // An empty list succeeds on the first pass, so the result says something only when the list is
    // known to be filled.
    if (!any)
      return ::testing::AssertionSuccess ();
    g_usleep (20 * 1000);
  }
  auto failure = ::testing::AssertionFailure () << "still running:";
  for (pid_t pid : pids)
    if (process_runs (pid))
      failure << " " << pid;
  return failure;
}

// Asks the bus daemon itself. A call that fails also gives false, so an expected absence needs a
// name that is present beside it to show that the connection works.
bool name_has_owner (GDBusConnection *bus, const char *name)
{
  g_autoptr (GVariant) reply = g_dbus_connection_call_sync (
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new ("(s)", name), G_VARIANT_TYPE ("(b)"), G_DBUS_CALL_FLAGS_NONE,
      5000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply)
    g_variant_get (reply, "(b)", &owned);
  return owned;
}

GDBusConnection *connect (const std::string &address)
{
  g_autoptr (GError) error = nullptr;
  // Both flags are needed: the first authenticates as a client, the second sends the Hello call
  // without which a message bus accepts no other calls.
  GDBusConnection *bus = g_dbus_connection_new_for_address_sync (
      address.c_str (),
      GDBusConnectionFlags (G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  EXPECT_NE (nullptr, bus) << address << ": " << (error ? error->message : "");
  // With exit-on-close set, a bus that goes away would end the test process with SIGTERM.
  if (bus)
    g_dbus_connection_set_exit_on_close (bus, FALSE);
  return bus;
}

// Gives each test a temporary directory of its own and clears up after one that stopped half way,
// so no bus or service outlives its test.
class CameraUpTest : public ::testing::Test {
 protected:
  void SetUp () override
  {
    g_autofree char *dir = g_dir_make_tmp ("camera-up-test-XXXXXX", nullptr);
    ASSERT_NE (nullptr, dir);
    dir_ = dir;
    runtime_dir_ = dir_ + "/run";
  }

  void TearDown () override
  {
    // Reached with a pid only when the foreground test ended early. SIGKILL leaves camera-up no
    // chance to stop its services, so this comes before the `--stop` below, which can still find
    // them through the pids file.
    if (foreground_ > 0) {
      kill (foreground_, SIGKILL);
      waitpid (foreground_, nullptr, 0);
    }
    if (g_file_test ((runtime_dir_ + "/pids").c_str (), G_FILE_TEST_EXISTS))
      run ({CAMERA_UP, "--stop", "--runtime-dir", runtime_dir_});
    g_autofree char *command = g_strdup_printf ("rm -rf '%s'", dir_.c_str ());
    EXPECT_EQ (0, system (command));
  }

  std::vector<std::string> camera_up (std::vector<std::string> more)
  {
    std::vector<std::string> args = {CAMERA_UP, "--build-dir", ILM_BUILD_DIR, "--runtime-dir",
                                     runtime_dir_};
    args.insert (args.end (), more.begin (), more.end ());
    return args;
  }

  std::string paramctl_get (const std::string &store, const char *name)
  {
    // The text is returned with its final newline, so callers compare with "auto\n".
    ProgramRun got = run ({ilm_test::program_path ("paramctl"), "--store", store, "get", name});
    EXPECT_EQ (0, got.status) << got.err;
    return got.out;
  }

  std::string dir_, runtime_dir_;
  // Set only while a foreground camera-up may need killing. The test for a positive value in
  // TearDown matters, since kill with -1 would signal every process the user may signal.
  pid_t foreground_ = -1;
};

TEST_F (CameraUpTest, InTheBackgroundEveryServiceRunsUntilStop)
{
  ProgramRun started = run (camera_up ({"--background"}));
  ASSERT_EQ (0, started.status) << started.err;
  auto exports = exports_of (started.out);
  const std::string address = exports["DBUS_SYSTEM_BUS_ADDRESS"];
  // An address inside the runtime directory shows that this is the private bus and not the
  // machine's own.
  ASSERT_NE (std::string::npos, address.find (runtime_dir_)) << started.out;
  g_autofree char *env_file = nullptr;
  ASSERT_TRUE (g_file_get_contents ((runtime_dir_ + "/env").c_str (), &env_file, nullptr, nullptr));
  // Compared as parsed maps, so neither the order of the lines nor other text around them matters.
  EXPECT_EQ (exports, exports_of (env_file)) << "the env file holds what was printed";
  EXPECT_NE (std::string::npos, started.err.find ("gdbus call --address")) << started.err;
  EXPECT_NE (std::string::npos, started.err.find ("--stop --runtime-dir")) << started.err;

  g_autoptr (GDBusConnection) bus = connect (address);
  ASSERT_NE (nullptr, bus);
  for (const char *name : kServiceNames)
    EXPECT_TRUE (name_has_owner (bus, name)) << name;
  for (const char *parameter :
       {"root.ImageSource.I0.DayNight.IrCutFilter", "root.PTZ.Various.V1.IrCutFilter"})
    EXPECT_EQ ("auto\n", paramctl_get (exports["ILM_PARAM_STORE"], parameter)) << parameter;

  // The client library reaches the lights through the printed address.
  const char *saved = g_getenv ("DBUS_SYSTEM_BUS_ADDRESS");
  // Copied before g_setenv, which may invalidate the pointer g_getenv returned.
  std::string saved_address = saved ? saved : "";
  g_setenv ("DBUS_SYSTEM_BUS_ADDRESS", address.c_str (), TRUE);
  GError *error = nullptr;
  gint32 count = 0;
  EXPECT_TRUE (lc_get_number_of_leds ("led0", &count, &error));
  EXPECT_EQ (nullptr, error);
  g_clear_error (&error);
  if (saved)
    g_setenv ("DBUS_SYSTEM_BUS_ADDRESS", saved_address.c_str (), TRUE);
  else
    g_unsetenv ("DBUS_SYSTEM_BUS_ADDRESS");
  g_dbus_connection_close_sync (bus, nullptr, nullptr);

  // Three processes own all five names and the bus: the foreground test lists them as
  // camera-services, lightcontrold and dbus-daemon.
  const auto pids = pids_in (runtime_dir_);
  ASSERT_EQ (3u, pids.size ());
  ProgramRun stopped = run ({CAMERA_UP, "--stop", "--runtime-dir", runtime_dir_});
  EXPECT_EQ (0, stopped.status) << stopped.err;
  EXPECT_TRUE (all_gone (pids));
  EXPECT_FALSE (g_file_test ((runtime_dir_ + "/bus").c_str (), G_FILE_TEST_EXISTS));
  EXPECT_FALSE (g_file_test ((runtime_dir_ + "/pids").c_str (), G_FILE_TEST_EXISTS));
}

TEST_F (CameraUpTest, ThePtzConfigurationHasNoImageControl)
{
  ProgramRun started = run (camera_up ({"--background", "--ptz"}));
  ASSERT_EQ (0, started.status) << started.err;
  g_autoptr (GDBusConnection) bus = connect (exports_of (started.out)["DBUS_SYSTEM_BUS_ADDRESS"]);
  ASSERT_NE (nullptr, bus);
  EXPECT_FALSE (name_has_owner (bus, "com.vorq.ImageControl"));
  EXPECT_TRUE (name_has_owner (bus, "com.vorq.PTZ.Coordinator"));
  EXPECT_TRUE (name_has_owner (bus, "com.vorq.LightControl"));
  g_dbus_connection_close_sync (bus, nullptr, nullptr);
  const auto pids = pids_in (runtime_dir_);
  EXPECT_EQ (0, run ({CAMERA_UP, "--stop", "--runtime-dir", runtime_dir_}).status);
  EXPECT_TRUE (all_gone (pids));
}

TEST_F (CameraUpTest, InTheForegroundASignalStopsEverything)
{
  // Both rounds use the same runtime directory, so the second also shows that a stopped camera can
  // be started there again.
  for (int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE (strsignal (signal_number));
    auto args = camera_up ({});
    std::vector<char *> argv;
    for (auto &arg : args)
      argv.push_back (arg.data ());
    argv.push_back (nullptr);
    // A file takes the messages because camera-up keeps running while the test goes on. Truncating
    // it keeps the first round's text out of the second round's order check.
    const std::string log = dir_ + "/camera-up.err";
    int log_fd = g_open (log.c_str (), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE (log_fd, 0);
    g_autoptr (GError) error = nullptr;
    GPid pid = -1;
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib would put a process in between, and waitpid below
    // could not fetch the exit status.
    gboolean spawned = g_spawn_async_with_fds (nullptr, argv.data (), nullptr,
                                               G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid,
                                               -1, -1, log_fd, &error);
    close (log_fd);
    ASSERT_TRUE (spawned) << error->message;
    // Stored before the next assertion, so that TearDown can end the process if one of them leaves
    // the test.
    foreground_ = pid;

    const std::string env_file = runtime_dir_ + "/env";
    // The env file is the sign that the start is complete; the wait gives up after 1000 sleeps of
    // 20 ms.
    for (int waited = 0; waited < 20000 && !g_file_test (env_file.c_str (), G_FILE_TEST_EXISTS);
         waited += 20)
      g_usleep (20 * 1000);
    ASSERT_TRUE (g_file_test (env_file.c_str (), G_FILE_TEST_EXISTS)) << "camera-up did not start";
    const auto pids = pids_in (runtime_dir_);
    ASSERT_EQ (3u, pids.size ());

    ASSERT_EQ (0, kill (pid, signal_number));
    int status = -1;
    // waitpid gives 0 while the child still runs; the loop allows it about ten seconds.
    for (int waited = 0; waited < 10000 && waitpid (pid, &status, WNOHANG) == 0; waited += 20)
      g_usleep (20 * 1000);
    // A reaped pid can be given to another process, so TearDown must not kill it.
    foreground_ = -1;
    // camera-up has to catch the signal and exit with 0; dying from the signal would fail
    // WIFEXITED.
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0)
        << ilm_test::describe_wait_status (status);
    EXPECT_TRUE (all_gone (pids));
    EXPECT_FALSE (g_file_test ((runtime_dir_ + "/bus").c_str (), G_FILE_TEST_EXISTS));

    // Stopped in order by camera-up, not only by dying with it.
    g_autofree char *said = nullptr;
    ASSERT_TRUE (g_file_get_contents (log.c_str (), &said, nullptr, nullptr));
    const std::string text = said;
    // Carried from one search to the next, so each name must appear after the one before it.
    size_t at = 0;
    for (const char *name : {"camera-services", "lightcontrold", "dbus-daemon"}) {
      at = text.find (std::string ("camera-up: ") + name + " (pid ", at);
      ASSERT_NE (std::string::npos, at) << name << " not stopped in order:\n" << text;
      // Both searches must meet at the same ')', the one that closes this pid. In "camera-up:
      // dbus-daemon (pid 12) stopped" both give 30; with another word after the ')' the first
      // search would run on past it.
      EXPECT_EQ (text.find (") stopped", at), text.find (')', at)) << text;
    }
  }
}

TEST_F (CameraUpTest, AFailedStartStopsWhatItStartedAndSaysWhy)
{
  const std::string config = dir_ + "/bad.conf";
  // The light has a type but no leds entry, so the failure comes from the light configuration
  // after the bus is already up. The bus must then be reported as stopped.
  ASSERT_TRUE (g_file_set_contents (config.c_str (), "[light led0]\ntype=IR\n", -1, nullptr));
  ProgramRun started = run (camera_up ({"--background", "--light-config", config}));
  EXPECT_TRUE (WIFEXITED (started.status) && WEXITSTATUS (started.status) == 1)
      << ilm_test::describe_wait_status (started.status);
  EXPECT_NE (std::string::npos, started.err.find ("leds is missing")) << started.err;
  EXPECT_NE (std::string::npos, started.err.find ("dbus-daemon (pid")) << started.err;
  EXPECT_NE (std::string::npos, started.err.find (") stopped")) << started.err;
  // With no pids file left, TearDown has nothing to stop either.
  EXPECT_FALSE (g_file_test ((runtime_dir_ + "/pids").c_str (), G_FILE_TEST_EXISTS));
}

}  // namespace
