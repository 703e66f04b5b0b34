/* Builds the inventory text that lc_get_all_leds hands out. */
#include "inventory_text.h"

#include <cstdio>

namespace lightcontrol {

// For example "LID" with the value "12" gives "LID00212". A value over 999 characters would need a
// fourth length digit and make the text unreadable, so it ends the process.
std::string tlv_entry (const char *tag, const std::string &value)
{
  char length[8];
  g_assert (value.size () <= 999);
  snprintf (length, sizeof length, "%03zu", value.size ());
  return std::string (tag, 3) + length + value;
}

std::string light_inventory_text (const Light &light)
{
  auto flag = [] (bool value) { return std::string (value ? "1" : "0"); };
  // The seven entries take 42 characters of tags and lengths. With an 8-character type, a 3-digit
  // number and a 1-digit status the text has 42 + 8 + 3 + 5 = 58 characters, within
  // kLightTextWindow.
  return tlv_entry ("TYP", light.type) + tlv_entry ("LID", std::to_string (light.number)) +
         tlv_entry ("EBL", flag (light.enabled)) + tlv_entry ("DNM", flag (light.sync_day_night)) +
         tlv_entry ("STT", std::to_string (light.status)) +
         tlv_entry ("AIN", flag (light.automatic_intensity)) +
         tlv_entry ("AIL", flag (light.automatic_angle));
}

std::string inventory_text (const Lights &lights)
{
  g_assert (lights.size () <= 100);
  std::string text = tlv_entry ("LED", std::to_string (lights.size ()));
  for (size_t i = 0; i < lights.size (); i++) {
    char tag[24];
    // The tag counts positions in the list, not light numbers: a single light led7 is listed as
    // L00.
    snprintf (tag, sizeof tag, "L%02zu", i);  // two digits: at most 100 lights
    text += tlv_entry (tag, light_inventory_text (lights[i]));
  }
  return text;
}

}  // namespace lightcontrol
