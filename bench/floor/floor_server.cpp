/* ilm_floor: the floor of the load benchmarks. A bare gSOAP server on
 * loopback, built from the same schema and generated service classes as
 * the development host, with the same UsernameToken check (the host's
 * access library and its access check), whose handlers make the
 * module's light-control calls and camera exchanges directly and answer
 * with constants (floor_handlers.cpp). Like the host it counts the
 * identities a request carries (identity_hooks.h) and refuses one with
 * more than one before its handler. No module, no request-size bounds,
 * no WSDL: what is left is what any server of these requests must spend.
 *
 *   ilm_floor --credentials FILE [--port N] [--keep-alive N]
 *             [--time-window S] [--nonce-cache N] [--timeout S] [--ready-file FILE]
 *
 * Each connection is served on a thread of its own, request after request
 * while the client keeps it alive (at most --keep-alive); the benchmarks
 * open at most as many connections as the host has workers. SIGINT or
 * SIGTERM ends it (their default action: it holds nothing to clean up). */
#include <getopt.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "LightBinding.nsmap"
#include "access/access_control.h"
#include "daynight/exchange.h"
#include "floor_handlers.h"
#include "host_faults.h"
#include "identity_hooks.h"
#include "namespace_table.h"
#include "platform/wsd_host.h"
#include "request_state.h"
#include "service_dispatch.h"
#include "soapH.h"

namespace {

struct FloorOptions {
  std::string credentials_path;
  std::string ready_file;
  int port = 0;
  int keep_alive = 100;
  int timeout_seconds = 10;
  wsd::AccessSettings access;
};

bool
parse_options (int argc, char **argv, FloorOptions &options)
{
  static const struct option long_options[] = {
    { "credentials", required_argument, nullptr, 'c' }, { "port", required_argument, nullptr, 'p' },
    { "keep-alive", required_argument, nullptr, 'k' },
    { "time-window", required_argument, nullptr, 'w' }, { "nonce-cache", required_argument, nullptr, 'n' },
    { "timeout", required_argument, nullptr, 'o' },     { "ready-file", required_argument, nullptr, 'r' },
    { nullptr, 0, nullptr, 0 },
  };
  int option;
  while ((option = getopt_long (argc, argv, "", long_options, nullptr)) != -1) {
    long value = optarg ? strtol (optarg, nullptr, 10) : 0;
    switch (option) {
    case 'c': options.credentials_path = optarg; break;
    case 'r': options.ready_file = optarg; break;
    case 'p': options.port = int (value); break;
    case 'k': options.keep_alive = int (value); break;
    case 'o': options.timeout_seconds = int (value); break;
    case 'w': options.access.window_seconds = int (value); break;
    case 'n': options.access.nonce_capacity = size_t (value); break;
    default: return false;
    }
  }
  if (optind < argc || options.credentials_path.empty () || options.port < 0 || options.port > 65535 ||
      options.keep_alive < 1 ||
      options.timeout_seconds < 1 || options.access.window_seconds < 1 ||
      options.access.nonce_capacity < 1) {
    return false;
  }
  return true;
}

void
serve_connection (struct soap *master, wsd::AccessControl &access, SOAP_SOCKET socket)
{
  struct soap *soap = soap_copy (master);
  if (!soap) {
    close (socket);
    return;
  }
  soap->master = SOAP_INVALID_SOCKET;
  soap->socket = socket;
  wsd::RequestState state;
  state.access = &access;
  soap->user = &state;
  {
    wsd::ServiceSet services (soap);
    soap_set_namespaces (soap, wsd::service_namespace_table (namespaces));
    soap->keep_alive = soap->max_keep_alive + 1;
    do {
      if (soap->keep_alive > 0 && soap->max_keep_alive > 0)
        soap->keep_alive--;
      state.header = nullptr;
      state.identity = wsd::IdentityParts {};
      state.challenge = state.stale = false;
      int error = soap_begin_serve (soap);
      if (!error && wsd::identity_ambiguity (state)) {
        soap_fault_generic (soap, wsd::kFaultNotAuthorized, nullptr);
        error = soap->error = SOAP_FAULT;
        soap_send_fault (soap);
      } else if (!error) {
        error = services.dispatch ();
        if (error && soap->error < SOAP_STOP)
          soap_send_fault (soap);
      }
      soap_destroy (soap);
      soap_end (soap);
      if (error)
        break;
    } while (soap->keep_alive);
  }
  soap->keep_alive = 0;
  soap_closesock (soap);
  soap_destroy (soap);
  soap_end (soap);
  soap_free (soap);
}

bool
write_ready_file (const std::string &path, const std::string &endpoint)
{
  std::string temporary = path + ".tmp";
  {
    std::ofstream out (temporary);
    out << endpoint << "\n";
    if (!out.flush ())
      return false;
  }
  return rename (temporary.c_str (), path.c_str ()) == 0;
}

}  // namespace

int
main (int argc, char **argv)
{
  FloorOptions options;
  if (!parse_options (argc, argv, options)) {
    fprintf (stderr,
             "usage: ilm_floor --credentials FILE [--port N] [--keep-alive N]\n"
             "                 [--time-window S] [--nonce-cache N] [--timeout S] [--ready-file FILE]\n");
    return 2;
  }
  std::string error;
  std::optional<wsd::Credentials> credentials = wsd::Credentials::load (options.credentials_path, error);
  if (!credentials) {
    fprintf (stderr, "ilm_floor: %s\n", error.c_str ());
    return 1;
  }
  wsd::AccessControl access (std::move (*credentials), wsd::AccessPolicy::for_operations (wsd::operation_names ()),
                             options.access);

  // As the host does, hold GIO's shared system-bus connection for the whole
  // run: the proxies of the exchanges share it. Nobody holding it would make
  // each exchange open a connection of its own and drop it, match rules and
  // all, with the proxy.
  GError *bus_error = nullptr;
  GDBusConnection *bus = g_bus_get_sync (G_BUS_TYPE_SYSTEM, nullptr, &bus_error);
  if (!bus) {
    fprintf (stderr, "ilm_floor: no system bus (%s); start the camera (camera-up) and export "
             "DBUS_SYSTEM_BUS_ADDRESS\n", bus_error->message);
    g_error_free (bus_error);
    return 1;
  }
  // The module probes the IR-cut backend once per process with this
  // exchange; so does the floor, before it serves.
  GError *probe_error = nullptr;
  GVariant *probe = exchange_once (
      &image_control_endpoint, "Get",
      g_variant_new ("(ss)", "com.vorq.Configuration.Legacy", "DayNightEnabled"), EXCHANGE_QUIET,
      &probe_error);
  if (!probe) {
    fprintf (stderr, "ilm_floor: the floor serves the image-control backend only, and it does not "
             "answer (%s)\n",
             probe_error->message);
    g_error_free (probe_error);
    return 1;
  }
  g_variant_unref (probe);
  wsd::HandlerTable handlers = floor_server::floor_handlers ();
  wsd::use_module_handlers (handlers);

  signal (SIGPIPE, SIG_IGN);

  struct soap *master = soap_new1 (SOAP_IO_KEEPALIVE | SOAP_C_UTFSTRING);
  soap_set_namespaces (master, wsd::service_namespace_table (namespaces));
  wsd::keep_header_aside (master);
  wsd::watch_identity (master);
  master->bind_flags = SO_REUSEADDR;
  master->send_timeout = master->recv_timeout = options.timeout_seconds;
  master->max_keep_alive = options.keep_alive;
  if (!soap_valid_socket (soap_bind (master, "127.0.0.1", options.port, 64))) {
    fprintf (stderr, "ilm_floor: cannot listen on 127.0.0.1:%d\n", options.port);
    return 1;
  }
  struct sockaddr_in bound = {};
  socklen_t size = sizeof bound;
  getsockname (master->master, reinterpret_cast<struct sockaddr *> (&bound), &size);
  std::string endpoint = "http://127.0.0.1:" + std::to_string (ntohs (bound.sin_port)) + "/onvif/services";
  if (!options.ready_file.empty () && !write_ready_file (options.ready_file, endpoint)) {
    fprintf (stderr, "ilm_floor: cannot write %s\n", options.ready_file.c_str ());
    return 1;
  }
  fprintf (stderr, "ilm_floor: serving at %s\n", endpoint.c_str ());

  for (;;) {
    SOAP_SOCKET socket = soap_accept (master);
    if (!soap_valid_socket (socket))
      continue;
    master->socket = SOAP_INVALID_SOCKET;  // the connection's thread closes it
    std::thread (serve_connection, master, std::ref (access), socket).detach ();
  }
  return 0;
}
