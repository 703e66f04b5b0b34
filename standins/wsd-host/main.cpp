/* wsd-host: the development web-service host.
 *
 * Start-up, in order: the log; the bound on malloc arenas (before any
 * thread starts); the users and the access policy; the WSDL; the system-bus
 * keeper (system_bus.h), which holds GIO's shared connection and renews it
 * after the bus restarts; the module
 * (dlopen, its 22 handlers checked by name, its init called once); the
 * listening socket; then serving until SIGINT or SIGTERM. Any failure on the
 * way stops the host with a message that says what to do. */
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <vector>

#include "access/access_control.h"
#include "host_options.h"
#include "host_registry.h"
#include "http_server.h"
#include "module_loader.h"
#include "ilm_version.h"
#include "malloc_arenas.h"
#include "system_bus.h"

using namespace wsd;

namespace {

// Turns the options into a running server, each step in main handing its result to later ones or
// ending the process with a logged reason. The loaders and listen share one error string, which is
// read right after the call that failed. The module's init has to run before registrations() is
// read, and the services that survive the TLS checks there are what the server and the ready file
// get. After start-up, the signal handler and the serving loop communicate through stop_requested
// alone.
std::atomic<bool> stop_requested { false };
// Tells report_failure whether syslog already prints to the terminal; main sets it from the same
// option that adds LOG_PERROR. While it is false, failures are printed separately.
bool log_copied_to_stderr = false;

// Does nothing but store to an atomic, because little else may be done inside a signal handler:
// syslog, for instance, could deadlock there. A repeated signal stores the same value again.
void
on_stop_signal (int)
{
  stop_requested.store (true);
}

// Start-up failures reach the terminal even when syslog alone is the log.
void
report_failure (const std::string &message)
{
  // The message goes through "%s" because it can contain paths, where a percent sign would
  // otherwise be read as a format.
  syslog (LOG_ERR, "%s", message.c_str ());
  if (!log_copied_to_stderr)
    fprintf (stderr, "wsd-host: %s\n", message.c_str ());
}

void
install_signal_handlers ()
{
  struct sigaction action = {};
  action.sa_handler = on_stop_signal;
  sigemptyset (&action.sa_mask);
  sigaction (SIGINT, &action, nullptr);
  sigaction (SIGTERM, &action, nullptr);
  // Writing to a connection the client has closed would otherwise kill the process; with SIGPIPE
  // ignored the write fails with EPIPE instead.
  signal (SIGPIPE, SIG_IGN);
}

// Writes one endpoint per line to a neighbouring temporary file and renames it into place, so a
// reader waiting for path never sees a half-written list. The rename replaces a file left by an
// earlier run.
bool
write_ready_file (const std::string &path, const std::vector<std::string> &endpoints)
{
  std::string temporary = path + ".tmp";
  {
    // The inner block makes the stream flush and close before the rename; otherwise the renamed
    // file could still be missing its buffered lines.
    std::ofstream file (temporary);
    for (const std::string &endpoint : endpoints)
      file << endpoint << "\n";
    if (!file)
      return false;
  }
  return rename (temporary.c_str (), path.c_str ()) == 0;
}

}  // namespace

// Exits with 0 after the help text or a normal stop, 2 for bad options and 1 for a failure later
// in start-up.
int
main (int argc, char **argv)
{
  if (ilm_version_requested (argc, argv))
    return ilm_print_version ("wsd-host");
  HostOptions options;
  std::string error;
  switch (parse_host_options (argc, argv, options, error)) {
  case ParseResult::Help:
    print_host_usage (argv[0]);
    return 0;
  case ParseResult::Error:
    // The log is not open yet and its options are unknown, so this goes straight to stderr.
    fprintf (stderr, "wsd-host: %s\nTry 'wsd-host --help'.\n", error.c_str ());
    return 2;
  case ParseResult::Run:
    break;
  }

  log_copied_to_stderr = options.log_to_stderr;
  openlog ("wsd-host", LOG_PID | (options.log_to_stderr ? LOG_PERROR : 0), LOG_DAEMON);
  switch (bound_malloc_arenas (options.malloc_arenas)) {
  case ArenaBound::Set:
    break;
  case ArenaBound::NotGlibc:
    // A count of 0 asks for no bound, so nothing is lost under another allocator and there is
    // nothing to report.
    if (options.malloc_arenas != 0)
      syslog (LOG_INFO, "malloc is not glibc's (a sanitizer's or a preloaded allocator): "
              "--malloc-arenas %d has nothing to bound", options.malloc_arenas);
    break;
  case ArenaBound::Refused:
    report_failure ("glibc refused --malloc-arenas " + std::to_string (options.malloc_arenas) +
                    "; give another count, or 0 for glibc's own bound");
    return 1;
  }

  std::optional<Credentials> credentials = Credentials::load (options.credentials_path, error);
  if (!credentials) {
    report_failure (error);
    return 1;
  }
  std::optional<AccessPolicy> policy =
      options.policy_path.empty () ? AccessPolicy::for_operations (operation_names ())
                                   : AccessPolicy::load (options.policy_path, error);
  if (!policy) {
    report_failure (error);
    return 1;
  }
  // An operation without a level is only warned about, so a policy that leaves some out still lets
  // the host start.
  for (const std::string &operation : operation_names ())
    if (!policy->required_level ("ilm:" + operation))
      syslog (LOG_WARNING, "the access policy names no level for ilm:%s: it is refused to everyone",
              operation.c_str ());
  std::optional<WsdlDocuments> documents = load_wsdl_documents (options.wsdl_path, error);
  if (!documents) {
    report_failure (error);
    return 1;
  }

  // From here on a stop signal only sets the flag, so one that arrives during the rest of start-up
  // takes effect when run looks at it.
  install_signal_handlers ();

  SystemBusKeeperPtr bus = keep_system_bus (error);
  if (!bus) {
    report_failure ("cannot connect to the system bus: " + error +
                    "; start the camera stand-in (standins/camera-up/camera-up) and export the "
                    "DBUS_SYSTEM_BUS_ADDRESS it prints");
    return 1;
  }

  LoadedModule module;
  std::vector<std::string> problems;
  if (!load_module (options.module_path, module, problems)) {
    for (const std::string &problem : problems)
      report_failure (options.module_path + ": " + problem);
    report_failure ("refusing to start: the module cannot be served");
    return 1;
  }
  // The version is empty when the note or that field is absent. With package p, version 1.2 and
  // commit abc the other message reads "(p 1.2, commit abc)"; without a commit the part from the
  // comma on is dropped.
  if (module.version.empty ())
    syslog (LOG_INFO, "loaded %s (no package note, version unknown) with all 22 handlers; calling its init",
            options.module_path.c_str ());
  else
    syslog (LOG_INFO, "loaded %s (%s %s%s%s) with all 22 handlers; calling its init",
            options.module_path.c_str (), module.package.c_str (), module.version.c_str (),
            module.commit.empty () ? "" : ", commit ", module.commit.c_str ());
  module.init ();

  // Port 0 counts as HTTPS being on, since it asks for any free port; only a negative value turns
  // it off.
  bool https = options.server.tls_port >= 0;
  std::vector<ServiceRegistration> services;
  // The order of the steps matters: tls_only first marks the service secure_only, and that mark
  // then decides whether it can be served without HTTPS. With tls_only set and tls_port at -1,
  // each enabled service would be marked, then disabled, and the start refused below. Copying
  // comes last so that the list holds the final flags.
  for (ServiceRegistration &service : registrations ()) {
    if (options.tls_only && !service.secure_only) {
      syslog (LOG_INFO, "serving service %s for TLS only (--tls-only)", service.namespace_uri.c_str ());
      service.secure_only = true;
    }
    if (service.enabled && service.secure_only && !https) {
      syslog (LOG_WARNING, "service %s is registered for TLS only and this host serves no HTTPS, so "
              "it is not served (give --tls-port, --tls-cert and --tls-key)",
              service.namespace_uri.c_str ());
      service.enabled = false;
    }
    if (service.enabled)
      services.push_back (service);
  }
  // This also guarantees that services.front() below has an element to return.
  if (services.empty ()) {
    report_failure (std::string ("refusing to start: the module's init registered no service that can be "
                                 "served here (an enabled service") +
                    (https ? ")" : " over plain HTTP; a TLS-only one needs --tls-port)"));
    return 1;
  }

  // Credentials and policy are moved from here and must not be used afterwards. The server takes
  // access by reference, so access is declared first and is destroyed after it.
  AccessControl access (std::move (*credentials), std::move (*policy), options.access);
  HttpServer server (options.server, module.handlers, services, std::move (*documents), access);
  // Endpoints can be built only after this succeeds, because a port given as 0 gets its real
  // number when it is bound.
  if (!server.listen (error)) {
    report_failure (error);
    return 1;
  }
  if (options.server.plain_http && options.server.address != "127.0.0.1" &&
      options.server.address != "::1" && options.server.address != "localhost")
    syslog (LOG_WARNING, "listening on %s, beyond loopback: others may reach this plain-HTTP "
            "service", options.server.address.c_str ());

  // The plain endpoint first when there is one: readers of the ready file
  // that know only plain HTTP keep working.
  std::vector<bool> transports;
  if (options.server.plain_http)
    transports.push_back (false);
  if (https)
    transports.push_back (true);
  std::vector<std::string> endpoints;
  // Each entry is the tls argument of endpoint(), so a host with both transports gets two lines in
  // the ready file. Only the first service's ONVIF path goes there, and it also serves as the WSDL
  // address logged for the others.
  for (bool tls : transports) {
    std::string endpoint = server.endpoint ("/" + services.front ().onvif_service_path, tls);
    endpoints.push_back (endpoint);
    for (const ServiceRegistration &service : services)
      syslog (LOG_INFO, "serving %s at %s and %s%s; WSDL at %s?wsdl", service.namespace_uri.c_str (),
              server.endpoint ("/" + service.service_path, tls).c_str (),
              server.endpoint ("/" + service.onvif_service_path, tls).c_str (),
              !tls && service.secure_only ? " (answered 403: TLS only)" : "", endpoint.c_str ());
  }
  // Written once the sockets are listening, so a client that reads it can connect at once; its
  // connection waits in the backlog until run accepts it.
  if (!options.ready_file.empty () && !write_ready_file (options.ready_file, endpoints)) {
    report_failure ("cannot write the ready file " + options.ready_file);
    return 1;
  }

  // Blocks until the flag is set and the requests in progress are done, so the bus keeper is
  // released only after them.
  server.run (stop_requested);
  syslog (LOG_INFO, "stopped");
  // The module has no unload step: it stays loaded until the process ends.
  bus.reset ();
  closelog ();
  return 0;
}
