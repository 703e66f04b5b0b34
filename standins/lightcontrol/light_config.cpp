/* Light configuration loader (GKeyFile); see light_config.h for the format. */
#include "light_config.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace lightcontrol {

namespace {

// The space is part of the prefix, so what follows it is the bare ID: [light led0] gives "led0".
constexpr const char *kGroupPrefix = "light ";
// A key outside this list makes the load fail, so that a misspelt optional key is not silently
// ignored. A new key has to be added here as well as read in read_light.
constexpr const char *kKnownKeys[] = {
    "type",         "leds",         "supports",         "intensity_ranges",
    "angle_ranges", "manual_intensity", "manual_angle", "enabled",
    "use_day_night", "available",
};

// Returns false in every case, so that callers can report and leave in one statement. The two
// texts are joined by a space and are not used as format strings: "leds" and "must be 1 to 256"
// give "[light led0]: leds must be 1 to 256".
bool fail (GError **error, const char *group, const char *format, const char *detail)
{
  g_set_error (error, G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_INVALID_VALUE, "[%s]: %s %s", group,
               format, detail);
  return false;
}

// The fallback stands only for an absent key; a key with a value that is not a boolean is an
// error. The separate local error is what tells a failed read from a plain false, as both return
// FALSE.
bool read_bool (GKeyFile *file, const char *group, const char *key, bool fallback, bool *out,
                GError **error)
{
  if (!g_key_file_has_key (file, group, key, nullptr)) {
    *out = fallback;
    return true;
  }
  GError *local = nullptr;
  gboolean value = g_key_file_get_boolean (file, group, key, &local);
  if (local) {
    g_propagate_prefixed_error (error, local, "[%s] %s: ", group, key);
    return false;
  }
  *out = value;
  return true;
}

// Has no fallback, so callers test for optional keys first. The value is read in 64 bits so that
// one too large for 32, such as 3000000000, is reported instead of cut off. On failure the output
// keeps its old value.
bool read_int (GKeyFile *file, const char *group, const char *key, gint32 *out, GError **error)
{
  GError *local = nullptr;
  gint64 value = g_key_file_get_int64 (file, group, key, &local);
  if (!local && (value < G_MININT32 || value > G_MAXINT32))
    g_set_error (&local, G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_INVALID_VALUE,
                 "%" G_GINT64_FORMAT " does not fit in 32 bits", value);
  if (local) {
    g_propagate_prefixed_error (error, local, "[%s] %s: ", group, key);
    return false;
  }
  *out = (gint32) value;
  return true;
}

// "0..100;150..200"
bool read_ranges (GKeyFile *file, const char *group, const char *key, std::vector<Range> *out,
                  GError **error)
{
  // An absent key is a success with an empty list, which read_light treats as no limit on the
  // manual value.
  out->clear ();
  if (!g_key_file_has_key (file, group, key, nullptr))
    return true;
  g_auto (GStrv) items = g_key_file_get_string_list (file, group, key, nullptr, nullptr);
  for (char **item = items; item && *item; item++) {
    long low = 0, high = 0;
    int used = 0;
    g_strstrip (*item);
    // %n stores how many characters were read and does not count towards the 2. For "0..100" it is
    // 6, where the string ends; for "0..100x" the x is found there and the item is refused. "5..5"
    // is a valid range of one value, "9..3" is not.
    if (sscanf (*item, "%ld..%ld%n", &low, &high, &used) != 2 || (*item)[used] != '\0' ||
        low < G_MININT32 || high > G_MAXINT32 || low > high) {
      g_autofree char *what = g_strdup_printf ("wants ranges like 0..100;150..200, not '%s'", *item);
      return fail (error, group, key, what);
    }
    out->emplace_back ((gint32) low, (gint32) high);
  }
  return true;
}

// Fills one light from its group and stops at the first error. The light may then be half filled,
// which is harmless because read_lights discards it.
bool read_light (GKeyFile *file, const char *group, Light *light, GError **error)
{
  // The caller has checked the prefix, so skipping its length stays inside the string.
  light->id = group + strlen (kGroupPrefix);
  if (!light_number_from_id (light->id.c_str (), &light->number))
    return fail (error, group, "light ID", "must be \"led\" followed by a number 0 to 999");

  g_auto (GStrv) keys = g_key_file_get_keys (file, group, nullptr, nullptr);
  for (char **key = keys; key && *key; key++)
    if (std::none_of (std::begin (kKnownKeys), std::end (kKnownKeys),
                      [&] (const char *known) { return strcmp (known, *key) == 0; }))
      return fail (error, group, "unknown key", *key);

  for (const char *required : {"type", "leds"})
    if (!g_key_file_has_key (file, group, required, nullptr))
      return fail (error, group, required, "is missing");

  g_autofree char *type = g_key_file_get_string (file, group, "type", nullptr);
  if (!type || !*type || strlen (type) > kMaxConfiguredTypeLength)
    return fail (error, group, "type", "must be 1 to 8 characters");
  // Since each byte must be printable ASCII, the byte length tested above is also the number of
  // characters shown in the inventory.
  for (const char *c = type; *c; c++)
    if (!g_ascii_isgraph (*c))
      return fail (error, group, "type", "must be printable ASCII without spaces");
  light->type = type;

  gint32 leds = 0;
  if (!read_int (file, group, "leds", &leds, error))
    return false;
  // Checked before the count is used as the size of led_intensities, so that a negative or huge
  // number never becomes an allocation.
  if (leds < 1 || leds > kMaxLeds)
    return fail (error, group, "leds", "must be 1 to 256");

  // Features add up, so naming one twice changes nothing. An absent key leaves the light with
  // none.
  light->features = FEATURE_NONE;
  g_auto (GStrv) supports = g_key_file_get_string_list (file, group, "supports", nullptr, nullptr);
  for (char **name = supports; name && *name; name++) {
    Feature feature;
    g_strstrip (*name);
    if (!feature_from_name (*name, &feature))
      return fail (error, group, "supports: unknown feature (known: intensity, autointensity, "
                                 "individual, angle, autoangle, daynight):", *name);
    light->features |= feature;
  }

  // The ranges are read before the manual settings, which take their defaults and their limits
  // from them.
  if (!read_ranges (file, group, "intensity_ranges", &light->intensity_ranges, error) ||
      !read_ranges (file, group, "angle_ranges", &light->angle_ranges, error))
    return false;

  struct {
    const char *key;
    const std::vector<Range> &ranges;
    gint32 *value;
  } settings[] = {
      {"manual_intensity", light->intensity_ranges, &light->manual_intensity},
      {"manual_angle", light->angle_ranges, &light->manual_angle},
  };
  // The default is the low end of the first range listed: 10 for "10..60", and 0 without ranges.
  // The limits are applied only when there are ranges; otherwise any 32-bit value is accepted.
  for (auto &setting : settings) {
    *setting.value = setting.ranges.empty () ? 0 : setting.ranges.front ().first;
    if (!g_key_file_has_key (file, group, setting.key, nullptr))
      continue;
    if (!read_int (file, group, setting.key, setting.value, error))
      return false;
    if (!setting.ranges.empty () && !in_ranges (setting.ranges, *setting.value))
      return fail (error, group, setting.key, "lies outside its valid ranges");
  }

  if (!read_bool (file, group, "enabled", true, &light->enabled, error) ||
      !read_bool (file, group, "use_day_night", false, &light->use_day_night, error) ||
      !read_bool (file, group, "available", true, &light->available, error))
    return false;

  // The light starts at its manual values, and so does each LED: leds=4 with manual_intensity=50
  // gives four entries of 50.
  light->intensity = light->manual_intensity;
  light->angle = light->manual_angle;
  light->led_intensities.assign ((size_t) leds, light->intensity);
  return true;
}

// Collects the lights in a local list and hands it over only at the end, so the caller's list is
// unchanged after an error. A file without groups is valid and gives no lights.
bool read_lights (GKeyFile *file, Lights *lights, GError **error)
{
  Lights loaded;
  // GKeyFile merges a repeated group into one, so every light ID is unique.
  g_auto (GStrv) groups = g_key_file_get_groups (file, nullptr);
  for (char **group = groups; group && *group; group++) {
    // A foreign group is an error, not skipped, so that a misspelt group name does not make a
    // light disappear unnoticed.
    if (!g_str_has_prefix (*group, kGroupPrefix))
      return fail (error, *group, "group", "is not a light (groups are [light led<N>])");
    Light light;
    if (!read_light (file, *group, &light, error))
      return false;
    loaded.push_back (std::move (light));
  }
  if (loaded.size () > kMaxLights)
    return fail (error, "all", "lights:", "at most 100 lights fit the inventory");
  // Sorting by number puts led2 before led10, which sorting the IDs as text would not.
  std::sort (loaded.begin (), loaded.end (),
             [] (const Light &a, const Light &b) { return a.number < b.number; });
  *lights = std::move (loaded);
  return true;
}

}  // namespace

bool load_light_config (const char *path, Lights *lights, GError **error)
{
  g_autoptr (GKeyFile) file = g_key_file_new ();
  GError *local = nullptr;
  // read_lights runs only when the file was loaded, so at most one of the two sets the local
  // error. Prefixing the path gives, for example, "lights.conf: [light led0]: leds must be 1 to
  // 256".
  if (!g_key_file_load_from_file (file, path, G_KEY_FILE_NONE, &local) ||
      !read_lights (file, lights, &local)) {
    g_propagate_prefixed_error (error, local, "%s: ", path);
    return false;
  }
  return true;
}

}  // namespace lightcontrol
