/* Many exchanges of each kind the module makes with the camera (the backend
 * probe, the illuminance read, the filter change on either backend, the zoom
 * read, and a call the service fails), on a thread that never iterates any
 * main context, as a host's worker thread does not. Afterwards nothing may be
 * left of them: no source pending on that thread's default main context, no
 * match rule of GIO's shared connection left on the bus, no proxy alive, and
 * no heap that grows with the number of exchanges. And a host that does run
 * a main loop on the calling thread finds nothing left on its context. */
#include <malloc.h>

#include <functional>
#include <thread>

#include "daynight/ir_cut_backend_reset.h"
#include "daynight/proxy_factory.h"
#include "daynight_fixture.h"
#include "ops/zoom.h"
#include "proxy_count.h"

#if defined(__SANITIZE_ADDRESS__)
#define ILM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ILM_ASAN 1
#endif
#endif
#ifdef ILM_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace daynight_test {
namespace {

/* Enough that the few hundred bytes a queued clean-up keeps per exchange
 * stand far above the noise; few enough to take seconds, also under
 * AddressSanitizer. */
constexpr int kWarmUp = 100;
constexpr int kExchanges = 1000;
/* Heap that may appear per exchange without counting as growth. Caches
 * filled once (type info, quarks) are taken by the warm-up; what remains is
 * the allocator's and GLib's tables settling, some 20 to 60 bytes per
 * exchange over a thousand and fewer over more, while each clean-up left
 * queued keeps 800 bytes or more. */
constexpr size_t kSlackPerExchange = 256;

size_t
heap_in_use ()
{
#ifdef ILM_ASAN
  /* AddressSanitizer's allocator serves malloc; glibc's arenas, which
   * mallinfo2 reads, would not move. */
  return __sanitizer_get_current_allocated_bytes ();
#else
  return mallinfo2 ().uordblks;
#endif
}

/* The number of match rules the bus daemon holds for `connection`. */
::testing::AssertionResult
match_rules_of (GDBusConnection *connection, guint32 *rules)
{
  g_autoptr (GError) error = nullptr;
  g_autoptr (GVariant) reply = g_dbus_connection_call_sync (
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Debug.Stats",
      "GetConnectionStats", g_variant_new ("(s)", g_dbus_connection_get_unique_name (connection)),
      G_VARIANT_TYPE ("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply)
    return ::testing::AssertionFailure () << "GetConnectionStats failed: " << error->message;
  g_autoptr (GVariant) stats = g_variant_get_child_value (reply, 0);
  if (!g_variant_lookup (stats, "MatchRules", "u", rules))
    return ::testing::AssertionFailure () << "GetConnectionStats has no MatchRules";
  return ::testing::AssertionSuccess ();
}

struct Snapshot {
  guint32 match_rules = 0;
  int proxies = 0;
  size_t heap = 0;
  bool pending = false;
};

/* Taken on the exchanging thread, whose default main context is the global
 * one: it has pushed none. */
::testing::AssertionResult
take_snapshot (GDBusConnection *shared, Snapshot *snapshot)
{
  snapshot->pending = g_main_context_pending (g_main_context_default ());
  snapshot->proxies = live_dbus_proxies ();
  snapshot->heap = heap_in_use ();
  return match_rules_of (shared, &snapshot->match_rules);
}

struct ExchangeKind {
  const char *name;
  Backend backend;
  std::function<void (ilm_test::CameraControl &)> camera;  /* set up before the exchanges */
  /* One exchange; false (with a failure added) if it did not go as it should. */
  std::function<bool (int i)> exchange;
};

void
PrintTo (const ExchangeKind &kind, std::ostream *os)
{
  *os << kind.name;
}

bool
probe (Backend expected)
{
  reset_ir_cut_backend ();
  probe_ir_cut_backend ();
  const bool right = get_ir_cut_backend () == module_backend (expected);
  EXPECT_TRUE (right) << "the probe chose the other backend";
  return right;
}

/* Each probe logs its choice, which the fake platform's journal keeps: that
 * is the test's memory, not the module's. */
bool
probe_forgetting_its_line (Backend expected)
{
  const bool right = probe (expected);
  fake::reset ();
  return right;
}

/* Expects no error, and frees one that came anyway. */
bool
no_error (GError *error)
{
  EXPECT_EQ (error, nullptr) << error->message;
  if (!error)
    return true;
  g_error_free (error);
  return false;
}

bool
set_filter (int i)
{
  GError *error = nullptr;
  set_ir_cut_filter_state (i % 2 ? IR_CUT_ON : IR_CUT_OFF, &error);
  return no_error (error);
}

/* What the stand-in answers at start: the illuminance flag 1, the zoom 20. */
constexpr gint32 kIlluminanceAtStart = 1;
constexpr gint32 kZoomAtStart = 20;

bool
read_one (void (*read) (gint32 *, GError **), gint32 expected)
{
  gint32 value = -1;
  GError *error = nullptr;
  read (&value, &error);
  if (!no_error (error))
    return false;
  EXPECT_EQ (value, expected);
  return value == expected;
}

bool
fail_illuminance_read (int)
{
  gint32 above = -1;
  GError *error = nullptr;
  get_above_illuminance_level (&above, &error);
  EXPECT_NE (error, nullptr);
  if (!error)
    return false;
  g_error_free (error);
  /* The fake keeps every log line; forget them so that its journal does
   * not grow with the count. */
  fake::reset ();
  return true;
}

class ExchangeResidue : public DayNightBusTest, public ::testing::WithParamInterface<ExchangeKind> {};

TEST_P (ExchangeResidue, NothingIsLeftAfterThousandsOfExchanges)
{
  const ExchangeKind &kind = GetParam ();
  ASSERT_NO_FATAL_FAILURE (start_camera (camera_args_for (kind.backend)));
  if (kind.camera) {
    ASSERT_NO_FATAL_FAILURE (kind.camera (control ()));
  }
  /* The module's own connection, which its proxies use, so that their
   * match rules can be counted; and GIO's shared one held, as another user
   * of the bus in the host may hold it. */
  g_autoptr (GError) error = nullptr;
  g_autoptr (GDBusConnection) held = g_bus_get_sync (G_BUS_TYPE_SYSTEM, nullptr, &error);
  ASSERT_NE (held, nullptr) << error->message;
  g_autoptr (GDBusConnection) shared = camera_bus_connection (&error);
  ASSERT_NE (shared, nullptr) << error->message;

  /* What the harness's own connections queued there is not the module's. */
  while (g_main_context_iteration (nullptr, FALSE))
    ;

  Snapshot before, warm, after;
  ::testing::AssertionResult measured = ::testing::AssertionSuccess ();
  int done = 0;
  std::thread worker ([&] {
    measured = take_snapshot (shared, &before);
    if (!measured || !probe (kind.backend))
      return;
    for (int i = 0; i < kWarmUp; i++)
      if (!kind.exchange (i))
        return;
    measured = take_snapshot (shared, &warm);
    if (!measured)
      return;
    for (; done < kExchanges; done++)
      if (!kind.exchange (done))
        return;
    measured = take_snapshot (shared, &after);
  });
  worker.join ();
  ASSERT_TRUE (measured);
  ASSERT_EQ (done, kExchanges) << "an exchange went wrong";

  EXPECT_FALSE (before.pending) << "something was pending before the first exchange";
  EXPECT_FALSE (warm.pending || after.pending)
      << "the exchanges left sources on the default main context of a thread that never runs it";
  EXPECT_EQ (after.match_rules, before.match_rules) << "the exchanges left match rules on the bus";
  EXPECT_EQ (after.proxies, 0) << "proxies are still alive";
  const size_t grown = after.heap > warm.heap ? after.heap - warm.heap : 0;
  EXPECT_LE (grown, kExchanges * kSlackPerExchange)
      << "the heap grew by " << grown << " bytes over " << kExchanges << " exchanges ("
      << grown / kExchanges << " per exchange)";
}

INSTANTIATE_TEST_SUITE_P (
    Kinds, ExchangeResidue,
    ::testing::Values (
        ExchangeKind { "Probe", Backend::kImageControl, nullptr,
                       [] (int) { return probe_forgetting_its_line (Backend::kImageControl); } },
        ExchangeKind { "ProbeWithoutImageControl", Backend::kPtzCoordinator, nullptr,
                       [] (int) { return probe_forgetting_its_line (Backend::kPtzCoordinator); } },
        ExchangeKind { "IlluminanceRead", Backend::kImageControl, nullptr,
                       [] (int) { return read_one (get_above_illuminance_level, kIlluminanceAtStart); } },
        ExchangeKind { "FilterChangeOnImageControl", Backend::kImageControl, nullptr, set_filter },
        ExchangeKind { "FilterChangeOnPtzCoordinator", Backend::kPtzCoordinator, nullptr, set_filter },
        ExchangeKind { "ZoomRead", Backend::kImageControl, nullptr,
                       [] (int) { return read_one (get_zoom_value, kZoomAtStart); } },
        ExchangeKind { "FailedIlluminanceRead", Backend::kImageControl,
                       [] (ilm_test::CameraControl &control) {
                         ASSERT_TRUE (control.fail_method (ilm_test::kImageControl, "Get",
                                                           "IsAboveIlluminanceLevel", "com.vorq.Error.Dark",
                                                           "sensor unreadable"));
                       },
                       fail_illuminance_read }),
    [] (const ::testing::TestParamInfo<ExchangeKind> &info) { return std::string (info.param.name); });

/* A host that does run a main loop on the thread that calls the handlers,
 * on a context of its own pushed there: exchanges made from within its
 * dispatch work, and leave nothing queued on its context either. */
class HostMainLoop : public DayNightBusTest {};

constexpr int kRoundsInLoop = 50;

struct LoopRun {
  GMainLoop *loop;
  int rounds;
};

gboolean
exchange_rounds (gpointer data)
{
  LoopRun *run = static_cast<LoopRun *> (data);
  for (; run->rounds < kRoundsInLoop; run->rounds++)
    if (!probe (Backend::kImageControl) || !read_one (get_above_illuminance_level, kIlluminanceAtStart) ||
        !set_filter (run->rounds) || !read_one (get_zoom_value, kZoomAtStart))
      break;
  g_main_loop_quit (run->loop);
  return G_SOURCE_REMOVE;
}

TEST_F (HostMainLoop, ExchangesInsideItsDispatchLeaveNothingOnItsContext)
{
  ASSERT_NO_FATAL_FAILURE (start_camera ({}));
  LoopRun run = { nullptr, 0 };
  bool pending_after = true;
  std::thread host ([&] {
    GMainContext *context = g_main_context_new ();
    g_main_context_push_thread_default (context);
    run.loop = g_main_loop_new (context, FALSE);
    GSource *start = g_idle_source_new ();
    g_source_set_callback (start, exchange_rounds, &run, nullptr);
    g_source_attach (start, context);
    g_source_unref (start);
    g_main_loop_run (run.loop);
    pending_after = g_main_context_pending (context);
    g_main_loop_unref (run.loop);
    g_main_context_pop_thread_default (context);
    g_main_context_unref (context);
  });
  host.join ();

  EXPECT_EQ (run.rounds, kRoundsInLoop) << "an exchange went wrong";
  EXPECT_FALSE (pending_after) << "the exchanges left sources on the host's context";
  EXPECT_EQ (live_dbus_proxies (), 0) << "proxies are still alive";
}

}  // namespace
}  // namespace daynight_test
