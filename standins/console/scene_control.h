/* POST /scene: a change of the simulated scene (illuminance, zoom, IR-cut
 * mode parameter), signed by the page with a UsernameToken as a SOAP
 * request is, and allowed to Operators and Administrators (check_token).
 * The change goes to the camera stand-in's control interface or to the
 * parameter store, never to the service. */
#pragma once

#include <gio/gio.h>
#include <json-glib/json-glib.h>

#include <optional>
#include <string>

#include "access/access_control.h"
#include "camera_view.h"
#include "console_answer.h"

namespace console {

// The token of a request body: {"token": {"username", "password" (the
// digest), "nonce", "created"}, ...}; the texts point into `request`.
std::optional<wsd::UsernameTokenFields> token_of (JsonObject *request);

// Applies one request body whose token the host accepted for
// console:ChangeScene:
//   {"token": {...}, "illuminance": N | "zoom": X | "ir_cut_mode": "off"|"on"|"auto"}
// answered {"ok": true} or why not (console_answer.h). The IR-cut mode is
// written to the parameter of the backend the module chose. `bus` is null
// while the camera's bus is away.
ConsoleAnswer change_scene (GDBusConnection *bus, const ModuleBackend &backend,
                            const std::string &body);

}  // namespace console
