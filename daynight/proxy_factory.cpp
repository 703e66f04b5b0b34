/* Proxies for the camera's D-Bus services: image control and the PTZ
 * coordinator (IR-cut filter), and the optics service (zoom). */
#include "daynight/proxy_factory.h"

#include <syslog.h>
#include "frame/log_text.h"

GDBusProxy *
new_proxy_for (const struct proxy_endpoint *endpoint)
{
  GError *error = NULL;
  GDBusProxy *proxy = g_dbus_proxy_new_for_bus_sync (
      G_BUS_TYPE_SYSTEM, G_DBUS_PROXY_FLAGS_NONE, NULL, endpoint->bus_name,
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

const struct proxy_endpoint image_control_endpoint = {
  "com.vorq.ImageControl", "/com/vorq/ImageControl/0/0", "org.freedesktop.DBus.Properties"
};

const struct proxy_endpoint ptz_coordinator_endpoint = {
  "com.vorq.PTZ.Coordinator", "/com/vorq/PTZ/Coordinator/1", "com.vorq.PTZ.Coordinator"
};

const struct proxy_endpoint optics_endpoint = {
  "com.vorq.Optics", "/com/vorq/Optics/Zoom", "com.vorq.Optics.Motorized"
};
