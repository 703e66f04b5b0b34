/* The scene controls of the console (scene_control.h). */
#include "scene_control.h"

#include <json-glib/json-glib.h>

#include <cmath>
#include <ctime>

#include "access/password_digest.h"
#include "camera_view.h"

extern "C" {
#include "param_store.h"
}

namespace console {

namespace {

// The host's one answer to every refused token.
constexpr const char *kRefusal = "Sender not authorized";

// Builds an object with one member: with a text {"error":"..."}, with a null text the boolean
// true, as in {"ok":true}. The builder escapes the text, which may carry messages from GLib with
// quotes in them.
SceneAnswer
answer (unsigned status, const char *key, const char *text)
{
  g_autoptr(JsonBuilder) builder = json_builder_new ();
  json_builder_begin_object (builder);
  json_builder_set_member_name (builder, key);
  if (text)
    json_builder_add_string_value (builder, text);
  else
    json_builder_add_boolean_value (builder, TRUE);
  json_builder_end_object (builder);
  g_autoptr(JsonNode) root = json_builder_get_root (builder);
  g_autofree char *json = json_to_string (root, FALSE);
  return {status, json};
}

// Null when the member is absent, is an object or array, or is a value of another type such as a
// number. The string belongs to the JSON tree, so it is valid only as long as the parser that made
// the tree.
const char *
string_member (JsonObject *object, const char *name)
{
  JsonNode *node = json_object_get_member (object, name);
  if (!node || !JSON_NODE_HOLDS_VALUE (node) || json_node_get_value_type (node) != G_TYPE_STRING)
    return nullptr;
  return json_node_get_string (node);
}

// Without a "token" object there are no fields at all. An object that lacks some members still
// yields fields, and the access check judges them.
std::optional<wsd::UsernameTokenFields>
token_of (JsonObject *request)
{
  JsonNode *node = json_object_get_member (request, "token");
  if (!node || !JSON_NODE_HOLDS_OBJECT (node))
    return std::nullopt;
  JsonObject *token = json_node_get_object (node);
  wsd::UsernameTokenFields fields;
  fields.username = string_member (token, "username");
  fields.password = string_member (token, "password");
  // The type and the encoding are fixed here and not read from the request, so a caller cannot
  // choose another password type than the digest.
  fields.password_type = wsd::kPasswordDigestType;
  fields.nonce = string_member (token, "nonce");
  fields.nonce_encoding = wsd::kBase64BinaryEncoding;
  fields.created = string_member (token, "created");
  return fields;
}

// The word the module reads as each mode under the backend that drives
// the filter now ("off" is "no" under image control).
const char *
mode_word (const char *backend, const char *mode)
{
  // Any other mode gives null, which set_ir_cut_mode turns into a 400.
  bool image_control = g_str_equal (backend, kImageControlService);
  if (g_str_equal (mode, "auto"))
    return "auto";
  if (g_str_equal (mode, "off"))
    return image_control ? "no" : "off";
  if (g_str_equal (mode, "on"))
    return image_control ? "yes" : "on";
  return nullptr;
}

// The method is expected to return an empty tuple, so a reply only says that the call worked. A
// failure becomes a 502 that carries the D-Bus error text.
SceneAnswer
camera_call (GDBusConnection *bus, const char *method, GVariant *args)
{
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = call_stand_in (bus, "com.vorq.CameraStandIn",
                                             "/com/vorq/CameraStandIn",
                                             "com.vorq.CameraStandIn.Control", method, args, "()",
                                             &error);
  if (!reply) {
    g_autofree char *text = g_strdup_printf ("the camera stand-in refused %s: %s", method,
                                             error->message);
    return answer (502, "error", text);
  }
  return answer (200, "ok", nullptr);
}

SceneAnswer
set_ir_cut_mode (GDBusConnection *bus, const char *mode)
{
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) scene = call_stand_in (bus, "com.vorq.CameraStandIn",
                                             "/com/vorq/CameraStandIn",
                                             "com.vorq.CameraStandIn.Control", "GetScene",
                                             nullptr, "(idas)", &error);
  if (!scene) {
    g_autofree char *text = g_strdup_printf ("cannot tell which service drives the filter: %s",
                                             error->message);
    return answer (502, "error", text);
  }
  // Only the array is allocated; the strings in it still belong to the scene reply. So the array
  // alone is freed, and the scene has to stay alive while it is used.
  g_autofree const char **on_bus = nullptr;
  g_variant_get (scene, "(id^a&s)", nullptr, nullptr, &on_bus);
  // The word and the parameter name must come from the same backend, so it is worked out once and
  // used for both.
  const char *backend = ir_cut_backend (g_strv_contains (on_bus, kImageControlService));
  const char *word = mode_word (backend, mode);
  if (!word)
    return answer (400, "error", "ir_cut_mode is \"off\", \"on\" or \"auto\"");
  // The result is 0 or a negative errno value, hence the sign change for g_strerror.
  int status = param_store_update (param_store_path (), ir_cut_mode_parameter (backend), word);
  if (status != 0) {
    g_autofree char *text = g_strdup_printf ("cannot write the parameter store %s: %s",
                                             param_store_path (), g_strerror (-status));
    return answer (502, "error", text);
  }
  return answer (200, "ok", nullptr);
}

}  // namespace

// Returns null with the error set when the users file cannot be loaded or the policy does not
// parse. The policy is one line of text made here, "console:ChangeScene Operator", and goes
// through the ordinary policy parser.
std::unique_ptr<wsd::AccessControl>
scene_access (const std::string &credentials_path, std::string &error)
{
  std::optional<wsd::Credentials> users = wsd::Credentials::load (credentials_path, error);
  if (!users)
    return nullptr;
  std::optional<wsd::AccessPolicy> policy =
      wsd::AccessPolicy::parse (std::string (kSceneAction) + " Operator\n", "the console", error);
  if (!policy)
    return nullptr;
  wsd::AccessSettings settings;
  settings.nonce_capacity = 10000;  // scene changes come by hand
  return std::make_unique<wsd::AccessControl> (std::move (*users), std::move (*policy), settings);
}

// Works in the order parse, check, apply. The token is checked before the change is looked at, so
// a refused caller learns nothing about the rest of the request. One change is made per request,
// and the first member found wins: {"illuminance":5,"zoom":2} with a valid token sets the
// illuminance only.
SceneAnswer
change_scene (GDBusConnection *bus, wsd::AccessControl &access, const std::string &body)
{
  g_autoptr(JsonParser) parser = json_parser_new ();
  if (!json_parser_load_from_data (parser, body.data (), static_cast<gssize> (body.size ()),
                                   nullptr) ||
      !JSON_NODE_HOLDS_OBJECT (json_parser_get_root (parser)))
    return answer (400, "error", "the request is not a JSON object");
  // The object still belongs to the parser, so the nodes and strings taken from it below are valid
  // until this function returns.
  JsonObject *request = json_node_get_object (json_parser_get_root (parser));

  wsd::Verdict verdict = access.check (token_of (request), kSceneAction, time (nullptr), false);
  if (verdict != wsd::Verdict::Allowed) {
    // Why, never who: the name may be a password typed in the wrong field.
    g_printerr ("ilm-console: scene change refused: %s\n", wsd::verdict_text (verdict));
    return answer (403, "error", kRefusal);
  }

  JsonNode *node;
  if ((node = json_object_get_member (request, "illuminance"))) {
    // The JSON parser keeps whole numbers and fractions apart: 5 is an int64, while 5.0 is a
    // double and is refused.
    if (!JSON_NODE_HOLDS_VALUE (node) || json_node_get_value_type (node) != G_TYPE_INT64)
      return answer (400, "error", "illuminance is an integer");
    gint64 level = json_node_get_int (node);
    // The D-Bus argument has 32 bits. Without this test the cast would change a value such as
    // 3000000000 silently, as the largest that fits is 2147483647.
    if (level < G_MININT32 || level > G_MAXINT32)
      return answer (400, "error", "illuminance is a 32-bit integer");
    return camera_call (bus, "SetIlluminance", g_variant_new ("(i)", static_cast<gint32> (level)));
  }
  if ((node = json_object_get_member (request, "zoom"))) {
    // Both number types are accepted because "zoom": 2 parses as an integer and 2.5 as a double;
    // json_node_get_double turns the integer into 2.0.
    if (!JSON_NODE_HOLDS_VALUE (node) ||
        (json_node_get_value_type (node) != G_TYPE_INT64 &&
         json_node_get_value_type (node) != G_TYPE_DOUBLE))
      return answer (400, "error", "zoom is a number");
    return camera_call (bus, "SetZoom", g_variant_new ("(d)", json_node_get_double (node)));
  }
  // A mode that is not a string counts as absent and ends in the last answer.
  if (const char *mode = string_member (request, "ir_cut_mode"))
    return set_ir_cut_mode (bus, mode);
  return answer (400, "error", "nothing to change: give illuminance, zoom or ir_cut_mode");
}

}  // namespace console
