/* The console's JSON answers (console_answer.h). */
#include "console_answer.h"

#include <json-glib/json-glib.h>

namespace console {

namespace {

// A wait of 0 leaves "retry_after" out, so the object is {"error": text} alone; a wait of 7 adds
// "retry_after": 7 as a number, in seconds.
std::string
error_json (const char *text, unsigned retry_after_s)
{
  g_autoptr(JsonBuilder) builder = json_builder_new ();
  json_builder_begin_object (builder);
  json_builder_set_member_name (builder, "error");
  json_builder_add_string_value (builder, text);
  if (retry_after_s) {
    json_builder_set_member_name (builder, "retry_after");
    json_builder_add_int_value (builder, retry_after_s);
  }
  json_builder_end_object (builder);
  g_autoptr(JsonNode) root = json_builder_get_root (builder);
  g_autofree char *json = json_to_string (root, FALSE);
  return json;
}

}  // namespace

ConsoleAnswer
error_answer (unsigned status, const char *text)
{
  return {status, error_json (text, 0)};
}

ConsoleAnswer
token_refusal (const TokenCheck &check)
{
  // Meant for checks that were refused: an accepted one passed here by mistake is answered 401,
  // never a success.
  switch (check.verdict) {
  case TokenVerdict::kAccepted:
  case TokenVerdict::kWrongCredentials: return error_answer (401, "wrong user or password");
  case TokenVerdict::kNotPermitted: return error_answer (403, "Sender not authorized");
  case TokenVerdict::kThrottled: {
    // Zero means "no wait" to error_json and send_answer, so a throttled check without a time is
    // raised to 1 second; otherwise both the member and the header would be missing.
    unsigned wait = check.retry_after_s ? check.retry_after_s : 1;
    g_autofree char *text = g_strdup_printf (
        "too many wrong passwords for this user: sign-ins are held back for %u s", wait);
    return {429, error_json (text, wait), wait};
  }
  case TokenVerdict::kUnavailable: break;
  }
  return error_answer (503, "the console cannot check sign-ins now");
}

void
send_answer (SoupServerMessage *message, const ConsoleAnswer &answer)
{
  if (answer.retry_after_s) {
    std::string seconds = std::to_string (answer.retry_after_s);
    soup_message_headers_replace (soup_server_message_get_response_headers (message),
                                  "Retry-After", seconds.c_str ());
  }
  soup_server_message_set_status (message, answer.status, nullptr);
  // The body is copied because libsoup writes it out after this function returns, when the
  // caller's answer may be gone.
  soup_server_message_set_response (message, "application/json", SOUP_MEMORY_COPY,
                                    answer.json.data (), answer.json.size ());
}

}  // namespace console
