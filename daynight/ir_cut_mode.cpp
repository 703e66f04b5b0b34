/* The configured IR-cut filter mode, read afresh from the device parameter
 * store at every call: root.ImageSource.I0.DayNight.IrCutFilter under the
 * image-control service, root.PTZ.Various.V1.IrCutFilter under the PTZ
 * coordinator. */
#include <stdlib.h>
#include <string.h>

#include "daynight/ir_cut.h"
#include "platform/param_client.h"

int
parse_ir_cut_mode (const char *text, int backend)
{
  if (strncmp (text, "auto", 4) == 0)
    return IR_CUT_AUTO;
  /* The two backends spell "off" differently; the other's word means on. */
  const char *off_word = backend == IR_CUT_BACKEND_IMAGE_CONTROL ? "no" : "off";
  if (strcmp (text, off_word) == 0)
    return IR_CUT_OFF;
  return IR_CUT_ON;
}

int
get_ir_cut_mode (void)
{
  cli_options options;
  cli_resetOptions (&options);
  int status = -1;
  int backend = get_ir_cut_backend ();
  const char *name = backend == IR_CUT_BACKEND_IMAGE_CONTROL
                         ? "root.ImageSource.I0.DayNight.IrCutFilter"
                         : "root.PTZ.Various.V1.IrCutFilter";
  char *text = cli_getCustomParam (name, &options, &status);
  if (!text)
    return IR_CUT_MODE_UNREADABLE;
  int mode = parse_ir_cut_mode (text, backend);
  free (text);
  return mode;
}
