/* The host's hold on GIO's shared system-bus connection.
 *
 * The module makes its proxies with g_dbus_proxy_new_for_bus_sync, so they
 * share the one connection g_bus_get_sync hands out; GIO keeps handing out
 * the same object for as long as anyone holds it, closed or not. The keeper
 * holds it from a thread of its own whose GMainContext was the thread
 * default when the connection was made, so that the connection's "closed"
 * signal is dispatched there. On close it drops its reference, logs once,
 * and takes a fresh connection when the bus is back (retrying with a short
 * back-off), logging once more: the module's next proxy then gets the live
 * one. It holds only a connection it made itself, for the same reason. */
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

namespace wsd {

struct SystemBusKeeper;

struct SystemBusKeeperDeleter {
  void operator() (SystemBusKeeper *keeper) const;
};
using SystemBusKeeperPtr = std::unique_ptr<SystemBusKeeper, SystemBusKeeperDeleter>;

// Connects once before returning; nothing on failure, with `error` saying why.
SystemBusKeeperPtr keep_system_bus (std::string &error);

}  // namespace wsd
