/* The zoom read of the automatic angle of illumination: one synchronous
 * GetZoomValue call on com.vorq.Optics (/com/vorq/Optics/Zoom,
 * com.vorq.Optics.Motorized), the module's one kind of exchange (exchange.h).
 *
 * A read that has nothing to call (no proxy) or gets no double back is an
 * error for the caller, never a zoom: the caller would otherwise move the
 * light to an angle nobody read. */
#include "ops/zoom.h"

#include <math.h>

#include "daynight/exchange.h"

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

void
get_zoom_value (gint32 *zoom, GError **error)
{
  GVariant *reply =
      exchange_once (&optics_endpoint, "GetZoomValue", NULL, EXCHANGE_LOG_FAILED_CALL, error);
  if (!reply)
    return;
  GVariant *first = g_variant_n_children (reply) > 0 ? g_variant_get_child_value (reply, 0) : NULL;
  if (first && g_variant_is_of_type (first, G_VARIANT_TYPE_DOUBLE))
    *zoom = zoom_to_int32 (g_variant_get_double (first));
  else
    reject_reply (error, "GetZoomValue answered '%s', whose first member is not a double",
                  g_variant_get_type_string (reply));
  if (first)
    g_variant_unref (first);
  g_variant_unref (reply);
}
