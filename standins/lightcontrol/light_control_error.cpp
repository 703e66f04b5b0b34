/* The light-control error domain and its D-Bus error names, shared by the
 * daemon (which sends them) and the client library (which turns them back
 * into GErrors of the domain). */
#include "platform/light_control.h"

#include <gio/gio.h>

static const GDBusErrorEntry light_control_dbus_errors[] = {
  {LIGHT_CONTROL_ERROR_INVALID_LIGHT_ID, "com.vorq.LightControl.Error.InvalidLightId"},
  {LIGHT_CONTROL_ERROR_INVALID_INTENSITY, "com.vorq.LightControl.Error.InvalidIntensity"},
  {LIGHT_CONTROL_ERROR_INVALID_ANGLE, "com.vorq.LightControl.Error.InvalidAngle"},
  {LIGHT_CONTROL_ERROR_LIGHT_UNAVAILABLE, "com.vorq.LightControl.Error.LightUnavailable"},
  {LIGHT_CONTROL_ERROR_NOT_SUPPORTED, "com.vorq.LightControl.Error.NotSupported"},
  {LIGHT_CONTROL_ERROR_NO_CARD, "com.vorq.LightControl.Error.NoCard"},
  {LIGHT_CONTROL_ERROR_FAILED, "com.vorq.LightControl.Error.Failed"},
};

extern "C" GQuark light_control_error_quark (void)
{
  static gsize quark = 0;
  g_dbus_error_register_error_domain (LIGHT_CONTROL_ERROR_DOMAIN_NAME, &quark,
                                      light_control_dbus_errors,
                                      G_N_ELEMENTS (light_control_dbus_errors));
  return (GQuark) quark;
}
