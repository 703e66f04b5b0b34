/* The console's connection to the camera's bus, kept across restarts of
 * the bus: when the connection closes it is dropped, and a new one is tried
 * every kRetryMs until the bus is back. The connection is a private one of
 * the address in DBUS_SYSTEM_BUS_ADDRESS, not GIO's shared system-bus
 * connection, so no closed connection is ever handed out again. */
#pragma once

#include <gio/gio.h>

#include <string>

namespace console {

struct BusKeeper {
  std::string address;
  GDBusConnection *bus = nullptr;  // null while the bus is away
  GCancellable *connecting = nullptr;
  guint retry_source = 0;
  gulong closed_handler = 0;
};

// Connects once, synchronously; false (with `error`) when the bus cannot be
// reached at start, which is the user's to fix.
bool start_bus_keeper (BusKeeper &keeper, GError **error);
void stop_bus_keeper (BusKeeper &keeper);

// The live connection, or null while the bus is away.
GDBusConnection *kept_bus (BusKeeper &keeper);

inline constexpr const char *kBusAway =
    "the camera's bus is away; the console reconnects as soon as it is back";

}  // namespace console
