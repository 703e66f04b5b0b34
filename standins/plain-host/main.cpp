/* plain-host: the simplest host of a service module, the other kind of
 * daemon the module meets beside wsd-host.
 *
 * It loads the module as a camera's web-service daemon does (dlopen, the
 * init the module's constructor hands over, its handlers by name), accepts
 * connections with gSOAP's own soap_accept and serves each on a thread of a
 * small pool with the generated service classes, and checks access with
 * wsd-host's own check. It runs no GLib main loop, keeps no thread for the
 * system bus, leaves glibc's allocator as it is and does not touch the
 * system-bus connection, unless told to: --hold-bus holds GIO's shared
 * connection and never iterates a context, --hold-bus-iterate holds it with
 * exit-on-close off and runs the default main context on a thread of its
 * own, and --init-in-register calls the module's init from inside
 * wsd_services_register_init. No TLS, no HTTP Digest challenge handling
 * beyond the shared check, no connection limits. */
#include <arpa/inet.h>
#include <gio/gio.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <syslog.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "access/access_control.h"
#include "host_faults.h"
#include "host_registry.h"
#include "identity_hooks.h"
#include "ilm_version.h"
#include "module_loader.h"
#include "namespace_table.h"
#include "request_state.h"
#include "service_dispatch.h"
#include "soapH.h"
#include "wsdl_documents.h"

extern struct Namespace namespaces[];

using namespace wsd;

namespace {

enum class BusHold { kNone, kHold, kHoldAndIterate };

struct Options {
  std::string module_path;
  std::string credentials_path;
  std::string address = "127.0.0.1";
  int port = 8080;
  int threads = 4;
  int time_window = 300;
  std::string ready_file;
  std::string wsdl_path = wsd::default_wsdl_path ();
  bool log_to_stderr = false;
  bool init_in_register = false;
  BusHold bus = BusHold::kNone;
};

const char kUsage[] =
    "Usage: plain-host --module PATH --credentials FILE [--address ADDR] [--port N]\n"
    "                  [--threads N] [--time-window S] [--wsdl FILE] [--ready-file FILE]\n"
    "                  [--log-stderr]\n"
    "                  [--init-in-register] [--hold-bus | --hold-bus-iterate]\n";

bool
parse_int (const char *text, int low, int high, int &value)
{
  char *end = nullptr;
  long parsed = strtol (text, &end, 10);
  if (!*text || *end || parsed < low || parsed > high)
    return false;
  value = static_cast<int> (parsed);
  return true;
}

bool
parse_options (int argc, char **argv, Options &options, std::string &error)
{
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
    auto take = [&] (std::string &into) {
      if (!value)
        return false;
      into = value;
      i++;
      return true;
    };
    auto take_int = [&] (int low, int high, int &into) {
      if (!value || !parse_int (value, low, high, into))
        return false;
      i++;
      return true;
    };
    bool ok = true;
    if (arg == "--module")
      ok = take (options.module_path);
    else if (arg == "--credentials")
      ok = take (options.credentials_path);
    else if (arg == "--address")
      ok = take (options.address);
    else if (arg == "--port")
      ok = take_int (0, 65535, options.port);
    else if (arg == "--threads")
      ok = take_int (1, 256, options.threads);
    else if (arg == "--time-window")
      ok = take_int (1, 86400, options.time_window);
    else if (arg == "--wsdl")
      ok = take (options.wsdl_path);
    else if (arg == "--ready-file")
      ok = take (options.ready_file);
    else if (arg == "--log-stderr")
      options.log_to_stderr = true;
    else if (arg == "--init-in-register")
      options.init_in_register = true;
    else if (arg == "--hold-bus")
      options.bus = BusHold::kHold;
    else if (arg == "--hold-bus-iterate")
      options.bus = BusHold::kHoldAndIterate;
    else {
      error = "unknown option " + arg;
      return false;
    }
    if (!ok) {
      error = arg + " needs a valid value";
      return false;
    }
  }
  if (options.module_path.empty () || options.credentials_path.empty ()) {
    error = "--module and --credentials are required";
    return false;
  }
  return true;
}

std::atomic<bool> stop_requested { false };

void
on_stop_signal (int)
{
  stop_requested.store (true);
}

// The services the module registered, by their paths.
std::vector<std::string> service_paths;

bool
serves_path (const char *path)
{
  std::string plain = path ? path : "";
  plain = plain.substr (0, plain.find ('?'));
  for (const std::string &served : service_paths)
    if (plain == served)
      return true;
  return false;
}

// What GET serves: the WSDL at <service path>?wsdl, its addresses this
// host's, and the schema beside it (ilm.xsd, or <service path>?xsd).
WsdlDocuments documents;
std::string base_url;

int
serve_get (struct soap *soap)
{
  std::string path = soap->path;
  std::string query;
  if (size_t mark = path.find ('?'); mark != std::string::npos) {
    query = path.substr (mark + 1);
    path.resize (mark);
  }
  bool schema_beside = false;
  for (const std::string &served : service_paths)
    if (path == served.substr (0, served.rfind ('/') + 1) + "ilm.xsd")
      schema_beside = true;
  std::string text;
  if (serves_path (path.c_str ()) && query == "wsdl")
    text = wsdl_for_endpoint (documents.wsdl, base_url + path);
  else if ((serves_path (path.c_str ()) && query == "xsd") || (schema_beside && query.empty ()))
    text = documents.xsd;
  else
    return 404;
  soap->http_content = "text/xml; charset=utf-8";
  if (soap_response (soap, SOAP_FILE) || soap_send_raw (soap, text.data (), text.size ()) ||
      soap_end_send (soap))
    return soap_closesock (soap);
  return SOAP_OK;
}

void
reset_request (RequestState &state)
{
  state.header = nullptr;
  state.identity = IdentityParts {};
  state.challenge = false;
  state.stale = false;
  state.delay_ms = 0;
}

// The requests of one accepted connection, as gSOAP's soap_serve loop
// takes them, with the host's path and identity checks before dispatch.
void
serve_connection (struct soap *soap, AccessControl &access)
{
  RequestState state;
  state.access = &access;
  state.origin.peer_address = soap->host;
  soap->user = &state;
  {
    ServiceSet services (soap);
    soap->keep_alive = soap->max_keep_alive + 1;
    do {
      if (soap->keep_alive > 0 && soap->max_keep_alive > 0)
        soap->keep_alive--;
      reset_request (state);
      // soap_begin_serve answers what it could not read itself; a GET
      // (serve_get) ends in SOAP_STOP and the connection may go on.
      if (soap_begin_serve (soap)) {
        bool served = soap->error >= SOAP_STOP && soap->error != SOAP_EOF;
        soap_destroy (soap);
        soap_end (soap);
        if (served)
          continue;
        break;
      }
      int error;
      const char *ambiguity = identity_ambiguity (state);
      if (!serves_path (soap->path)) {
        error = soap_sender_fault (soap, "No service at this path", nullptr);
      } else if (ambiguity) {
        syslog (LOG_NOTICE, "request from %s refused before its handler: %s",
                state.origin.peer_address.c_str (), ambiguity);
        soap_fault_generic (soap, kFaultNotAuthorized, nullptr);
        error = soap->error = SOAP_FAULT;
      } else {
        error = services.dispatch ();
      }
      if (error && state.challenge)
        soap->error = 401;
      if (error && soap->error < SOAP_STOP)
        soap_send_fault (soap);
      soap_destroy (soap);
      soap_end (soap);
      if (error)
        break;
    } while (soap->keep_alive);
    soap_destroy (soap);
    soap_end (soap);
  }
  soap->user = nullptr;
  soap_force_closesock (soap);
  soap_free (soap);
}

// Accepted connections waiting for a thread of the pool; nullptr ends one.
struct ConnectionQueue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<struct soap *> waiting;

  void push (struct soap *soap)
  {
    {
      std::lock_guard<std::mutex> lock (mutex);
      waiting.push_back (soap);
    }
    ready.notify_one ();
  }
  struct soap *pop ()
  {
    std::unique_lock<std::mutex> lock (mutex);
    ready.wait (lock, [this] { return !waiting.empty (); });
    struct soap *soap = waiting.front ();
    waiting.pop_front ();
    return soap;
  }
};

bool
write_ready_file (const std::string &path, const std::string &endpoint)
{
  std::string temporary = path + ".tmp";
  {
    std::ofstream file (temporary);
    file << endpoint << "\n";
    if (!file)
      return false;
  }
  return rename (temporary.c_str (), path.c_str ()) == 0;
}

int
bound_port (struct soap *master)
{
  struct sockaddr_storage address = {};
  socklen_t length = sizeof address;
  if (getsockname (master->master, reinterpret_cast<struct sockaddr *> (&address), &length) != 0)
    return -1;
  if (address.ss_family == AF_INET6)
    return ntohs (reinterpret_cast<struct sockaddr_in6 *> (&address)->sin6_port);
  return ntohs (reinterpret_cast<struct sockaddr_in *> (&address)->sin_port);
}

void
fail (const Options &options, const std::string &message)
{
  syslog (LOG_ERR, "%s", message.c_str ());
  if (!options.log_to_stderr)
    fprintf (stderr, "plain-host: %s\n", message.c_str ());
}

}  // namespace

int
main (int argc, char **argv)
{
  if (ilm_version_requested (argc, argv))
    return ilm_print_version ("plain-host");
  Options options;
  std::string error;
  if (argc > 1 && (strcmp (argv[1], "--help") == 0 || strcmp (argv[1], "-h") == 0)) {
    fputs (kUsage, stdout);
    return 0;
  }
  if (!parse_options (argc, argv, options, error)) {
    fprintf (stderr, "plain-host: %s\n%s", error.c_str (), kUsage);
    return 2;
  }
  openlog ("plain-host", LOG_PID | (options.log_to_stderr ? LOG_PERROR : 0), LOG_DAEMON);

  std::optional<Credentials> credentials = Credentials::load (options.credentials_path, error);
  if (!credentials) {
    fail (options, error);
    return 1;
  }
  std::optional<AccessPolicy> policy = AccessPolicy::for_operations (operation_names ());
  std::optional<WsdlDocuments> loaded = load_wsdl_documents (options.wsdl_path, error);
  if (!loaded) {
    fail (options, error);
    return 1;
  }
  documents = std::move (*loaded);
  AccessSettings settings;
  settings.window_seconds = options.time_window;

  struct sigaction action = {};
  action.sa_handler = on_stop_signal;
  sigemptyset (&action.sa_mask);
  sigaction (SIGINT, &action, nullptr);
  sigaction (SIGTERM, &action, nullptr);
  signal (SIGPIPE, SIG_IGN);

  // What a daemon with another D-Bus user in it does with GIO's shared
  // connection; by default this host never takes it.
  GDBusConnection *held = nullptr;
  std::thread default_context_loop;
  GMainLoop *loop = nullptr;
  if (options.bus != BusHold::kNone) {
    GError *bus_error = nullptr;
    held = g_bus_get_sync (G_BUS_TYPE_SYSTEM, nullptr, &bus_error);
    if (!held) {
      fail (options, std::string ("cannot connect to the system bus: ") + bus_error->message);
      g_error_free (bus_error);
      return 1;
    }
    syslog (LOG_INFO, "holding GIO's shared system-bus connection%s",
            options.bus == BusHold::kHoldAndIterate ? ", exit-on-close off, default context run" : "");
  }
  if (options.bus == BusHold::kHoldAndIterate) {
    g_dbus_connection_set_exit_on_close (held, FALSE);
    loop = g_main_loop_new (nullptr, FALSE);
    default_context_loop = std::thread ([loop] { g_main_loop_run (loop); });
  }

  call_init_when_registered (options.init_in_register);
  LoadedModule module;
  std::vector<std::string> problems;
  if (!load_module (options.module_path, module, problems)) {
    for (const std::string &problem : problems)
      fail (options, options.module_path + ": " + problem);
    return 1;
  }
  if (options.init_in_register) {
    syslog (LOG_INFO, "loaded %s; its init ran inside wsd_services_register_init",
            options.module_path.c_str ());
  } else {
    syslog (LOG_INFO, "loaded %s; calling its init", options.module_path.c_str ());
    module.init ();
  }
  std::string first_path;
  for (const ServiceRegistration &service : registrations ()) {
    if (!service.enabled)
      continue;
    service_paths.push_back ("/" + service.service_path);
    service_paths.push_back ("/" + service.onvif_service_path);
    if (first_path.empty ())
      first_path = "/" + service.onvif_service_path;
  }
  if (service_paths.empty ()) {
    fail (options, "the module's init registered no enabled service");
    return 1;
  }
  use_module_handlers (module.handlers);
  AccessControl access (std::move (*credentials), std::move (*policy), settings);

  struct soap *master = soap_new1 (SOAP_IO_KEEPALIVE | SOAP_C_UTFSTRING | SOAP_XML_TREE);
  soap_set_namespaces (master, service_namespace_table (namespaces));
  keep_header_aside (master);
  watch_identity (master);
  master->fget = serve_get;
  master->bind_flags = SO_REUSEADDR;
  master->accept_timeout = 1;  // so that a stop is seen within a second
  master->recv_timeout = 30;
  master->send_timeout = 30;
  if (!soap_valid_socket (soap_bind (master, options.address.c_str (), options.port, 128))) {
    fail (options, "cannot listen on " + options.address + ":" + std::to_string (options.port));
    return 1;
  }
  base_url = "http://" + options.address + ":" + std::to_string (bound_port (master));
  std::string endpoint = base_url + first_path;
  syslog (LOG_INFO, "serving at %s with %d threads", endpoint.c_str (), options.threads);
  if (!options.ready_file.empty () && !write_ready_file (options.ready_file, endpoint)) {
    fail (options, "cannot write the ready file " + options.ready_file);
    return 1;
  }

  ConnectionQueue queue;
  std::vector<std::thread> pool;
  for (int i = 0; i < options.threads; i++)
    pool.emplace_back ([&queue, &access] {
      while (struct soap *soap = queue.pop ())
        serve_connection (soap, access);
    });
  while (!stop_requested.load ()) {
    if (!soap_valid_socket (soap_accept (master)))
      continue;
    struct soap *copy = soap_copy (master);
    if (!copy) {
      soap_force_closesock (master);
      continue;
    }
    master->socket = SOAP_INVALID_SOCKET;
    copy->master = SOAP_INVALID_SOCKET;  // the listening socket stays the master's
    queue.push (copy);
  }
  for (size_t i = 0; i < pool.size (); i++)
    queue.push (nullptr);
  for (std::thread &thread : pool)
    thread.join ();
  soap_destroy (master);
  soap_end (master);
  soap_free (master);
  if (loop) {
    g_main_loop_quit (loop);
    default_context_loop.join ();
    g_main_loop_unref (loop);
  }
  g_clear_object (&held);
  syslog (LOG_INFO, "stopped");
  closelog ();
  return 0;
}
