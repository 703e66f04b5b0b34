/* The connections of the host, on a few threads that wait on epoll:
 * non-blocking connections are accepted, each request's head is read under
 * a header deadline and its body under a body deadline, and the thread that
 * finds a request complete answers it and writes the answer itself, so a
 * request meets no hand-off between threads. Each connection is armed once
 * at a time (EPOLLONESHOT) and owned by at most one thread: its requests are
 * answered in order. A thread waits on a socket only in epoll: a slow, idle
 * or half-sent connection, and a client slow to read its answer, hold no
 * thread. While every thread answers a request, new connections wait in the
 * listen backlog and deadlines for the first thread that is free again.
 *
 * The threads take turns on one epoll set, and any free one takes the
 * next event. With pin_threads, each thread runs on a CPU of its own and
 * waits on a set of its own, and a connection waits in the set of one
 * thread, its home, so that its requests are answered on the same thread
 * and CPU, whose caches still hold it: a pinned thread taking turns with
 * the others would carry each request to another CPU. New connections go
 * home to a thread that answers nothing and is home to the fewest. A
 * thread that starts answering a request first moves the other connections
 * of its home to threads that answer nothing, so that none waits for that
 * answer; with as many threads as busy connections, nothing moves, and with
 * many more connections than threads the moves cost. Pinned, the process's
 * other threads share one CPU that no serving thread runs on (when it may
 * use at least three; thread_placement.h): every light-control call and
 * camera exchange passes through GIO's D-Bus worker, and a serving thread
 * woken on the worker's CPU would hold up every other thread's reply.
 * Every listener is in every set and wakes one waiting thread
 * (EPOLLEXCLUSIVE).
 *
 * At a bound on connections (in total, per client address) a new
 * connection takes the slot of one without a request in hand: idle between
 * requests, or still sending its head or making its TLS handshake; the
 * longest waiting of its own address at the bound per address, of the
 * address that holds the most at the bound in total (connection_slots.h).
 * A connection whose request is being received after its head, or
 * answered, is never closed for another; only when all of them are is the
 * new one answered 503 at once and closed. So connections that send
 * nothing, or trickle a head, cannot hold every slot. A connection counts
 * until its last answer starts out: a client that has that answer and
 * connects again finds the slot free. A connection that is to be closed
 * stops sending and reads what the client still sends for a moment first,
 * so that TCP does not reset it before the client has the answer.
 *
 * An HTTPS connection goes through the same paths, its bytes through its TLS
 * session (tls_session.h): the handshake runs in the reads and writes of a
 * new connection, under a deadline of its own (shorter than the header
 * deadline, which runs from connecting), so a client that never finishes
 * it holds no thread and its slot only briefly. A plain HTTP request on the
 * HTTPS port is answered 400 in plain HTTP, saying to use https; a TLS
 * handshake on the plain port is closed at its first bytes. */
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/ssl.h>

#include "http_framing.h"
#include "request_origin.h"

namespace wsd {

struct LoopSettings {
  FramingLimits framing;
  int header_timeout_ms = 10000;  // from connecting, or the first byte, to the end of the head
  int handshake_timeout_ms = 3000;  // from connecting to the end of the TLS handshake
  int body_timeout_ms = 10000;    // from the end of the head to the end of the body
  int idle_timeout_ms = 30000;    // a kept-alive connection between requests
  int send_timeout_ms = 10000;    // an answer's write without progress
  size_t max_connections = 8192;
  size_t max_connections_per_address = 64;
  int max_keep_alive = 100;       // requests per connection; 0: no bound
  int threads = 4;                // as many requests answered at once
  // Thread i runs only on the i-th serving CPU (in turn: the CPUs the
  // process may use, less the last when there are three or more, which the
  // process's other threads share), with a set of its own that its
  // connections wait in.
  bool pin_threads = false;
};

struct Answer {
  std::string bytes;
  bool close = false;  // the connection ends after it
  // The loop sends the answer only this long after it is ready (the
  // slow-down of failed authentication), holding no thread meanwhile.
  int delay_ms = 0;
};

// The answer to one complete request, on one of the loop's threads, at
// most `threads` at once; `left`: the requests the connection takes after
// this one (0: none, this is its last; kNoRequestBound: no bound).
// `request` lies in the connection's input, valid for the call only.
using RequestAnswerer =
    std::function<Answer (std::string_view request, int left, const RequestOrigin &origin)>;

// A listening socket, and the TLS context its connections speak (none:
// plain HTTP).
struct Listener {
  int fd = -1;
  SSL_CTX *tls = nullptr;
};

constexpr int kNoRequestBound = -1;

// The requests a connection takes after the one numbered `served` (from 1):
// 0 when that is its last, kNoRequestBound when `max_keep_alive` is 0.
int requests_left (int served, int max_keep_alive);

// Serves connections on the listeners with `settings.threads` threads (the
// caller's among them) until `stop`; then stops accepting, closes
// connections between requests, finishes the requests in progress (their
// answers are sent) and returns. The sockets stay open. The bounds on
// connections count those of all listeners together.
void run_connection_loop (const std::vector<Listener> &listeners, const LoopSettings &settings,
                          const RequestAnswerer &answerer, const std::atomic<bool> &stop);

}  // namespace wsd
