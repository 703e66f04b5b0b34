/* Reads the stand-ins' state and call records for the console and turns
 * them into the JSON the page shows. */
#include "camera_view.h"

#include "bus_keeper.h"

#include <json-glib/json-glib.h>

#include <algorithm>
#include <cmath>
#include <vector>

extern "C" {
#include "param_store.h"
}

namespace console {

namespace {

// Bounds each blocking call, not a whole read: listing three lights takes four calls, so up to
// about four seconds if each one times out.
constexpr int kCallTimeoutMs = 1000;
constexpr const char *kLightControl = "com.vorq.LightControl";
constexpr const char *kLightControlPath = "/com/vorq/LightControl";
constexpr const char *kLightControlTest = "com.vorq.LightControl.Test";
constexpr const char *kCamera = "com.vorq.CameraStandIn";
constexpr const char *kCameraPath = "/com/vorq/CameraStandIn";
constexpr const char *kCameraControl = "com.vorq.CameraStandIn.Control";

// Expects a builder whose outermost array or object is already closed; otherwise there is no root
// to fetch. The builder stays the caller's.
std::string
to_json (JsonBuilder *builder)
{
  g_autoptr(JsonNode) root = json_builder_get_root (builder);
  g_autoptr(JsonGenerator) generator = json_generator_new ();
  json_generator_set_root (generator, root);
  g_autofree char *text = json_generator_to_data (generator, nullptr);
  return text;
}

void
add_error (JsonBuilder *errors, const char *what, const GError *error)
{
  g_autofree char *text = g_strdup_printf ("%s: %s", what, error->message);
  json_builder_add_string_value (errors, text);
}

// Writes the "lights" member on each path, so the page finds an array even when the list cannot be
// read. A light whose state cannot be read is left out and reported in errors, and the rest are
// still shown.
void
add_lights (JsonBuilder *builder, JsonBuilder *errors, GDBusConnection *bus)
{
  json_builder_set_member_name (builder, "lights");
  json_builder_begin_array (builder);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) list = call_stand_in (bus, kLightControl, kLightControlPath,
                                            kLightControlTest, "ListLights", nullptr, "(as)",
                                            &error);
  if (!list) {
    add_error (errors, "the light-control daemon's lights", error);
    json_builder_end_array (builder);
    return;
  }
  // The ^a&s format allocates the array alone; the strings belong to list, which must outlive ids.
  // Hence g_autofree here and not g_strfreev.
  g_autofree const char **ids = nullptr;
  g_variant_get (list, "(^a&s)", &ids);
  for (const char **id = ids; *id; id++) {
    g_autoptr(GVariant) reply = call_stand_in (bus, kLightControl, kLightControlPath,
                                               kLightControlTest, "GetLightState",
                                               g_variant_new ("(s)", *id), "(a{sv})", &error);
    if (!reply) {
      g_autofree char *what = g_strdup_printf ("the state of %s", *id);
      add_error (errors, what, error);
      // A GError must be null before it is passed on, and the next light's call uses the same
      // variable.
      g_clear_error (&error);
      continue;
    }
    g_autoptr(GVariant) state = g_variant_get_child_value (reply, 0);
    // An a{sv} becomes a JSON object with one member per key, so the id can be put beside the
    // light's own values. The builder then takes ownership of the node.
    JsonNode *node = json_gvariant_serialize (state);
    json_object_set_string_member (json_node_get_object (node), "id", *id);
    json_builder_add_value (builder, node);
  }
  json_builder_end_array (builder);
}

// JSON has no NaN or infinity: those travel as their text.
void
add_number (JsonBuilder *builder, double value)
{
  // NaN compares false with everything, so it is tested by name before the sign is looked at;
  // without that it would come out as "-inf".
  if (std::isfinite (value)) {
    json_builder_add_double_value (builder, value);
    return;
  }
  json_builder_add_string_value (builder, std::isnan (value) ? "nan" : value > 0 ? "inf" : "-inf");
}

// Why the module's choice cannot work now, or null.
const char *
backend_mismatch (const std::string &backend, const char *const *on_bus)
{
  // An empty backend means that no call has shown the module's choice yet, so there is nothing to
  // contradict. on_bus must be a null-terminated array.
  if (backend.empty () || g_strv_contains (on_bus, backend.c_str ()))
    return nullptr;
  return backend == kImageControlService
             ? "the module drives ImageControl, which is not on the bus"
             : "the module drives the PTZ Coordinator, which is not on the bus";
}

// Accepts a null bus. Without a scene the filter states are not asked for and the mismatch is
// null, but the backend learnt earlier and its mode parameter are still written, since neither
// needs the bus.
void
add_scene_and_filter (JsonBuilder *builder, JsonBuilder *errors, GDBusConnection *bus,
                      const ModuleBackend &backend)
{
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) scene = bus ? call_stand_in (bus, kCamera, kCameraPath, kCameraControl,
                                                   "GetScene", nullptr, "(idas)", &error)
                                  : nullptr;
  // Borrows its strings from scene and is set only when scene is, which is why the later use in
  // backend_mismatch is guarded by scene.
  g_autofree const char **on_bus = nullptr;
  if (scene) {
    gint32 level = 0;
    double zoom = 0;
    g_variant_get (scene, "(id^a&s)", &level, &zoom, &on_bus);
    json_builder_set_member_name (builder, "scene");
    json_builder_begin_object (builder);
    json_builder_set_member_name (builder, "illuminance");
    json_builder_add_int_value (builder, level);
    json_builder_set_member_name (builder, "zoom");
    add_number (builder, zoom);
    json_builder_set_member_name (builder, "services_on_bus");
    json_builder_begin_array (builder);
    for (const char **name = on_bus; *name; name++)
      json_builder_add_string_value (builder, *name);
    json_builder_end_array (builder);
    json_builder_end_object (builder);
  } else if (bus) {
    add_error (errors, "the camera's scene", error);
    g_clear_error (&error);
  }

  json_builder_set_member_name (builder, "ir_cut");
  json_builder_begin_object (builder);
  json_builder_set_member_name (builder, "backend");
  // json-glib writes a null string as JSON null, so the page can tell "not known yet" from a name.
  json_builder_add_string_value (builder,
                                 backend.service.empty () ? nullptr : backend.service.c_str ());
  json_builder_set_member_name (builder, "evidence");
  json_builder_add_string_value (builder,
                                 backend.evidence.empty () ? nullptr : backend.evidence.c_str ());
  json_builder_set_member_name (builder, "mismatch");
  json_builder_add_string_value (builder, scene ? backend_mismatch (backend.service, on_bus)
                                                : nullptr);
  if (scene) {
    g_autoptr(GVariant) states = call_stand_in (bus, kCamera, kCameraPath, kCameraControl,
                                                "GetIrCutStates", nullptr, "(ii)", &error);
    if (states) {
      gint32 image_control = 0, ptz = 0;
      g_variant_get (states, "(ii)", &image_control, &ptz);
      json_builder_set_member_name (builder, "image_control_state");
      json_builder_add_int_value (builder, image_control);
      json_builder_set_member_name (builder, "ptz_state");
      json_builder_add_int_value (builder, ptz);
    } else {
      add_error (errors, "the IR-cut filter states", error);
    }
  }
  const char *parameter = ir_cut_mode_parameter (backend.service);
  json_builder_set_member_name (builder, "mode_parameter");
  json_builder_add_string_value (builder, parameter);
  // Starts as null so that the free below is harmless when no lookup is made. The -1 stands for
  // "no parameter" and, like a failed lookup, gives a JSON null.
  char *value = nullptr;
  int status = parameter ? param_store_lookup (param_store_path (), parameter, &value) : -1;
  json_builder_set_member_name (builder, "mode_value");
  json_builder_add_string_value (builder, status == 0 ? value : nullptr);
  free (value);
  json_builder_end_object (builder);
}

// Filled by position in braces, so the order of the fields matters. An empty result means the call
// has no recorded answer; light-control entries leave the last three fields empty.
struct TimelineEntry {
  gint64 time_ns;
  std::string source;
  std::string call;
  std::string result;
  // A camera call's own parts, for the module's backend.
  std::string service, member, args_text;
};

// Longer than the module's own wait of 25 s, so a call still unanswered after it will not be
// answered in time to count.
constexpr gint64 kAnswerWaitNs = 30 * G_GINT64_CONSTANT (1000000000);

// The backend a call of the module shows, or null when it shows none.
const char *
backend_shown (const TimelineEntry &call)
{
  // Reading DayNightEnabled is the module's probe: an error sends it to the PTZ Coordinator, an
  // answer keeps it on ImageControl. An empty result would pass for success here, so learn_from
  // has to check for that itself.
  if (call.service == kImageControlService && call.member == "Get" &&
      call.args_text.find ("DayNightEnabled") != std::string::npos)
    return g_str_has_prefix (call.result.c_str (), "error") ? kPtzCoordinatorService
                                                            : kImageControlService;
  if (call.service == kImageControlService && call.member == "Set" &&
      call.args_text.find ("IrCutFilterState") != std::string::npos)
    return kImageControlService;
  if (call.service == kPtzCoordinatorService && call.member == "Image")
    return kPtzCoordinatorService;
  return nullptr;
}

// Goes through the calls oldest first and lets the latest telling one win. seen_ns marks how far
// it has got, so repeated reads of the same record change nothing, and a backend once learnt
// survives the record being cleared.
void
learn_from (ModuleBackend &backend, const std::vector<TimelineEntry> &camera_calls)
{
  for (const TimelineEntry &call : camera_calls) {
    if (call.time_ns <= backend.seen_ns)
      continue;
    const char *shown = backend_shown (call);
    // A probe not answered yet is looked at again at the next read, while
    // an answer may still come (the module waits 25 s at most).
    if (shown && call.result.empty ()) {
      // Microseconds times 1000 give nanoseconds, to match time_ns. A call made at 5 s and read at
      // 12 s is 7 s old, so the scan stops there with seen_ns unmoved, and the call and those
      // after it are read again. At 36 s it is 31 s old and is given up.
      if (g_get_monotonic_time () * 1000 - call.time_ns < kAnswerWaitNs)
        return;
      // Counts as showing nothing, yet seen_ns still moves past it, so one lost reply does not
      // hold up the later calls.
      shown = nullptr;
    }
    backend.seen_ns = call.time_ns;
    if (shown) {
      backend.service = shown;
      backend.evidence = call.call + (call.result.empty () ? "" : " -> " + call.result);
    }
  }
}

// Takes an av and prints each value out of its box, without type annotations: a boxed 'led0' and a
// boxed int32 50 give "('led0', 50)", and no values give "()".
std::string
printed_args (GVariant *args)
{
  std::string text;
  GVariantIter iter;
  g_variant_iter_init (&iter, args);
  GVariant *boxed;
  // Each step hands over a new reference in boxed, released as soon as the value is printed.
  while (g_variant_iter_next (&iter, "v", &boxed)) {
    g_autofree char *printed = g_variant_print (boxed, FALSE);
    g_variant_unref (boxed);
    text += (text.empty () ? "" : ", ") + std::string (printed);
  }
  return "(" + text + ")";
}

// The array of calls a stand-in's GetCalls answers, or null.
GVariant *
call_record (GDBusConnection *bus, const char *name, const char *path, const char *interface,
             const char *reply_type, GError **error)
{
  g_autoptr(GVariant) reply = call_stand_in (bus, name, path, interface, "GetCalls", nullptr,
                                             reply_type, error);
  // The child has its own reference, so it outlives reply; the caller must release it.
  return reply ? g_variant_get_child_value (reply, 0) : nullptr;
}

// Appends to entries. When the record cannot be read, entries stays as it was and the reason is in
// error.
void
read_light_calls (GDBusConnection *bus, std::vector<TimelineEntry> &entries, GError **error)
{
  g_autoptr(GVariant) calls = call_record (bus, kLightControl, kLightControlPath,
                                           kLightControlTest, "(a(tsavi))", error);
  if (!calls)
    return;
  GVariantIter iter;
  g_variant_iter_init (&iter, calls);
  guint64 time_ns;
  const char *function;
  GVariant *args;
  gint32 code;
  // The function name is borrowed from calls, while @av yields a new reference that must be
  // released in each round.
  while (g_variant_iter_next (&iter, "(t&s@avi)", &time_ns, &function, &args, &code)) {
    entries.push_back ({static_cast<gint64> (time_ns), "light-control",
                        function + printed_args (args),
                        code == 0 ? "ok" : "error " + std::to_string (code), "", "", ""});
    g_variant_unref (args);
  }
}

void
read_camera_calls (GDBusConnection *bus, std::vector<TimelineEntry> &entries, GError **error)
{
  g_autoptr(GVariant) calls = call_record (bus, kCamera, kCameraPath, kCameraControl,
                                           "(a(xsssssssavsbs))", error);
  if (!calls)
    return;
  GVariantIter iter;
  g_variant_iter_init (&iter, calls);
  gint64 time_ns;
  const char *service, *member, *args_text, *answer;
  gboolean housekeeping;
  // Each null skips one value but must keep its place, as the arguments are matched to the format
  // by position alone: sender, destination, path and interface, then signature and args. A skipped
  // @av takes no reference, so nothing is released here.
  while (g_variant_iter_next (&iter, "(x&s&s&s&s&s&s&s@av&sb&s)", &time_ns, &service, nullptr,
                              nullptr, nullptr, nullptr, &member, nullptr, nullptr, &args_text,
                              &housekeeping, &answer)) {
    // Proxy set-up traffic is kept out of the timeline and is not used as evidence of the backend.
    if (housekeeping)
      continue;
    // The borrowed strings are copied into the entry, which outlives calls.
    entries.push_back ({time_ns, "camera", std::string (service) + " " + member + " " + args_text,
                        answer, service, member, args_text});
  }
}

}  // namespace

// Null for an empty or unknown backend; add_scene_and_filter then skips the parameter lookup.
const char *
ir_cut_mode_parameter (const std::string &backend)
{
  if (backend == kImageControlService)
    return "root.ImageSource.I0.DayNight.IrCutFilter";
  if (backend == kPtzCoordinatorService)
    return "root.PTZ.Various.V1.IrCutFilter";
  return nullptr;
}

// A failed read is dropped on purpose of the caller's result: calls is then empty and learn_from
// leaves the backend as it was. The same holds for a null bus.
void
learn_module_backend (ModuleBackend &backend, GDBusConnection *bus)
{
  std::vector<TimelineEntry> calls;
  g_autoptr(GError) error = nullptr;
  if (bus)
    read_camera_calls (bus, calls, &error);
  learn_from (backend, calls);
}

// Blocks the calling thread until the answer or the timeout. An answer of another type than
// reply_type is an error, so callers can unpack it without checking. A floating args is consumed;
// the returned reference is the caller's to release.
GVariant *
call_stand_in (GDBusConnection *bus, const char *name, const char *path, const char *interface,
               const char *method, GVariant *args, const char *reply_type, GError **error)
{
  g_autoptr(GVariantType) type = g_variant_type_new (reply_type);
  return g_dbus_connection_call_sync (bus, name, path, interface, method, args, type,
                                      G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
                                      error);
}

// Errors turn up while other objects are still open in builder, so they are gathered in an array
// of their own and attached at the end. That array must be closed before its root is taken.
std::string
read_state_json (GDBusConnection *bus, const ModuleBackend &backend)
{
  g_autoptr(JsonBuilder) builder = json_builder_new ();
  g_autoptr(JsonBuilder) errors = json_builder_new ();
  json_builder_begin_array (errors);
  json_builder_begin_object (builder);
  if (bus) {
    add_lights (builder, errors, bus);
  } else {
    json_builder_set_member_name (builder, "lights");
    json_builder_begin_array (builder);
    json_builder_end_array (builder);
    json_builder_add_string_value (errors, kBusAway);
  }
  add_scene_and_filter (builder, errors, bus, backend);
  json_builder_end_array (errors);
  json_builder_set_member_name (builder, "errors");
  json_builder_add_value (builder, json_builder_get_root (errors));
  json_builder_end_object (builder);
  return to_json (builder);
}

std::string
read_timeline_json (GDBusConnection *bus, size_t last, ModuleBackend &backend)
{
  std::vector<TimelineEntry> entries;
  g_autoptr(GError) light_error = nullptr;
  g_autoptr(GError) camera_error = nullptr;
  if (bus) {
    read_camera_calls (bus, entries, &camera_error);
    // Done before the light calls are added and before the list is cut to last, so a telling call
    // counts even when it is too old to be shown.
    learn_from (backend, entries);
    read_light_calls (bus, entries, &light_error);
  }
  // Being stable, the sort keeps calls with equal stamps in the order read, camera before
  // light-control.
  std::stable_sort (entries.begin (), entries.end (),
                    [] (const TimelineEntry &a, const TimelineEntry &b) {
                      return a.time_ns < b.time_ns;
                    });
  // Both records stamp CLOCK_MONOTONIC, as g_get_monotonic_time reads it.
  double wall_offset_ms = (g_get_real_time () - g_get_monotonic_time ()) / 1000.0;
  g_autoptr(JsonBuilder) builder = json_builder_new ();
  json_builder_begin_array (builder);
  // Keeps the newest: of 250 entries with last 100, it starts at 150. Comparing first avoids the
  // unsigned wrap when there are fewer than last.
  size_t first = entries.size () > last ? entries.size () - last : 0;
  for (size_t i = first; i < entries.size (); i++) {
    const TimelineEntry &entry = entries[i];
    json_builder_begin_object (builder);
    json_builder_set_member_name (builder, "time_ms");
    json_builder_add_double_value (builder, entry.time_ns / 1e6 + wall_offset_ms);
    json_builder_set_member_name (builder, "source");
    json_builder_add_string_value (builder, entry.source.c_str ());
    json_builder_set_member_name (builder, "call");
    json_builder_add_string_value (builder, entry.call.c_str ());
    json_builder_set_member_name (builder, "result");
    json_builder_add_string_value (builder, entry.result.c_str ());
    json_builder_end_object (builder);
  }
  // One record failing does not hide the other. These rows follow the sorted calls, carry no
  // time_ms and do not count towards last.
  for (GError *error : {light_error, camera_error}) {
    if (!error)
      continue;
    json_builder_begin_object (builder);
    json_builder_set_member_name (builder, "source");
    json_builder_add_string_value (builder, "console");
    json_builder_set_member_name (builder, "call");
    json_builder_add_string_value (builder, "reading a call record");
    json_builder_set_member_name (builder, "result");
    json_builder_add_string_value (builder, error->message);
    json_builder_end_object (builder);
  }
  json_builder_end_array (builder);
  return to_json (builder);
}

}  // namespace console
