/* Inventory texts of a given number of lights, as the light-control daemon
 * writes them, for the benchmarks of the inventory reader and of
 * GetLightInformation. */
#pragma once

#include <string>

namespace bench {

// The light counts the benchmarks run with: one light, a usual camera's
// handful, and the most the two-digit light tags can name.
inline constexpr int kLightCounts[] = { 1, 10, 100 };

// "LED" then L00 ... L<count-1>, each with TYP, LID, EBL, DNM, STT, AIN, AIL:
// the text lc_get_all_leds hands over for `count` lights (1 to 100).
const std::string &inventory_of (int count);

// The tag of the last light of `count` ("L00" for one light).
std::string last_light_tag (int count);

}  // namespace bench
