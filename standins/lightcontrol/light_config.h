/* Reads the daemon's light configuration: a key file with one group per light.
 *
 *   [light led0]
 *   type=IR850
 *   leds=4
 *   supports=intensity;autointensity;individual;angle;autoangle;daynight
 *   intensity_ranges=0..100
 *   angle_ranges=10..60
 *   manual_intensity=50     (optional; default: the lowest valid value)
 *   manual_angle=30         (optional; as above)
 *   enabled=true            (optional, default true)
 *   use_day_night=true      (optional, default false)
 *   available=true          (optional, default true)
 */
#pragma once

#include "light_state.h"

namespace lightcontrol {

// The inventory has two-digit light tags, so it lists at most this many.
constexpr size_t kMaxLights = 100;
// The type is shown in the inventory, whose readers see only the first 63
// characters of a light's text; a short type keeps every entry inside them.
constexpr size_t kMaxConfiguredTypeLength = 8;
constexpr gint32 kMaxLeds = 256;

// Loads the lights of the key file at `path`, sorted by light number. Fails
// with a message naming the group and key at fault.
bool load_light_config (const char *path, Lights *lights, GError **error);

}  // namespace lightcontrol
