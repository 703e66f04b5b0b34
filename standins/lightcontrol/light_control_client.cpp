/* liblightcontrol: the client library of the light-control daemon.
 *
 * Every lc_ function is one synchronous call of com.vorq.LightControl at
 * /com/vorq/LightControl (bus name com.vorq.LightControl) on the system bus,
 * with the reply type checked by GIO. The daemon's errors arrive under the
 * D-Bus error names of light_control_error_names.h, which the library turns
 * back into LIGHT_CONTROL_ERROR GErrors with their codes in its own replies
 * only: the names are not registered with GIO, so the process's other D-Bus
 * calls keep seeing them as plain remote errors. A failure to reach the
 * daemon at all (no daemon, no bus, wrong reply type) or a foreign error is
 * code 7 (LIGHT_CONTROL_ERROR_FAILED). A missing or non-UTF-8 light ID is
 * code 1 and never leaves the process.
 *
 * The library keeps one connection of its own to the system bus (not GIO's
 * shared one, whose loss would end the process). It reconnects when that
 * connection has closed or DBUS_SYSTEM_BUS_ADDRESS names another bus.
 */
#include "light_control_error_names.h"

#include <gio/gio.h>

#include <cstring>
#include <mutex>

namespace {

constexpr const char *kBusName = "com.vorq.LightControl";
constexpr const char *kObjectPath = "/com/vorq/LightControl";
constexpr const char *kInterface = "com.vorq.LightControl";

// A pthread mutex rather than G_LOCK: ThreadSanitizer sees its locking.
std::mutex bus_lock;
// Both are guarded by bus_lock and change together: bus_address is the address that bus_connection
// was opened with, and it is set whenever the connection is.
GDBusConnection *bus_connection;
char *bus_address;

// Returns a reference of the caller's own, or null with the error set. The extra reference matters
// with several threads: another call may replace the shared connection while this one is still
// waiting for its reply.
GDBusConnection *connect_to_bus (GError **error)
{
  // Looked up anew for each call, so that a changed DBUS_SYSTEM_BUS_ADDRESS is noticed. It needs
  // no lock because it touches no shared variable.
  g_autofree char *address = g_dbus_address_get_for_bus_sync (G_BUS_TYPE_SYSTEM, nullptr, error);
  if (!address)
    return nullptr;

  std::lock_guard<std::mutex> hold (bus_lock);
  if (bus_connection &&
      (g_dbus_connection_is_closed (bus_connection) || strcmp (bus_address, address) != 0)) {
    // Drops only the library's own reference. A call still running on the old connection in
    // another thread holds its own and can finish.
    g_clear_object (&bus_connection);
    g_clear_pointer (&bus_address, g_free);
  }
  if (!bus_connection) {
    // The connection is opened with the lock held, so two threads arriving together share one
    // connection; the second waits for the first. If opening fails, both variables stay null and
    // the next call tries again.
    bus_connection = g_dbus_connection_new_for_address_sync (
        address,
        (GDBusConnectionFlags) (G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error);
    if (bus_connection)
      bus_address = g_strdup (address);
  }
  // The reference is taken while the lock is still held, so no other thread can release the
  // connection in between.
  return bus_connection ? G_DBUS_CONNECTION (g_object_ref (bus_connection)) : nullptr;
}

// Turns the error of a failed call into one of LIGHT_CONTROL_ERROR and takes ownership of the one
// given. The cases are tried in order: an error name the library knows, an error GIO has already
// decoded to this domain, and finally code 7 for the rest.
void propagate_call_error (const char *method, GError *local, GError **error)
{
  // The name has to be read before the next call, which strips it from the message. It is null
  // when the error arose in this process, for instance when there was no connection.
  g_autofree char *remote_name = g_dbus_error_get_remote_error (local);
  g_dbus_error_strip_remote_error (local);
  gint code = light_control_error_code_for_dbus_name (remote_name);
  if (code != 0) {
    g_set_error_literal (error, LIGHT_CONTROL_ERROR, code, local->message);
    g_error_free (local);
    return;
  }
  // The daemon's codes beyond 7, which GIO decodes from its own form.
  if (local->domain == LIGHT_CONTROL_ERROR) {
    g_propagate_error (error, local);
    return;
  }
  // The D-Bus name is added in brackets when there is one, since the message alone no longer
  // contains it.
  g_set_error (error, LIGHT_CONTROL_ERROR, LIGHT_CONTROL_ERROR_FAILED,
               "Call of %s.%s failed: %s%s%s%s", kInterface, method, local->message,
               remote_name ? " (" : "", remote_name ? remote_name : "", remote_name ? ")" : "");
  g_error_free (local);
}

// Calls `method` with `params` (floating, always consumed) and returns the
// reply of type `reply_type`, or NULL with the error set.
GVariant *call_daemon (const char *method, GVariant *params, const char *reply_type,
                       GError **error)
{
  // Takes hold of the parameters before anything can fail, so they are freed even when there is no
  // connection. The call below then finds an ordinary reference and takes its own.
  g_autoptr (GVariant) args = g_variant_ref_sink (params);
  GError *local = nullptr;
  // A failure to connect and a failed call both leave their error in the same local variable, so
  // one translation serves both.
  g_autoptr (GDBusConnection) connection = connect_to_bus (&local);
  GVariant *reply = nullptr;
  // The lock is no longer held here, so calls from several threads can wait for the daemon at the
  // same time. The timeout of -1 means GIO's default, and a reply of another type counts as an
  // error. The reply belongs to the caller.
  if (connection)
    reply = g_dbus_connection_call_sync (connection, kBusName, kObjectPath, kInterface, method,
                                         args, G_VARIANT_TYPE (reply_type),
                                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &local);
  if (!reply)
    propagate_call_error (method, local, error);
  return reply;
}

// Has to run before the ID is put into a GVariant, because a GVariant string must be neither null
// nor invalid UTF-8. Whether such a light exists is not tested here.
bool check_light_id (const gchar *light_id, GError **error)
{
  if (light_id == nullptr) {
    g_set_error_literal (error, LIGHT_CONTROL_ERROR, LIGHT_CONTROL_ERROR_INVALID_LIGHT_ID,
                         "Invalid light ID: none given");
    return false;
  }
  if (!g_utf8_validate (light_id, -1, nullptr)) {
    g_set_error_literal (error, LIGHT_CONTROL_ERROR, LIGHT_CONTROL_ERROR_INVALID_LIGHT_ID,
                         "Invalid light ID: not valid UTF-8");
    return false;
  }
  return true;
}

// Tested before the call, so that a missing output pointer costs no round trip to the daemon.
bool check_output (const void *output, GError **error)
{
  if (output)
    return true;
  g_set_error_literal (error, LIGHT_CONTROL_ERROR, LIGHT_CONTROL_ERROR_FAILED,
                       "No place given for the result");
  return false;
}

// For methods that return nothing: the empty reply only shows success, so it is released and
// turned into a boolean. The error is already set when the reply is null.
gboolean finish (GVariant *reply)
{
  if (!reply)
    return FALSE;
  g_variant_unref (reply);
  return TRUE;
}

gboolean set_flag (const char *method, const gchar *light_id, gboolean value, GError **error)
{
  if (!check_light_id (light_id, error))
    return FALSE;
  // gboolean is an int, so a C caller may pass 2 for true; the comparison makes it exactly TRUE or
  // FALSE for the message.
  return finish (
      call_daemon (method, g_variant_new ("(sb)", light_id, value != FALSE), "()", error));
}

// The value is sent as it is, without a range check on this side.
gboolean set_value (const char *method, const gchar *light_id, gint32 value, GError **error)
{
  if (!check_light_id (light_id, error))
    return FALSE;
  return finish (call_daemon (method, g_variant_new ("(si)", light_id, value), "()", error));
}

gboolean get_flag (const char *method, const gchar *light_id, gboolean *out, GError **error)
{
  // The ID is tested first, so a call with neither a valid ID nor an output reports the ID, code
  // 1. The output is written only after a good reply and keeps its old value on failure.
  if (!check_light_id (light_id, error) || !check_output (out, error))
    return FALSE;
  g_autoptr (GVariant) reply = call_daemon (method, g_variant_new ("(s)", light_id), "(b)", error);
  if (!reply)
    return FALSE;
  g_variant_get (reply, "(b)", out);
  return TRUE;
}

// `led_index` is NULL for the getters that take the light ID only.
gboolean get_value (const char *method, const gchar *light_id, const gint32 *led_index,
                    gint32 *out, GError **error)
{
  if (!check_light_id (light_id, error) || !check_output (out, error))
    return FALSE;
  // The index is passed by pointer so that LED 0 differs from having no index: null sends "(s)", a
  // pointer to 0 sends "(si)". Either way the new value is floating and call_daemon consumes it.
  GVariant *params = led_index ? g_variant_new ("(si)", light_id, *led_index)
                               : g_variant_new ("(s)", light_id);
  g_autoptr (GVariant) reply = call_daemon (method, params, "(i)", error);
  if (!reply)
    return FALSE;
  g_variant_get (reply, "(i)", out);
  return TRUE;
}

// Gives the caller a list whose elements are each an allocated pair, low then high, so both the
// list and its elements have to be freed, as g_list_free_full with g_free does. An empty answer is
// a null list with TRUE, so only the return value tells it from a failure.
gboolean get_ranges (const char *method, const gchar *light_id, GList **ranges, GError **error)
{
  if (!check_light_id (light_id, error) || !check_output (ranges, error))
    return FALSE;
  g_autoptr (GVariant) reply =
      call_daemon (method, g_variant_new ("(s)", light_id), "(a(ii))", error);
  if (!reply)
    return FALSE;
  GList *list = nullptr;
  g_autoptr (GVariantIter) iter = nullptr;
  gint32 low, high;
  g_variant_get (reply, "(a(ii))", &iter);
  while (g_variant_iter_next (iter, "(ii)", &low, &high)) {
    gint32 *range = g_new (gint32, 2);
    range[0] = low;
    range[1] = high;
    // Prepending avoids a walk to the end for each range; the reversal after the loop restores the
    // daemon's order. (0,100) and (150,200) are first held backwards and then come out as sent.
    list = g_list_prepend (list, range);
  }
  *ranges = g_list_reverse (list);
  return TRUE;
}

}  // namespace

extern "C" {

// This function and those after it are the exported C interface. Each one names a D-Bus method and
// leaves the checks, the call and the error to the helpers above. The method names are plain
// strings, so a misspelt one compiles and fails only when it is called.
gboolean lc_set_enabled (const gchar *light_id, gboolean enabled, GError **error)
{
  return set_flag ("SetEnabled", light_id, enabled, error);
}

gboolean lc_activate_light (const gchar *light_id, gboolean activate, GError **error)
{
  return set_flag ("ActivateLight", light_id, activate, error);
}

gboolean lc_set_manual_on (const gchar *light_id, gboolean manual_on, GError **error)
{
  return set_flag ("SetManualOn", light_id, manual_on, error);
}

gboolean lc_set_sync_day_night (const gchar *light_id, gboolean sync, GError **error)
{
  return set_flag ("SetSyncDayNight", light_id, sync, error);
}

gboolean lc_set_automatic_intensity (const gchar *light_id, gboolean automatic, GError **error)
{
  return set_flag ("SetAutomaticIntensity", light_id, automatic, error);
}

gboolean lc_set_automatic_angle_of_illumination (const gchar *light_id, gboolean automatic,
                                                 GError **error)
{
  return set_flag ("SetAutomaticAngleOfIllumination", light_id, automatic, error);
}

gboolean lc_set_intensity (const gchar *light_id, gint32 intensity, GError **error)
{
  return set_value ("SetIntensity", light_id, intensity, error);
}

gboolean lc_set_manual_intensity (const gchar *light_id, gint32 intensity, GError **error)
{
  return set_value ("SetManualIntensity", light_id, intensity, error);
}

gboolean lc_set_manual_angle_of_illumination (const gchar *light_id, gint32 angle, GError **error)
{
  return set_value ("SetManualAngleOfIllumination", light_id, angle, error);
}

gboolean lc_change_angle_of_illumination (const gchar *light_id, gint32 angle, GError **error)
{
  return set_value ("ChangeAngleOfIllumination", light_id, angle, error);
}

// The one setter with three arguments, so it builds its message itself instead of using set_value.
// The ID check still has to come first, as it does there; the index and the intensity are sent
// unchecked.
gboolean lc_set_individual_led_intensity (const gchar *light_id, gint32 led_index,
                                          gint32 intensity, GError **error)
{
  if (!check_light_id (light_id, error))
    return FALSE;
  return finish (call_daemon ("SetIndividualLedIntensity",
                              g_variant_new ("(sii)", light_id, led_index, intensity), "()",
                              error));
}

gboolean lc_get_enabled (const gchar *light_id, gboolean *enabled, GError **error)
{
  return get_flag ("GetEnabled", light_id, enabled, error);
}

// A different setting from the one read by lc_get_sync_day_night, with its own daemon method. The
// library offers no setter for it; lc_set_sync_day_night changes the other.
gboolean lc_get_use_day_night (const gchar *light_id, gboolean *use_day_night, GError **error)
{
  return get_flag ("GetUseDayNight", light_id, use_day_night, error);
}

gboolean lc_get_sync_day_night (const gchar *light_id, gboolean *sync, GError **error)
{
  return get_flag ("GetSyncDayNight", light_id, sync, error);
}

gboolean lc_get_automatic_intensity (const gchar *light_id, gboolean *automatic, GError **error)
{
  return get_flag ("GetAutomaticIntensity", light_id, automatic, error);
}

gboolean lc_get_automatic_angle_of_illumination (const gchar *light_id, gboolean *automatic,
                                                 GError **error)
{
  return get_flag ("GetAutomaticAngleOfIllumination", light_id, automatic, error);
}

// Hands on the daemon's number as it is, without checking that it is a known status.
gboolean lc_get_light_status (const gchar *light_id, gint32 *status, GError **error)
{
  return get_value ("GetLightStatus", light_id, nullptr, status, error);
}

gboolean lc_get_number_of_leds (const gchar *light_id, gint32 *count, GError **error)
{
  return get_value ("GetNumberOfLeds", light_id, nullptr, count, error);
}

gboolean lc_get_intensity (const gchar *light_id, gint32 *intensity, GError **error)
{
  return get_value ("GetIntensity", light_id, nullptr, intensity, error);
}

gboolean lc_get_manual_intensity (const gchar *light_id, gint32 *intensity, GError **error)
{
  return get_value ("GetManualIntensity", light_id, nullptr, intensity, error);
}

// Asks for the angle in use now, while lc_get_manual_angle_of_illumination asks for the manual
// setting; they are separate methods and may give different values.
gboolean lc_get_current_angle_of_illumination (const gchar *light_id, gint32 *angle,
                                               GError **error)
{
  return get_value ("GetCurrentAngleOfIllumination", light_id, nullptr, angle,
                    error);
}

gboolean lc_get_manual_angle_of_illumination (const gchar *light_id, gint32 *angle, GError **error)
{
  return get_value ("GetManualAngleOfIllumination", light_id, nullptr, angle, error);
}

gboolean lc_get_individual_led_intensity (const gchar *light_id, gint32 led_index,
                                          gint32 *intensity, GError **error)
{
  // The pointer refers to this function's own parameter, which lives until the synchronous call
  // has returned.
  return get_value ("GetIndividualLedIntensity", light_id, &led_index, intensity, error);
}

gboolean lc_get_valid_intensity (const gchar *light_id, GList **ranges, GError **error)
{
  return get_ranges ("GetValidIntensity", light_id, ranges, error);
}

gboolean lc_get_valid_angle_of_views (const gchar *light_id, GList **ranges, GError **error)
{
  return get_ranges ("GetValidAngleOfViews", light_id, ranges, error);
}

// Takes no light ID, so only the output is checked. The string is a copy that the caller frees
// with g_free; on failure the output is not touched.
gboolean lc_get_all_leds (gchar **inventory, GError **error)
{
  if (!check_output (inventory, error))
    return FALSE;
  g_autoptr (GVariant) reply = call_daemon ("GetAllLeds", g_variant_new ("()"), "(s)", error);
  if (!reply)
    return FALSE;
  g_variant_get (reply, "(s)", inventory);
  return TRUE;
}

}  // extern "C"
