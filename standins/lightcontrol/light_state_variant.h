/* A light's whole state as a D-Bus dictionary (a{sv}), for the test
 * interface's GetLightState and SetLightState. Keys and types:
 *
 *   type s, supports as, available b, enabled b, activated b, manual_on b,
 *   sync_day_night b, use_day_night b, status i, number_of_leds i,
 *   led_intensities ai, intensity i, manual_intensity i, automatic_intensity b,
 *   intensity_ranges a(ii), angle i, manual_angle i, automatic_angle b,
 *   angle_ranges a(ii)
 *
 * Setting writes the raw fields and nothing else: no range check, no status
 * update, so a test can put a light into any state (a status of 2, empty
 * ranges, an activated light that is disabled).
 */
#pragma once

#include "light_state.h"

namespace lightcontrol {

constexpr size_t kMaxTypeLength = 64;

GVariant *light_state_to_variant (const Light &light);

// Applies the keys present in `state` (a{sv}); all or nothing. Unknown keys,
// wrong types and impossible values fail with G_DBUS_ERROR_INVALID_ARGS.
bool apply_light_state (Light &light, GVariant *state, GError **error);

}  // namespace lightcontrol
