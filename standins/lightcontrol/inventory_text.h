/* The inventory of all lights as nested tag-length-value text: "LED" with the
 * number of lights, then "L00", "L01", ... each holding the light's own
 * entries TYP, LID, EBL, DNM, STT, AIN, AIL in that order. Tags are three
 * characters, lengths three decimal digits. */
#pragma once

#include "light_state.h"

#include <string>

namespace lightcontrol {

// Readers of the inventory look at only this many characters of a light's text.
constexpr size_t kLightTextWindow = 63;

// One entry: tag (3 characters) + length (3 digits) + value (at most 999 characters).
std::string tlv_entry (const char *tag, const std::string &value);

// A light's own text (the value of its L<nn> entry).
std::string light_inventory_text (const Light &light);

// The whole inventory of at most 100 lights, in the order given.
std::string inventory_text (const Lights &lights);

}  // namespace lightcontrol
