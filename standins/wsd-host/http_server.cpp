/* Listening socket, accept loop, worker pool and the serving of one
 * connection: SOAP POSTs to the registered service paths, GETs of the WSDL
 * and of the schema. */
#include "http_server.h"

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "host_faults.h"
#include "namespace_table.h"
#include "request_state.h"
#include "service_dispatch.h"
#include "soapH.h"

namespace wsd {

struct ServerState {
  ServerSettings settings;
  const HandlerTable &handlers;
  std::vector<ServiceRegistration> services;
  WsdlDocuments documents;
  AccessControl &access;
  struct soap *master = nullptr;
  int port = 0;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<SOAP_SOCKET> pending;
  std::vector<SOAP_SOCKET> serving;  // per worker, SOAP_INVALID_SOCKET when idle
  bool stopping = false;

  ServerState (ServerSettings s, const HandlerTable &h, std::vector<ServiceRegistration> sv,
               WsdlDocuments d, AccessControl &a)
      : settings (std::move (s)), handlers (h), services (std::move (sv)),
        documents (std::move (d)), access (a)
  {
  }
};

namespace {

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

bool
serves_path (const ServerState &server, const std::string &path)
{
  for (const ServiceRegistration &service : server.services) {
    if (!service.enabled)
      continue;
    if (path == "/" + service.service_path ||
        (!service.onvif_service_path.empty () && path == "/" + service.onvif_service_path))
      return true;
  }
  return false;
}

// ilm.xsd beside a service path: where the WSDL's relative import leads.
bool
is_schema_path (const ServerState &server, const std::string &path)
{
  for (const ServiceRegistration &service : server.services) {
    for (const std::string *service_path : { &service.service_path, &service.onvif_service_path }) {
      if (!service.enabled || service_path->empty ())
        continue;
      size_t slash = service_path->rfind ('/');
      std::string directory = slash == std::string::npos ? "" : service_path->substr (0, slash + 1);
      if (path == "/" + directory + "ilm.xsd")
        return true;
    }
  }
  return false;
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
  const char *prefix = "http://";
  if (strncmp (soap->endpoint, prefix, strlen (prefix)) == 0) {
    std::string rest = soap->endpoint + strlen (prefix);
    std::string host = rest.substr (0, rest.find ('/'));
    if (is_plain_host (host))
      return prefix + host + path;
  }
  return "http://" + server.settings.address + ":" + std::to_string (server.port) + path;
}

// The bound on a request's size. gSOAP's own (recv_maxlength) drops the
// connection without an answer, so the host counts what it receives itself:
// a declared Content-Length over the bound, or more bytes than the bound
// allows, ends the request, and the connection's close answers it with a
// fixed fault (SOAP 1.1: the envelope's version is not known at that point).
constexpr size_t kHeaderAllowance = 16384;  // HTTP header lines beside the body

int (*gsoap_parse_header) (struct soap *, const char *, const char *) = nullptr;
size_t (*gsoap_recv) (struct soap *, char *, size_t) = nullptr;
int (*gsoap_close) (struct soap *) = nullptr;
int (*gsoap_send) (struct soap *, const char *, size_t) = nullptr;

int
parse_header_with_limit (struct soap *soap, const char *key, const char *value)
{
  int error = gsoap_parse_header (soap, key, value);
  RequestState *state = request_state (soap);
  if (error == SOAP_OK && state && strcasecmp (key, "Content-Length") == 0 &&
      soap->length > state->server_max_bytes) {
    state->too_large = true;
    // gSOAP takes SOAP_STOP and above from this hook as a status and reads
    // on; an error below it ends the request before the body.
    return soap->error = SOAP_LENGTH;
  }
  return error;
}

size_t
receive_with_limit (struct soap *soap, char *buffer, size_t size)
{
  RequestState *state = request_state (soap);
  if (state && state->too_large)
    return 0;
  size_t received;
  if (state && state->input) {
    received = std::min (size, state->input->size () - state->input_offset);
    memcpy (buffer, state->input->data () + state->input_offset, received);
    state->input_offset += received;
  } else {
    received = gsoap_recv (soap, buffer, size);
  }
  if (state) {
    state->received += received;
    if (state->received > state->server_max_bytes + kHeaderAllowance) {
      state->too_large = true;
      return 0;
    }
  }
  return received;
}

int
send_counted (struct soap *soap, const char *data, size_t size)
{
  RequestState *state = request_state (soap);
  if (state && state->too_large)
    return SOAP_OK;  // gSOAP's own fault for it: the host answers 413 instead
  if (state)
    state->answered = true;
  if (state && state->output) {
    state->output->append (data, size);
    return SOAP_OK;
  }
  return gsoap_send (soap, data, size);
}

// A fixed SOAP 1.1 fault as a whole HTTP answer.
std::string
fixed_fault_answer (const char *status_line, const char *text)
{
  std::string body = std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                  "<SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>SOAP-ENV:Client</faultcode>"
                                  "<faultstring>") +
                     text + "</faultstring></SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>\n";
  return std::string ("HTTP/1.1 ") + status_line + "\r\nContent-Type: text/xml; charset=utf-8\r\n"
         "Connection: close\r\nContent-Length: " + std::to_string (body.size ()) + "\r\n\r\n" + body;
}

// The answer to a request that gSOAP left unanswered.
const std::string &
unanswered_fault (const RequestState &state)
{
  static const std::string too_large =
      fixed_fault_answer ("413 Request Entity Too Large", kRequestTooLargeText);
  static const std::string incomplete = fixed_fault_answer ("400 Bad Request", kIncompleteRequestText);
  return state.too_large ? too_large : incomplete;
}

// gSOAP sends nothing for a request that ends before its XML does (cut
// short, not XML at all) or that outgrew the bound; the connection's close
// answers every request that got no answer with a fixed fault. A connection closed while the client
// still sends is reset by TCP and the client loses the answer: when input is
// pending, stop sending, read what still comes (bounded in size and time),
// then close.
int
close_connection (struct soap *soap)
{
  RequestState *state = request_state (soap);
  if (soap_valid_socket (soap->socket)) {
    if (state && state->received > 0 && !state->answered) {
      state->answered = true;
      const std::string &answer = unanswered_fault (*state);
      (void) !send (soap->socket, answer.data (), answer.size (), MSG_NOSIGNAL);
    }
    int pending = 0;
    if (ioctl (soap->socket, FIONREAD, &pending) == 0 && pending > 0) {
      shutdown (soap->socket, SHUT_WR);
      struct timeval wait = { 1, 0 };
      setsockopt (soap->socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      char buffer[4096];
      size_t drained = 0;
      ssize_t n;
      while (drained < (1u << 20) && (n = recv (soap->socket, buffer, sizeof buffer, 0)) > 0)
        drained += static_cast<size_t> (n);
    }
  }
  return gsoap_close (soap);
}

int
serve_get (struct soap *soap)
{
  ServerState *server = request_state (soap)->server;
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

void
reset_request_state (RequestState &state)
{
  state.header = nullptr;
  state.received = 0;
  state.too_large = false;
  state.answered = false;
}

// The next request on the context: read, dispatched, answered. True when
// the connection may carry another one.
bool
serve_request (struct soap *soap, ServiceSet &services)
{
  RequestState *state = request_state (soap);
  reset_request_state (*state);
  if (soap_begin_serve (soap)) {
    // A GET answered by serve_get (SOAP_STOP and above) ends only this
    // request. Anything else was answered with a fault, or the client
    // went, or it got no answer (a POST that is not XML, one that outgrew
    // the bound): then the close answers it.
    bool answered = soap->error >= SOAP_STOP && state->answered && !state->too_large;
    soap_destroy (soap);
    soap_end (soap);
    return answered && soap->keep_alive;
  }
  int error;
  if (!serves_path (*state->server, path_without_query (soap->path)))
    error = soap_sender_fault (soap, "No service at this path", nullptr);
  else
    error = services.dispatch ();
  if (error && !state->too_large && soap->error < SOAP_STOP)
    soap_send_fault (soap);
  soap_destroy (soap);
  soap_end (soap);
  return !error && soap->keep_alive;
}

// One connection, request after request while the client keeps it alive.
void
serve_connection (struct soap *soap, ServiceSet &services)
{
  soap->keep_alive = soap->max_keep_alive + 1;
  bool more;
  do {
    if (soap->keep_alive > 0 && soap->max_keep_alive > 0)
      soap->keep_alive--;
    more = serve_request (soap, services);
  } while (more);
  request_state (soap)->header = nullptr;
  soap->keep_alive = 0;
  soap_closesock (soap);
}

// A context of its own for each connection (or in-process request), copied
// from the master: a context that has seen a broken request keeps some of
// its state, and would carry it into the next one.
struct soap *
context_for_request (ServerState &server, RequestState &state)
{
  struct soap *soap = soap_copy (server.master);
  if (!soap)
    return nullptr;
  soap->master = SOAP_INVALID_SOCKET;  // the listening socket stays the master's
  state.access = &server.access;
  state.server = &server;
  state.server_max_bytes = server.settings.max_request_bytes;
  soap->user = &state;
  return soap;
}

void
free_context (struct soap *soap)
{
  soap_destroy (soap);
  soap_end (soap);
  soap_free (soap);
}

void
serve_socket (ServerState &server, SOAP_SOCKET socket)
{
  RequestState state;
  struct soap *soap = context_for_request (server, state);
  if (!soap) {
    syslog (LOG_ERR, "out of memory for a connection");
    close (socket);
    return;
  }
  soap->socket = socket;
  {
    ServiceSet services (soap);
    serve_connection (soap, services);
  }
  free_context (soap);
}

// The context every connection's is copied from, with the host's hooks and
// bounds; it holds the listening socket once listen() has run.
struct soap *
new_master_context (const ServerSettings &settings)
{
  struct soap *master = soap_new1 (SOAP_IO_KEEPALIVE | SOAP_C_UTFSTRING);
  if (!master)
    return nullptr;
  soap_set_namespaces (master, service_namespace_table (namespaces));
  master->fget = serve_get;
  gsoap_parse_header = master->fparsehdr;
  master->fparsehdr = parse_header_with_limit;
  gsoap_recv = master->frecv;
  master->frecv = receive_with_limit;
  gsoap_close = master->fclose;
  master->fclose = close_connection;
  gsoap_send = master->fsend;
  master->fsend = send_counted;
  keep_header_aside (master);
  master->bind_flags = SO_REUSEADDR;
  master->accept_timeout = -250000;  // µs: look at the stop flag four times a second
  master->send_timeout = settings.io_timeout_seconds;
  master->recv_timeout = settings.io_timeout_seconds;
  master->transfer_timeout = settings.transfer_timeout_seconds;
  master->maxlevel = settings.max_xml_depth;
  master->max_keep_alive = settings.max_keep_alive;
  return master;
}

void
run_worker (ServerState &server, size_t index)
{
  for (;;) {
    SOAP_SOCKET socket;
    {
      std::unique_lock<std::mutex> lock (server.mutex);
      server.changed.wait (lock, [&] { return server.stopping || !server.pending.empty (); });
      if (server.pending.empty ())
        break;
      socket = server.pending.front ();
      server.pending.pop_front ();
      server.serving[index] = socket;
      server.changed.notify_all ();
    }
    serve_socket (server, socket);
    std::lock_guard<std::mutex> lock (server.mutex);
    server.serving[index] = SOAP_INVALID_SOCKET;
  }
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
  if (state_->master) {
    soap_destroy (state_->master);
    soap_end (state_->master);
    soap_free (state_->master);
  }
}

bool
HttpServer::listen (std::string &error)
{
  const ServerSettings &settings = state_->settings;
  struct soap *master = state_->master;
  if (!master) {
    error = "out of memory";
    return false;
  }
  if (!soap_valid_socket (soap_bind (master, settings.address.c_str (), settings.port, 64))) {
    int why = master->errnum;
    error = "cannot listen on " + settings.address + ":" + std::to_string (settings.port) + ": " +
            (why ? strerror (why) : "bind failed") +
            "; choose another address or port (--address, --port)";
    return false;
  }
  struct sockaddr_storage bound;
  socklen_t size = sizeof bound;
  if (getsockname (master->master, reinterpret_cast<struct sockaddr *> (&bound), &size) == 0) {
    if (bound.ss_family == AF_INET)
      state_->port = ntohs (reinterpret_cast<struct sockaddr_in *> (&bound)->sin_port);
    else if (bound.ss_family == AF_INET6)
      state_->port = ntohs (reinterpret_cast<struct sockaddr_in6 *> (&bound)->sin6_port);
  }
  return true;
}

std::string
HttpServer::answer_request (const std::string &request)
{
  ServerState &server = *state_;
  if (!server.master)
    return fixed_fault_answer ("503 Service Unavailable", kGenericFaultText);
  use_module_handlers (server.handlers);
  std::string answer;
  RequestState state;
  struct soap *soap = context_for_request (server, state);
  if (!soap)
    return fixed_fault_answer ("503 Service Unavailable", kGenericFaultText);
  state.input = &request;
  state.output = &answer;
  // Neither stdin nor stdout: gSOAP would answer in CGI form ("Status:").
  soap->recvfd = -1;
  soap->sendfd = -1;
  soap->keep_alive = soap->max_keep_alive;  // as the first request of a connection
  {
    ServiceSet services (soap);
    serve_request (soap, services);
  }
  if (state.received > 0 && !state.answered)
    answer += unanswered_fault (state);
  free_context (soap);
  return answer;
}

int
HttpServer::port () const
{
  return state_->port;
}

std::string
HttpServer::endpoint (const std::string &path) const
{
  const std::string &address = state_->settings.address;
  bool is_ipv6 = address.find (':') != std::string::npos;
  return "http://" + (is_ipv6 ? "[" + address + "]" : address) + ":" +
         std::to_string (state_->port) + path;
}

void
HttpServer::run (const std::atomic<bool> &stop)
{
  ServerState &server = *state_;
  size_t workers = static_cast<size_t> (server.settings.threads);
  server.serving.assign (workers, SOAP_INVALID_SOCKET);
  use_module_handlers (server.handlers);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < workers; i++)
    threads.emplace_back (run_worker, std::ref (server), i);

  // Waiting connections beyond this wait in the kernel's backlog.
  const size_t max_pending = workers * 4;
  while (!stop.load ()) {
    SOAP_SOCKET socket = soap_accept (server.master);
    if (!soap_valid_socket (socket)) {
      if (server.master->errnum && !stop.load ()) {
        syslog (LOG_ERR, "accept failed: %s", strerror (server.master->errnum));
        usleep (100000);
      }
      continue;
    }
    // The socket is the worker's now; the master must not close it later.
    server.master->socket = SOAP_INVALID_SOCKET;
    std::unique_lock<std::mutex> lock (server.mutex);
    server.changed.wait (lock, [&] { return server.pending.size () < max_pending || stop.load (); });
    server.pending.push_back (socket);
    server.changed.notify_all ();
  }

  {
    std::lock_guard<std::mutex> lock (server.mutex);
    server.stopping = true;
    for (SOAP_SOCKET socket : server.pending)
      close (socket);
    server.pending.clear ();
    // A worker waiting for the next request of an idle keep-alive
    // connection sees the end of input; one busy with a request finishes it.
    for (SOAP_SOCKET socket : server.serving)
      if (soap_valid_socket (socket))
        shutdown (socket, SHUT_RD);
    server.changed.notify_all ();
  }
  for (std::thread &thread : threads)
    thread.join ();
}

}  // namespace wsd
