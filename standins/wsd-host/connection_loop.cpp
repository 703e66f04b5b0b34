/* The connection loop: accept, read and frame, hand over, write, drain. */
#include "connection_loop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "fixed_answer.h"
#include "host_faults.h"
#include "tls_session.h"

namespace wsd {

bool
is_last_request (int served, int max_keep_alive)
{
  return max_keep_alive > 0 && served >= max_keep_alive;
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kWakeId = 0;
constexpr uint64_t kFirstListenerId = 1;  // listener i is kFirstListenerId + i
constexpr uint64_t kFirstConnectionId = 16;
constexpr int kLingerMs = 2000;            // reading what a closed client still sends
constexpr size_t kMaxDrainBytes = 1 << 20;
constexpr size_t kReadChunk = 16384;
// A read takes a whole TLS record, so none is left decrypted in the
// session, where epoll could not report it.
static_assert (kReadChunk >= SSL3_RT_MAX_PLAIN_LENGTH);

enum class Phase {
  Idle,      // between requests, nothing of the next one yet
  Head,      // part of a head
  Body,      // the head, part of the body
  Working,   // a worker answers it; the loop does not watch the socket
  Held,      // its answer is ready and waits for its delay to pass
  Writing,   // an answer goes out
  Draining,  // answered and half-closed: reading what still comes, then closing
  Closed,    // gone; forgotten after the current batch of events
};

struct Connection {
  uint64_t id = 0;
  int fd = -1;
  std::string address;
  TlsSessionPtr tls;  // an HTTPS connection's session
  bool counted = false;  // towards the bounds on connections
  Phase phase = Phase::Idle;
  std::string input;
  FrameScan scan;  // of the request at the start of input
  std::string output;
  size_t sent = 0;
  size_t drained = 0;
  bool close_after_write = false;
  int served = 0;
  Clock::time_point deadline;
};

struct Finished {
  uint64_t id;
  Answer answer;
};

struct Loop {
  const LoopSettings &settings;
  WorkerPool &workers;
  const RequestAnswerer &answerer;
  int epoll = -1;
  int wake = -1;
  std::vector<Listener> listeners;
  int spare_fd = -1;  // given up to accept and refuse when out of descriptors
  bool stopping = false;
  uint64_t next_id = kFirstConnectionId;
  std::unordered_map<uint64_t, std::unique_ptr<Connection>> connections;
  std::map<std::string, size_t> per_address;
  size_t counted = 0;
  size_t uncounted = 0;
  size_t refused = 0;  // since the last log line about it
  Clock::time_point refusal_logged;
  std::vector<uint64_t> closed;

  std::mutex finished_mutex;
  std::vector<Finished> finished;

  Loop (const LoopSettings &s, WorkerPool &w, const RequestAnswerer &a)
      : settings (s), workers (w), answerer (a)
  {
  }
};

Clock::time_point
after_ms (int ms)
{
  return Clock::now () + std::chrono::milliseconds (ms);
}

void
watch (Loop &loop, Connection &c, uint32_t events)
{
  struct epoll_event event = {};
  event.events = events;
  event.data.u64 = c.id;
  if (epoll_ctl (loop.epoll, EPOLL_CTL_MOD, c.fd, &event) != 0 && errno == ENOENT)
    epoll_ctl (loop.epoll, EPOLL_CTL_ADD, c.fd, &event);
}

void
uncount (Loop &loop, Connection &c)
{
  if (c.counted) {
    loop.counted--;
    auto entry = loop.per_address.find (c.address);
    if (entry != loop.per_address.end () && --entry->second == 0)
      loop.per_address.erase (entry);
    c.counted = false;
    loop.uncounted++;
  }
}

// The record stays until the batch of events is done: callers up the
// stack may still hold it.
void
close_connection (Loop &loop, Connection &c)
{
  if (c.phase == Phase::Closed)
    return;
  uncount (loop, c);
  loop.uncounted--;
  c.tls.reset ();
  close (c.fd);  // also leaves the epoll set
  c.fd = -1;
  c.phase = Phase::Closed;
  loop.closed.push_back (c.id);
}

void
forget_closed (Loop &loop)
{
  for (uint64_t id : loop.closed)
    loop.connections.erase (id);
  loop.closed.clear ();
}

void
start_draining (Loop &loop, Connection &c)
{
  uncount (loop, c);
  if (c.tls)
    tls_notify_close (*c.tls);
  shutdown (c.fd, SHUT_WR);
  c.phase = Phase::Draining;
  c.deadline = after_ms (kLingerMs);
  watch (loop, c, EPOLLIN | EPOLLRDHUP);
}

void process_input (Loop &loop, Connection &c);

ssize_t
receive_some (Connection &c, char *buffer, size_t size)
{
  return c.tls ? tls_receive (*c.tls, buffer, size) : recv (c.fd, buffer, size, 0);
}

ssize_t
send_some (Connection &c, const char *data, size_t size)
{
  return c.tls ? tls_send (*c.tls, data, size) : send (c.fd, data, size, MSG_NOSIGNAL);
}

// What a connection that has to wait waits for: a TLS read may need to
// write, and a write to read.
uint32_t
waiting_events (const Connection &c, uint32_t plain)
{
  return c.tls ? tls_wanted_events (*c.tls) : plain;
}

// Writes what the socket takes now.
void
write_some (Loop &loop, Connection &c)
{
  while (c.sent < c.output.size ()) {
    ssize_t n = send_some (c, c.output.data () + c.sent, c.output.size () - c.sent);
    if (n > 0) {
      c.sent += static_cast<size_t> (n);
      c.deadline = after_ms (loop.settings.send_timeout_ms);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      if (errno == EINTR)
        continue;
      watch (loop, c, waiting_events (c, EPOLLOUT));
      return;
    }
    close_connection (loop, c);
    return;
  }
  c.output.clear ();
  c.sent = 0;
  if (c.close_after_write || loop.stopping) {
    start_draining (loop, c);
    return;
  }
  c.phase = Phase::Idle;
  c.deadline = after_ms (loop.settings.idle_timeout_ms);
  watch (loop, c, EPOLLIN | EPOLLRDHUP);
  if (!c.input.empty ())
    process_input (loop, c);  // the next request came with the last one
}

void
answer_with (Loop &loop, Connection &c, std::string answer, bool close)
{
  c.phase = Phase::Writing;
  c.output = std::move (answer);
  c.sent = 0;
  c.close_after_write = close;
  c.deadline = after_ms (loop.settings.send_timeout_ms);
  write_some (loop, c);
}

void
hand_to_worker (Loop &loop, Connection &c, size_t size)
{
  c.served++;
  bool last = is_last_request (c.served, loop.settings.max_keep_alive) || loop.stopping;
  std::string request = c.input.substr (0, size);
  c.input.erase (0, size);
  c.scan = FrameScan {};
  c.phase = Phase::Working;
  epoll_ctl (loop.epoll, EPOLL_CTL_DEL, c.fd, nullptr);
  uint64_t id = c.id;
  Loop *shared = &loop;
  RequestOrigin origin { c.tls != nullptr, c.address };
  loop.workers.submit ([shared, id, last, request = std::move (request), origin = std::move (origin)] {
    Answer answer = shared->answerer (request, last, origin);
    if (last)
      answer.close = true;
    // The wake-up under the lock: once the loop has taken the answer, this
    // job no longer touches the loop.
    std::lock_guard<std::mutex> lock (shared->finished_mutex);
    shared->finished.push_back ({ id, std::move (answer) });
    uint64_t one = 1;
    (void) !write (shared->wake, &one, sizeof one);
  });
}

// Frames what has arrived: refuses, waits for more, or hands it over.
void
process_input (Loop &loop, Connection &c)
{
  RequestFrame frame = frame_request (c.input, loop.settings.framing, c.scan);
  switch (frame.status) {
  case FrameStatus::Refused:
    answer_with (loop, c, refusal_answer (frame), true);
    return;
  case FrameStatus::Complete:
    hand_to_worker (loop, c, frame.total_bytes ());
    return;
  case FrameStatus::Incomplete:
    if (c.phase == Phase::Idle && !c.input.empty ()) {
      c.phase = Phase::Head;
      // A new connection's head deadline runs from connecting.
      if (c.served > 0)
        c.deadline = after_ms (loop.settings.header_timeout_ms);
    }
    if (c.phase == Phase::Head && frame.head_complete ()) {
      c.phase = Phase::Body;
      c.deadline = after_ms (loop.settings.body_timeout_ms);
    }
    return;
  }
}

void
read_request (Loop &loop, Connection &c)
{
  char buffer[kReadChunk];
  while (c.phase == Phase::Idle || c.phase == Phase::Head || c.phase == Phase::Body) {
    ssize_t n = receive_some (c, buffer, sizeof buffer);
    if (n > 0) {
      c.input.append (buffer, static_cast<size_t> (n));
      process_input (loop, c);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (c.tls)
        watch (loop, c, waiting_events (c, EPOLLIN) | EPOLLRDHUP);
      return;
    }
    if (n < 0 && c.tls && tls_saw_plain_http (*c.tls)) {
      c.tls.reset ();  // the refusal goes out in plain HTTP, which the client speaks
      static const std::string plain = fixed_fault_answer ("400 Bad Request", kPlainHttpOnTlsText);
      answer_with (loop, c, plain, true);
      return;
    }
    // The client stopped sending: a request it left unfinished is answered.
    if (n == 0 && !c.input.empty ())
      answer_with (loop, c, incomplete_request_answer (), true);
    else
      close_connection (loop, c);
    return;
  }
}

void
drain (Loop &loop, Connection &c)
{
  char buffer[kReadChunk];
  for (;;) {
    ssize_t n = recv (c.fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      c.drained += static_cast<size_t> (n);
      if (c.drained <= kMaxDrainBytes)
        continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return;
    close_connection (loop, c);
    return;
  }
}

std::string
address_of (const struct sockaddr_storage &peer)
{
  char text[INET6_ADDRSTRLEN] = "";
  if (peer.ss_family == AF_INET)
    inet_ntop (AF_INET, &reinterpret_cast<const struct sockaddr_in *> (&peer)->sin_addr, text, sizeof text);
  else if (peer.ss_family == AF_INET6)
    inet_ntop (AF_INET6, &reinterpret_cast<const struct sockaddr_in6 *> (&peer)->sin6_addr, text,
               sizeof text);
  return text;
}

// At most one line in ten seconds, however many are refused.
void
log_refusal (Loop &loop, const std::string &address)
{
  loop.refused++;
  Clock::time_point now = Clock::now ();
  if (loop.refused > 1 && now - loop.refusal_logged < std::chrono::seconds (10))
    return;
  syslog (LOG_WARNING,
          "refused %zu connection(s) with 503, the last from %s: %zu open (--max-connections %zu, "
          "--max-connections-per-address %zu)",
          loop.refused, address.c_str (), loop.counted, loop.settings.max_connections,
          loop.settings.max_connections_per_address);
  loop.refused = 0;
  loop.refusal_logged = now;
}

void
add_connection (Loop &loop, int fd, const std::string &address, SSL_CTX *tls)
{
  auto owned = std::make_unique<Connection> ();
  Connection &c = *owned;
  if (tls && !(c.tls = start_tls_session (tls, fd))) {
    syslog (LOG_ERR, "out of memory for a TLS session: connection from %s closed", address.c_str ());
    close (fd);
    return;
  }
  c.id = loop.next_id++;
  c.fd = fd;
  c.address = address;
  loop.connections.emplace (c.id, std::move (owned));
  loop.uncounted++;

  size_t &from_address = loop.per_address[address];
  if (loop.counted >= loop.settings.max_connections ||
      from_address >= loop.settings.max_connections_per_address) {
    if (from_address == 0)
      loop.per_address.erase (address);
    log_refusal (loop, address);
    static const std::string busy = fixed_fault_answer ("503 Service Unavailable", kBusyText);
    answer_with (loop, c, busy, true);
    return;
  }
  from_address++;
  loop.counted++;
  loop.uncounted--;
  c.counted = true;
  c.phase = Phase::Idle;
  c.deadline = after_ms (loop.settings.header_timeout_ms);
  watch (loop, c, EPOLLIN | EPOLLRDHUP);
}

// Refused connections only linger this many at once; beyond, they are
// closed at once.
size_t
uncounted_bound (const LoopSettings &settings)
{
  return 4 * settings.max_connections + 1024;
}

void
accept_connections (Loop &loop, const Listener &listener)
{
  for (;;) {
    struct sockaddr_storage peer;
    socklen_t size = sizeof peer;
    int fd = accept4 (listener.fd, reinterpret_cast<struct sockaddr *> (&peer), &size,
                      SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED)
        continue;
      if ((errno == EMFILE || errno == ENFILE) && loop.spare_fd >= 0) {
        // Out of descriptors: refuse one waiting connection rather than
        // leave all of them hanging.
        close (loop.spare_fd);
        fd = accept (listener.fd, nullptr, nullptr);
        if (fd >= 0) {
          // A TLS client could not read a plain 503: it is only closed.
          static const std::string busy = fixed_fault_answer ("503 Service Unavailable", kBusyText);
          if (!listener.tls)
            (void) !send (fd, busy.data (), busy.size (), MSG_NOSIGNAL | MSG_DONTWAIT);
          close (fd);
        }
        loop.spare_fd = open ("/dev/null", O_RDONLY | O_CLOEXEC);
        syslog (LOG_WARNING, "out of file descriptors (%zu connections): refusing new ones",
                loop.connections.size ());
        continue;
      }
      if (errno != EAGAIN && errno != EWOULDBLOCK)
        syslog (LOG_ERR, "accept failed: %s", strerror (errno));
      return;
    }
    if (loop.uncounted >= uncounted_bound (loop.settings)) {
      close (fd);
      continue;
    }
    add_connection (loop, fd, address_of (peer), listener.tls);
  }
}

void
take_finished (Loop &loop)
{
  uint64_t count;
  (void) !read (loop.wake, &count, sizeof count);
  std::vector<Finished> done;
  {
    std::lock_guard<std::mutex> lock (loop.finished_mutex);
    done.swap (loop.finished);
  }
  for (Finished &item : done) {
    auto entry = loop.connections.find (item.id);
    if (entry == loop.connections.end () || entry->second->phase == Phase::Closed)
      continue;
    Connection &c = *entry->second;
    if (item.answer.delay_ms > 0 && !loop.stopping) {
      c.phase = Phase::Held;
      c.output = std::move (item.answer.bytes);
      c.close_after_write = item.answer.close;
      c.deadline = after_ms (item.answer.delay_ms);
      continue;
    }
    answer_with (loop, c, std::move (item.answer.bytes), item.answer.close);
  }
}

void
send_held (Loop &loop, Connection &c)
{
  std::string bytes = std::move (c.output);
  answer_with (loop, c, std::move (bytes), c.close_after_write);
}

void
expire_deadlines (Loop &loop)
{
  Clock::time_point now = Clock::now ();
  std::vector<uint64_t> expired;
  for (auto &entry : loop.connections)
    if (entry.second->phase != Phase::Working && entry.second->phase != Phase::Closed &&
        entry.second->deadline <= now)
      expired.push_back (entry.first);
  for (uint64_t id : expired) {
    Connection &c = *loop.connections.at (id);
    if (c.phase == Phase::Head || c.phase == Phase::Body) {
      static const std::string late = fixed_fault_answer ("408 Request Timeout", kTimeoutText);
      answer_with (loop, c, late, true);
    } else if (c.phase == Phase::Held) {
      send_held (loop, c);
    } else {
      close_connection (loop, c);
    }
  }
  forget_closed (loop);
}

// Stops accepting and closes every connection between requests or in the
// middle of sending one; requests with a worker are still answered.
void
begin_stopping (Loop &loop)
{
  loop.stopping = true;
  for (const Listener &listener : loop.listeners)
    epoll_ctl (loop.epoll, EPOLL_CTL_DEL, listener.fd, nullptr);
  std::vector<uint64_t> reading, held;
  for (auto &entry : loop.connections) {
    Phase phase = entry.second->phase;
    if (phase == Phase::Idle || phase == Phase::Head || phase == Phase::Body)
      reading.push_back (entry.first);
    else if (phase == Phase::Held)
      held.push_back (entry.first);
  }
  for (uint64_t id : reading)
    close_connection (loop, *loop.connections.at (id));
  // Not worth making a stop wait for.
  for (uint64_t id : held)
    send_held (loop, *loop.connections.at (id));
  forget_closed (loop);
}

bool
requests_in_progress (const Loop &loop)
{
  for (const auto &entry : loop.connections)
    if (entry.second->phase == Phase::Working || entry.second->phase == Phase::Writing)
      return true;
  return false;
}

// By value: epoll_event is packed, its members cannot be bound to references.
void
handle_event (Loop &loop, uint64_t id, uint32_t events)
{
  if (id >= kFirstListenerId && id < kFirstListenerId + loop.listeners.size ()) {
    accept_connections (loop, loop.listeners[id - kFirstListenerId]);
    return;
  }
  if (id == kWakeId) {
    take_finished (loop);
    return;
  }
  auto entry = loop.connections.find (id);
  if (entry == loop.connections.end ())
    return;
  Connection &c = *entry->second;
  switch (c.phase) {
  case Phase::Idle:
  case Phase::Head:
  case Phase::Body:
    read_request (loop, c);
    break;
  case Phase::Writing:
    if (events & (EPOLLERR | EPOLLHUP))
      close_connection (loop, c);
    else
      write_some (loop, c);
    break;
  case Phase::Draining:
    drain (loop, c);
    break;
  case Phase::Working:
  case Phase::Held:
  case Phase::Closed:
    break;
  }
}

}  // namespace

void
run_connection_loop (const std::vector<Listener> &listeners, const LoopSettings &settings,
                     WorkerPool &workers, const RequestAnswerer &answerer,
                     const std::atomic<bool> &stop)
{
  Loop loop (settings, workers, answerer);
  loop.listeners.assign (listeners.begin (),
                         listeners.begin () + std::min<size_t> (listeners.size (),
                                                                 kFirstConnectionId - kFirstListenerId));
  loop.epoll = epoll_create1 (EPOLL_CLOEXEC);
  loop.wake = eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
  loop.spare_fd = open ("/dev/null", O_RDONLY | O_CLOEXEC);
  struct epoll_event event = {};
  event.events = EPOLLIN;
  for (size_t i = 0; i < loop.listeners.size (); i++) {
    int fd = loop.listeners[i].fd;
    fcntl (fd, F_SETFL, fcntl (fd, F_GETFL) | O_NONBLOCK);
    event.data.u64 = kFirstListenerId + i;
    epoll_ctl (loop.epoll, EPOLL_CTL_ADD, fd, &event);
  }
  event.data.u64 = kWakeId;
  epoll_ctl (loop.epoll, EPOLL_CTL_ADD, loop.wake, &event);

  Clock::time_point last_scan = Clock::now ();
  struct epoll_event events[64];
  for (;;) {
    if (stop.load () && !loop.stopping)
      begin_stopping (loop);
    if (loop.stopping && !requests_in_progress (loop))
      break;
    // A quarter of a second at most: the stop flag and the deadlines.
    int n = epoll_wait (loop.epoll, events, 64, 250);
    for (int i = 0; i < n; i++)
      handle_event (loop, events[i].data.u64, events[i].events);
    forget_closed (loop);
    if (Clock::now () - last_scan >= std::chrono::milliseconds (100)) {
      expire_deadlines (loop);
      last_scan = Clock::now ();
    }
  }

  std::vector<uint64_t> left;
  for (auto &entry : loop.connections)
    left.push_back (entry.first);
  for (uint64_t id : left)
    close_connection (loop, *loop.connections.at (id));
  forget_closed (loop);
  close (loop.spare_fd);
  close (loop.wake);
  close (loop.epoll);
}

}  // namespace wsd
