/* GIO's shared system-bus connection, which the module's exchanges leave
 * alone: someone else (the host, another module) takes it while an exchange
 * is under way and still holds it when the bus goes away. A host that runs
 * the calling thread's default context then sees the closed connection go
 * as soon as the last holder lets go, so that GIO makes a new one for the
 * next caller: nothing of the module holds it or reports on it anywhere
 * else.
 *
 * One bus per program: the case ends it. */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "camera_control.h"
#include "daynight/ir_cut.h"
#include "private_bus.h"
#include "wait_until.h"

namespace {

constexpr auto kBound = std::chrono::seconds (10);

bool
within_bound (const std::function<bool ()> &done)
{
  return ilm_test::wait_until (done, kBound);
}

bool
illuminance_read_arrived (ilm_test::CameraControl &control)
{
  for (const ilm_test::CameraCall &call : control.explicit_calls ())
    if (call.member == "Get")
      return true;
  return false;
}

TEST (SharedConnection, OneAnExchangeMadeGoesWithItsBus)
{
  auto bus = std::make_unique<ilm_test::PrivateBus> ();
  ASSERT_TRUE (bus->started ());
  auto camera = std::make_unique<ilm_test::StandIn> (ilm_test::program_path ("camera-services"),
                                                     std::vector<std::string> {},
                                                     ilm_test::kCameraStandInName);
  ASSERT_TRUE (camera->start ());
  auto control = std::make_unique<ilm_test::CameraControl> ();
  ASSERT_TRUE (control->delay_reply (ilm_test::kImageControl, "Get", "IsAboveIlluminanceLevel", 500));

  // A thread that, like the host's workers, has no context of its own.
  std::thread exchange ([] {
    gint32 above = -1;
    GError *error = nullptr;
    get_above_illuminance_level (&above, &error);
    if (error)
      g_error_free (error);
  });
  bool arrived = within_bound ([&] { return illuminance_read_arrived (*control); });
  GDBusConnection *shared = arrived ? g_bus_get_sync (G_BUS_TYPE_SYSTEM, nullptr, nullptr) : nullptr;
  exchange.join ();
  ASSERT_TRUE (arrived) << "the illuminance read never reached the camera stand-in";
  ASSERT_NE (shared, nullptr);

  control.reset ();
  camera.reset ();
  bus.reset ();
  EXPECT_TRUE (within_bound ([&] { return g_dbus_connection_is_closed (shared); }))
      << "the shared connection did not close with its bus";

  GWeakRef closed;
  g_weak_ref_init (&closed, shared);
  g_clear_object (&shared);
  // What the host's main loop would do on that thread's default context.
  EXPECT_TRUE (within_bound ([&] {
    while (g_main_context_iteration (nullptr, FALSE)) {
    }
    GObject *still = static_cast<GObject *> (g_weak_ref_get (&closed));
    if (still)
      g_object_unref (still);
    return still == nullptr;
  })) << "the closed connection outlived its last holder: GIO would hand it out again";
  g_weak_ref_clear (&closed);
}

}  // namespace
