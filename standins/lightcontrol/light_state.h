/* The state the light-control daemon holds per light, and the features a
 * light may support. Plain records; the behaviour lives in light_methods.cpp,
 * loading in light_config.cpp. */
#pragma once

#include <glib.h>

#include <string>
#include <utility>
#include <vector>

namespace lightcontrol {

// What a light can do beyond being enabled, switched and counted. A function
// that needs a feature the light lacks fails with code 5.
enum Feature : unsigned {
  FEATURE_NONE = 0,
  FEATURE_INTENSITY = 1u << 0,      // current and manual intensity, intensity ranges
  FEATURE_AUTOINTENSITY = 1u << 1,  // automatic intensity flag
  FEATURE_INDIVIDUAL = 1u << 2,     // per-LED intensity
  FEATURE_ANGLE = 1u << 3,          // current and manual angle, angle ranges
  FEATURE_AUTOANGLE = 1u << 4,      // automatic angle flag
  FEATURE_DAYNIGHT = 1u << 5,       // day/night synchronisation and use flags
};

using Range = std::pair<gint32, gint32>;  // lower bound first, both included

struct Light {
  std::string id;      // "led" followed by the light's number
  int number = 0;      // the number after "led"
  std::string type;    // short text, shown as TYP in the inventory
  unsigned features = FEATURE_NONE;
  bool available = true;  // false: every function that drives the light fails with code 4

  bool enabled = false;
  bool activated = false;  // never true while the light is disabled (see light_methods.cpp)
  bool manual_on = false;
  bool sync_day_night = false;
  bool use_day_night = false;
  gint32 status = 0;  // 1 while the light shines, else 0

  gint32 intensity = 0;  // current
  gint32 manual_intensity = 0;
  bool automatic_intensity = false;
  std::vector<gint32> led_intensities;  // one per LED
  std::vector<Range> intensity_ranges;

  gint32 angle = 0;  // current
  gint32 manual_angle = 0;
  bool automatic_angle = false;
  std::vector<Range> angle_ranges;
};

// Lights sorted by number; IDs are unique.
using Lights = std::vector<Light>;

// "intensity;autointensity;..." names, for the config file and the test interface.
const char *feature_name (Feature feature);
bool feature_from_name (const char *name, Feature *feature);
std::vector<std::string> feature_names (unsigned features);

bool in_ranges (const std::vector<Range> &ranges, gint32 value);
std::string describe_ranges (const std::vector<Range> &ranges);  // "0..100, 150..200"

// Parses "led<digits>" into the light number (0 to 999, no leading zeros, so
// that "led" + the inventory's LID value gives the ID back).
bool light_number_from_id (const char *id, int *number);

Light *find_light (Lights &lights, const char *id);

}  // namespace lightcontrol
