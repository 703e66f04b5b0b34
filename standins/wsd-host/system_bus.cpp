/* The system-bus keeper: one thread, which runs the process's global default
 * main context, and one reference to GIO's shared system-bus connection,
 * renewed after the bus restarts. */
#include "system_bus.h"

#include <syslog.h>

#include <algorithm>
#include <future>
#include <thread>

namespace wsd {

namespace {

// The first retry comes at once; later ones back off to a ceiling that keeps
// the outage of the module's exchanges short once the bus is back.
constexpr guint kFirstRetryMs = 20;
constexpr guint kLongestRetryMs = 100;

}  // namespace

struct SystemBusKeeper {
  GMainContext *context = nullptr;  // the global default one
  GMainLoop *loop = nullptr;
  std::thread thread;
  // Touched on the keeper's thread only.
  GDBusConnection *connection = nullptr;
  gulong closed_handler = 0;
  guint retry_ms = kFirstRetryMs;
  // The pending retry: the context outlives the keeper, so it goes with it.
  GSource *retry = nullptr;
};

namespace {

void schedule_reconnect (SystemBusKeeper *keeper, guint delay_ms);

void
on_closed (GDBusConnection *, gboolean, GError *error, gpointer data)
{
  auto *keeper = static_cast<SystemBusKeeper *> (data);
  g_signal_handler_disconnect (keeper->connection, keeper->closed_handler);
  keeper->closed_handler = 0;
  // While anyone holds the closed connection, GIO hands it out again.
  g_clear_object (&keeper->connection);
  syslog (LOG_WARNING, "lost the system bus (%s); bus calls of the module fail until it is back",
          error ? error->message : "no reason given");
  keeper->retry_ms = kFirstRetryMs;
  schedule_reconnect (keeper, 0);
}

// Holds a live connection, whichever thread of the host made it: none of
// them pushes a context of its own, so its "closed" is dispatched on the
// global default context, which this thread runs.
bool
hold (SystemBusKeeper *keeper, GDBusConnection *connection)
{
  // Not even a connection it drops may stop the host when it closes.
  g_dbus_connection_set_exit_on_close (connection, FALSE);
  if (g_dbus_connection_is_closed (connection)) {
    g_object_unref (connection);
    return false;
  }
  keeper->connection = connection;
  keeper->closed_handler = g_signal_connect (connection, "closed", G_CALLBACK (on_closed), keeper);
  return true;
}

gboolean
reconnect (gpointer data)
{
  auto *keeper = static_cast<SystemBusKeeper *> (data);
  g_clear_pointer (&keeper->retry, g_source_unref);
  GDBusConnection *connection = g_bus_get_sync (G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  if (connection && hold (keeper, connection)) {
    syslog (LOG_INFO, "connected to the system bus again");
    return G_SOURCE_REMOVE;
  }
  keeper->retry_ms = std::min (keeper->retry_ms * 2, kLongestRetryMs);
  schedule_reconnect (keeper, keeper->retry_ms);
  return G_SOURCE_REMOVE;
}

void
schedule_reconnect (SystemBusKeeper *keeper, guint delay_ms)
{
  keeper->retry = g_timeout_source_new (delay_ms);
  g_source_set_callback (keeper->retry, reconnect, keeper, nullptr);
  g_source_attach (keeper->retry, keeper->context);
}

// GIO dispatches a connection's "closed" on the context that was the thread
// default where the connection was made; for every thread of the host that
// is the global default context, so this thread owns and runs it.
void
run_keeper (SystemBusKeeper *keeper, std::promise<std::string> connected)
{
  if (!g_main_context_acquire (keeper->context)) {
    connected.set_value ("another thread runs the global default main context");
    return;
  }
  GError *error = nullptr;
  GDBusConnection *connection = g_bus_get_sync (G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (!connection || !hold (keeper, connection)) {
    connected.set_value (error ? error->message : "the connection was closed at once");
    g_clear_error (&error);
    g_main_context_release (keeper->context);
    return;
  }
  connected.set_value ("");
  g_main_loop_run (keeper->loop);
  if (keeper->retry) {
    g_source_destroy (keeper->retry);
    g_clear_pointer (&keeper->retry, g_source_unref);
  }
  if (keeper->connection) {
    g_signal_handler_disconnect (keeper->connection, keeper->closed_handler);
    g_clear_object (&keeper->connection);
  }
  g_main_context_release (keeper->context);
}

gboolean
quit_loop (gpointer data)
{
  g_main_loop_quit (static_cast<GMainLoop *> (data));
  return G_SOURCE_REMOVE;
}

void
free_keeper (SystemBusKeeper *keeper)
{
  g_main_loop_unref (keeper->loop);
  g_main_context_unref (keeper->context);
  delete keeper;
}

}  // namespace

void
SystemBusKeeperDeleter::operator() (SystemBusKeeper *keeper) const
{
  // A source, not g_main_context_invoke: the keeper's thread owns the
  // context, so the quit is always dispatched there.
  GSource *quit = g_idle_source_new ();
  g_source_set_callback (quit, quit_loop, keeper->loop, nullptr);
  g_source_attach (quit, keeper->context);
  g_source_unref (quit);
  keeper->thread.join ();
  free_keeper (keeper);
}

SystemBusKeeperPtr
keep_system_bus (std::string &error)
{
  auto *keeper = new SystemBusKeeper;
  keeper->context = g_main_context_ref (g_main_context_default ());
  keeper->loop = g_main_loop_new (keeper->context, FALSE);
  std::promise<std::string> connected;
  std::future<std::string> outcome = connected.get_future ();
  keeper->thread = std::thread (run_keeper, keeper, std::move (connected));
  std::string failure = outcome.get ();
  if (!failure.empty ()) {
    keeper->thread.join ();
    free_keeper (keeper);
    error = failure;
    return nullptr;
  }
  return SystemBusKeeperPtr (keeper);
}

}  // namespace wsd
