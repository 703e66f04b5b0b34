/* The console's token check through the host (host_check.h). */
#include "host_check.h"

#include <json-glib/json-glib.h>
#include <libsoup/soup.h>

#include <cstdlib>

namespace console {

namespace {

// The host holds a failure's answer up to 8 s (its slow-down of guesses).
constexpr unsigned kTimeoutSeconds = 12;

// Builds {"token": {"username", "password", "nonce", "created"}, "action"} for the host. The
// returned string is newly allocated and the caller frees it with g_free.
char *
request_json (const wsd::UsernameTokenFields &token, const char *action)
{
  g_autoptr(JsonBuilder) builder = json_builder_new ();
  json_builder_begin_object (builder);
  json_builder_set_member_name (builder, "token");
  json_builder_begin_object (builder);
  const std::pair<const char *, const char *> fields[] = {
    { "username", token.username }, { "password", token.password },
    { "nonce", token.nonce }, { "created", token.created } };
  for (const auto &[name, value] : fields) {
    json_builder_set_member_name (builder, name);
    // A field the token lacks is sent as an empty string, so all four members are present whatever
    // the request carried.
    json_builder_add_string_value (builder, value ? value : "");
  }
  json_builder_end_object (builder);
  json_builder_set_member_name (builder, "action");
  json_builder_add_string_value (builder, action);
  json_builder_end_object (builder);
  g_autoptr(JsonNode) root = json_builder_get_root (builder);
  return json_to_string (root, FALSE);
}

// A 200 alone does not accept: the verdict starts as kUnavailable and changes only once the body
// has parsed as a JSON object holding both user and level. An empty body, an array or a missing
// member therefore ends as a 503 in token_refusal.
TokenCheck
accepted (GBytes *body)
{
  TokenCheck check { TokenVerdict::kUnavailable, "", "", 0 };
  gsize size = 0;
  const char *data = body ? static_cast<const char *> (g_bytes_get_data (body, &size)) : nullptr;
  g_autoptr(JsonParser) parser = json_parser_new ();
  if (!data || !json_parser_load_from_data (parser, data, static_cast<gssize> (size), nullptr) ||
      !JSON_NODE_HOLDS_OBJECT (json_parser_get_root (parser)))
    return check;
  JsonObject *answer = json_node_get_object (json_parser_get_root (parser));
  const char *user = json_object_get_string_member_with_default (answer, "user", nullptr);
  const char *level = json_object_get_string_member_with_default (answer, "level", nullptr);
  if (!user || !level)
    return check;
  return { TokenVerdict::kAccepted, user, level, 0 };
}

}  // namespace

TokenCheck
check_token_through_host (const char *host_endpoint_url, const wsd::UsernameTokenFields &token,
                          const char *action)
{
  TokenCheck unavailable { TokenVerdict::kUnavailable, "", "", 0 };
  // Null when the URL cannot be parsed, so a malformed endpoint is reported as kUnavailable.
  g_autoptr(SoupMessage) message = soup_message_new ("POST", host_endpoint_url);
  if (!message)
    return unavailable;
  g_autofree char *json = request_json (token, action);
  g_autoptr(GBytes) request = g_bytes_new (json, strlen (json));
  soup_message_set_request_body_from_bytes (message, "application/json", request);
  // The timeout must stay above the longest time the host holds an answer; if it were shorter, a
  // delayed 401 would turn into kUnavailable and the user would see 503 instead of a wrong
  // password.
  g_autoptr(SoupSession) session = soup_session_new_with_options ("timeout", kTimeoutSeconds, nullptr);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GBytes) body = soup_session_send_and_read (session, message, nullptr, &error);
  // Null means the exchange itself failed, by a refused connection or a timeout for instance. An
  // HTTP error status still yields a body and is sorted out below.
  if (!body)
    return unavailable;
  switch (static_cast<unsigned> (soup_message_get_status (message))) {
  case SOUP_STATUS_OK:
    return accepted (body);
  case SOUP_STATUS_UNAUTHORIZED:
    return { TokenVerdict::kWrongCredentials, "", "", 0 };
  case SOUP_STATUS_FORBIDDEN:
    return { TokenVerdict::kNotPermitted, "", "", 0 };
  case 429: {  // Too Many Requests, which libsoup names not
    const char *retry = soup_message_headers_get_one (soup_message_get_response_headers (message), "Retry-After");
    // "30" gives 30 seconds. A missing header, or a date in place of a number, gives 0 and is
    // raised to 1, so a throttled check carries a wait.
    unsigned long seconds = retry ? strtoul (retry, nullptr, 10) : 0;
    return { TokenVerdict::kThrottled, "", "", static_cast<unsigned> (seconds ? seconds : 1) };
  }
  default:
    return unavailable;
  }
}

}  // namespace console
