/* The zoom read of the automatic angle of illumination: one synchronous
 * GetZoomValue call on com.vorq.Optics (/com/vorq/Optics/Zoom,
 * com.vorq.Optics.Motorized), on a proxy made for it and dropped after it.
 *
 * A read that has nothing to call (no proxy) or gets no double back is an
 * error for the caller, never a zoom: the caller would otherwise move the
 * light to an angle nobody read. */
#include "ops/zoom.h"

#include <math.h>
#include <syslog.h>

#include <gio/gio.h>

#include "daynight/proxy_factory.h"

gint32
zoom_to_int32 (double zoom)
{
  if (isnan (zoom))
    return 0;
  if (zoom >= 2147483648.0)
    return G_MAXINT32;
  if (zoom <= -2147483648.0)
    return G_MININT32;
  return gint32 (zoom);
}

static void
log_failed_call (const GError *error)
{
  syslog (LOG_ERR, "Error %s making a dbus call\n", error->message);
}

void
get_zoom_value (gint32 *zoom, GError **error)
{
  GDBusProxy *proxy = new_optics_proxy ();
  if (!proxy) {
    g_set_error_literal (error, G_IO_ERROR, G_IO_ERROR_FAILED,
                         "no proxy for com.vorq.Optics: the zoom was not read");
    return;
  }
  GError *call_error = NULL;
  GVariant *reply = g_dbus_proxy_call_sync (proxy, "GetZoomValue", NULL, G_DBUS_CALL_FLAGS_NONE, -1,
                                            NULL, &call_error);
  g_object_unref (proxy);
  if (call_error) {
    log_failed_call (call_error);
    g_propagate_error (error, call_error);
    return;
  }

  GVariant *first = g_variant_n_children (reply) > 0 ? g_variant_get_child_value (reply, 0) : NULL;
  if (first && g_variant_is_of_type (first, G_VARIANT_TYPE_DOUBLE)) {
    *zoom = zoom_to_int32 (g_variant_get_double (first));
  } else {
    GError *wrong = g_error_new (G_IO_ERROR, G_IO_ERROR_INVALID_DATA,
                                 "GetZoomValue answered '%s', whose first member is not a double",
                                 g_variant_get_type_string (reply));
    log_failed_call (wrong);
    g_propagate_error (error, wrong);
  }
  if (first)
    g_variant_unref (first);
  g_variant_unref (reply);
}
