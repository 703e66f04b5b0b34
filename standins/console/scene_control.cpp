/* The scene controls of the console (scene_control.h). */
#include "scene_control.h"

#include "access/password_digest.h"
#include "bus_keeper.h"
#include "camera_view.h"
#include "token_check.h"

extern "C" {
#include "param_store.h"
}

namespace console {

namespace {

// The key only decides which branch is taken and never reaches the body: a key together with a
// text gives error_answer, while a null in either place gives the fixed success body with the
// given status. So answer (200, "ok", nullptr) yields {"ok":true}.
ConsoleAnswer
answer (unsigned status, const char *key, const char *text)
{
  if (key && text)
    return error_answer (status, text);
  return {status, "{\"ok\":true}"};
}

// Null stands for a missing member, a JSON null, an object, an array or a number alike, so callers
// cannot tell these apart. The text belongs to the JSON node and lasts only as long as the parsed
// tree.
const char *
string_member (JsonObject *object, const char *name)
{
  JsonNode *node = json_object_get_member (object, name);
  if (!node || !JSON_NODE_HOLDS_VALUE (node) || json_node_get_value_type (node) != G_TYPE_STRING)
    return nullptr;
  return json_node_get_string (node);
}

// The word the module reads as each mode under the backend that drives
// the filter now ("off" is "no" under image control).
const char *
mode_word (const std::string &backend, const char *mode)
{
  bool image_control = backend == kImageControlService;
  if (g_str_equal (mode, "auto"))
    return "auto";
  if (g_str_equal (mode, "off"))
    return image_control ? "no" : "off";
  if (g_str_equal (mode, "on"))
    return image_control ? "yes" : "on";
  // The match is case-sensitive: "ON" ends here too, and set_ir_cut_mode turns the null into a
  // 400.
  return nullptr;
}

ConsoleAnswer
camera_call (GDBusConnection *bus, const char *method, GVariant *args)
{
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = call_stand_in (bus, "com.vorq.CameraStandIn",
                                             "/com/vorq/CameraStandIn",
                                             "com.vorq.CameraStandIn.Control", method, args, "()",
                                             &error);
  // Only the presence of a reply matters, since its type is the empty tuple. A failed call becomes
  // a 502 that carries the bus error's text.
  if (!reply) {
    g_autofree char *text = g_strdup_printf ("the camera stand-in refused %s: %s", method,
                                             error->message);
    return answer (502, "error", text);
  }
  return answer (200, "ok", nullptr);
}

ConsoleAnswer
set_ir_cut_mode (const ModuleBackend &backend, const char *mode)
{
  // This comes before mode_word, which would take an empty service for the backend that is not
  // image control and choose "off" where "no" may be needed.
  if (backend.service.empty ())
    return answer (409, "error",
                   "which service the module drives the filter through is not known yet: the "
                   "console has seen none of its IR-cut calls (make a day/night call first)");
  const char *word = mode_word (backend.service, mode);
  if (!word)
    return answer (400, "error", "ir_cut_mode is \"off\", \"on\" or \"auto\"");
  const char *parameter = ir_cut_mode_parameter (backend.service);
  // The status is zero on success and otherwise a negated errno value, hence the sign change
  // before g_strerror.
  int status = param_store_update (param_store_path (), parameter, word);
  if (status != 0) {
    g_autofree char *text = g_strdup_printf ("cannot write the parameter store %s: %s",
                                             param_store_path (), g_strerror (-status));
    return answer (502, "error", text);
  }
  return answer (200, "ok", nullptr);
}

}  // namespace

std::optional<wsd::UsernameTokenFields>
token_of (JsonObject *request)
{
  JsonNode *node = json_object_get_member (request, "token");
  if (!node || !JSON_NODE_HOLDS_OBJECT (node))
    return std::nullopt;
  JsonObject *token = json_node_get_object (node);
  // A token object with missing members is still returned, with null fields; owned_token later
  // makes them empty strings. Only a missing or non-object token gives nullopt.
  wsd::UsernameTokenFields fields;
  fields.username = string_member (token, "username");
  fields.password = string_member (token, "password");
  // The password type and nonce encoding are set here, not read from the request, so a body cannot
  // choose another form.
  fields.password_type = wsd::kPasswordDigestType;
  fields.nonce = string_member (token, "nonce");
  fields.nonce_encoding = wsd::kBase64BinaryEncoding;
  fields.created = string_member (token, "created");
  return fields;
}

// Applies at most one change per request, the first found in the order illuminance, zoom,
// ir_cut_mode: {"illuminance": 5, "zoom": 2} sets the illuminance and leaves the zoom alone.
ConsoleAnswer
change_scene (GDBusConnection *bus, const ModuleBackend &backend, const std::string &body)
{
  g_autoptr(JsonParser) parser = json_parser_new ();
  if (!json_parser_load_from_data (parser, body.data (), static_cast<gssize> (body.size ()),
                                   nullptr) ||
      !JSON_NODE_HOLDS_OBJECT (json_parser_get_root (parser)))
    return answer (400, "error", "the request is not a JSON object");
  JsonObject *request = json_node_get_object (json_parser_get_root (parser));
  // Checked before any control is looked at, so an ir_cut_mode change also gets 503 while the bus
  // is away, though it goes to the parameter store.
  if (!bus)
    return answer (503, "error", kBusAway);

  JsonNode *node;
  if ((node = json_object_get_member (request, "illuminance"))) {
    if (!JSON_NODE_HOLDS_VALUE (node) || json_node_get_value_type (node) != G_TYPE_INT64)
      return answer (400, "error", "illuminance is an integer");
    gint64 level = json_node_get_int (node);
    // The bus argument is a signed 32-bit integer. Without this test the cast below would change
    // the value: 2147483648 would arrive as -2147483648.
    if (level < G_MININT32 || level > G_MAXINT32)
      return answer (400, "error", "illuminance is a 32-bit integer");
    return camera_call (bus, "SetIlluminance", g_variant_new ("(i)", static_cast<gint32> (level)));
  }
  if ((node = json_object_get_member (request, "zoom"))) {
    // The parser types 2 as an integer and 2.5 as a double, so both are accepted;
    // json_node_get_double turns the 2 into 2.0.
    if (!JSON_NODE_HOLDS_VALUE (node) ||
        (json_node_get_value_type (node) != G_TYPE_INT64 &&
         json_node_get_value_type (node) != G_TYPE_DOUBLE))
      return answer (400, "error", "zoom is a number");
    return camera_call (bus, "SetZoom", g_variant_new ("(d)", json_node_get_double (node)));
  }
  // An ir_cut_mode that is not a string reads as absent and falls through to the last answer.
  if (const char *mode = string_member (request, "ir_cut_mode"))
    return set_ir_cut_mode (backend, mode);
  return answer (400, "error", "nothing to change: give illuminance, zoom or ir_cut_mode");
}

}  // namespace console
