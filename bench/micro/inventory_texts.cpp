/* Builds the benchmarks' inventory texts with the daemon's own generator, so
 * that they have exactly the daemon's layout: lights alternating between the
 * two types of the default configuration, with varied flags. */
#include "inventory_texts.h"

#include <cstdio>
#include <map>

#include "inventory_text.h"

namespace bench {

static lightcontrol::Lights
lights_of (int count)
{
  lightcontrol::Lights lights;
  for (int i = 0; i < count; i++) {
    lightcontrol::Light light;
    light.number = i;
    light.id = "led" + std::to_string (i);
    light.type = i % 2 ? "IR940" : "IR850";
    light.enabled = i % 3 != 2;
    light.activated = light.enabled && i % 2 == 0;
    light.status = light.activated ? 1 : 0;
    light.sync_day_night = i % 2 == 0;
    light.automatic_intensity = i % 4 == 0;
    light.automatic_angle = i % 5 == 0;
    lights.push_back (light);
  }
  return lights;
}

const std::string &
inventory_of (int count)
{
  // Built once per count, before any timing starts (benchmarks run on one
  // thread).
  static std::map<int, std::string> texts;
  auto found = texts.find (count);
  if (found == texts.end ())
    found = texts.emplace (count, lightcontrol::inventory_text (lights_of (count))).first;
  return found->second;
}

std::string
last_light_tag (int count)
{
  char tag[16];
  snprintf (tag, sizeof tag, "L%02d", count - 1);
  return tag;
}

}  // namespace bench
