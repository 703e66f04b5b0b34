/* Proxies for the camera's D-Bus services: image control and the PTZ
 * coordinator (IR-cut filter), and the optics service (zoom).
 *
 * The proxies use a connection of the module's own to the system bus, not
 * GIO's shared one. GIO hands out its shared connection for as long as
 * anyone in the process holds it, closed or not, and a host (or another
 * module) may hold it through a restart of the bus; the module would then
 * never reach the camera again. A connection of its own the module drops
 * when it has closed, or when DBUS_SYSTEM_BUS_ADDRESS names another bus, and
 * makes afresh on the next exchange. It is made with exit-on-close off, as
 * GIO makes every connection but the shared one, so its loss never ends the
 * host.
 *
 * A connection reports its closing on the context that was the thread
 * default where it was made, and holds itself until that report is
 * dispatched. The module makes its connection under a context of its own
 * and every exchange dispatches what is pending there, so a closed
 * connection goes with the next exchange after it. */
#include "daynight/proxy_factory.h"

#include <string.h>
#include <syslog.h>
#include "frame/log_text.h"

#include <mutex>

namespace {

/* A pthread mutex rather than G_LOCK: ThreadSanitizer sees its locking. */
std::mutex bus_lock;
GDBusConnection *bus_connection;
char *bus_address;
GMainContext *bus_context;

GMainContext *
bus_context_locked (void)
{
  if (!bus_context)
    bus_context = g_main_context_new ();
  return bus_context;
}

}  // namespace

GDBusConnection *
camera_bus_connection (GError **error)
{
  g_autofree char *address = g_dbus_address_get_for_bus_sync (G_BUS_TYPE_SYSTEM, NULL, error);
  if (!address)
    return NULL;
  std::lock_guard<std::mutex> hold (bus_lock);
  if (bus_connection &&
      (g_dbus_connection_is_closed (bus_connection) || strcmp (bus_address, address) != 0)) {
    g_clear_object (&bus_connection);
    g_clear_pointer (&bus_address, g_free);
  }
  if (!bus_connection) {
    GMainContext *context = bus_context_locked ();
    g_main_context_push_thread_default (context);
    bus_connection = g_dbus_connection_new_for_address_sync (
        address,
        (GDBusConnectionFlags) (G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        NULL, NULL, error);
    g_main_context_pop_thread_default (context);
    if (bus_connection)
      bus_address = g_steal_pointer (&address);
  }
  return bus_connection ? G_DBUS_CONNECTION (g_object_ref (bus_connection)) : NULL;
}

void
dispatch_camera_bus_reports (void)
{
  /* The context is only ever owned under the lock: pushing it as a thread
   * default to make a connection takes it too, and fails while another
   * thread owns it. An exchange that finds the lock taken leaves the
   * reports to the next one. */
  std::unique_lock<std::mutex> hold (bus_lock, std::try_to_lock);
  if (!hold.owns_lock ())
    return;
  GMainContext *context = bus_context_locked ();
  if (!g_main_context_acquire (context))
    return;
  while (g_main_context_iteration (context, FALSE)) {
  }
  g_main_context_release (context);
}

GDBusProxy *
new_proxy_for (const struct proxy_endpoint *endpoint)
{
  GError *error = NULL;
  g_autoptr (GDBusConnection) connection = camera_bus_connection (&error);
  GDBusProxy *proxy = NULL;
  if (connection)
    proxy = g_dbus_proxy_new_sync (connection, G_DBUS_PROXY_FLAGS_NONE, NULL, endpoint->bus_name,
                                   endpoint->object_path, endpoint->interface_name, NULL, &error);
  if (error) {
    g_autofree char *message = log_text (error->message);
    syslog (LOG_ERR, "Error (%s) when creating proxy object", message);
    g_error_free (error);
    if (proxy)
      g_object_unref (proxy);
    return NULL;
  }
  if (!proxy) {
    syslog (LOG_ERR, "Failed to create proxy object1.");
    return NULL;
  }
  return proxy;
}

// The interface is the standard Properties one, so callers invoke Get or Set here and pass the
// interface that holds the property as the first argument.
const struct proxy_endpoint image_control_endpoint = {
  "com.vorq.ImageControl", "/com/vorq/ImageControl/0/0", "org.freedesktop.DBus.Properties"
};

const struct proxy_endpoint ptz_coordinator_endpoint = {
  "com.vorq.PTZ.Coordinator", "/com/vorq/PTZ/Coordinator/1", "com.vorq.PTZ.Coordinator"
};

const struct proxy_endpoint optics_endpoint = {
  "com.vorq.Optics", "/com/vorq/Optics/Zoom", "com.vorq.Optics.Motorized"
};
