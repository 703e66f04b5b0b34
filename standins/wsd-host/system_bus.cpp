/* The system-bus keeper: one thread, one GMainContext, one reference to
 * GIO's shared system-bus connection, renewed after the bus restarts. */
#include "system_bus.h"

#include <syslog.h>

#include <algorithm>
#include <future>
#include <thread>

namespace wsd {

namespace {

// The first retry comes at once; later ones back off to a ceiling low enough
// that the keeper, rather than one of the module's exchanges, is most likely
// to make the new connection: GIO dispatches "closed" on the context that
// was thread default where the connection was made.
constexpr guint kFirstRetryMs = 20;
constexpr guint kLongestRetryMs = 100;

}  // namespace

struct SystemBusKeeper {
  GMainContext *context = nullptr;
  GMainLoop *loop = nullptr;
  std::thread thread;
  // Touched on the keeper's thread only.
  GDBusConnection *connection = nullptr;
  gulong closed_handler = 0;
  guint retry_ms = kFirstRetryMs;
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

// Adopts a live connection made on this thread, or drops it. One that
// another thread made (a module exchange that found the bus first) would
// report its closing on that thread's context, which nobody may iterate:
// the keeper would never hear of it, and GIO would keep handing it out. Its
// Hello went from the thread that made it, so on this thread it has no
// serial yet; dropped, it ends with that exchange, and the next retry makes
// the keeper's own.
bool
hold (SystemBusKeeper *keeper, GDBusConnection *connection)
{
  // Not even a connection it drops may stop the host when it closes.
  g_dbus_connection_set_exit_on_close (connection, FALSE);
  if (g_dbus_connection_is_closed (connection) || g_dbus_connection_get_last_serial (connection) == 0) {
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
  GSource *source = g_timeout_source_new (delay_ms);
  g_source_set_callback (source, reconnect, keeper, nullptr);
  g_source_attach (source, keeper->context);
  g_source_unref (source);
}

// The connection must be made with the keeper's context as the thread
// default: that is where GIO dispatches its "closed" signal.
void
run_keeper (SystemBusKeeper *keeper, std::promise<std::string> connected)
{
  g_main_context_push_thread_default (keeper->context);
  GError *error = nullptr;
  GDBusConnection *connection = g_bus_get_sync (G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (!connection || !hold (keeper, connection)) {
    connected.set_value (error ? error->message
                               : "the connection was closed at once, or made by another thread");
    g_clear_error (&error);
    g_main_context_pop_thread_default (keeper->context);
    return;
  }
  connected.set_value ("");
  g_main_loop_run (keeper->loop);
  if (keeper->connection) {
    g_signal_handler_disconnect (keeper->connection, keeper->closed_handler);
    g_clear_object (&keeper->connection);
  }
  g_main_context_pop_thread_default (keeper->context);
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
  g_main_context_invoke (keeper->context, quit_loop, keeper->loop);
  keeper->thread.join ();
  free_keeper (keeper);
}

SystemBusKeeperPtr
keep_system_bus (std::string &error)
{
  auto *keeper = new SystemBusKeeper;
  keeper->context = g_main_context_new ();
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
