/* The host's hold on GIO's shared system-bus connection.
 *
 * The module makes its proxies with g_dbus_proxy_new_for_bus_sync, so they
 * share the one connection g_bus_get_sync hands out; GIO keeps handing out
 * the same object for as long as anyone holds it, closed or not. And a
 * closed connection holds itself until its "closed" signal is dispatched,
 * on the context that was the thread default where it was made.
 *
 * No thread of the host pushes a context of its own, and the module takes
 * the shared connection under its caller's, so wherever the connection was
 * made, its "closed" goes to the global default main context. The keeper's
 * thread owns and runs that context, and holds the connection. On close it
 * drops its reference, logs once, and takes a fresh connection when the bus
 * is back (retrying with a short back-off), logging once more: the module's
 * next proxy then gets the live one. */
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

// Connects once before returning; nothing on failure, with `error` saying
// why (no bus, or another thread already runs the global default context).
SystemBusKeeperPtr keep_system_bus (std::string &error);

}  // namespace wsd
