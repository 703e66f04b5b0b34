/* The IR-cut filter: which camera D-Bus service drives it (the backend,
 * decided once per process), the configured filter mode from the parameter
 * store, the image-control service's illuminance flag, and the filter
 * setter.
 *
 * Bus names: com.vorq.ImageControl (org.freedesktop.DBus.Properties Get/Set)
 * and com.vorq.PTZ.Coordinator (Image). Parameters:
 * root.ImageSource.I0.DayNight.IrCutFilter, root.PTZ.Various.V1.IrCutFilter.
 *
 * Handlers may run on several threads at once: the backend and its state
 * table are decided by one probe only and are read-only afterwards.
 *
 * Peers that misbehave: when the proxy factory yields no proxy (it logs
 * why), the probe selects the PTZ coordinator, and the illuminance reader
 * and the filter setter fail with G_IO_ERROR_FAILED ("no D-Bus proxy for
 * ...") without a call. A reply to IsAboveIlluminanceLevel that is not a
 * variant holding an int32 fails the reader with G_IO_ERROR_INVALID_DATA,
 * logged like a failed call; no value is written. Either error is outside
 * the light-control domain, so a handler turns it into the fault "An unknown
 * fault has occurred".
 */
#pragma once

#include <glib.h>

/* IrCutBackend */
enum {
  IR_CUT_BACKEND_UNPROBED = -1,
  IR_CUT_BACKEND_PTZ_COORDINATOR = 0,
  IR_CUT_BACKEND_IMAGE_CONTROL = 1,
};

/* IrCutMode, and the filter state index of set_ir_cut_filter_state */
enum {
  IR_CUT_MODE_UNREADABLE = -1,
  IR_CUT_OFF = 0,
  IR_CUT_ON = 1,
  IR_CUT_AUTO = 2,
};

/* Decides the backend and its state table: the image-control service when it
 * answers a read of its legacy DayNightEnabled property, else the PTZ
 * coordinator. Only the first call probes; later calls do nothing, and
 * callers racing the first call wait until it is done. */
void probe_ir_cut_backend (void);

/* The backend (0 or 1); probes first when that has not happened yet. */
int get_ir_cut_backend (void);

/* The number sent to the backend for filter state `state` (0, 1 or 2);
 * probes first when that has not happened yet. */
gint32 get_ir_cut_state_value (int state);

/* The configured IR-cut mode read afresh from the backend's parameter: 0, 1,
 * 2, or -1 when the parameter cannot be read. */
int get_ir_cut_mode (void);

/* How the parameter text reads under `backend`: "auto..." 2, the backend's
 * word for off ("no" for the image-control service, "off" for the PTZ
 * coordinator) 0, anything else 1. Case-sensitive. */
int parse_ir_cut_mode (const char *text, int backend);

/* Reads IsAboveIlluminanceLevel. On success writes *above and leaves *error
 * alone; on failure sets *error (which must be NULL) and leaves *above
 * unwritten. A reply that does not hold an int32 is a failure. */
void get_above_illuminance_level (gint32 *above, GError **error);

/* Sends filter state `state` (0 off, 1 on, 2 automatic) to the backend. The
 * image-control service has no automatic state: state 2 there only logs a
 * notice and succeeds. On failure sets *error (which must be NULL). */
void set_ir_cut_filter_state (int state, GError **error);
