/* The one way the module makes a D-Bus proxy: synchronously, on the
 * module's own connection to the system bus, without flags, for one object
 * and one interface, for one exchange (exchange.h, which makes it under a
 * main context of its own). The caller owns the proxy and drops it with
 * g_object_unref when the exchange is over. */
#pragma once

#include <gio/gio.h>

struct proxy_endpoint {
  const char *bus_name;
  const char *object_path;
  const char *interface_name;
};

/* Logs and returns NULL when the proxy cannot be made. */
GDBusProxy *new_proxy_for (const struct proxy_endpoint *endpoint);

/* The module's connection to the system bus that DBUS_SYSTEM_BUS_ADDRESS
 * names (a new reference), made afresh when the last one has closed or the
 * address has changed; NULL with *error set when there is no bus. Not GIO's
 * shared connection, and never with exit-on-close. */
GDBusConnection *camera_bus_connection (GError **error);

/* Dispatches what the module's connections reported (their closing) on the
 * context they were made under, unless another thread is making or
 * dispatching them; each exchange calls it once it is over. */
void dispatch_camera_bus_reports (void);

/* com.vorq.ImageControl, /com/vorq/ImageControl/0/0, org.freedesktop.DBus.Properties */
extern const struct proxy_endpoint image_control_endpoint;
/* com.vorq.PTZ.Coordinator, /com/vorq/PTZ/Coordinator/1, com.vorq.PTZ.Coordinator */
extern const struct proxy_endpoint ptz_coordinator_endpoint;
/* com.vorq.Optics, /com/vorq/Optics/Zoom, com.vorq.Optics.Motorized */
extern const struct proxy_endpoint optics_endpoint;
