/* The HTTP side of the host: a listening socket and a few threads that take
 * turns reading, answering and writing its connections (connection_loop.h),
 * each request on a gSOAP context of its own. */
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "handler_table.h"
#include "host_registry.h"
#include "request_origin.h"
#include "wsdl_documents.h"

namespace wsd {

class AccessControl;
struct ServerState;

struct ServerSettings {
  std::string address = "127.0.0.1";
  int port = 8080;                    // 0: any free port
  int threads = 4;                    // requests answered at once
  bool pin_threads = false;           // each thread to a CPU of its own, in turn
  size_t max_request_bytes = 65536;   // whole HTTP body
  unsigned max_xml_depth = 32;        // element nesting
  int io_timeout_seconds = 10;        // an answer's write without progress
  int header_timeout_seconds = 10;    // to the end of a request's head
  int handshake_timeout_seconds = 3;  // from connecting to the end of the TLS handshake
  int body_timeout_seconds = 10;      // from the end of the head to the end of the body
  int idle_timeout_seconds = 30;      // a kept-alive connection between requests
  int max_keep_alive = 100;           // requests per connection
  size_t max_connections = 8192;
  size_t max_connections_per_address = 64;
  int listen_backlog = 4096;          // connections waiting to be accepted
  std::string console_origin;         // the one browser origin allowed; empty: none
  bool plain_http = true;             // serve plain HTTP on `port`
  int tls_port = -1;                  // HTTPS port; -1: no HTTPS, 0: any free port
  std::string tls_certificate_path;   // PEM certificate chain of the HTTPS port
  std::string tls_key_path;           // and its PEM private key
};

class HttpServer {
 public:
  HttpServer (ServerSettings settings, const HandlerTable &handlers,
              std::vector<ServiceRegistration> services, WsdlDocuments documents,
              AccessControl &access);
  ~HttpServer ();
  HttpServer (const HttpServer &) = delete;
  HttpServer &operator= (const HttpServer &) = delete;

  // Loads the TLS certificate and key (when HTTPS is on), binds and
  // listens; on failure says why in `error`.
  bool listen (std::string &error);
  int port () const;      // the plain HTTP port, 0 when there is none
  int tls_port () const;  // the HTTPS port, 0 when there is none
  // "http://<address>:<port>" + path, or "https://<address>:<tls port>".
  std::string endpoint (const std::string &path, bool tls = false) const;

  // One complete HTTP request, head and body as a client sent it, answered
  // as a connection from `origin` would answer it: the whole answer's bytes.
  // Needs no socket and no thread (listen() need not have run); for tests
  // and fuzzing. An answer the loop would hold back (a failed guess) comes
  // at once.
  std::string answer_request (const std::string &request,
                              const RequestOrigin &origin = { false, "127.0.0.1" });

  // Serves until `stop` becomes true, then lets the requests in progress
  // finish and returns.
  void run (const std::atomic<bool> &stop);

 private:
  std::unique_ptr<ServerState> state_;
};

}  // namespace wsd
