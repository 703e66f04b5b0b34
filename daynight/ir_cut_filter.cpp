/* Setting the IR-cut filter state through the backend: com.vorq.ImageControl
 * (Properties Set of com.vorq.ImageControlStream "IrCutFilterState") or
 * com.vorq.PTZ.Coordinator (Image ("Event", 0, 0, 0, state, 0)). */
#include <syslog.h>

#include "daynight/exchange.h"
#include "daynight/ir_cut.h"

void
set_ir_cut_filter_state (int state, GError **error)
{
  int backend = get_ir_cut_backend ();
  /* The callers pass 0, 1 or 2; anything else would index past the table. */
  if (state < IR_CUT_OFF || state > IR_CUT_AUTO) {
    g_set_error (error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT,
                 "IR-cut filter state %d is none of 0 (off), 1 (on), 2 (automatic)", state);
    return;
  }
  GVariant *reply;
  if (backend == IR_CUT_BACKEND_IMAGE_CONTROL) {
    if (state == IR_CUT_AUTO) {
      syslog (LOG_INFO, "No Auto mode for ImageControl IrCutFilterState, do nothing");
      return;
    }
    reply = exchange_once (&image_control_endpoint, "Set",
                           g_variant_new ("(ssv)", "com.vorq.ImageControlStream",
                                          "IrCutFilterState",
                                          g_variant_new_int32 (get_ir_cut_state_value (state))),
                           EXCHANGE_LOG_FAILED_CALL, error);
  } else {
    reply = exchange_once (&ptz_coordinator_endpoint, "Image",
                           g_variant_new ("(siiiii)", "Event", 0, 0, 0,
                                          get_ir_cut_state_value (state), 0),
                           EXCHANGE_LOG_FAILED_CALL, error);
  }
  if (reply)
    g_variant_unref (reply);
}
