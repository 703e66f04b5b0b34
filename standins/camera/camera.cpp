/* What the stand-in tells its user about the camera: the IR-cut filter
 * state each backend holds, on stderr when it changes. */
#include "camera.h"

void note_ir_cut_change(const char *backend, int32_t old_state, int32_t new_state) {
  if (old_state != new_state)
    g_printerr("camera-services: %s IR-cut filter state %d -> %d\n", backend, old_state,
               new_state);
}
