/* What the console shows, read from the stand-ins over the private bus:
 * the lights (com.vorq.LightControl.Test), the scene and the IR-cut filter
 * (com.vorq.CameraStandIn.Control), the IR-cut mode parameter (the
 * parameter store), and the timeline of calls the stand-ins recorded.
 * Reading adds nothing to either call record: only the test and control
 * interfaces are called, never the services themselves. */
#pragma once

#include <gio/gio.h>

#include <string>

namespace console {

inline constexpr const char *kImageControlService = "com.vorq.ImageControl";
inline constexpr const char *kPtzCoordinatorService = "com.vorq.PTZ.Coordinator";

// The IR-cut backend the module chose, as its calls in the camera's record
// show it: the module probes once per process (a Get of image control's
// "DayNightEnabled": answered, it drives image control; refused, the PTZ
// coordinator), then sets the filter through its choice alone. The newest
// such call counts; the console remembers it across restarts of the camera,
// whose record starts empty, as the module remembers its choice.
struct ModuleBackend {
  std::string service;  // empty until a call showed it
  std::string evidence;  // the call that showed it
  gint64 seen_ns = 0;    // the newest call of the record looked at
};

// Looks at the camera's calls newer than the last seen for the choice.
void learn_module_backend (ModuleBackend &backend, GDBusConnection *bus);

// The parameter the module reads the IR-cut mode from under that backend.
const char *ir_cut_mode_parameter (const std::string &backend);

// The whole state as one JSON object; what could not be read is named in
// its "errors" list rather than failing the rest. A null bus (away) gives
// no lights and no scene: the error, and the module's backend as last seen.
std::string read_state_json (GDBusConnection *bus, const ModuleBackend &backend);

// The newest `last` calls of both records, oldest first, as a JSON array of
// {time_ms (wall clock), source, call, result}; the module's backend is
// learnt from the same read.
std::string read_timeline_json (GDBusConnection *bus, size_t last, ModuleBackend &backend);

// One call on a stand-in's control or test interface, with a bounded wait.
GVariant *call_stand_in (GDBusConnection *bus, const char *name, const char *path,
                         const char *interface, const char *method, GVariant *args,
                         const char *reply_type, GError **error);

}  // namespace console
