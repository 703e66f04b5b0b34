/* The console's request guard (request_guard.h). */
#include "request_guard.h"

#include <string>

#include "console_answer.h"

namespace console {

namespace {

// A page served under another host name could be a rebinding attack's:
// only the loopback names of our own port are answered.
const char *
own_host (SoupServerMessage *message, int port)
{
  const char *host =
      soup_message_headers_get_one (soup_server_message_get_request_headers (message), "Host");
  std::string suffix = ":" + std::to_string (port);
  if (host && (g_str_equal (host, ("127.0.0.1" + suffix).c_str ()) ||
               g_str_equal (host, ("localhost" + suffix).c_str ())))
    return host;
  return nullptr;
}

bool
from_another_site (SoupMessageHeaders *headers, const char *host)
{
  const char *origin = soup_message_headers_get_one (headers, "Origin");
  if (origin && std::string (origin) != std::string ("http://") + host)
    return true;
  const char *site = soup_message_headers_get_one (headers, "Sec-Fetch-Site");
  return site && g_ascii_strcasecmp (site, "cross-site") == 0;
}

// The server would read a refused body to its end before answering: the
// connection is taken from it instead, the refusal written and the
// connection closed, so a client still sending is reset at once.
void
refuse_and_close (SoupServerMessage *message, unsigned status, const char *text)
{
  ConsoleAnswer answer = error_answer (status, text);
  g_autofree char *head = g_strdup_printf (
      "HTTP/1.1 %u %s\r\nContent-Type: application/json\r\nContent-Length: %zu\r\n"
      "Connection: close\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\n"
      "\r\n",
      status, soup_status_get_phrase (status), answer.json.size ());
  std::string whole = head + answer.json;
  // The message may go with its connection: nothing of it is used after.
  g_autoptr(GIOStream) stream = soup_server_message_steal_connection (message);
  if (!stream)
    return;
  g_output_stream_write_all (g_io_stream_get_output_stream (stream), whole.data (), whole.size (),
                             nullptr, nullptr, nullptr);
  g_io_stream_close (stream, nullptr, nullptr);
}

// A chunked body is cut off once it has grown past the bound.
void
on_chunk (SoupServerMessage *message, GBytes *, gpointer)
{
  if (soup_server_message_get_request_body (message)->length > kMaxRequestBody)
    refuse_and_close (message, SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE, "request too large");
}

void
guard (SoupServer *, SoupServerMessage *message, const char *, GHashTable *, gpointer data)
{
  const RequestGuard &guard = *static_cast<RequestGuard *> (data);
  const char *host = own_host (message, guard.port);
  if (!host) {
    soup_server_message_set_status (message, SOUP_STATUS_MISDIRECTED_REQUEST, nullptr);
    return;
  }
  if (!g_str_equal (soup_server_message_get_method (message), "POST"))
    return;
  SoupMessageHeaders *headers = soup_server_message_get_request_headers (message);
  if (from_another_site (headers, host)) {
    refuse_and_close (message, SOUP_STATUS_FORBIDDEN,
                      "the console takes requests from its own page only");
    return;
  }
  const char *type = soup_message_headers_get_content_type (headers, nullptr);
  if (!type || g_ascii_strcasecmp (type, "application/json") != 0) {
    refuse_and_close (message, SOUP_STATUS_UNSUPPORTED_MEDIA_TYPE, "the body is application/json");
    return;
  }
  switch (soup_message_headers_get_encoding (headers)) {
  case SOUP_ENCODING_CONTENT_LENGTH:
    if (soup_message_headers_get_content_length (headers) > kMaxRequestBody) {
      refuse_and_close (message, SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE, "request too large");
      return;
    }
    break;
  case SOUP_ENCODING_CHUNKED:
    g_signal_connect (message, "got-chunk", G_CALLBACK (on_chunk), nullptr);
    break;
  default: break;
  }
}

void
on_request_started (SoupServer *, SoupServerMessage *message, gpointer)
{
  SoupMessageHeaders *headers = soup_server_message_get_response_headers (message);
  soup_message_headers_replace (headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_replace (headers, "Referrer-Policy", "no-referrer");
}

}  // namespace

void
guard_requests (SoupServer *server, RequestGuard &request_guard)
{
  g_signal_connect (server, "request-started", G_CALLBACK (on_request_started), nullptr);
  soup_server_add_early_handler (server, nullptr, guard, &request_guard, nullptr);
}

}  // namespace console
