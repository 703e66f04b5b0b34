/* The host's hold on GIO's shared system-bus connection, as a daemon with
 * other D-Bus users in it holds one (the module's proxies use a connection
 * of the module's own and need none of this).
 *
 * GIO keeps handing out the same shared connection for as long as anyone
 * holds it, closed or not, and a closed connection holds itself until its
 * "closed" signal is dispatched, on the context that was the thread default
 * where it was made. No thread of the host pushes a context of its own, so
 * that is the global default main context, which the keeper's thread owns
 * and runs. On close it drops its reference, logs once, and takes a fresh
 * connection when the bus is back (retrying with a short back-off), logging
 * once more. */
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
