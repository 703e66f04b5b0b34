/* The one way the module makes a D-Bus proxy: synchronously, on the system
 * bus, without flags, for one object and one interface, for one exchange
 * (exchange.h, which makes it under a main context of its own). The caller
 * owns the proxy and drops it with g_object_unref when the exchange is
 * over. */
#pragma once

#include <gio/gio.h>

struct proxy_endpoint {
  const char *bus_name;
  const char *object_path;
  const char *interface_name;
};

/* Logs and returns NULL when the proxy cannot be made. */
GDBusProxy *new_proxy_for (const struct proxy_endpoint *endpoint);

/* com.vorq.ImageControl, /com/vorq/ImageControl/0/0, org.freedesktop.DBus.Properties */
extern const struct proxy_endpoint image_control_endpoint;
/* com.vorq.PTZ.Coordinator, /com/vorq/PTZ/Coordinator/1, com.vorq.PTZ.Coordinator */
extern const struct proxy_endpoint ptz_coordinator_endpoint;
/* com.vorq.Optics, /com/vorq/Optics/Zoom, com.vorq.Optics.Motorized */
extern const struct proxy_endpoint optics_endpoint;
