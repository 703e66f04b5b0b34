/* lightcontrold as a process: restarted under a running client, a client
 * that follows a new bus, clean stop on SIGTERM and SIGINT, configurations it
 * refuses and why, its default configuration, a second instance on the same
 * bus, and its per-call log. */
#include <signal.h>
#include <sys/wait.h>

#include "lightcontrol_fixture.h"
#include "platform/light_control.h"

namespace lightcontrol_test {
namespace {

// Treats lightcontrold as a child process and judges it from outside: by its wait status, its
// captured output and what the client library gets back. start_daemon fills daemon_, and the tests
// then signal, stop or start that same object again while the client library stays in this process
// throughout. A test that sends a signal itself must see wait_for_exit succeed before it reads
// last_status or starts the daemon again. The exit codes are told apart: 0 for a clean stop, 1
// when the bus name is taken, 2 for a refused configuration.
class DaemonTest : public LightControlTest {};

// The output starts as fallback, so getting fallback back means the call wrote nothing. The call's
// own result is dropped; callers look at error instead.
gint32 manual_intensity_or (gint32 fallback, GError **error)
{
  gint32 value = fallback;
  lc_get_manual_intensity ("led0", &value, error);
  return value;
}

// Polls every 10 ms, at most 500 times with the default limit. Only the sleeps are counted, so the
// real wait can be somewhat longer, and a limit of 0 returns false without looking.
bool wait_for_exit (ilm_test::StandIn &process, int within_ms = 5000)
{
  for (int waited = 0; waited < within_ms; waited += 10) {
    if (!process.running ())
      return true;
    g_usleep (10 * 1000);
  }
  return false;
}

TEST_F (DaemonTest, ARestartedDaemonFailsTheNextCallThenServesAgain)
{
  ASSERT_TRUE (start_daemon ());
  // SIGTERM lets the daemon shut down by itself, while SIGKILL cannot be caught, so there the
  // client has to cope with a peer that vanished without any cleanup.
  for (int signal_number : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE (strsignal (signal_number));
    GError *error = nullptr;
    // 77 differs from the configured 50, so reading 50 after the restart proves that the old
    // process's state is gone.
    ASSERT_TRUE (lc_set_manual_intensity ("led0", 77, &error));
    EXPECT_EQ (77, manual_intensity_or (-1, &error));

    ASSERT_EQ (0, kill (daemon_->pid (), signal_number));
    ASSERT_TRUE (wait_for_exit (*daemon_));

    // Since the exit has been waited for, this call surely finds no daemon. It has to fail with an
    // error that names the missing service.
    EXPECT_EQ (-1, manual_intensity_or (-1, &error)) << "no output without a daemon";
    EXPECT_TRUE (IsLightControlError (error, LIGHT_CONTROL_ERROR_FAILED));
    if (error) {
      EXPECT_NE (nullptr, strstr (error->message, "com.vorq.LightControl")) << error->message;
    }
    g_clear_error (&error);

    ASSERT_TRUE (daemon_->start ());
    // The very first call after the restart must succeed; no further failure is allowed while the
    // client finds the new daemon.
    EXPECT_EQ (50, manual_intensity_or (-1, &error)) << "a new daemon starts from its configuration";
    EXPECT_EQ (nullptr, error);
  }
}

TEST_F (DaemonTest, TheClientFollowsANewBus)
{
  // Both rounds run in one process, so the client library enters the second with whatever it kept
  // from the first bus.
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE ("bus " + std::to_string (round));
    if (round > 0) {
      daemon_.reset ();
      bus_.reset ();  // before the next one: it restores the environment it found
      bus_ = std::make_unique<ilm_test::PrivateBus> ();
      ASSERT_TRUE (bus_->started ());
    }
    ASSERT_TRUE (start_daemon ());
    GError *error = nullptr;
    EXPECT_EQ (50, manual_intensity_or (-1, &error));
    EXPECT_EQ (nullptr, error) << (error ? error->message : "");
    g_clear_error (&error);
  }
}

TEST_F (DaemonTest, StopsCleanlyOnSigtermAndSigint)
{
  ASSERT_TRUE (start_daemon ());
  int status = daemon_->stop ();
  // WEXITSTATUS means something only after a normal exit, so WIFEXITED comes first; a daemon
  // killed by the signal fails here.
  EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0)
      << ilm_test::describe_wait_status (status) << "\n" << daemon_->output ();

  ASSERT_TRUE (daemon_->start ());
  // The signal is sent by hand this time, so the status comes from last_status () and not from
  // stop ().
  ASSERT_EQ (0, kill (daemon_->pid (), SIGINT));
  ASSERT_TRUE (wait_for_exit (*daemon_));
  status = daemon_->last_status ();
  EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0)
      << ilm_test::describe_wait_status (status);
  EXPECT_NE (std::string::npos, daemon_->output ().find ("lightcontrold: stopping"));
}

TEST_F (DaemonTest, RefusesBadConfigurationsAndSaysWhy)
{
  std::string hundred_and_one;
  // Counting from 0 to 100 inclusive makes 101 lights, led0 to led100, one more than the limit of
  // 100.
  for (int i = 0; i <= 100; i++)
    hundred_and_one += "[light led" + std::to_string (i) + "]\ntype=IR\nleds=1\n";
  // Each reason is a piece of text that the output must contain, so a row cannot pass by being
  // refused with a message that leaves its own fault out.
  const struct {
    const char *what;
    std::string config;
    const char *reason;
  } rows[] = {
      {"not a key file", "type=IR\n", "group"},
      {"a group that is no light", "[lamp led0]\ntype=IR\nleds=1\n", "[lamp led0]"},
      {"an ID with a leading zero", "[light led01]\ntype=IR\nleds=1\n", "light ID"},
      {"an ID without a number", "[light ledA]\ntype=IR\nleds=1\n", "light ID"},
      {"no type", "[light led0]\nleds=1\n", "type"},
      {"a type too long for the inventory", "[light led0]\ntype=INFRARED9\nleds=1\n", "type"},
      {"no LEDs", "[light led0]\ntype=IR\nleds=0\n", "leds"},
      {"a misspelt key", "[light led0]\ntype=IR\nleds=1\nenable=true\n", "enable"},
      {"an unknown feature", "[light led0]\ntype=IR\nleds=1\nsupports=zoom\n", "zoom"},
      {"a reversed range", "[light led0]\ntype=IR\nleds=1\nintensity_ranges=9..1\n", "9..1"},
      {"a manual value outside its ranges",
       "[light led0]\ntype=IR\nleds=1\nintensity_ranges=0..10\nmanual_intensity=11\n",
       "manual_intensity"},
      {"more lights than the inventory holds", hundred_and_one, "100 lights"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE (row.what);
    // The start has to fail, but daemon_ is still set afterwards and holds the exit status and the
    // output.
    EXPECT_FALSE (start_daemon (row.config.c_str ()));
    const int status = daemon_->last_status ();
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 2)
        << ilm_test::describe_wait_status (status);
    const std::string output = daemon_->output ();
    EXPECT_NE (std::string::npos, output.find ("cannot load the light configuration")) << output;
    EXPECT_NE (std::string::npos, output.find (row.reason)) << output;
  }
}

TEST_F (DaemonTest, TheDefaultConfigurationHasTwoDifferentLights)
{
  ASSERT_TRUE (start_daemon (nullptr));
  g_autoptr (GVariant) lights = control ("ListLights", nullptr, "(as)");
  g_autofree char *listed = g_variant_print (lights, FALSE);
  EXPECT_STREQ ("(['led0', 'led1'],)", listed);

  GError *error = nullptr;
  gint32 leds0 = 0, leds1 = 0;
  ASSERT_TRUE (lc_get_number_of_leds ("led0", &leds0, &error));
  ASSERT_TRUE (lc_get_number_of_leds ("led1", &leds1, &error));
  // The defaults are compared with each other and not with fixed numbers, so they may change as
  // long as the two lights differ.
  EXPECT_NE (leds0, leds1);
  g_autoptr (GVariant) state0 = light_state ("led0");
  g_autoptr (GVariant) state1 = light_state ("led1");
  const char *type0 = nullptr, *type1 = nullptr;
  ASSERT_TRUE (g_variant_lookup (state0, "type", "&s", &type0));
  ASSERT_TRUE (g_variant_lookup (state1, "type", "&s", &type1));
  EXPECT_STRNE (type0, type1);

  // Every light of it fits the inventory readers' window of 63 characters.
  gchar *inventory = nullptr;
  ASSERT_TRUE (lc_get_all_leds (&inventory, &error));
  EXPECT_EQ (std::string::npos, daemon_->output ().find ("warning")) << daemon_->output ();
  g_free (inventory);
}

TEST_F (DaemonTest, ASecondDaemonOnTheSameBusGivesUp)
{
  ASSERT_TRUE (start_daemon ());
  ilm_test::StandInOptions options;
  options.capture_output = true;
  // The second instance is built by hand so that daemon_ keeps holding the first, which has to be
  // running still at the end. Output is captured because the reason for giving up is read from it.
  ilm_test::StandIn second (ilm_test::program_path ("lightcontrold"),
                            {"--config", write_file ("second.conf", kTestConfig)}, "",
                            ilm_test::Environment{}, options);
  ASSERT_TRUE (second.start ());
  ASSERT_TRUE (wait_for_exit (second));
  const int status = second.last_status ();
  EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 1)
      << ilm_test::describe_wait_status (status);
  EXPECT_NE (std::string::npos, second.output ().find ("another process owns it")) << second.output ();
  EXPECT_TRUE (daemon_->running ());
}

TEST_F (DaemonTest, VerboseLogsOneLinePerCall)
{
  ASSERT_TRUE (start_daemon (kTestConfig, {"--verbose"}));
  GError *error = nullptr;
  gint32 count = 0;
  lc_set_enabled ("led0", TRUE, &error);
  lc_get_number_of_leds ("led1", &count, &error);
  lc_set_intensity ("led0", 101, &error);
  g_clear_error (&error);
  g_autoptr (GVariant) lights = control ("ListLights", nullptr, "(as)");  // not a client call
  ASSERT_NE (nullptr, lights);

  const std::string output = daemon_->output ();
  // GVariant prints a tuple of one with a trailing comma, hence ('led1',) and (2,). Intensity 101
  // falls into the gap between the ranges 0..100 and 150..200.
  for (const char *line : {"lightcontrold: lc_set_enabled ('led0', true) -> ok\n",
                           "lightcontrold: lc_get_number_of_leds ('led1',) -> (2,)\n",
                           "lightcontrold: lc_set_intensity ('led0', 101) -> error 2: Intensity "
                           "101 is outside the valid ranges of led0 (0..100, 150..200)\n"})
    EXPECT_NE (std::string::npos, output.find (line)) << "missing: " << line << "in:\n" << output;
  // Counting the lines catches what the search above cannot: a call logged twice, or a line for
  // some other lc_ function. Each search resumes one character after the last hit.
  size_t call_lines = 0;
  for (size_t at = output.find ("lightcontrold: lc_"); at != std::string::npos;
       at = output.find ("lightcontrold: lc_", at + 1))
    call_lines++;
  EXPECT_EQ (3u, call_lines) << output;
}

}  // namespace
}  // namespace lightcontrol_test
