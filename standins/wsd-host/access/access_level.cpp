/* Names of the user levels. */
#include "access/access_level.h"

#include <strings.h>

namespace wsd {

// Compares with the names from access_level_name, so reading and printing cannot drift apart. The
// whole text must match; surrounding blanks give nullopt.
std::optional<AccessLevel>
parse_access_level (const std::string &text)
{
  static const AccessLevel levels[] = { AccessLevel::User, AccessLevel::Operator,
                                        AccessLevel::Administrator };
  for (AccessLevel level : levels)
    if (strcasecmp (text.c_str (), access_level_name (level)) == 0)
      return level;
  return std::nullopt;
}

const char *
access_level_name (AccessLevel level)
{
  switch (level) {
  case AccessLevel::User:
    return "User";
  case AccessLevel::Operator:
    return "Operator";
  case AccessLevel::Administrator:
    return "Administrator";
  }
  // Reached only by a value outside the enumeration, such as one made by a cast.
  return "?";
}

}  // namespace wsd
