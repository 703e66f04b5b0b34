/* The listening socket and the answer to one complete request, on a gSOAP
 * context that reads it from memory: SOAP POSTs to the registered service
 * paths, GETs of the WSDL and of the schema. The connection loop
 * (connection_loop.h) does all socket work and calls the same answer path
 * as answer_request does. */
#include "http_server.h"

#include <sys/socket.h>
#include <syslog.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>

#include "connection_loop.h"
#include "console_origin.h"
#include "envelope_faults.h"
#include "fixed_answer.h"
#include "host_faults.h"
#include "http_framing.h"
#include "identity_hooks.h"
#include "namespace_table.h"
#include "request_state.h"
#include "service_dispatch.h"
#include "soapH.h"
#include "tls_context.h"

namespace wsd {

// A request context with the service objects bound to it, which go with it
// when it is used again (making them costs a few thousand instructions).
struct ServingContext {
  struct soap *soap = nullptr;
  std::unique_ptr<ServiceSet> services;
};

struct ServerState {
  ServerSettings settings;
  const HandlerTable &handlers;
  std::vector<ServiceRegistration> services;
  WsdlDocuments documents;
  AccessControl &access;
  struct soap *master = nullptr;
  int port = 0;
  struct soap *tls_listener = nullptr;  // holds the HTTPS port's socket
  TlsContextPtr tls;
  int tls_port = 0;
  // Contexts that answered a request cleanly, for the next requests: at
  // most one a thread answering at once.
  std::mutex spare_mutex;
  std::vector<ServingContext> spare_contexts;

  ServerState (ServerSettings s, const HandlerTable &h, std::vector<ServiceRegistration> sv,
               WsdlDocuments d, AccessControl &a)
      : settings (std::move (s)), handlers (h), services (std::move (sv)),
        documents (std::move (d)), access (a)
  {
  }
};

namespace {

FramingLimits
framing_limits (const ServerSettings &settings)
{
  FramingLimits limits;
  limits.max_body_bytes = settings.max_request_bytes;
  return limits;
}

std::string
path_without_query (const char *path)
{
  std::string text = path ? path : "";
  return text.substr (0, text.find ('?'));
}

std::string
query_of (const char *path)
{
  std::string text = path ? path : "";
  size_t mark = text.find ('?');
  return mark == std::string::npos ? "" : text.substr (mark + 1);
}

const ServiceRegistration *
service_at_path (const ServerState &server, const std::string &path)
{
  for (const ServiceRegistration &service : server.services) {
    if (!service.enabled)
      continue;
    if (path == "/" + service.service_path ||
        (!service.onvif_service_path.empty () && path == "/" + service.onvif_service_path))
      return &service;
  }
  return nullptr;
}

bool
serves_path (const ServerState &server, const std::string &path)
{
  return service_at_path (server, path) != nullptr;
}

// ilm.xsd beside a service path: where the WSDL's relative import leads.
const ServiceRegistration *
service_of_schema_path (const ServerState &server, const std::string &path)
{
  for (const ServiceRegistration &service : server.services) {
    for (const std::string *service_path : { &service.service_path, &service.onvif_service_path }) {
      if (!service.enabled || service_path->empty ())
        continue;
      size_t slash = service_path->rfind ('/');
      std::string directory = slash == std::string::npos ? "" : service_path->substr (0, slash + 1);
      if (path == "/" + directory + "ilm.xsd")
        return &service;
    }
  }
  return nullptr;
}

bool
is_schema_path (const ServerState &server, const std::string &path)
{
  return service_of_schema_path (server, path) != nullptr;
}

// A request over plain HTTP for a service registered TLS-only (its WSDL
// and schema included): refused with 403, before anything of it is served.
bool
needs_tls (struct soap *soap)
{
  RequestState *state = request_state (soap);
  if (state->origin.tls || !soap->path[0])
    return false;
  std::string path = path_without_query (soap->path);
  const ServiceRegistration *service = service_at_path (*state->server, path);
  if (!service)
    service = service_of_schema_path (*state->server, path);
  return service && service->secure_only;
}

std::string
endpoint_of (const ServerState &server, const std::string &path, bool tls)
{
  const std::string &address = server.settings.address;
  bool is_ipv6 = address.find (':') != std::string::npos;
  return (tls ? "https://" : "http://") + (is_ipv6 ? "[" + address + "]" : address) + ":" +
         std::to_string (tls ? server.tls_port : server.port) + path;
}

bool
is_plain_host (const std::string &host)
{
  if (host.empty () || host.size () > 255)
    return false;
  for (char c : host)
    if (!(isalnum (static_cast<unsigned char> (c)) || strchr (".-:[]", c)))
      return false;
  return true;
}

// The address the client used (its Host header) when it is a plain host
// name, so that the WSDL leads it back the same way; else the bound one.
std::string
endpoint_for_client (struct soap *soap, const ServerState &server, const std::string &path)
{
  // gSOAP names the endpoint http:// whatever the transport: the loop did TLS.
  bool tls = request_state (soap)->origin.tls;
  const char *prefix = "http://";
  if (strncmp (soap->endpoint, prefix, strlen (prefix)) == 0) {
    std::string rest = soap->endpoint + strlen (prefix);
    std::string host = rest.substr (0, rest.find ('/'));
    if (is_plain_host (host))
      return (tls ? "https://" : "http://") + host + path;
  }
  return endpoint_of (server, path, tls);
}

// The context reads the one request from memory and writes its answer to
// memory: the connection loop did the socket's part.
size_t
receive_from_request (struct soap *soap, char *buffer, size_t size)
{
  RequestState *state = request_state (soap);
  if (!state)
    return 0;
  size_t received = std::min (size, state->input.size () - state->input_offset);
  memcpy (buffer, state->input.data () + state->input_offset, received);
  state->input_offset += received;
  return received;
}

int
send_to_answer (struct soap *soap, const char *data, size_t size)
{
  RequestState *state = request_state (soap);
  if (!state || !state->output)
    return SOAP_EOF;
  state->answered = true;
  state->output->append (data, size);
  return SOAP_OK;
}

int
serve_get (struct soap *soap)
{
  ServerState *server = request_state (soap)->server;
  if (needs_tls (soap))
    return 403;  // serve_request answers it
  std::string path = path_without_query (soap->path);
  std::string query = query_of (soap->path);
  std::string text;
  if (serves_path (*server, path) && strcasecmp (query.c_str (), "wsdl") == 0)
    text = wsdl_for_endpoint (server->documents.wsdl, endpoint_for_client (soap, *server, path));
  else if ((serves_path (*server, path) && strcasecmp (query.c_str (), "xsd") == 0) ||
           (is_schema_path (*server, path) && query.empty ()))
    text = server->documents.xsd;
  else
    return 404;
  soap->http_content = "text/xml; charset=utf-8";
  if (soap_response (soap, SOAP_FILE) || soap_send_raw (soap, text.data (), text.size ()) ||
      soap_end_send (soap))
    return soap_closesock (soap);
  return SOAP_OK;
}

// The request on the context: read, dispatched, answered. True when the
// connection may carry another one.
bool
serve_request (struct soap *soap, ServiceSet &services)
{
  RequestState *state = request_state (soap);
  int begun = read_request_start (soap);
  if (needs_tls (soap)) {
    static const std::string refusal = fixed_fault_answer ("403 Forbidden", kTlsOnlyServiceText);
    state->output->assign (refusal);
    state->answered = true;
    soap_destroy (soap);
    soap_end (soap);
    return false;
  }
  if (begun) {
    answer_request_start_failure (soap);
    // A GET answered by serve_get (SOAP_STOP and above) ends only this
    // request. Anything else was answered with a fault, or got no answer
    // (a POST that is not XML or ends early): the caller answers it then.
    bool answered = soap->error >= SOAP_STOP && state->answered;
    soap_destroy (soap);
    soap_end (soap);
    return answered && soap->keep_alive;
  }
  int error;
  const char *ambiguity = identity_ambiguity (*state);
  if (!serves_path (*state->server, path_without_query (soap->path))) {
    error = soap_sender_fault (soap, "No service at this path", nullptr);
  } else if (ambiguity) {
    syslog (LOG_NOTICE, "request from %s refused before its handler: %s",
            !state->origin.peer_address.empty () ? state->origin.peer_address.c_str () : "(in process)",
            ambiguity);
    soap_fault_generic (soap, kFaultNotAuthorized, nullptr);
    error = soap->error = SOAP_FAULT;
  } else {
    error = services.dispatch ();
  }
  // The refusal's fault goes out as HTTP 401, with gSOAP's
  // WWW-Authenticate header, which identity_hooks.cpp makes Digest ones.
  if (error && state->challenge)
    soap->error = 401;
  else if (error && state->retry_after_s)
    soap->error = 429;  // with Retry-After (identity_hooks.cpp)
  if (error && soap->error < SOAP_STOP)
    soap_send_fault (soap);
  soap_destroy (soap);
  soap_end (soap);
  return !error && soap->keep_alive;
}

// A context for one request. A context that has seen a broken request
// keeps some of its state and would carry it into the next one, so only one
// that answered cleanly is used again; else a fresh copy of the master (a
// copy costs about as much as answering a small request).
ServingContext
take_context (ServerState &server)
{
  {
    std::lock_guard<std::mutex> lock (server.spare_mutex);
    if (!server.spare_contexts.empty ()) {
      ServingContext context = std::move (server.spare_contexts.back ());
      server.spare_contexts.pop_back ();
      // gSOAP keeps a kept-alive context's input buffer for the next
      // request on its stream; here the next request is a string of its own.
      context.soap->bufidx = 0;
      context.soap->buflen = 0;
      return context;
    }
  }
  ServingContext context;
  context.soap = soap_copy (server.master);
  if (!context.soap)
    return context;
  context.soap->master = SOAP_INVALID_SOCKET;  // the listening socket stays the master's
  // Neither stdin nor stdout: gSOAP would answer in CGI form ("Status:").
  context.soap->recvfd = -1;
  context.soap->sendfd = -1;
  context.services = std::make_unique<ServiceSet> (context.soap);
  return context;
}

void
free_context (struct soap *soap)
{
  soap_destroy (soap);
  soap_end (soap);
  soap_free (soap);
}

// After serve_request, which has ended the request (soap_destroy and
// soap_end: a second pair would clear gSOAP's tables once more for nothing).
void
put_back_context (ServerState &server, ServingContext context, bool clean)
{
  context.soap->user = nullptr;
  if (clean) {
    std::lock_guard<std::mutex> lock (server.spare_mutex);
    server.spare_contexts.push_back (std::move (context));
    return;
  }
  context.services.reset ();
  soap_free (context.soap);
}

// One complete request on a context of its own (take_context).
Answer
answer_framed (ServerState &server, std::string_view request, int left, const RequestOrigin &origin)
{
  Answer answer;
  ServingContext context = take_context (server);
  struct soap *soap = context.soap;
  if (!soap) {
    syslog (LOG_ERR, "out of memory for a request");
    answer.bytes = fixed_fault_answer ("503 Service Unavailable", kGenericFaultText);
    answer.close = true;
    return answer;
  }
  RequestState state;
  state.access = &server.access;
  state.server = &server;
  state.input = request;
  state.output = &answer.bytes;
  state.origin = origin;
  soap->user = &state;
  // gSOAP answers "Connection: close" to the last request, and the others
  // with "Keep-Alive: timeout=<recv_timeout>, max=<keep_alive>".
  soap->keep_alive = left == kNoRequestBound ? -1 : left;
  bool more = serve_request (soap, *context.services);
  if (!state.answered) {
    answer.bytes = incomplete_request_answer ();
    more = false;
  }
  answer.close = !more;
  answer.delay_ms = state.delay_ms;
  // A GET ends in SOAP_STOP: not clean, nor is any fault.
  put_back_context (server, std::move (context), state.answered && soap->error == SOAP_OK);
  return answer;
}

// The context every request's is copied from, with the host's hooks and
// bounds; it holds the listening socket once listen() has run.
struct soap *
new_master_context (const ServerSettings &settings)
{
  // SOAP_XML_TREE: the service is document/literal, so id and href are
  // plain attributes, never references to resolve: gSOAP's id table is
  // never touched by a client (duplicated ids made it copy overlapping
  // strings).
  struct soap *master = soap_new1 (SOAP_IO_KEEPALIVE | SOAP_C_UTFSTRING | SOAP_XML_TREE);
  if (!master)
    return nullptr;
  // Without a socket gSOAP would hand every piece of an answer to fsend on
  // its own; buffered, as it is on a socket, it hands over whole buffers.
  soap_set_omode (master, SOAP_IO_BUFFER);
  soap_set_namespaces (master, service_namespace_table (namespaces));
  master->fget = serve_get;
  master->frecv = receive_from_request;
  master->fsend = send_to_answer;
  keep_header_aside (master);
  watch_identity (master);
  master->maxlevel = settings.max_xml_depth;
  // With a timeout set, gSOAP sends no fault for input that ends before its
  // XML does (it takes the peer for gone); the host answers that itself
  // ("Request incomplete or not XML"). The context never waits on a socket,
  // and gSOAP gives this time-out in the Keep-Alive header: it is how long
  // the loop keeps a connection between requests.
  master->recv_timeout = settings.idle_timeout_seconds;
  master->send_timeout = settings.io_timeout_seconds;
  allow_browser_origin (master, settings.console_origin);
  return master;
}

LoopSettings
loop_settings (const ServerSettings &settings)
{
  LoopSettings loop;
  loop.framing = framing_limits (settings);
  loop.header_timeout_ms = settings.header_timeout_seconds * 1000;
  loop.handshake_timeout_ms = settings.handshake_timeout_seconds * 1000;
  loop.body_timeout_ms = settings.body_timeout_seconds * 1000;
  loop.idle_timeout_ms = settings.idle_timeout_seconds * 1000;
  loop.send_timeout_ms = settings.io_timeout_seconds * 1000;
  loop.max_connections = settings.max_connections;
  loop.max_connections_per_address = settings.max_connections_per_address;
  loop.max_keep_alive = settings.max_keep_alive;
  loop.threads = settings.threads;
  loop.pin_threads = settings.pin_threads;
  return loop;
}

}  // namespace

HttpServer::HttpServer (ServerSettings settings, const HandlerTable &handlers,
                        std::vector<ServiceRegistration> services, WsdlDocuments documents,
                        AccessControl &access)
    : state_ (std::make_unique<ServerState> (std::move (settings), handlers, std::move (services),
                                             std::move (documents), access))
{
  state_->master = new_master_context (state_->settings);
}

HttpServer::~HttpServer ()
{
  for (ServingContext &context : state_->spare_contexts) {
    context.services.reset ();
    free_context (context.soap);
  }
  for (struct soap *context : { state_->master, state_->tls_listener })
    if (context)
      free_context (context);
}

namespace {

// Binds `context` to the settings' address and `port`; the port bound, or
// 0 and why in `error`.
int
bind_port (struct soap *context, const ServerSettings &settings, int port, const char *port_option,
           std::string &error)
{
  context->bind_flags = SO_REUSEADDR;
  if (!soap_valid_socket (soap_bind (context, settings.address.c_str (), port, settings.listen_backlog))) {
    int why = context->errnum;
    error = "cannot listen on " + settings.address + ":" + std::to_string (port) + ": " +
            (why ? strerror (why) : "bind failed") + "; choose another address or port (--address, " +
            port_option + ")";
    return 0;
  }
  struct sockaddr_storage bound;
  socklen_t size = sizeof bound;
  if (getsockname (context->master, reinterpret_cast<struct sockaddr *> (&bound), &size) == 0) {
    if (bound.ss_family == AF_INET)
      return ntohs (reinterpret_cast<struct sockaddr_in *> (&bound)->sin_port);
    if (bound.ss_family == AF_INET6)
      return ntohs (reinterpret_cast<struct sockaddr_in6 *> (&bound)->sin6_port);
  }
  error = "cannot read the port bound on " + settings.address;
  return 0;
}

}  // namespace

bool
HttpServer::listen (std::string &error)
{
  const ServerSettings &settings = state_->settings;
  struct soap *master = state_->master;
  if (!master) {
    error = "out of memory";
    return false;
  }
  if (settings.tls_port >= 0) {
    state_->tls = make_tls_server_context (settings.tls_certificate_path, settings.tls_key_path, error);
    if (!state_->tls)
      return false;
    state_->tls_listener = soap_new ();
    if (!state_->tls_listener) {
      error = "out of memory";
      return false;
    }
    state_->tls_port = bind_port (state_->tls_listener, settings, settings.tls_port, "--tls-port", error);
    if (!state_->tls_port)
      return false;
  }
  if (settings.plain_http) {
    state_->port = bind_port (master, settings, settings.port, "--port", error);
    if (!state_->port)
      return false;
  }
  return true;
}

std::string
HttpServer::answer_request (const std::string &request, const RequestOrigin &origin)
{
  ServerState &server = *state_;
  if (!server.master)
    return fixed_fault_answer ("503 Service Unavailable", kGenericFaultText);
  use_module_handlers (server.handlers);
  FramingLimits limits = framing_limits (server.settings);
  std::string answers;
  std::string_view rest = request;
  for (int served = 1;; served++) {
    FrameScan scan;
    RequestFrame frame = frame_request (rest, limits, scan);
    if (frame.status == FrameStatus::Refused) {
      answers += refusal_answer (frame);
      break;
    }
    if (frame.status == FrameStatus::Incomplete) {
      // The client stopped sending in the middle of a request.
      if (!rest.empty ())
        answers += incomplete_request_answer ();
      break;
    }
    Answer answer = answer_framed (server, rest.substr (0, frame.total_bytes ()),
                                   requests_left (served, server.settings.max_keep_alive), origin);
    answers += answer.bytes;
    if (answer.close)
      break;
    rest.remove_prefix (frame.total_bytes ());
  }
  return answers;
}

int
HttpServer::port () const
{
  return state_->port;
}

int
HttpServer::tls_port () const
{
  return state_->tls_port;
}

std::string
HttpServer::endpoint (const std::string &path, bool tls) const
{
  return endpoint_of (*state_, path, tls);
}

void
HttpServer::run (const std::atomic<bool> &stop)
{
  ServerState &server = *state_;
  use_module_handlers (server.handlers);
  LoopSettings settings = loop_settings (server.settings);
  std::vector<Listener> listeners;
  if (soap_valid_socket (server.master->master))
    listeners.push_back ({ server.master->master, nullptr });
  if (server.tls_listener && soap_valid_socket (server.tls_listener->master))
    listeners.push_back ({ server.tls_listener->master, server.tls.get () });
  run_connection_loop (listeners, settings,
                       [&server] (std::string_view request, int left, const RequestOrigin &origin) {
                         return answer_framed (server, request, left, origin);
                       },
                       stop);
}

}  // namespace wsd
