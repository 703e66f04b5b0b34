/* POST /scene: a change of the simulated scene (illuminance, zoom, IR-cut
 * mode parameter), signed by the page with a UsernameToken as a SOAP
 * request is, and allowed to Operators and Administrators by the host's own
 * access check against the host's users file. The change goes to the camera
 * stand-in's control interface or to the parameter store, never to the
 * service. */
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

#include "access/access_control.h"

namespace console {

inline constexpr const char *kSceneAction = "console:ChangeScene";

// The access check of scene changes: the users, Operator for kSceneAction.
std::unique_ptr<wsd::AccessControl> scene_access (const std::string &credentials_path,
                                                  std::string &error);

struct SceneAnswer {
  unsigned status;    // HTTP status
  std::string json;   // {"ok": true} or {"error": "..."}
};

// Checks and applies one request body:
//   {"token": {"username", "password" (the digest), "nonce", "created"},
//    "illuminance": N | "zoom": X | "ir_cut_mode": "off"|"on"|"auto"}
// A refused token gets 403 with the service's own refusal text; why it was
// refused goes to standard error only.
SceneAnswer change_scene (GDBusConnection *bus, wsd::AccessControl &access,
                          const std::string &body);

}  // namespace console
