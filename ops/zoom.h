/* The optical zoom, read from the optics service (com.vorq.Optics,
 * /com/vorq/Optics/Zoom, com.vorq.Optics.Motorized, GetZoomValue) so that
 * the angle of illumination can follow it. */
#pragma once

#include <glib.h>

/* The zoom as an angle-of-illumination value: truncated toward zero, NaN as
 * 0, values beyond the int32 range (infinities included) saturated. */
gint32 zoom_to_int32 (double zoom);

/* Reads the zoom once, on a proxy made for this read. On success writes
 * *zoom and leaves *error NULL. On failure sets *error (which must be NULL)
 * and leaves *zoom unwritten: when no proxy could be made (G_IO_ERROR_FAILED;
 * the proxy factory has logged why), when the call fails (the D-Bus error),
 * and when the reply's first member is not a double
 * (G_IO_ERROR_INVALID_DATA). */
void get_zoom_value (gint32 *zoom, GError **error);
