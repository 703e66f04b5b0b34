/* The end of the bus in the middle of an exchange, under a host that runs
 * the global default main context (as many daemons do, for their own
 * sources) and holds no bus connection itself, while a worker thread, which
 * pushes no context, makes the module's exchange. The module must not be
 * what ends the host: GIO makes its shared connection with exit-on-close on
 * and raises SIGTERM from the context it was made under when that
 * connection closes, so a shared connection the module made on such a
 * thread, and held through its call, took the host down with the bus. And
 * GLib prints nothing at CRITICAL or WARNING level.
 *
 * One bus per program: the case ends it. */
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "camera_control.h"
#include "daynight/ir_cut.h"
#include "private_bus.h"
#include "wait_until.h"

namespace {

std::atomic<int> terminations { 0 };
std::atomic<int> complaints { 0 };

void
on_sigterm (int)
{
  terminations++;
}

void
count_complaints (const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer)
{
  if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING))
    complaints++;
  g_log_default_handler (domain, level, message, nullptr);
}

TEST (BusLoss, UnderAHostThatRunsTheDefaultContextEndsNoHost)
{
  struct sigaction action = {};
  action.sa_handler = on_sigterm;
  sigemptyset (&action.sa_mask);
  ASSERT_EQ (sigaction (SIGTERM, &action, nullptr), 0);
  g_log_set_default_handler (count_complaints, nullptr);

  auto bus = std::make_unique<ilm_test::PrivateBus> ();
  ASSERT_TRUE (bus->started ());
  auto camera = std::make_unique<ilm_test::StandIn> (ilm_test::program_path ("camera-services"),
                                                     std::vector<std::string> {},
                                                     ilm_test::kCameraStandInName);
  ASSERT_TRUE (camera->start ());

  auto control = std::make_unique<ilm_test::CameraControl> ();
  ASSERT_TRUE (control->delay_reply (ilm_test::kImageControl, "Get", "IsAboveIlluminanceLevel", 3000));

  GMainLoop *loop = g_main_loop_new (nullptr, FALSE);
  std::thread host_loop ([loop] { g_main_loop_run (loop); });

  // A worker thread of the host: no context of its own. Its read waits for
  // the delayed answer when the bus goes.
  GError *error = nullptr;
  std::thread worker ([&error] {
    gint32 above = -1;
    get_above_illuminance_level (&above, &error);
  });
  bool asked = ilm_test::wait_until (
      [&] {
        for (const ilm_test::CameraCall &call : control->explicit_calls ())
          if (call.member == "Get")
            return true;
        return false;
      },
      std::chrono::seconds (10));
  control.reset ();
  kill (bus->pid (), SIGKILL);
  worker.join ();
  ASSERT_TRUE (asked) << "the illuminance read never reached the camera stand-in";
  EXPECT_NE (error, nullptr) << "the read succeeded without its bus";
  g_clear_error (&error);
  // GIO's worker saw the end at once; the host's loop dispatches what it
  // reports.
  bool terminated = ilm_test::wait_until ([] { return terminations.load () > 0; },
                                          std::chrono::milliseconds (1500));
  EXPECT_FALSE (terminated) << "the end of the bus raised SIGTERM in the host";

  std::thread after ([&error] {
    gint32 above = -1;
    get_above_illuminance_level (&above, &error);
  });
  after.join ();
  EXPECT_NE (error, nullptr) << "an exchange without a bus succeeded";
  g_clear_error (&error);
  EXPECT_EQ (complaints.load (), 0) << "GLib printed CRITICAL or WARNING lines";

  g_main_loop_quit (loop);
  host_loop.join ();
  g_main_loop_unref (loop);
  camera.reset ();
  bus.reset ();
}

}  // namespace
