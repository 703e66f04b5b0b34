/* The functions of the light-control client as the daemon runs them: one row
 * per D-Bus method of com.vorq.LightControl, naming the client function it
 * serves, the feature it needs and what it does to a light. */
#pragma once

#include "light_state.h"

namespace lightcontrol {

struct LightMethod {
  const char *dbus_name;  // "SetEnabled"
  const char *function;   // "lc_set_enabled": the name in the call record and for error injection
  unsigned feature;       // FEATURE_NONE: every light has it
  bool drives_light;      // refused with code 4 while the light is unavailable
  // Runs on a light found by the ID in params[0]; params is the method's whole
  // parameter tuple. On success sets *reply (a tuple, or NULL for no result).
  bool (*run) (Light &light, GVariant *params, GVariant **reply, GError **error);
};

// The method of com.vorq.LightControl that lists all lights (no light ID).
constexpr const char *kInventoryMethod = "GetAllLeds";
constexpr const char *kInventoryFunction = "lc_get_all_leds";

const LightMethod *find_method_by_dbus_name (const char *dbus_name);
// Also true for kInventoryFunction.
bool is_client_function (const char *function);

// Checks the feature and availability, then runs the method on the light.
bool run_light_method (const LightMethod &method, Light &light, GVariant *params,
                       GVariant **reply, GError **error);

}  // namespace lightcontrol
