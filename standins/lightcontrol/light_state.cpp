/* Helpers over the per-light state: feature names, range checks, light IDs. */
#include "light_state.h"

#include <cstring>

namespace lightcontrol {

namespace {

struct FeatureEntry {
  Feature feature;
  const char *name;
};

// The row order is also the order in which feature_names lists the names.
constexpr FeatureEntry kFeatures[] = {
    {FEATURE_INTENSITY, "intensity"}, {FEATURE_AUTOINTENSITY, "autointensity"},
    {FEATURE_INDIVIDUAL, "individual"}, {FEATURE_ANGLE, "angle"},
    {FEATURE_AUTOANGLE, "autoangle"},   {FEATURE_DAYNIGHT, "daynight"},
};

}  // namespace

// Compares for equality, so it expects a single feature; a mask of several bits gives "none".
const char *feature_name (Feature feature)
{
  for (const auto &entry : kFeatures)
    if (entry.feature == feature)
      return entry.name;
  return "none";
}

// The match is exact and case-sensitive. "none" is not accepted, and *feature stays unchanged on
// failure.
bool feature_from_name (const char *name, Feature *feature)
{
  for (const auto &entry : kFeatures)
    if (strcmp (entry.name, name) == 0) {
      *feature = entry.feature;
      return true;
    }
  return false;
}

std::vector<std::string> feature_names (unsigned features)
{
  std::vector<std::string> names;
  for (const auto &entry : kFeatures)
    if (features & entry.feature)
      names.emplace_back (entry.name);
  return names;
}

// Both bounds count, and an empty list accepts no value.
bool in_ranges (const std::vector<Range> &ranges, gint32 value)
{
  for (const auto &range : ranges)
    if (value >= range.first && value <= range.second)
      return true;
  return false;
}

std::string describe_ranges (const std::vector<Range> &ranges)
{
  if (ranges.empty ())
    return "none";
  std::string text;
  for (const auto &range : ranges) {
    if (!text.empty ())
      text += ", ";
    text += std::to_string (range.first) + ".." + std::to_string (range.second);
  }
  return text;
}

bool light_number_from_id (const char *id, int *number)
{
  if (id == nullptr || strncmp (id, "led", 3) != 0)
    return false;
  // For "led12", digits is "12" and the number becomes 1, then 1 * 10 + 2 = 12.
  const char *digits = id + 3;
  size_t count = strlen (digits);
  // "led0" passes but "led07" does not, so two spellings cannot mean the same light. The limit of
  // three digits also keeps the sum below from overflowing.
  if (count < 1 || count > 3 || (count > 1 && digits[0] == '0'))
    return false;
  int value = 0;
  for (const char *c = digits; *c; c++) {
    if (*c < '0' || *c > '9')
      return false;
    value = value * 10 + (*c - '0');
  }
  *number = value;
  return true;
}

// The pointer refers into the vector, so adding or removing lights can invalidate it. The ID must
// not be NULL.
Light *find_light (Lights &lights, const char *id)
{
  for (auto &light : lights)
    if (light.id == id)
      return &light;
  return nullptr;
}

}  // namespace lightcontrol
