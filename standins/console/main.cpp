/* ilm-console: the development camera's console in a browser. Serves on
 * 127.0.0.1 only: the page (page/), GET /config (the service endpoint the
 * page calls with the user's own credentials), GET /feed (the live feed of
 * the stand-ins' state and call records) and POST /scene (the simulated
 * scene's controls, Operator or higher). Reads the stand-ins on the bus of
 * DBUS_SYSTEM_BUS_ADDRESS and the parameter store of ILM_PARAM_STORE.
 * SIGINT and SIGTERM stop it. */
#include <glib-unix.h>
#include <libsoup/soup.h>
#include <json-glib/json-glib.h>

#include <cstdio>
#include <string>

#include "console_options.h"
#include "ilm_version.h"
#include "live_feed.h"
#include "page_files.h"
#include "scene_control.h"

namespace {

constexpr goffset kMaxSceneBody = 4096;

struct Console {
  console::ConsoleOptions options;
  GDBusConnection *bus = nullptr;
  std::unique_ptr<wsd::AccessControl> access;
  console::LiveFeed feed;
  std::string service_origin;
  std::string policy;
  std::string config_json;
  int port = 0;
  GMainLoop *loop = nullptr;
};

// A page served under another host name could be a rebinding attack's:
// only the loopback names of our own port are answered.
bool
addressed_to_us (SoupServerMessage *message, int port)
{
  const char *host =
      soup_message_headers_get_one (soup_server_message_get_request_headers (message), "Host");
  std::string suffix = ":" + std::to_string (port);
  return host && (g_str_equal (host, ("127.0.0.1" + suffix).c_str ()) ||
                  g_str_equal (host, ("localhost" + suffix).c_str ()));
}

void
set_json (SoupServerMessage *message, unsigned status, const std::string &json)
{
  soup_server_message_set_status (message, status, nullptr);
  soup_server_message_set_response (message, "application/json", SOUP_MEMORY_COPY, json.data (),
                                    json.size ());
}

void
handle_request (SoupServer *, SoupServerMessage *message, const char *path, GHashTable *,
                gpointer data)
{
  Console &console = *static_cast<Console *> (data);
  const char *method = soup_server_message_get_method (message);
  if (!addressed_to_us (message, console.port)) {
    soup_server_message_set_status (message, SOUP_STATUS_MISDIRECTED_REQUEST, nullptr);
    return;
  }
  bool get = g_str_equal (method, "GET");
  if (g_str_equal (path, "/scene")) {
    if (!g_str_equal (method, "POST")) {
      soup_server_message_set_status (message, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
      return;
    }
    SoupMessageBody *body = soup_server_message_get_request_body (message);
    if (body->length > kMaxSceneBody) {
      set_json (message, SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE, "{\"error\":\"request too large\"}");
      return;
    }
    console::SceneAnswer answer = console::change_scene (
        console.bus, *console.access, std::string (body->data, body->length));
    set_json (message, answer.status, answer.json);
  } else if (get && g_str_equal (path, "/feed")) {
    console::open_feed (console.feed, message);
  } else if (get && g_str_equal (path, "/config")) {
    set_json (message, SOUP_STATUS_OK, console.config_json);
  } else if (get) {
    console::serve_page_file (message, console.options.page_dir, path, console.policy);
  } else {
    soup_server_message_set_status (message, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
  }
}

gboolean
on_stop_signal (gpointer data)
{
  g_main_loop_quit (static_cast<Console *> (data)->loop);
  return G_SOURCE_CONTINUE;
}

std::string
config_json (const std::string &endpoint)
{
  g_autoptr(JsonBuilder) builder = json_builder_new ();
  json_builder_begin_object (builder);
  json_builder_set_member_name (builder, "endpoint");
  json_builder_add_string_value (builder, endpoint.c_str ());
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
  console.access = console::scene_access (console.options.credentials_path, error);
  if (!console.access) {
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
  console.config_json = config_json (console.options.endpoint);

  g_autoptr(GError) bus_error = nullptr;
  console.bus = g_bus_get_sync (G_BUS_TYPE_SYSTEM, nullptr, &bus_error);
  if (!console.bus) {
    g_printerr ("ilm-console: cannot reach the camera's bus (%s): start the camera first "
                "(standins/camera-up/camera-up) and export DBUS_SYSTEM_BUS_ADDRESS\n",
                bus_error->message);
    return 1;
  }
  // The stand-ins restart under a running console: that is no reason to end.
  g_dbus_connection_set_exit_on_close (console.bus, FALSE);
  console.feed.bus = console.bus;
  console.feed.max_feeds = console.options.max_feeds;
  console.feed.poll_ms = console.options.poll_ms;

  g_autoptr(SoupServer) server = soup_server_new ("server-header", "ilm-console", nullptr);
  soup_server_add_handler (server, nullptr, handle_request, &console, nullptr);
  g_autoptr(GError) listen_error = nullptr;
  if (!soup_server_listen_local (server, console.options.port, SOUP_SERVER_LISTEN_IPV4_ONLY,
                                 &listen_error)) {
    g_printerr ("ilm-console: cannot listen on 127.0.0.1:%d: %s; choose another --port\n",
                console.options.port, listen_error->message);
    return 1;
  }
  GSList *uris = soup_server_get_uris (server);
  console.port = uris ? g_uri_get_port (static_cast<GUri *> (uris->data)) : 0;
  g_slist_free_full (uris, reinterpret_cast<GDestroyNotify> (g_uri_unref));
  std::string address = "http://127.0.0.1:" + std::to_string (console.port) + "/";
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
  g_object_unref (console.bus);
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
    console::print_console_usage (argv[0]);
    return 0;
  case console::ParseResult::Error:
    g_printerr ("ilm-console: %s\n", error.c_str ());
    return 2;
  case console::ParseResult::Run:
    break;
  }
  return run (console);
}
