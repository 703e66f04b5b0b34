/* ilm-console: the development camera's console in a browser. Serves on
 * 127.0.0.1 only: the page (page/), GET /config (the service endpoint the
 * page calls with the user's own credentials), POST /signin (checks a
 * signed token), GET /feed (the live feed of the stand-ins' state and call
 * records, for a signed-in user) and POST /scene (the simulated scene's
 * controls, Operator or higher). Reads the stand-ins on the bus of
 * DBUS_SYSTEM_BUS_ADDRESS, reconnecting when it restarts, and the parameter
 * store of ILM_PARAM_STORE. SIGINT and SIGTERM stop it. */
#include <glib-unix.h>
#include <libsoup/soup.h>
#include <json-glib/json-glib.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "access/password_digest.h"
#include "bus_keeper.h"
#include "console_answer.h"
#include "console_options.h"
#include "ilm_version.h"
#include "live_feed.h"
#include "page_files.h"
#include "request_guard.h"
#include "scene_control.h"
#include "token_check.h"

namespace {

struct Console {
  console::ConsoleOptions options;
  console::BusKeeper keeper;
  console::ModuleBackend backend;
  console::LiveFeed feed;
  console::RequestGuard guard;
  std::string service_origin;
  std::string policy;
  std::string config_json;
  GMainLoop *loop = nullptr;
};

// Copies the text, since libsoup sends the response after the handler has returned and by then a
// SceneAnswer or a temporary string is gone.
void
set_json (SoupServerMessage *message, unsigned status, const std::string &json)
{
  soup_server_message_set_status (message, status, nullptr);
  soup_server_message_set_response (message, "application/json", SOUP_MEMORY_COPY, json.data (),
                                    json.size ());
}

std::string
signed_in_json (const console::TokenCheck &check)
{
  g_autoptr(JsonBuilder) builder = json_builder_new ();
  json_builder_begin_object (builder);
  json_builder_set_member_name (builder, "user");
  json_builder_add_string_value (builder, check.user.c_str ());
  json_builder_set_member_name (builder, "level");
  json_builder_add_string_value (builder, check.level.c_str ());
  json_builder_end_object (builder);
  g_autoptr(JsonNode) root = json_builder_get_root (builder);
  g_autofree char *text = json_to_string (root, FALSE);
  return text;
}

// The token of a POST body ({"token": {...}, ...}); an empty one when the
// body has none, which the host refuses as any wrong token.
std::optional<console::OwnedToken>
token_of_body (const std::string &body)
{
  g_autoptr(JsonParser) parser = json_parser_new ();
  if (!json_parser_load_from_data (parser, body.data (), static_cast<gssize> (body.size ()),
                                   nullptr) ||
      !JSON_NODE_HOLDS_OBJECT (json_parser_get_root (parser)))
    return std::nullopt;
  std::optional<wsd::UsernameTokenFields> token =
      console::token_of (json_node_get_object (json_parser_get_root (parser)));
  return console::owned_token (token.value_or (wsd::UsernameTokenFields{}));
}

// Holds `message` while the host checks `token` for `action`, then answers
// it with `then` (given the accepted check) or the refusal.
void
answer_after_check (SoupServerMessage *message, console::OwnedToken token, const char *action,
                    std::function<void (SoupServerMessage *, const console::TokenCheck &)> then)
{
  soup_server_message_pause (message);
  g_object_ref (message);
  console::check_token_async (std::move (token), action,
                              [message, then] (const console::TokenCheck &check) {
                                if (check.verdict == console::TokenVerdict::kAccepted)
                                  then (message, check);
                                else
                                  console::send_answer (message, console::token_refusal (check));
                                soup_server_message_unpause (message);
                                g_object_unref (message);
                              });
}

// GET /feed?username=…&password=…&nonce=…&created=…: a fresh token for each
// feed, since EventSource-like readers cannot send a body.
void
watch_feed (Console &console, SoupServerMessage *message, GHashTable *query)
{
  auto field = [query] (const char *name) {
    const char *value = query ? static_cast<const char *> (g_hash_table_lookup (query, name)) : nullptr;
    return std::string (value ? value : "");
  };
  console::OwnedToken token{ field ("username"), field ("password"), field ("nonce"), field ("created") };
  answer_after_check (message, std::move (token), console::kWatchFeedAction,
                      [&console] (SoupServerMessage *m, const console::TokenCheck &check) {
                        console::open_feed (console.feed, m, check.user);
                      });
}

// POST /signin {"token": {...}}: who the token proves, or why not; POST
// /scene: the scene change, for a token the host accepts at Operator level.
void
signed_post (Console &console, SoupServerMessage *message, bool scene, std::string body)
{
  std::optional<console::OwnedToken> token = token_of_body (body);
  if (!token) {
    console::send_answer (message, console::error_answer (400, "the request is not a JSON object"));
    return;
  }
  if (!scene) {
    answer_after_check (message, std::move (*token), console::kSignInAction,
                        [] (SoupServerMessage *m, const console::TokenCheck &check) {
                          console::send_answer (m, {200, signed_in_json (check)});
                        });
    return;
  }
  answer_after_check (message, std::move (*token), console::kSceneAction,
                      [&console, body] (SoupServerMessage *m, const console::TokenCheck &) {
                        console::send_answer (m, console::change_scene (console::kept_bus (console.keeper),
                                                                        console.backend, body));
                      });
}

void
handle_request (SoupServer *, SoupServerMessage *message, const char *path, GHashTable *query,
                gpointer data)
{
  Console &console = *static_cast<Console *> (data);
  const char *method = soup_server_message_get_method (message);
  bool get = g_str_equal (method, "GET");
  bool post = g_str_equal (method, "POST");
  bool scene = g_str_equal (path, "/scene");
  if (scene || g_str_equal (path, "/signin")) {
    if (!post) {
      soup_server_message_set_status (message, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
      return;
    }
    SoupMessageBody *body = soup_server_message_get_request_body (message);
    if (body->length > console::kMaxRequestBody) {
      console::send_answer (message, console::error_answer (SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE,
                                                            "request too large"));
      return;
    }
    signed_post (console, message, scene, std::string (body->data, body->length));
  } else if (get && g_str_equal (path, "/feed")) {
    watch_feed (console, message, query);
  } else if (get && g_str_equal (path, "/config")) {
    set_json (message, SOUP_STATUS_OK, console.config_json);
  } else if (get) {
    console::serve_page_file (message, console.options.page_dir, path, console.policy);
  } else {
    soup_server_message_set_status (message, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
  }
}

// Only asks the loop to return; the teardown happens in run. The source stays attached because run
// removes it by its ID afterwards, and removing a source that is already gone makes GLib log a
// critical warning.
gboolean
on_stop_signal (gpointer data)
{
  g_main_loop_quit (static_cast<Console *> (data)->loop);
  return G_SOURCE_CONTINUE;
}

// The endpoint, and the one origin the page works under: the host allows
// the console's 127.0.0.1 origin alone (run.sh gives it that one).
std::string
config_json (const std::string &endpoint, const std::string &page_origin)
{
  g_autoptr(JsonBuilder) builder = json_builder_new ();
  json_builder_begin_object (builder);
  json_builder_set_member_name (builder, "endpoint");
  json_builder_add_string_value (builder, endpoint.c_str ());
  json_builder_set_member_name (builder, "page_origin");
  json_builder_add_string_value (builder, page_origin.c_str ());
  json_builder_end_object (builder);
  g_autoptr(JsonNode) root = json_builder_get_root (builder);
  g_autofree char *text = json_to_string (root, FALSE);
  return text;
}

// "http://host:port" of an http URL on loopback; empty when it is not one.
std::string
loopback_origin (const std::string &url)
{
  g_autoptr(GUri) uri = g_uri_parse (url.c_str (), G_URI_FLAGS_NONE, nullptr);
  if (!uri || g_strcmp0 (g_uri_get_scheme (uri), "http") != 0 || g_uri_get_port (uri) <= 0)
    return "";
  const char *host = g_uri_get_host (uri);
  if (!host || !(g_str_equal (host, "127.0.0.1") || g_str_equal (host, "localhost")))
    return "";
  return std::string ("http://") + host + ":" + std::to_string (g_uri_get_port (uri));
}

int
run (Console &console)
{
  std::string error;
  if (!console::start_token_checks (console.options.endpoint, error)) {
    g_printerr ("ilm-console: %s\n", error.c_str ());
    return 1;
  }
  console.service_origin = loopback_origin (console.options.endpoint);
  if (console.service_origin.empty ()) {
    g_printerr ("ilm-console: the endpoint is http://127.0.0.1:PORT/PATH (the service on this "
                "machine), not '%s'\n",
                console.options.endpoint.c_str ());
    return 2;
  }
  console.policy = console::page_policy (console.service_origin);

  g_autoptr(GError) bus_error = nullptr;
  if (!console::start_bus_keeper (console.keeper, &bus_error)) {
    g_printerr ("ilm-console: cannot reach the camera's bus (%s): start the camera first "
                "(standins/camera-up/camera-up) and export DBUS_SYSTEM_BUS_ADDRESS\n",
                bus_error->message);
    return 1;
  }
  // The module chose its backend when the host started: its probe is in
  // the camera's record now, and may be cleared before a feed opens.
  console::learn_module_backend (console.backend, console::kept_bus (console.keeper));
  console.feed.keeper = &console.keeper;
  console.feed.backend = &console.backend;
  console.feed.max_feeds = console.options.max_feeds;
  console.feed.max_feeds_per_user = console.options.max_feeds_per_user;
  console.feed.poll_ms = console.options.poll_ms;

  g_autoptr(SoupServer) server = soup_server_new ("server-header", "ilm-console", nullptr);
  console::guard_requests (server, console.guard);
  soup_server_add_handler (server, nullptr, handle_request, &console, nullptr);
  g_autoptr(GError) listen_error = nullptr;
  if (!soup_server_listen_local (server, console.options.port, SOUP_SERVER_LISTEN_IPV4_ONLY,
                                 &listen_error)) {
    g_printerr ("ilm-console: cannot listen on 127.0.0.1:%d: %s; choose another --port\n",
                console.options.port, listen_error->message);
    return 1;
  }
  GSList *uris = soup_server_get_uris (server);
  console.guard.port = uris ? g_uri_get_port (static_cast<GUri *> (uris->data)) : 0;
  g_slist_free_full (uris, reinterpret_cast<GDestroyNotify> (g_uri_unref));
  std::string origin = "http://127.0.0.1:" + std::to_string (console.guard.port);
  std::string address = origin + "/";
  console.config_json = config_json (console.options.endpoint, origin);
  if (!console.options.ready_file.empty () &&
      !g_file_set_contents (console.options.ready_file.c_str (), (address + "\n").c_str (), -1,
                            nullptr)) {
    g_printerr ("ilm-console: cannot write %s\n", console.options.ready_file.c_str ());
    return 1;
  }
  g_printerr ("ilm-console: serving %s\n", address.c_str ());

  console.loop = g_main_loop_new (nullptr, FALSE);
  guint interrupt = g_unix_signal_add (SIGINT, on_stop_signal, &console);
  guint terminate = g_unix_signal_add (SIGTERM, on_stop_signal, &console);
  g_main_loop_run (console.loop);
  g_source_remove (interrupt);
  g_source_remove (terminate);
  console::close_feeds (console.feed);
  soup_server_disconnect (server);
  g_clear_object (&server);
  // The server lets its connections go from idle callbacks.
  while (g_main_context_pending (nullptr))
    g_main_context_iteration (nullptr, FALSE);
  g_main_loop_unref (console.loop);
  console::stop_bus_keeper (console.keeper);
  return 0;
}

}  // namespace

int
main (int argc, char **argv)
{
  if (ilm_version_requested (argc, argv))
    return ilm_print_version ("ilm-console");
  Console console;
  // The installed page beside an installed console, else the source tree's,
  // both found from the executable: an installed console never serves the
  // source tree's page, and the binary holds no path of the build machine.
  g_autofree char *self = g_file_read_link ("/proc/self/exe", nullptr);
  g_autofree char *directory = self ? g_path_get_dirname (self) : g_strdup (".");
  g_autofree char *installed = g_build_filename (directory, ILM_CONSOLE_INSTALLED_PAGE_DIR, nullptr);
  g_autofree char *source = g_build_filename (directory, ILM_CONSOLE_PAGE_DIR, nullptr);
  console.options.page_dir = !g_file_test (installed, G_FILE_TEST_IS_DIR) &&
                                     g_file_test (source, G_FILE_TEST_IS_DIR)
                                 ? source
                                 : installed;
  std::string error;
  switch (console::parse_console_options (argc, argv, console.options, error)) {
  case console::ParseResult::Help:
    console::print_console_usage ("ilm-console");
    return 0;
  case console::ParseResult::Error:
    g_printerr ("ilm-console: %s\n", error.c_str ());
    return 2;
  case console::ParseResult::Run:
    break;
  }
  return run (console);
}
