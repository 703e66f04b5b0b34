/* The console's bus connection (bus_keeper.h). */
#include "bus_keeper.h"

namespace console {

namespace {

// Short, so the console works again well within a second of the bus's
// return; a failed try on a missing socket costs next to nothing.
constexpr guint kRetryMs = 100;

// The message-bus flag makes GIO send the Hello that a bus daemon requires before it accepts other
// calls.
constexpr GDBusConnectionFlags kFlags = static_cast<GDBusConnectionFlags> (
    G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);

void schedule_retry (BusKeeper &keeper);

void
on_closed (GDBusConnection *, gboolean, GError *, gpointer data)
{
  BusKeeper &keeper = *static_cast<BusKeeper *> (data);
  g_printerr ("ilm-console: lost the camera's bus; reconnecting\n");
  // Disconnected before the reference is dropped, as another holder could keep the object alive
  // with a handler that still points at the keeper.
  g_signal_handler_disconnect (keeper.bus, keeper.closed_handler);
  keeper.closed_handler = 0;
  g_clear_object (&keeper.bus);
  schedule_retry (keeper);
}

void
keep (BusKeeper &keeper, GDBusConnection *bus)
{
  // Takes over the caller's reference; on_closed or stop_bus_keeper releases it.
  keeper.bus = bus;
  // The stand-ins restart under a running console: that is no reason to end.
  g_dbus_connection_set_exit_on_close (bus, FALSE);
  keeper.closed_handler = g_signal_connect (bus, "closed", G_CALLBACK (on_closed), &keeper);
}

void
on_connected (GObject *, GAsyncResult *result, gpointer data)
{
  g_autoptr(GError) error = nullptr;
  GDBusConnection *bus = g_dbus_connection_new_for_address_finish (result, &error);
  // Tested before data is touched: the cancel comes from stop_bus_keeper, after which the keeper
  // may no longer exist.
  if (g_error_matches (error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
    return;  // the keeper has stopped
  BusKeeper &keeper = *static_cast<BusKeeper *> (data);
  // Cleared first, because schedule_retry does nothing while an attempt is marked as running.
  g_clear_object (&keeper.connecting);
  if (!bus) {
    schedule_retry (keeper);
    return;
  }
  g_printerr ("ilm-console: connected to the camera's bus again\n");
  keep (keeper, bus);
}

gboolean
retry (gpointer data)
{
  BusKeeper &keeper = *static_cast<BusKeeper *> (data);
  // The timer ends with this call, so a stale id would block schedule_retry and make
  // stop_bus_keeper remove a source that is gone.
  keeper.retry_source = 0;
  keeper.connecting = g_cancellable_new ();
  g_dbus_connection_new_for_address (keeper.address.c_str (), kFlags, nullptr, keeper.connecting,
                                     on_connected, &keeper);
  return G_SOURCE_REMOVE;
}

void
schedule_retry (BusKeeper &keeper)
{
  // Either a timer or a connection attempt is pending, never both.
  if (!keeper.retry_source && !keeper.connecting)
    keeper.retry_source = g_timeout_add (kRetryMs, retry, &keeper);
}

}  // namespace

bool
start_bus_keeper (BusKeeper &keeper, GError **error)
{
  g_autofree char *address = g_dbus_address_get_for_bus_sync (G_BUS_TYPE_SYSTEM, nullptr, error);
  if (!address)
    return false;
  // Kept for retry, which reuses this address without looking it up again.
  keeper.address = address;
  GDBusConnection *bus =
      g_dbus_connection_new_for_address_sync (address, kFlags, nullptr, nullptr, error);
  if (!bus)
    return false;
  keep (keeper, bus);
  return true;
}

void
stop_bus_keeper (BusKeeper &keeper)
{
  if (keeper.retry_source)
    g_source_remove (keeper.retry_source);
  keeper.retry_source = 0;
  if (keeper.connecting) {
    // The pending attempt holds its own reference to the cancellable; on_connected still runs
    // later and returns at once on the cancelled error.
    g_cancellable_cancel (keeper.connecting);
    g_clear_object (&keeper.connecting);
  }
  if (keeper.bus) {
    g_signal_handler_disconnect (keeper.bus, keeper.closed_handler);
    g_clear_object (&keeper.bus);
  }
}

GDBusConnection *
kept_bus (BusKeeper &keeper)
{
  return keeper.bus;
}

}  // namespace console
