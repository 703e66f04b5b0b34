/* Light state <-> a{sv} for the daemon's test interface. */
#include "light_state_variant.h"

#include "light_config.h"

#include <gio/gio.h>

#include <cstring>

namespace lightcontrol {

namespace {

// Converts a Light to and from a keyed dictionary of variants, driven by one table. Both
// directions walk kFields: light_state_to_variant asks field_value for a variant per entry, and
// apply_light_state looks each key up and hands the value to set_field. An entry's Kind fixes the
// D-Bus type through type_of and picks the branch in both switches. Incoming changes go to a copy
// of the light, which replaces the original only after the whole dictionary has passed. The
// variants built here are floating, so the container they are added to takes them over.
GVariant *ranges_variant (const std::vector<Range> &ranges)
{
  GVariantBuilder builder;
  g_variant_builder_init (&builder, G_VARIANT_TYPE ("a(ii)"));
  for (const auto &range : ranges)
    g_variant_builder_add (&builder, "(ii)", range.first, range.second);
  return g_variant_builder_end (&builder);
}

// Expects a value of type a(ii), which apply_light_state has checked beforehand. An empty array
// gives an empty vector, and pairs are kept as they come, even when low is above high.
std::vector<Range> ranges_from_variant (GVariant *value)
{
  std::vector<Range> ranges;
  GVariantIter iter;
  gint32 low, high;
  g_variant_iter_init (&iter, value);
  while (g_variant_iter_next (&iter, "(ii)", &low, &high))
    ranges.emplace_back (low, high);
  return ranges;
}

// Returns false so that a caller can set the error and fail in one return statement. The message
// is formatted into the GError, so `why` may be freed afterwards.
bool invalid (GError **error, const char *key, const char *why)
{
  g_set_error (error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "Light state key '%s': %s", key,
               why);
  return false;
}

// A new kind needs a branch in type_of, field_value and set_field. Flag, Int and Ranges reach
// their member through a pointer in Field; the other kinds name the Light member directly in the
// switches.
enum class Kind { Flag, Int, Text, Features, LedCount, LedIntensities, Ranges };

// At most one of the three member pointers is set, the one that matches `kind`; the rest are null
// and must not be followed. The *_field helpers keep kind and pointer in step, so build entries
// with them.
struct Field {
  const char *key;
  Kind kind;
  bool Light::*flag;
  gint32 Light::*number;
  std::vector<Range> Light::*ranges;
};

constexpr Field flag_field (const char *key, bool Light::*member)
{
  return {key, Kind::Flag, member, nullptr, nullptr};
}
constexpr Field int_field (const char *key, gint32 Light::*member)
{
  return {key, Kind::Int, nullptr, member, nullptr};
}
constexpr Field ranges_field (const char *key, std::vector<Range> Light::*member)
{
  return {key, Kind::Ranges, nullptr, nullptr, member};
}
constexpr Field other_field (const char *key, Kind kind)
{
  return {key, kind, nullptr, nullptr, nullptr};
}

// number_of_leds comes before led_intensities, so that a state giving both
// resizes first and then checks that the list fits.
const Field kFields[] = {
    other_field ("type", Kind::Text),
    other_field ("supports", Kind::Features),
    flag_field ("available", &Light::available),
    flag_field ("enabled", &Light::enabled),
    flag_field ("activated", &Light::activated),
    flag_field ("manual_on", &Light::manual_on),
    flag_field ("sync_day_night", &Light::sync_day_night),
    flag_field ("use_day_night", &Light::use_day_night),
    int_field ("status", &Light::status),
    other_field ("number_of_leds", Kind::LedCount),
    other_field ("led_intensities", Kind::LedIntensities),
    int_field ("intensity", &Light::intensity),
    int_field ("manual_intensity", &Light::manual_intensity),
    flag_field ("automatic_intensity", &Light::automatic_intensity),
    ranges_field ("intensity_ranges", &Light::intensity_ranges),
    int_field ("angle", &Light::angle),
    int_field ("manual_angle", &Light::manual_angle),
    flag_field ("automatic_angle", &Light::automatic_angle),
    ranges_field ("angle_ranges", &Light::angle_ranges),
};

// The type string is used both to check an incoming value and to word the error, as in "wants type
// i, not b".
const char *type_of (Kind kind)
{
  switch (kind) {
  case Kind::Flag: return "b";
  case Kind::Int: return "i";
  case Kind::Text: return "s";
  case Kind::Features: return "as";
  case Kind::LedCount: return "i";
  case Kind::LedIntensities: return "ai";
  case Kind::Ranges: return "a(ii)";
  }
  return "";
}

GVariant *field_value (const Light &light, const Field &field)
{
  switch (field.kind) {
  case Kind::Flag: return g_variant_new_boolean (light.*field.flag);
  case Kind::Int: return g_variant_new_int32 (light.*field.number);
  case Kind::Text: return g_variant_new_string (light.type.c_str ());
  case Kind::Features: {
    GVariantBuilder builder;
    g_variant_builder_init (&builder, G_VARIANT_TYPE_STRING_ARRAY);
    for (const auto &name : feature_names (light.features))
      g_variant_builder_add (&builder, "s", name.c_str ());
    return g_variant_builder_end (&builder);
  }
  // The number of LEDs has no member of its own: it is the length of led_intensities.
  case Kind::LedCount: return g_variant_new_int32 ((gint32) light.led_intensities.size ());
  case Kind::LedIntensities:
    return g_variant_new_fixed_array (G_VARIANT_TYPE_INT32, light.led_intensities.data (),
                                      light.led_intensities.size (), sizeof (gint32));
  case Kind::Ranges: return ranges_variant (light.*field.ranges);
  }
  return nullptr;
}

// The caller must have checked the value against type_of (field.kind), because the g_variant_get_*
// calls rely on the right type. A refused value leaves its member as it was.
bool set_field (Light &light, const Field &field, GVariant *value, GError **error)
{
  switch (field.kind) {
  case Kind::Flag: light.*field.flag = g_variant_get_boolean (value); return true;
  case Kind::Int: light.*field.number = g_variant_get_int32 (value); return true;
  case Kind::Text: {
    const char *type = g_variant_get_string (value, nullptr);
    if (strlen (type) > kMaxTypeLength)
      return invalid (error, field.key, "at most 64 characters");
    light.type = type;
    return true;
  }
  case Kind::Features: {
    // The bits are gathered in a local first, so an unknown name leaves light.features alone. An
    // empty list gives FEATURE_NONE, and a repeated name changes nothing.
    unsigned features = FEATURE_NONE;
    GVariantIter iter;
    const char *name;
    g_variant_iter_init (&iter, value);
    while (g_variant_iter_next (&iter, "&s", &name)) {
      Feature feature;
      if (!feature_from_name (name, &feature))
        return invalid (error, field.key,
                        "known features are intensity, autointensity, individual, angle, "
                        "autoangle, daynight");
      features |= feature;
    }
    light.features = features;
    return true;
  }
  case Kind::LedCount: {
    gint32 count = g_variant_get_int32 (value);
    // The message spells the limit out as text, so it has to be changed together with kMaxLeds.
    if (count < 0 || count > kMaxLeds)
      return invalid (error, field.key, "must be 0 to 256");
    // Shrinking cuts LEDs off the end; growing fills the new ones with the intensity held at this
    // moment. As "intensity" comes later in kFields, going from 2 to 4 LEDs while changing
    // intensity from 50 to 80 gives the two new LEDs 50.
    light.led_intensities.resize ((size_t) count, light.intensity);
    return true;
  }
  case Kind::LedIntensities: {
    gsize count = 0;
    // The array still belongs to `value`, so it is copied into the vector before the caller
    // releases the variant.
    const gint32 *values =
        (const gint32 *) g_variant_get_fixed_array (value, &count, sizeof (gint32));
    if (count > (gsize) kMaxLeds)
      return invalid (error, field.key, "at most 256 LEDs");
    light.led_intensities.assign (values, values + count);
    return true;
  }
  case Kind::Ranges: light.*field.ranges = ranges_from_variant (value); return true;
  }
  return false;
}

}  // namespace

GVariant *light_state_to_variant (const Light &light)
{
  GVariantBuilder builder;
  g_variant_builder_init (&builder, G_VARIANT_TYPE_VARDICT);
  for (const auto &field : kFields)
    g_variant_builder_add (&builder, "{sv}", field.key, field_value (light, field));
  return g_variant_builder_end (&builder);
}

// Makes two passes: the first refuses unknown keys, the second goes through kFields, so fields are
// applied in table order whatever the order in the dictionary.
bool apply_light_state (Light &light, GVariant *state, GError **error)
{
  GVariantIter iter;
  const char *key;
  GVariant *value;
  g_variant_iter_init (&iter, state);
  while (g_variant_iter_next (&iter, "{&sv}", &key, &value)) {
    // Only the key matters in this pass. It points into `state`, so it stays valid after the value
    // is released.
    g_variant_unref (value);
    bool known = false;
    for (const auto &field : kFields)
      known = known || strcmp (field.key, key) == 0;
    if (!known)
      return invalid (error, key, "unknown key");
  }

  Light changed = light;
  bool count_given = false;
  for (const auto &field : kFields) {
    g_autoptr (GVariant) value = g_variant_lookup_value (state, field.key, nullptr);
    if (!value)
      continue;
    if (!g_variant_is_of_type (value, G_VARIANT_TYPE (type_of (field.kind)))) {
      g_autofree char *why = g_strdup_printf ("wants type %s, not %s", type_of (field.kind),
                                              g_variant_get_type_string (value));
      return invalid (error, field.key, why);
    }
    // After number_of_leds has been applied, this is the requested count. With number_of_leds 4
    // and a list of 3, it is 4 while the new size is 3, so the call fails. Without number_of_leds
    // the list alone sets the length.
    size_t count_before = changed.led_intensities.size ();
    if (!set_field (changed, field, value, error))
      return false;
    if (field.kind == Kind::LedCount)
      count_given = true;
    if (field.kind == Kind::LedIntensities && count_given &&
        changed.led_intensities.size () != count_before)
      return invalid (error, field.key, "has another length than number_of_leds");
  }
  // Reached only when no key failed; the earlier returns drop the copy and leave the caller's
  // light untouched.
  light = std::move (changed);
  return true;
}

}  // namespace lightcontrol
