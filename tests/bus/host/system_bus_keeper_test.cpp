/* The host's system-bus keeper across restarts of the bus. A worker thread
 * that runs no main loop does what a module exchange does (take GIO's shared
 * connection, call the bus, drop it) while the bus goes away and comes back,
 * several times over: each time the exchanges work again, and the keeper
 * holds the connection they share. The worker holds its connection most of
 * the time, so after a restart it is usually the first to make the new one,
 * as a busy host's workers are; and a connection another thread made before
 * the keeper started is let go of just the same.
 *
 * Between two buses DBUS_SYSTEM_BUS_ADDRESS names a socket that does not
 * exist, so that the keeper's retries never reach the machine's own bus. */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "private_bus.h"
#include "system_bus.h"
#include "wait_until.h"

namespace {

class SystemBusKeeper : public ::testing::Test {
 protected:
  void SetUp () override
  {
    const char *before = g_getenv ("DBUS_SYSTEM_BUS_ADDRESS");
    saved_address_ = before ? before : "";
    had_address_ = before != nullptr;
    g_autofree char *dir = g_dir_make_tmp ("keeper-XXXXXX", nullptr);
    ASSERT_NE (dir, nullptr);
    dir_ = dir;
    g_setenv ("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir_ + "/no-bus").c_str (), TRUE);
  }
  void TearDown () override
  {
    if (had_address_)
      g_setenv ("DBUS_SYSTEM_BUS_ADDRESS", saved_address_.c_str (), TRUE);
    else
      g_unsetenv ("DBUS_SYSTEM_BUS_ADDRESS");
    if (!dir_.empty ())
      rmdir (dir_.c_str ());
  }

 private:
  std::string saved_address_;
  bool had_address_ = false;
  std::string dir_;
};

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
  return ilm_test::wait_until (done, kRecoveryTimeout);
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

// Exchanges on a worker thread until one works, within the recovery bound.
bool
exchanges_work_again ()
{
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
  return recovered;
}

TEST_F (SystemBusKeeper, ExchangesWorkAgainAfterEveryRestartOfTheBus)
{
  auto bus = std::make_unique<ilm_test::PrivateBus> ();
  ASSERT_TRUE (bus->started ());
  std::string error;
  wsd::SystemBusKeeperPtr keeper = wsd::keep_system_bus (error);
  ASSERT_TRUE (keeper) << error;

  for (int restart = 0; restart <= 4; ++restart) {
    SCOPED_TRACE ("after restart " + std::to_string (restart));
    ASSERT_TRUE (exchanges_work_again ()) << "no exchange worked within 10 s of the bus coming back";
    ASSERT_TRUE (wait_until (held_after_exchange)) << "the keeper holds no live connection";

    bus.reset ();
    bus = std::make_unique<ilm_test::PrivateBus> ();
    ASSERT_TRUE (bus->started ());
  }
}

// The keeper once kept only a connection its own thread had made, and
// refused to start on another: a rule that a thread making the connection
// while the keeper set it up could slip past, leaving it a connection whose
// closing it never heard of, and every exchange failing for good.
TEST_F (SystemBusKeeper, LetsGoOfAConnectionAnotherThreadMadeWhenTheBusGoes)
{
  auto bus = std::make_unique<ilm_test::PrivateBus> ();
  ASSERT_TRUE (bus->started ());
  // Made on a thread of its own, and held while the keeper starts, as a
  // busy host's worker would.
  GDBusConnection *made = nullptr;
  std::thread ([&] { made = g_bus_get_sync (G_BUS_TYPE_SYSTEM, nullptr, nullptr); }).join ();
  ASSERT_NE (made, nullptr);
  std::string error;
  wsd::SystemBusKeeperPtr keeper = wsd::keep_system_bus (error);
  g_clear_object (&made);
  ASSERT_TRUE (keeper) << error;
  ASSERT_TRUE (held_after_exchange ()) << "the keeper does not hold the connection";

  bus.reset ();
  bus = std::make_unique<ilm_test::PrivateBus> ();
  ASSERT_TRUE (bus->started ());
  EXPECT_TRUE (exchanges_work_again ()) << "no exchange worked within 10 s of the bus coming back";
  EXPECT_TRUE (wait_until (held_after_exchange)) << "the keeper holds no live connection";
}

// The keeper runs the process's default context, which outlives it: a
// keeper stopped while it waits for the bus to come back leaves no retry
// behind there, which would run with the keeper gone.
TEST_F (SystemBusKeeper, StoppedWhileTheBusIsAwayLeavesNothingOnTheDefaultContext)
{
  auto bus = std::make_unique<ilm_test::PrivateBus> ();
  ASSERT_TRUE (bus->started ());
  std::string error;
  wsd::SystemBusKeeperPtr keeper = wsd::keep_system_bus (error);
  ASSERT_TRUE (keeper) << error;
  bus.reset ();
  // Long enough for the keeper to hear of the loss and retry a few times.
  usleep (300 * 1000);
  gpointer gone = keeper.get ();
  keeper.reset ();
  EXPECT_EQ (g_main_context_find_source_by_user_data (g_main_context_default (), gone), nullptr)
      << "a source of the stopped keeper is still attached to the default context";
}

}  // namespace
