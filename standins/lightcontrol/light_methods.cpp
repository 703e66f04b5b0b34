/* What each function of the light-control client does to a light.
 *
 * Behaviour, as a user of the lights expects it:
 * - switching on a light that is not enabled does nothing (no error, it stays
 *   off); disabling a light switches it off; the status is 1 while the light
 *   is switched on, else 0;
 * - the current intensity follows the manual one while automatic intensity is
 *   off (setting the manual value applies it; switching automatic off applies
 *   the stored manual value); the same holds for the angle of illumination;
 * - setting the current intensity sets every LED to it;
 * - values outside the light's valid ranges are refused (intensity and LED
 *   index: code 2, angle: code 3); a function whose feature the light lacks
 *   fails with code 5; a setter on an unavailable light fails with code 4.
 */
#include "light_methods.h"

#include "platform/light_control.h"

#include <cstring>

namespace lightcontrol {

namespace {

// Fills the error with the rejected value and the ranges it missed. The result is always false, so
// a check can end in "|| refuse_value (...)" and give its own result and the error in one
// expression.
bool refuse_value (GError **error, LightControlError code, const Light &light, const char *what,
                   gint32 value, const std::vector<Range> &ranges)
{
  g_set_error (error, LIGHT_CONTROL_ERROR, code, "%s %d is outside the valid ranges of %s (%s)",
               what, value, light.id.c_str (), describe_ranges (ranges).c_str ());
  return false;
}

// A light without LEDs refuses every index. With 4 LEDs, 0 to 3 pass, while 4 and -1 fail with the
// intensity code, as there is no separate code for a bad index.
bool check_led_index (const Light &light, gint32 index, GError **error)
{
  if (index >= 0 && (size_t) index < light.led_intensities.size ())
    return true;
  g_set_error (error, LIGHT_CONTROL_ERROR, LIGHT_CONTROL_ERROR_INVALID_INTENSITY,
               "LED index %d is out of range: %s has %zu LEDs", index, light.id.c_str (),
               light.led_intensities.size ());
  return false;
}

// The status is stored, not worked out when read, so whatever changes activated must call this
// afterwards or get_light_status reports the old state.
void update_status (Light &light)
{
  light.status = light.activated ? 1 : 0;
}

// Overwrites values set for single LEDs but keeps the LED count: with LEDs at 10, 80, 10 and a
// value of 50, all three end at 50. There is no range check here; callers that take a value from a
// request check it first.
void apply_intensity (Light &light, gint32 value)
{
  light.intensity = value;
  light.led_intensities.assign (light.led_intensities.size (), value);
}

// The flag is child 1 because child 0 is the light ID. The local is a gboolean, not a bool,
// because the "b" format writes a whole gboolean through the pointer.
gboolean flag_arg (GVariant *params)
{
  gboolean value = FALSE;
  g_variant_get_child (params, 1, "b", &value);
  return value;
}

// The index counts from the start of the whole tuple, so the first argument after the light ID is
// 1. The child must be an int32, as the "i" format requires.
gint32 int_arg (GVariant *params, gsize index)
{
  gint32 value = 0;
  g_variant_get_child (params, index, "i", &value);
  return value;
}

// The array type is given up front, so a light without ranges still yields a valid empty array.
GVariant *ranges_reply (const std::vector<Range> &ranges)
{
  GVariantBuilder builder;
  g_variant_builder_init (&builder, G_VARIANT_TYPE ("a(ii)"));
  for (const auto &range : ranges)
    g_variant_builder_add (&builder, "(ii)", range.first, range.second);
  // Passing the builder for "a(ii)" ends it and frees its contents, so it needs no clearing here.
  // The new tuple has a floating reference.
  return g_variant_new ("(a(ii))", &builder);
}

// One function per client function. Setters leave *reply NULL (no result).

bool set_enabled (Light &light, GVariant *params, GVariant **, GError **)
{
  light.enabled = flag_arg (params);
  // Clearing activated keeps the rule that a disabled light is never switched on. Enabling does
  // not bring it back: after a disable and an enable the light stays off until it is activated
  // again.
  if (!light.enabled)
    light.activated = false;
  update_status (light);
  return true;
}

bool activate_light (Light &light, GVariant *params, GVariant **, GError **)
{
  bool activate = flag_arg (params);
  // Switching off always works, switching on only while enabled. A refused switch-on leaves
  // activated as it was and still returns true, so the caller sees success.
  if (!activate || light.enabled)
    light.activated = activate;
  update_status (light);
  return true;
}

bool set_manual_on (Light &light, GVariant *params, GVariant **, GError **)
{
  light.manual_on = flag_arg (params);
  return true;
}

bool set_sync_day_night (Light &light, GVariant *params, GVariant **, GError **)
{
  light.sync_day_night = flag_arg (params);
  return true;
}

bool set_automatic_intensity (Light &light, GVariant *params, GVariant **, GError **)
{
  light.automatic_intensity = flag_arg (params);
  // Switching automatic on leaves the current intensity alone. Switching it off copies the manual
  // value to the light and all its LEDs, even if automatic was already off, so single LED values
  // are lost then too.
  if (!light.automatic_intensity)
    apply_intensity (light, light.manual_intensity);
  return true;
}

bool set_automatic_angle (Light &light, GVariant *params, GVariant **, GError **)
{
  light.automatic_angle = flag_arg (params);
  // Same rule as for intensity: with a current angle of 60 and a manual one of 30, switching
  // automatic off moves the current angle to 30.
  if (!light.automatic_angle)
    light.angle = light.manual_angle;
  return true;
}

// The error is filled only when no range holds the value, because || skips refuse_value otherwise.
bool check_intensity (const Light &light, gint32 value, GError **error)
{
  return in_ranges (light.intensity_ranges, value) ||
         refuse_value (error, LIGHT_CONTROL_ERROR_INVALID_INTENSITY, light, "Intensity", value,
                       light.intensity_ranges);
}

bool check_angle (const Light &light, gint32 value, GError **error)
{
  return in_ranges (light.angle_ranges, value) ||
         refuse_value (error, LIGHT_CONTROL_ERROR_INVALID_ANGLE, light, "Angle", value,
                       light.angle_ranges);
}

// Changes the current intensity only. The manual value and the automatic flag stay, so a later
// set_automatic_intensity with false replaces this value with the manual one.
bool set_intensity (Light &light, GVariant *params, GVariant **, GError **error)
{
  gint32 value = int_arg (params, 1);
  if (!check_intensity (light, value, error))
    return false;
  apply_intensity (light, value);
  return true;
}

bool set_manual_intensity (Light &light, GVariant *params, GVariant **, GError **error)
{
  gint32 value = int_arg (params, 1);
  if (!check_intensity (light, value, error))
    return false;
  // Stored even while automatic is on, so that it is ready when automatic is switched off. With
  // automatic on and a current value of 80, setting 30 here leaves 80 in force until then.
  light.manual_intensity = value;
  if (!light.automatic_intensity)
    apply_intensity (light, value);
  return true;
}

bool set_manual_angle (Light &light, GVariant *params, GVariant **, GError **error)
{
  gint32 value = int_arg (params, 1);
  if (!check_angle (light, value, error))
    return false;
  // Kept in both modes; while automatic is on, the current angle does not move until
  // set_automatic_angle switches it off.
  light.manual_angle = value;
  if (!light.automatic_angle)
    light.angle = value;
  return true;
}

// Moves the current angle without touching the manual one, so the two can differ even while
// automatic is off.
bool change_angle (Light &light, GVariant *params, GVariant **, GError **error)
{
  gint32 value = int_arg (params, 1);
  if (!check_angle (light, value, error))
    return false;
  light.angle = value;
  return true;
}

bool set_individual_led_intensity (Light &light, GVariant *params, GVariant **, GError **error)
{
  gint32 index = int_arg (params, 1);
  gint32 value = int_arg (params, 2);
  // Both checks come before the write, so a refused call changes nothing. The index is tested
  // first, and || stops at the first failure, so the error is set only once.
  if (!check_led_index (light, index, error) || !check_intensity (light, value, error))
    return false;
  // The light's overall intensity is not updated, so get_intensity may differ from the value of
  // this LED until apply_intensity next runs.
  light.led_intensities[(size_t) index] = value;
  return true;
}

GVariant *flag_reply (bool value)
{
  return g_variant_new ("(b)", (gboolean) value);
}

GVariant *int_reply (gint32 value)
{
  return g_variant_new ("(i)", value);
}

bool get_enabled (Light &light, GVariant *, GVariant **reply, GError **)
{
  *reply = flag_reply (light.enabled);
  return true;
}

bool get_use_day_night (Light &light, GVariant *, GVariant **reply, GError **)
{
  *reply = flag_reply (light.use_day_night);
  return true;
}

bool get_sync_day_night (Light &light, GVariant *, GVariant **reply, GError **)
{
  *reply = flag_reply (light.sync_day_night);
  return true;
}

bool get_automatic_intensity (Light &light, GVariant *, GVariant **reply, GError **)
{
  *reply = flag_reply (light.automatic_intensity);
  return true;
}

bool get_automatic_angle (Light &light, GVariant *, GVariant **reply, GError **)
{
  *reply = flag_reply (light.automatic_angle);
  return true;
}

bool get_light_status (Light &light, GVariant *, GVariant **reply, GError **)
{
  *reply = int_reply (light.status);
  return true;
}

// The count is the size of the per-LED vector, the same bound that check_led_index uses, so valid
// indexes run from 0 to this number minus 1.
bool get_number_of_leds (Light &light, GVariant *, GVariant **reply, GError **)
{
  *reply = int_reply ((gint32) light.led_intensities.size ());
  return true;
}

bool get_intensity (Light &light, GVariant *, GVariant **reply, GError **)
{
  *reply = int_reply (light.intensity);
  return true;
}

bool get_manual_intensity (Light &light, GVariant *, GVariant **reply, GError **)
{
  *reply = int_reply (light.manual_intensity);
  return true;
}

bool get_current_angle (Light &light, GVariant *, GVariant **reply, GError **)
{
  *reply = int_reply (light.angle);
  return true;
}

bool get_manual_angle (Light &light, GVariant *, GVariant **reply, GError **)
{
  *reply = int_reply (light.manual_angle);
  return true;
}

bool get_individual_led_intensity (Light &light, GVariant *params, GVariant **reply,
                                   GError **error)
{
  // Unlike the other getters, this one can fail, and *reply then stays as run_light_method set it,
  // NULL.
  gint32 index = int_arg (params, 1);
  if (!check_led_index (light, index, error))
    return false;
  *reply = int_reply (light.led_intensities[(size_t) index]);
  return true;
}

bool get_valid_intensity (Light &light, GVariant *, GVariant **reply, GError **)
{
  *reply = ranges_reply (light.intensity_ranges);
  return true;
}

bool get_valid_angles (Light &light, GVariant *, GVariant **reply, GError **)
{
  *reply = ranges_reply (light.angle_ranges);
  return true;
}

// Names for the drives_light column. Rows marked kReads also answer for an unavailable light.
constexpr bool kDrives = true, kReads = false;

// Both lookups scan this table from the top. A row's function must read its arguments in the order
// and types of its D-Bus method, since nothing here checks the tuple's signature.
const LightMethod kMethods[] = {
    {"SetEnabled", "lc_set_enabled", FEATURE_NONE, kDrives, set_enabled},
    {"ActivateLight", "lc_activate_light", FEATURE_NONE, kDrives, activate_light},
    {"SetManualOn", "lc_set_manual_on", FEATURE_NONE, kDrives, set_manual_on},
    {"SetSyncDayNight", "lc_set_sync_day_night", FEATURE_DAYNIGHT, kDrives, set_sync_day_night},
    {"SetAutomaticIntensity", "lc_set_automatic_intensity", FEATURE_AUTOINTENSITY, kDrives,
     set_automatic_intensity},
    {"SetAutomaticAngleOfIllumination", "lc_set_automatic_angle_of_illumination",
     FEATURE_AUTOANGLE, kDrives, set_automatic_angle},
    {"SetIntensity", "lc_set_intensity", FEATURE_INTENSITY, kDrives, set_intensity},
    {"SetManualIntensity", "lc_set_manual_intensity", FEATURE_INTENSITY, kDrives,
     set_manual_intensity},
    {"SetManualAngleOfIllumination", "lc_set_manual_angle_of_illumination", FEATURE_ANGLE,
     kDrives, set_manual_angle},
    {"ChangeAngleOfIllumination", "lc_change_angle_of_illumination", FEATURE_ANGLE, kDrives,
     change_angle},
    {"SetIndividualLedIntensity", "lc_set_individual_led_intensity", FEATURE_INDIVIDUAL, kDrives,
     set_individual_led_intensity},
    {"GetEnabled", "lc_get_enabled", FEATURE_NONE, kReads, get_enabled},
    {"GetUseDayNight", "lc_get_use_day_night", FEATURE_DAYNIGHT, kReads, get_use_day_night},
    {"GetSyncDayNight", "lc_get_sync_day_night", FEATURE_DAYNIGHT, kReads, get_sync_day_night},
    {"GetAutomaticIntensity", "lc_get_automatic_intensity", FEATURE_AUTOINTENSITY, kReads,
     get_automatic_intensity},
    {"GetAutomaticAngleOfIllumination", "lc_get_automatic_angle_of_illumination",
     FEATURE_AUTOANGLE, kReads, get_automatic_angle},
    {"GetLightStatus", "lc_get_light_status", FEATURE_NONE, kReads, get_light_status},
    {"GetNumberOfLeds", "lc_get_number_of_leds", FEATURE_NONE, kReads, get_number_of_leds},
    {"GetIntensity", "lc_get_intensity", FEATURE_INTENSITY, kReads, get_intensity},
    {"GetManualIntensity", "lc_get_manual_intensity", FEATURE_INTENSITY, kReads,
     get_manual_intensity},
    {"GetCurrentAngleOfIllumination", "lc_get_current_angle_of_illumination", FEATURE_ANGLE,
     kReads, get_current_angle},
    {"GetManualAngleOfIllumination", "lc_get_manual_angle_of_illumination", FEATURE_ANGLE,
     kReads, get_manual_angle},
    {"GetIndividualLedIntensity", "lc_get_individual_led_intensity", FEATURE_INDIVIDUAL, kReads,
     get_individual_led_intensity},
    {"GetValidIntensity", "lc_get_valid_intensity", FEATURE_INTENSITY, kReads,
     get_valid_intensity},
    {"GetValidAngleOfViews", "lc_get_valid_angle_of_views", FEATURE_ANGLE, kReads,
     get_valid_angles},
};

}  // namespace

// The name must not be NULL. kInventoryMethod has no row, so it gives NULL here like an unknown
// name. The result points into the static table and must not be freed.
const LightMethod *find_method_by_dbus_name (const char *dbus_name)
{
  for (const auto &method : kMethods)
    if (strcmp (method.dbus_name, dbus_name) == 0)
      return &method;
  return nullptr;
}

bool is_client_function (const char *function)
{
  // The inventory function works on no single light and so has no row in the table; it needs its
  // own test.
  if (strcmp (function, kInventoryFunction) == 0)
    return true;
  for (const auto &method : kMethods)
    if (strcmp (method.function, function) == 0)
      return true;
  return false;
}

bool run_light_method (const LightMethod &method, Light &light, GVariant *params,
                       GVariant **reply, GError **error)
{
  // FEATURE_NONE is 0, so the test then always passes. This check precedes availability: an
  // unavailable light that also lacks the feature reports code 5, not code 4.
  if ((light.features & method.feature) != method.feature) {
    g_set_error (error, LIGHT_CONTROL_ERROR, LIGHT_CONTROL_ERROR_NOT_SUPPORTED,
                 "Light %s does not support %s (it lacks the feature '%s')", light.id.c_str (),
                 method.function, feature_name ((Feature) method.feature));
    return false;
  }
  if (method.drives_light && !light.available) {
    g_set_error (error, LIGHT_CONTROL_ERROR, LIGHT_CONTROL_ERROR_LIGHT_UNAVAILABLE,
                 "Light %s is unavailable", light.id.c_str ());
    return false;
  }
  *reply = nullptr;
  // *reply is cleared just before this, so setters need not touch it. On the two refusals above it
  // is not written at all, so callers should read it only after true.
  return method.run (light, params, reply, error);
}

}  // namespace lightcontrol
