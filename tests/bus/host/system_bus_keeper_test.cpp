/* The host's system-bus keeper across restarts of the bus. A worker thread
 * that runs no main loop does what a module exchange does (take GIO's shared
 * connection, call the bus, drop it) while the bus goes away and comes back,
 * several times over: each time the exchanges work again, and the keeper
 * holds the connection they share. The worker holds its connection most of
 * the time, so after a restart it is usually the first to make the new one,
 * as a busy host's workers are. */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "private_bus.h"
#include "system_bus.h"

namespace {

constexpr auto kRecoveryTimeout = std::chrono::seconds (10);

// One exchange over the shared connection; with `seen`, remembers the
// connection it used without keeping it.
bool
exchange (int hold_ms, GWeakRef *seen)
{
  g_autoptr (GDBusConnection) connection = g_bus_get_sync (G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  if (!connection)
    return false;
  g_autoptr (GVariant) reply = g_dbus_connection_call_sync (
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
      nullptr, G_VARIANT_TYPE ("(s)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (seen)
    g_weak_ref_set (seen, connection);
  usleep (hold_ms * 1000);
  return reply != nullptr;
}

bool
wait_until (const std::function<bool ()> &done)
{
  auto deadline = std::chrono::steady_clock::now () + kRecoveryTimeout;
  while (!done ()) {
    if (std::chrono::steady_clock::now () > deadline)
      return false;
    usleep (5000);
  }
  return true;
}

// True when the connection an exchange used outlives the exchange: someone
// else, the keeper, holds it.
bool
held_after_exchange ()
{
  GWeakRef seen;
  g_weak_ref_init (&seen, nullptr);
  bool worked = false;
  std::thread ([&] { worked = exchange (0, &seen); }).join ();
  GObject *still = static_cast<GObject *> (g_weak_ref_get (&seen));
  g_weak_ref_clear (&seen);
  if (still)
    g_object_unref (still);
  return worked && still;
}

TEST (SystemBusKeeper, ExchangesWorkAgainAfterEveryRestartOfTheBus)
{
  auto bus = std::make_unique<ilm_test::PrivateBus> ();
  ASSERT_TRUE (bus->started ());
  std::string error;
  wsd::SystemBusKeeperPtr keeper = wsd::keep_system_bus (error);
  ASSERT_TRUE (keeper) << error;

  for (int restart = 0; restart <= 4; ++restart) {
    SCOPED_TRACE ("after restart " + std::to_string (restart));
    std::atomic<bool> stop { false };
    std::atomic<int> worked { 0 };
    std::thread worker ([&] {
      while (!stop) {
        if (exchange (5, nullptr))
          ++worked;
        usleep (1000);
      }
    });
    bool recovered = wait_until ([&] { return worked > 0; });
    stop = true;
    worker.join ();
    ASSERT_TRUE (recovered) << "no exchange worked within 10 s of the bus coming back";
    ASSERT_TRUE (wait_until (held_after_exchange)) << "the keeper holds no live connection";

    bus.reset ();
    bus = std::make_unique<ilm_test::PrivateBus> ();
    ASSERT_TRUE (bus->started ());
  }
}

}  // namespace
