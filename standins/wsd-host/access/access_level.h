/* The three user levels of the camera, ordered: a higher level may do all
 * that a lower one may. */
#pragma once

#include <optional>
#include <string>

namespace wsd {

enum class AccessLevel { User = 1, Operator = 2, Administrator = 3 };

// "Administrator", "Operator" or "User", in any letter case.
std::optional<AccessLevel> parse_access_level (const std::string &text);
const char *access_level_name (AccessLevel level);

}  // namespace wsd
