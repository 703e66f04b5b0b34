/* The light-control error domain and the D-Bus error names of its codes 1
 * to 7, shared by the daemon (which sends them) and the client library
 * (which turns them back into GErrors of the domain, for its own replies
 * only). Nothing is registered with GIO: a registration would be seen by
 * every D-Bus caller of the process, so that any service answering with one
 * of these names would look like the light-control daemon. */
#include "light_control_error_names.h"

#include <cstring>

namespace {

const struct {
  gint code;
  const char *name;
} kErrorNames[] = {
  {LIGHT_CONTROL_ERROR_INVALID_LIGHT_ID, "com.vorq.LightControl.Error.InvalidLightId"},
  {LIGHT_CONTROL_ERROR_INVALID_INTENSITY, "com.vorq.LightControl.Error.InvalidIntensity"},
  {LIGHT_CONTROL_ERROR_INVALID_ANGLE, "com.vorq.LightControl.Error.InvalidAngle"},
  {LIGHT_CONTROL_ERROR_LIGHT_UNAVAILABLE, "com.vorq.LightControl.Error.LightUnavailable"},
  {LIGHT_CONTROL_ERROR_NOT_SUPPORTED, "com.vorq.LightControl.Error.NotSupported"},
  {LIGHT_CONTROL_ERROR_NO_CARD, "com.vorq.LightControl.Error.NoCard"},
  {LIGHT_CONTROL_ERROR_FAILED, "com.vorq.LightControl.Error.Failed"},
};

}  // namespace

extern "C" GQuark light_control_error_quark (void)
{
  return g_quark_from_static_string (LIGHT_CONTROL_ERROR_DOMAIN_NAME);
}

const char *light_control_error_dbus_name (gint code)
{
  for (const auto &entry : kErrorNames)
    if (entry.code == code)
      return entry.name;
  return nullptr;
}

gint light_control_error_code_for_dbus_name (const char *name)
{
  if (name)
    for (const auto &entry : kErrorNames)
      if (strcmp (entry.name, name) == 0)
        return entry.code;
  return 0;
}
