/* The console's access check through the host (access_endpoint.h). */
#include "access_endpoint.h"

#include <json-glib/json-glib.h>

#include <algorithm>

#include <ctime>
#include <string>

#include "access/password_digest.h"
#include "access_log.h"
#include "console_origin.h"
#include "request_state.h"
#include "stdsoap2.h"

namespace wsd {

namespace {

// Puts a JSON POST through the host's own credential check and writes the complete HTTP answer
// itself. answer_access_check calls check, which tests method, media type and framing before it
// parses the body, then builds a digest credential and asks state.access for a decision. Allowed
// or refused, the outcome comes back as a Reply, whose status, headers and JSON are joined into
// state.output. A refusal by the access control also leaves its hold-back time in state.delay_ms.
constexpr const char *kConsoleActionPrefix = "console:";

// A missing member, a JSON null and a value of another type (the number 5, say) all give null. The
// string belongs to the parsed tree, so it may be used only while the parser lives.
const char *
string_member (JsonObject *object, const char *name)
{
  JsonNode *node = json_object_get_member (object, name);
  if (!node || !JSON_NODE_HOLDS_VALUE (node) || json_node_get_value_type (node) != G_TYPE_STRING)
    return nullptr;
  return json_node_get_string (node);
}

// The reason is a borrowed pointer, a string literal at each use here, while json is an owned
// copy. A zero retry_after_s means that no Retry-After header is sent.
struct Reply {
  int status;
  const char *reason;
  std::string json;
  unsigned retry_after_s = 0;
};

// A nonzero retry_after_s goes both into the JSON and into the Reply for the header, so that the
// two agree: 12 gives "retry_after":12 and later "Retry-After: 12".
Reply
reply (int status, const char *reason, const char *error, unsigned retry_after_s = 0)
{
  g_autoptr(JsonBuilder) builder = json_builder_new ();
  json_builder_begin_object (builder);
  json_builder_set_member_name (builder, "error");
  json_builder_add_string_value (builder, error);
  if (retry_after_s) {
    json_builder_set_member_name (builder, "retry_after");
    json_builder_add_int_value (builder, retry_after_s);
  }
  json_builder_end_object (builder);
  g_autoptr(JsonNode) root = json_builder_get_root (builder);
  g_autofree char *json = json_to_string (root, FALSE);
  return { status, reason, json, retry_after_s };
}

Reply
allowed (const std::string &user, AccessLevel level)
{
  g_autoptr(JsonBuilder) builder = json_builder_new ();
  json_builder_begin_object (builder);
  json_builder_set_member_name (builder, "user");
  json_builder_add_string_value (builder, user.c_str ());
  json_builder_set_member_name (builder, "level");
  json_builder_add_string_value (builder, access_level_name (level));
  json_builder_end_object (builder);
  // The builder has escaped the name, so a quote in it cannot break the JSON.
  g_autoptr(JsonNode) root = json_builder_get_root (builder);
  g_autofree char *json = json_to_string (root, FALSE);
  return { 200, "OK", json };
}

// The view points into state.input and holds only while that string is unchanged. It takes all
// that follows the first blank line; without one it is empty.
std::string_view
body_of (const RequestState &state)
{
  std::string_view request = state.input;
  size_t end = request.find ("\r\n\r\n");
  return end == std::string_view::npos ? std::string_view () : request.substr (end + 4);
}

Reply
check (struct soap *soap, RequestState &state)
{
  if (soap->status != SOAP_POST && soap->status != SOAP_POST_FILE)
    return reply (405, "Method Not Allowed", "POST only");
  if (media_type_of (state.identity.content_type) != "application/json")
    return reply (415, "Unsupported Media Type", "Content-Type must be application/json");
  // body_of takes the bytes as they arrived, so the size lines of a chunked body would end up
  // inside the JSON.
  if ((soap->imode & SOAP_IO) == SOAP_IO_CHUNK)
    return reply (411, "Length Required", "Content-Length required");
  std::string_view body = body_of (state);
  g_autoptr(JsonParser) parser = json_parser_new ();
  if (!json_parser_load_from_data (parser, body.data (), static_cast<gssize> (body.size ()), nullptr) ||
      !JSON_NODE_HOLDS_OBJECT (json_parser_get_root (parser)))
    return reply (400, "Bad Request", "not a JSON object");
  JsonObject *request = json_node_get_object (json_parser_get_root (parser));
  JsonNode *token_node = json_object_get_member (request, "token");
  const char *action = string_member (request, "action");
  // An action such as "ChangeScene" ends here with 400, before the credentials are looked at;
  // "console:Nope" goes on to the policy.
  if (!token_node || !JSON_NODE_HOLDS_OBJECT (token_node) || !action ||
      !g_str_has_prefix (action, kConsoleActionPrefix))
    return reply (400, "Bad Request", "expected {\"token\": {...}, \"action\": \"console:...\"}");
  JsonObject *token = json_node_get_object (token_node);
  UsernameTokenFields fields;
  fields.username = string_member (token, "username");
  fields.password = string_member (token, "password");
  // The type and the nonce encoding are set here and not read from the request, so a client cannot
  // declare a plain-text password.
  fields.password_type = kPasswordDigestType;
  fields.nonce = string_member (token, "nonce");
  fields.nonce_encoding = kBase64BinaryEncoding;
  fields.created = string_member (token, "created");

  RequestCredentials credentials;
  credentials.token = fields;
  credentials.method = "POST";
  credentials.uri = kAccessCheckPath;
  credentials.address = state.origin.peer_address;
  // One reading of the clock serves both the check and the log, so that both judge the same
  // second.
  time_t now = time (nullptr);
  AccessDecision decision = state.access->check_request (credentials, action, now, false);
  // An Allowed decision must carry both a user and a level: they are dereferenced without a test.
  if (decision.verdict == Verdict::Allowed)
    return allowed (*decision.known_user, *decision.level);
  state.delay_ms = log_refusal (*state.access, decision, action, state.origin.peer_address, now);
  switch (decision.verdict) {
  case Verdict::LevelTooLow:
  case Verdict::UnknownAction:
    return reply (403, "Forbidden", "Sender not authorized");
  // A wait of 0 is raised to 1, since reply and the header code take 0 as no wait and would leave
  // it out.
  case Verdict::GuessBudgetSpent:
    return reply (429, "Too Many Requests", "too many wrong passwords; try again later",
                  std::max (decision.budget.retry_after_s, 1u));
  case Verdict::NonceCacheFull:
    return reply (503, "Service Unavailable", "too many tokens at once; try again later");
  // The remaining refusals share one text, so the client cannot tell a replayed nonce from a wrong
  // password; the reason goes to the log only.
  default:
    return reply (401, "Unauthorized", "wrong user or password");
  }
}

}  // namespace

void
answer_access_check (struct soap *soap, RequestState &state)
{
  Reply answer = check (soap, state);
  std::string head = "HTTP/1.1 " + std::to_string (answer.status) + " " + answer.reason +
                     "\r\nContent-Type: application/json\r\nContent-Length: " +
                     std::to_string (answer.json.size ()) + "\r\n";
  if (answer.retry_after_s)
    head += "Retry-After: " + std::to_string (answer.retry_after_s) + "\r\n";
  // gSOAP cannot be told to keep the connection after an answer of the
  // host's own (identity_hooks.cpp): one check a connection.
  head += "Connection: close\r\n";
  state.output->assign (head + "\r\n" + answer.json);
}

}  // namespace wsd
