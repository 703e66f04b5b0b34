/* D-Bus error names of the light-control codes, for the daemon and the
 * client library (not exported by the library). */
#pragma once

#include "platform/light_control.h"

/* The name of `code` (1 to 7), or NULL: other codes travel in GIO's own form
 * for errors without a name (org.gtk.GDBus.UnmappedGError.Quark...). */
const char *light_control_error_dbus_name (gint code);

/* The code named `name`, or 0 when it names none (or is NULL). */
gint light_control_error_code_for_dbus_name (const char *name);
