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

// The service that drives the IR-cut filter, as the module chooses it:
// image control while it is on the bus, else the PTZ coordinator.
const char *ir_cut_backend (bool image_control_on_bus);
// The parameter the module reads the IR-cut mode from under that backend.
const char *ir_cut_mode_parameter (const char *backend);

// The whole state as one JSON object; what could not be read is named in
// its "errors" list rather than failing the rest.
std::string read_state_json (GDBusConnection *bus);

// The newest `last` calls of both records, oldest first, as a JSON array of
// {time_ms (wall clock), source, call, result}.
std::string read_timeline_json (GDBusConnection *bus, size_t last);

// One call on a stand-in's control or test interface, with a bounded wait.
GVariant *call_stand_in (GDBusConnection *bus, const char *name, const char *path,
                         const char *interface, const char *method, GVariant *args,
                         const char *reply_type, GError **error);

}  // namespace console
