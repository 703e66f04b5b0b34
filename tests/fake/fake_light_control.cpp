/* Fake light-control client and parameter client. Each call is journalled
 * with its arguments (outputs left out) and answered with the reply scripted
 * for it, or with its default reply. */
#include <stdlib.h>
#include <string.h>

#include "fake_state.h"
#include "platform/light_control.h"
#include "platform/param_client.h"

using namespace fake::internal;

namespace fake {

// Leaves fails false, so the call succeeds. The same number serves the int and the flag getters,
// and setters ignore it.
Reply
value (gint32 v)
{
  Reply r;
  r.value = v;
  return r;
}

Reply
ranges (std::vector<std::pair<gint32, gint32>> list)
{
  Reply r;
  r.ranges = std::move (list);
  return r;
}

// The fails flag marks the error, not the code, so a reply with code 0 still fails here, whereas
// all_leds_failure takes code 0 to mean no error.
Reply
error_in (GQuark domain, int code, const char *message)
{
  Reply r;
  r.fails = true;
  r.domain = domain;
  r.code = code;
  r.message = message;
  return r;
}

Reply
error (int code, const char *message)
{
  return error_in (g_quark_from_static_string (LIGHT_CONTROL_ERROR_DOMAIN_NAME), code, message);
}

// The text must not be NULL, since it is copied into a std::string. A reply without a text is what
// all_leds_failure gives.
Reply
inventory (const char *text)
{
  Reply r;
  r.text = text;
  return r;
}

// Result and error are independent: (FALSE) returns FALSE with no error set, while (TRUE, 5, "x")
// returns TRUE with error 5 set.
Reply
all_leds_failure (gboolean result, int code, const char *message)
{
  Reply r = code ? error (code, message) : Reply ();
  r.result = result;
  return r;
}

// Replies queue up per function and are taken oldest first. The name must equal the client
// function's own name, because answer looks it up by __func__.
void
script (const char *function, Reply reply)
{
  std::lock_guard<std::mutex> lock (state ().mutex);
  state ().scripted[function].push_back (std::move (reply));
}

// Replaces any earlier default for the function. Queued replies still go first.
void
set_default (const char *function, Reply reply)
{
  std::lock_guard<std::mutex> lock (state ().mutex);
  state ().defaults[function] = std::move (reply);
}

void
set_param (const char *name, const char *value)
{
  std::lock_guard<std::mutex> lock (state ().mutex);
  state ().params[name] = value;
}

void
remove_param (const char *name)
{
  std::lock_guard<std::mutex> lock (state ().mutex);
  state ().params.erase (name);
}

}  // namespace fake

/* Journals the call and takes its reply. Writes the error, if the reply has
 * one, and returns the reply. */
static fake::Reply
answer (const char *function, const std::string &arguments, GError **error)
{
  // One lock covers the journal line, the choice of reply and the error, so concurrent calls can't
  // take each other's replies. The mutex is not recursive, hence the _locked helpers; fake::record
  // would lock it again.
  std::lock_guard<std::mutex> lock (state ().mutex);
  State &s = state ();
  record_locked (std::string (function) + "(" + arguments + ")");
  if (!error)
    s.violations.push_back (std::string (function) + " called without an error holder");
  else if (*error)
    s.violations.push_back (std::string (function) + " called with an error already set");

  fake::Reply reply;
  auto queued = s.scripted.find (function);
  // A used-up queue stays in the map as an empty vector, so finding the key is not enough before
  // calling front.
  if (queued != s.scripted.end () && !queued->second.empty ()) {
    reply = queued->second.front ();
    queued->second.erase (queued->second.begin ());
  } else if (s.defaults.count (function)) {
    // The default is copied and stays for later calls. With neither a script nor a default, the
    // reply is a plain Reply: success, value 0, result TRUE.
    reply = s.defaults[function];
  }
  // An error already in the holder is kept, and no new one is created or counted. The returned
  // reply still says that the call failed.
  if (reply.fails && error && !*error) {
    *error = hand_out_error_locked (reply.domain, reply.code, reply.message.c_str ());
  }
  return reply;
}

static std::string
id (const gchar *light_id)
{
  return printable (light_id);
}

// Gives setters their journal form: lc_set_intensity on led0 with 40 becomes
// "lc_set_intensity(led0, 40)". Flags are written as numbers, unnormalised.
static gboolean
set_value (const char *function, const gchar *light_id, gint32 v, GError **error)
{
  return !answer (function, id (light_id) + ", " + std::to_string (v), error).fails;
}

// On failure *out is left untouched, so the caller keeps whatever it held before.
static gboolean
get_int (const char *function, const gchar *light_id, gint32 *out, GError **error)
{
  fake::Reply r = answer (function, id (light_id), error);
  if (!r.fails)
    *out = r.value;
  return !r.fails;
}

static gboolean
get_flag (const char *function, const gchar *light_id, gboolean *out, GError **error)
{
  fake::Reply r = answer (function, id (light_id), error);
  if (!r.fails)
    *out = r.value;
  return !r.fails;
}

// Builds a new list on each call, one two-number block per range. The caller owns the list and the
// blocks; only the blocks are tracked, not the list nodes.
static gboolean
get_ranges (const char *function, const gchar *light_id, GList **out, GError **error)
{
  fake::Reply r = answer (function, id (light_id), error);
  // With output_on_failure set, a failing call goes on to write the list and still returns FALSE
  // at the end.
  if (r.fails && !r.output_on_failure)
    return FALSE;
  // Without ranges this stays NULL, which is GLib's empty list, so *out is still written on
  // success.
  GList *list = NULL;
  for (const auto &range : r.ranges) {
    gint32 *bounds = g_new (gint32, 2);
    bounds[0] = range.first;
    bounds[1] = range.second;
    track_client_allocation (bounds);
    list = g_list_append (list, bounds);
  }
  *out = list;
  return !r.fails;
}

extern "C" {

// Uses the same string as fake::error, so scripted errors match this domain when the module
// compares quarks.
GQuark
light_control_error_quark (void)
{
  return g_quark_from_static_string (LIGHT_CONTROL_ERROR_DOMAIN_NAME);
}

// __func__ has to be passed from each entry point: it is both the journal name and the key for
// scripts, and inside set_value it would name the helper.
gboolean lc_set_enabled (const gchar *l, gboolean v, GError **e) { return set_value (__func__, l, v, e); }
gboolean lc_activate_light (const gchar *l, gboolean v, GError **e) { return set_value (__func__, l, v, e); }
gboolean lc_set_manual_on (const gchar *l, gboolean v, GError **e) { return set_value (__func__, l, v, e); }
gboolean lc_set_sync_day_night (const gchar *l, gboolean v, GError **e) { return set_value (__func__, l, v, e); }
gboolean lc_set_automatic_intensity (const gchar *l, gboolean v, GError **e) { return set_value (__func__, l, v, e); }
gboolean lc_set_automatic_angle_of_illumination (const gchar *l, gboolean v, GError **e) { return set_value (__func__, l, v, e); }
gboolean lc_set_intensity (const gchar *l, gint32 v, GError **e) { return set_value (__func__, l, v, e); }
gboolean lc_set_manual_intensity (const gchar *l, gint32 v, GError **e) { return set_value (__func__, l, v, e); }
gboolean lc_set_manual_angle_of_illumination (const gchar *l, gint32 v, GError **e) { return set_value (__func__, l, v, e); }
gboolean lc_change_angle_of_illumination (const gchar *l, gint32 v, GError **e) { return set_value (__func__, l, v, e); }

gboolean
lc_set_individual_led_intensity (const gchar *l, gint32 led, gint32 v, GError **e)
{
  return !answer (__func__, id (l) + ", " + std::to_string (led) + ", " + std::to_string (v), e).fails;
}

gboolean lc_get_enabled (const gchar *l, gboolean *o, GError **e) { return get_flag (__func__, l, o, e); }
gboolean lc_get_use_day_night (const gchar *l, gboolean *o, GError **e) { return get_flag (__func__, l, o, e); }
gboolean lc_get_sync_day_night (const gchar *l, gboolean *o, GError **e) { return get_flag (__func__, l, o, e); }
gboolean lc_get_automatic_intensity (const gchar *l, gboolean *o, GError **e) { return get_flag (__func__, l, o, e); }
gboolean lc_get_automatic_angle_of_illumination (const gchar *l, gboolean *o, GError **e) { return get_flag (__func__, l, o, e); }

gboolean lc_get_light_status (const gchar *l, gint32 *o, GError **e) { return get_int (__func__, l, o, e); }
gboolean lc_get_number_of_leds (const gchar *l, gint32 *o, GError **e) { return get_int (__func__, l, o, e); }
gboolean lc_get_intensity (const gchar *l, gint32 *o, GError **e) { return get_int (__func__, l, o, e); }
gboolean lc_get_manual_intensity (const gchar *l, gint32 *o, GError **e) { return get_int (__func__, l, o, e); }
gboolean lc_get_current_angle_of_illumination (const gchar *l, gint32 *o, GError **e) { return get_int (__func__, l, o, e); }
gboolean lc_get_manual_angle_of_illumination (const gchar *l, gint32 *o, GError **e) { return get_int (__func__, l, o, e); }

gboolean
lc_get_individual_led_intensity (const gchar *l, gint32 led, gint32 *o, GError **e)
{
  fake::Reply r = answer (__func__, id (l) + ", " + std::to_string (led), e);
  if (!r.fails)
    *o = r.value;
  return !r.fails;
}

gboolean lc_get_valid_intensity (const gchar *l, GList **o, GError **e) { return get_ranges (__func__, l, o, e); }
gboolean lc_get_valid_angle_of_views (const gchar *l, GList **o, GError **e) { return get_ranges (__func__, l, o, e); }

gboolean
lc_get_all_leds (gchar **inventory, GError **e)
{
  fake::Reply r = answer (__func__, "", e);
  // TRUE without an error writes the output, as does output_on_failure in any case. Otherwise
  // *inventory is untouched, for example when TRUE comes with an error.
  if ((r.result && !r.fails) || r.output_on_failure) {
    *inventory = r.text ? g_strdup (r.text->c_str ()) : NULL;
    track_client_allocation (*inventory);
  }
  return r.result;
}

void
cli_resetOptions (cli_options *options)
{
  memset (options, 0, sizeof *options);
  fake::record ("cli_resetOptions()");
}

// Answers from the parameter map rather than through answer, so scripts and defaults have no
// effect here. An unset name gives NULL.
char *
cli_getCustomParam (const char *name, cli_options *options, int *status)
{
  std::lock_guard<std::mutex> lock (state ().mutex);
  // Journals the value *status holds on entry, with 0 standing in for a NULL pointer. The fake
  // doesn't write to *status.
  record_locked ("cli_getCustomParam(" + printable (name) + ", " + std::to_string (status ? *status : 0) + ")");
  auto found = state ().params.find (name ? name : "");
  if (found == state ().params.end ())
    return NULL;
  // The copy comes from malloc, so the caller releases it with free. It is not among the tracked
  // client allocations.
  return strdup (found->second.c_str ());
}

}  // extern "C"
