/* The connections of the host, all on one thread: an epoll loop accepts
 * non-blocking connections, reads each request's head under a header
 * deadline and its body under a body deadline, and hands only complete
 * requests to the worker pool; it writes the answers itself. A slow, idle
 * or half-sent connection, and a client slow to read its answer, hold no
 * worker.
 *
 * Beyond the bounds on connections (in total, per client address) a new
 * connection is answered 503 at once and closed. A connection that is to be
 * closed stops sending and reads what the client still sends for a moment
 * first, so that TCP does not reset it before the client has the answer.
 *
 * An HTTPS connection goes through the same paths, its bytes through its TLS
 * session (tls_session.h): the handshake runs within the header deadline of
 * a new connection, on this thread, so a client that never finishes it holds
 * no worker. A plain HTTP request on the HTTPS port is answered 400 in plain
 * HTTP, saying to use https. */
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <openssl/ssl.h>

#include "http_framing.h"
#include "request_origin.h"
#include "worker_pool.h"

namespace wsd {

struct LoopSettings {
  FramingLimits framing;
  int header_timeout_ms = 10000;  // from connecting, or the first byte, to the end of the head
  int body_timeout_ms = 10000;    // from the end of the head to the end of the body
  int idle_timeout_ms = 30000;    // a kept-alive connection between requests
  int send_timeout_ms = 10000;    // an answer's write without progress
  size_t max_connections = 256;
  size_t max_connections_per_address = 64;
  int max_keep_alive = 100;       // requests per connection; 0: no bound
};

struct Answer {
  std::string bytes;
  bool close = false;  // the connection ends after it
  // The loop sends the answer only this long after it is ready (the
  // slow-down of failed authentication), holding no worker meanwhile.
  int delay_ms = 0;
};

// The answer to one complete request, on a worker thread; `last`: the
// connection takes no request after this one.
using RequestAnswerer =
    std::function<Answer (const std::string &request, bool last, const RequestOrigin &origin)>;

// A listening socket, and the TLS context its connections speak (none:
// plain HTTP).
struct Listener {
  int fd = -1;
  SSL_CTX *tls = nullptr;
};

// Whether the request numbered `served` (from 1) on a connection is its last.
bool is_last_request (int served, int max_keep_alive);

// Serves connections on the listeners until `stop`; then stops accepting,
// closes connections between requests, finishes the requests in progress
// (their answers are sent) and returns. The sockets stay open. The bounds
// on connections count those of all listeners together.
void run_connection_loop (const std::vector<Listener> &listeners, const LoopSettings &settings,
                          WorkerPool &workers,
                          const RequestAnswerer &answerer, const std::atomic<bool> &stop);

}  // namespace wsd
