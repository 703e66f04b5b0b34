/* The connection loop: accept, read and frame, answer, write, drain; the
 * threads' epoll sets (one shared, or one each when pinned), the homes of
 * connections, and who owns one. */
#include "connection_loop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "connection_slots.h"
#include "fixed_answer.h"
#include "host_faults.h"
#include "thread_placement.h"
#include "tls_session.h"

namespace wsd {

int
requests_left (int served, int max_keep_alive)
{
  if (max_keep_alive <= 0)
    return kNoRequestBound;
  return std::max (max_keep_alive - served, 0);
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kFirstListenerId = 0;  // listener i is kFirstListenerId + i
constexpr uint64_t kFirstConnectionId = 16;
constexpr int kLingerMs = 2000;            // reading what a closed client still sends
constexpr size_t kMaxDrainBytes = 1 << 20;
constexpr size_t kReadChunk = 16384;
// A read takes a whole TLS record, so none is left decrypted in the
// session, where epoll could not report it.
static_assert (kReadChunk >= SSL3_RT_MAX_PLAIN_LENGTH);
constexpr int kAcceptsPerWake = 32;
constexpr int kWaitMs = 250;               // the longest wait in epoll: stop flag and deadlines
constexpr auto kScanInterval = std::chrono::milliseconds (100);

enum class Phase {
  Idle,      // between requests, nothing of the next one yet
  Head,      // part of a head
  Body,      // the head, part of the body
  Working,   // its owner answers it
  Held,      // its answer is ready and waits for its delay to pass
  Writing,   // an answer goes out
  Draining,  // answered and half-closed: reading what still comes, then closing
  Closed,    // gone; forgotten when its owner lets it go
};

// A connection's fields belong to the thread that owns it (`owned`, under
// the loop's mutex); the others touch an unowned one only under the mutex.
struct Connection {
  uint64_t id = 0;
  int fd = -1;
  std::string address;
  TlsSessionPtr tls;  // an HTTPS connection's session
  bool counted = false;  // towards the bounds on connections
  size_t home = 0;       // the set it waits in: its thread's, when pinned
  bool owned = false;
  uint32_t interest = 0;  // the events it waits for once let go
  Phase phase = Phase::Idle;
  std::string input;
  FrameScan scan;  // of the request at the start of input
  std::string output;
  size_t sent = 0;
  size_t drained = 0;
  bool close_after_write = false;
  int served = 0;
  Clock::time_point deadline;
  Clock::time_point connected;
  // When its present spell began of waiting for a request, or of receiving
  // its head: from connecting, or from the end of its last answer.
  Clock::time_point waiting_since;
  bool handshaking = false;  // an HTTPS connection before its handshake is over
  bool listed = false;       // in the loop's lists of those that give way
};

struct Loop {
  const LoopSettings &settings;
  const RequestAnswerer &answerer;
  // The threads' epoll sets: one that all share, or one each when pinned;
  // every listener is in all of them.
  std::vector<int> sets;
  std::vector<int> cpus;  // the CPUs the threads are pinned to, in turn; none: not pinned
  std::vector<Listener> listeners;
  int spare_fd = -1;  // given up to accept and refuse when out of descriptors; the acceptor's
  std::atomic<bool> stopping { false };
  std::atomic<Clock::rep> last_scan { 0 };

  std::mutex mutex;  // the table of connections, the counts, ownership
  uint64_t next_id = kFirstConnectionId;
  std::unordered_map<uint64_t, std::unique_ptr<Connection>> connections;
  std::vector<size_t> homed;    // per set, the connections waiting in it
  std::vector<int> answering;   // per set, the requests of its connections being answered
  SlotTable slots;  // the counted connections
  size_t uncounted = 0;
  size_t refused = 0;  // since the last log line about it
  Clock::time_point refusal_logged;
  size_t closed_for_room = 0;  // since the last log line about it
  Clock::time_point room_logged;

  Loop (const LoopSettings &s, const RequestAnswerer &a) : settings (s), answerer (a)
  {
    slots.max_total = s.max_connections;
    slots.max_per_address = s.max_connections_per_address;
  }
};

Clock::time_point
after_ms (int ms)
{
  return Clock::now () + std::chrono::milliseconds (ms);
}

bool
is_reading (Phase phase)
{
  return phase == Phase::Idle || phase == Phase::Head || phase == Phase::Body;
}

// Under the mutex: the connection, in its home thread's set.
void
arm (Loop &loop, const Connection &c, uint32_t events)
{
  struct epoll_event event = {};
  event.events = events | EPOLLONESHOT;
  event.data.u64 = c.id;
  int set = loop.sets[c.home];
  if (epoll_ctl (set, EPOLL_CTL_MOD, c.fd, &event) != 0 && errno == ENOENT)
    epoll_ctl (set, EPOLL_CTL_ADD, c.fd, &event);
}

// Under the mutex: the thread a connection should wait with, one that
// answers no request now and is home to the fewest connections, else the
// one home to the fewest; other than `except` (`except` itself when there
// is no other).
size_t
quietest_thread (const Loop &loop, size_t except)
{
  size_t best = except;
  for (size_t i = 0; i < loop.homed.size (); i++) {
    if (i == except)
      continue;
    if (best == except || (loop.answering[i] > 0) < (loop.answering[best] > 0) ||
        ((loop.answering[i] > 0) == (loop.answering[best] > 0) && loop.homed[i] < loop.homed[best]))
      best = i;
  }
  return best;
}

// Under the mutex: the other connections waiting with `c`'s home thread,
// which is about to answer a request on `c` and may take long, move to
// threads that answer nothing, so that none waits for that answer (while
// every other thread answers one, they stay). Nothing moves while each
// thread is home to one connection at most.
void
hand_over_others (Loop &loop, const Connection &c)
{
  size_t home = c.home;
  if (loop.sets.size () < 2 || loop.homed[home] <= 1)
    return;
  for (auto &entry : loop.connections) {
    Connection &other = *entry.second;
    if (&other == &c || other.home != home || other.owned || other.phase == Phase::Closed)
      continue;
    size_t free = quietest_thread (loop, home);
    if (free == home || loop.answering[free] > 0)
      return;
    epoll_ctl (loop.sets[home], EPOLL_CTL_DEL, other.fd, nullptr);
    loop.homed[home]--;
    other.home = free;
    loop.homed[free]++;
    arm (loop, other, other.interest);
    if (loop.homed[home] <= 1)
      return;
  }
}

// What the connection waits for once its owner lets it go.
void
watch (Connection &c, uint32_t events)
{
  c.interest = events;
}

// A connection gives way to a new one while it has no request in hand:
// one being received after its head, or being answered, is never closed
// for another.
bool
gives_way (const Connection &c)
{
  return c.counted && (c.phase == Phase::Idle || c.phase == Phase::Head);
}

// Under the mutex: a connection let go, among those that give way when it
// does.
void
list_waiting_locked (Loop &loop, Connection &c)
{
  if (c.listed || !gives_way (c))
    return;
  mark_waiting (loop.slots, c.address, c.waiting_since.time_since_epoch ().count (), c.id);
  c.listed = true;
}

// Under the mutex: a connection taken, or closed.
void
unlist_waiting_locked (Loop &loop, Connection &c)
{
  if (!c.listed)
    return;
  unmark_waiting (loop.slots, c.address, c.waiting_since.time_since_epoch ().count (), c.id);
  c.listed = false;
}

// Under the mutex.
void
uncount_locked (Loop &loop, Connection &c)
{
  if (c.counted) {
    unlist_waiting_locked (loop, c);
    release_slot (loop.slots, c.address);
    c.counted = false;
    loop.uncounted++;
  }
}

// Under the mutex: the connection is no longer counted anywhere; its
// socket is the caller's to close.
void
forget_locked (Loop &loop, Connection &c)
{
  unlist_waiting_locked (loop, c);
  uncount_locked (loop, c);
  loop.uncounted--;
  loop.homed[c.home]--;
  c.phase = Phase::Closed;
}

// Under the mutex.
void
close_locked (Loop &loop, Connection &c)
{
  if (c.phase == Phase::Closed)
    return;
  forget_locked (loop, c);
  c.tls.reset ();
  close (c.fd);  // also leaves the epoll set
  c.fd = -1;
}

// The record stays until its owner lets it go.
void
close_connection (Loop &loop, Connection &c)
{
  std::lock_guard<std::mutex> lock (loop.mutex);
  close_locked (loop, c);
}

// The connection, now owned by the caller; null when it is gone or has an
// owner already (who arms it again when done: nothing is lost).
Connection *
take (Loop &loop, uint64_t id)
{
  std::lock_guard<std::mutex> lock (loop.mutex);
  auto entry = loop.connections.find (id);
  if (entry == loop.connections.end () || entry->second->owned || entry->second->phase == Phase::Closed)
    return nullptr;
  entry->second->owned = true;
  unlist_waiting_locked (loop, *entry->second);
  return entry->second.get ();
}

// Lets an owned connection go: armed for what it waits for, or forgotten
// when closed. Armed under the mutex, so that a thread woken by it finds it
// let go.
void
let_go (Loop &loop, Connection &c)
{
  std::lock_guard<std::mutex> lock (loop.mutex);
  if (loop.stopping && is_reading (c.phase))
    close_locked (loop, c);
  if (c.phase == Phase::Closed) {
    loop.connections.erase (c.id);
    return;
  }
  c.owned = false;
  list_waiting_locked (loop, c);
  arm (loop, c, c.interest);
}

void
start_draining (Loop &loop, Connection &c)
{
  {
    std::lock_guard<std::mutex> lock (loop.mutex);
    uncount_locked (loop, c);
  }
  if (c.tls)
    tls_notify_close (*c.tls);
  shutdown (c.fd, SHUT_WR);
  c.phase = Phase::Draining;
  c.deadline = after_ms (kLingerMs);
  watch (c, EPOLLIN | EPOLLRDHUP);
}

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
      watch (c, waiting_events (c, EPOLLOUT));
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
  c.waiting_since = Clock::now ();
  watch (c, EPOLLIN | EPOLLRDHUP);
}

void
answer_with (Loop &loop, Connection &c, std::string answer, bool close)
{
  c.phase = Phase::Writing;
  c.output = std::move (answer);
  c.sent = 0;
  c.close_after_write = close;
  // A client that has its last answer may connect again at once, before
  // this thread is back from the write: its slot is free already.
  if (close) {
    std::lock_guard<std::mutex> lock (loop.mutex);
    uncount_locked (loop, c);
  }
  c.deadline = after_ms (loop.settings.send_timeout_ms);
  write_some (loop, c);
}

// On the thread that found the request complete: no other thread wakes for
// it. An answer with a delay is held (the connection waits for nothing
// meanwhile) and sent when its deadline passes.
void
answer_here (Loop &loop, Connection &c, size_t size)
{
  c.served++;
  int left = loop.stopping ? 0 : requests_left (c.served, loop.settings.max_keep_alive);
  bool last = left == 0;
  c.scan = FrameScan {};
  c.phase = Phase::Working;
  bool homes = loop.sets.size () > 1;
  if (homes) {
    std::lock_guard<std::mutex> lock (loop.mutex);
    hand_over_others (loop, c);
    loop.answering[c.home]++;
  }
  // Answered where it lies: a copy of each request cost a malloc and a copy.
  Answer answer = loop.answerer (std::string_view (c.input.data (), size), left,
                                 RequestOrigin { c.tls != nullptr, c.address });
  if (homes) {
    std::lock_guard<std::mutex> lock (loop.mutex);
    loop.answering[c.home]--;
  }
  c.input.erase (0, size);
  if (answer.delay_ms > 0 && !loop.stopping) {
    c.phase = Phase::Held;
    c.output = std::move (answer.bytes);
    c.close_after_write = answer.close || last;
    c.deadline = after_ms (answer.delay_ms);
    watch (c, 0);
    return;
  }
  answer_with (loop, c, std::move (answer.bytes), answer.close || last);
}

// Frames what has arrived and answers each complete request in turn, until
// one is incomplete or an answer waits for the socket.
void
process_input (Loop &loop, Connection &c)
{
  // A TLS client on the plain port could read no HTTP answer, and would
  // wait for one until the head deadline.
  if (!c.tls && c.phase == Phase::Idle && c.served == 0 && starts_like_tls (c.input)) {
    close_connection (loop, c);
    return;
  }
  while (is_reading (c.phase)) {
    RequestFrame frame = frame_request (c.input, loop.settings.framing, c.scan);
    switch (frame.status) {
    case FrameStatus::Refused:
      answer_with (loop, c, refusal_answer (frame), true);
      return;
    case FrameStatus::Complete:
      answer_here (loop, c, frame.total_bytes ());
      continue;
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
}

// A held answer goes out; requests that came after it are answered then.
void
send_held (Loop &loop, Connection &c)
{
  std::string bytes = std::move (c.output);
  answer_with (loop, c, std::move (bytes), c.close_after_write);
  if (c.phase == Phase::Idle && !c.input.empty ())
    process_input (loop, c);
}

void
read_request (Loop &loop, Connection &c)
{
  char buffer[kReadChunk];
  while (is_reading (c.phase)) {
    ssize_t n = receive_some (c, buffer, sizeof buffer);
    if (c.handshaking && tls_handshake_done (*c.tls)) {
      c.handshaking = false;
      if (c.phase == Phase::Idle)
        c.deadline = c.connected + std::chrono::milliseconds (loop.settings.header_timeout_ms);
    }
    if (n > 0) {
      c.input.append (buffer, static_cast<size_t> (n));
      process_input (loop, c);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (c.tls)
        watch (c, waiting_events (c, EPOLLIN) | EPOLLRDHUP);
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

// At most one line in ten seconds, however many are refused. Under the mutex.
void
log_refusal (Loop &loop, const std::string &address)
{
  loop.refused++;
  Clock::time_point now = Clock::now ();
  if (loop.refusal_logged != Clock::time_point {} && now - loop.refusal_logged < std::chrono::seconds (10))
    return;
  syslog (LOG_WARNING,
          "refused %zu connection(s) with 503, the last from %s: %zu open (--max-connections %zu, "
          "--max-connections-per-address %zu)",
          loop.refused, address.c_str (), loop.slots.held, loop.settings.max_connections,
          loop.settings.max_connections_per_address);
  loop.refused = 0;
  loop.refusal_logged = now;
}

// The client of a connection closed to make room has sent no request of
// its own, or has not finished one: a plain one is told why, as a refused
// one would be, and what it sent is read first so that closing does not
// reset the answer away. A kept-alive one between requests is closed
// silently, as at its idle deadline, and an HTTPS one always (the answer
// would need its session's turn).
bool
is_told_why (const Connection &c)
{
  return !c.tls && !(c.served > 0 && c.phase == Phase::Idle);
}

void
say_busy (int fd)
{
  char buffer[kReadChunk];
  for (size_t read = 0; read < kMaxDrainBytes;) {
    ssize_t n = recv (fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0)
      break;
    read += static_cast<size_t> (n);
  }
  static const std::string busy = fixed_fault_answer ("503 Service Unavailable", kBusyText);
  (void) !send (fd, busy.data (), busy.size (), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Outside the mutex: the connection is no longer in the table.
void
close_for_room (Connection &c, bool told_why)
{
  if (told_why)
    say_busy (c.fd);
  c.tls.reset ();
  close (c.fd);
}

// At most one line in ten seconds. Under the mutex.
void
log_room_made (Loop &loop, const Connection &closed)
{
  loop.closed_for_room++;
  Clock::time_point now = Clock::now ();
  if (loop.room_logged != Clock::time_point {} && now - loop.room_logged < std::chrono::seconds (10))
    return;
  syslog (LOG_NOTICE,
          "closed %zu idle or incomplete connection(s) for new ones, the last from %s: %zu open "
          "(--max-connections %zu, --max-connections-per-address %zu)",
          loop.closed_for_room, closed.address.c_str (), loop.slots.held, loop.settings.max_connections,
          loop.settings.max_connections_per_address);
  loop.closed_for_room = 0;
  loop.room_logged = now;
}

// Counts a new connection, or refuses it beyond the bounds; true when it
// is refused. At a bound, a connection without a request in hand gives way
// to it (connection_slots.h): out of the table, in `gave_way`, for the
// caller to close (and `told_why`). The table holds the new one from here
// on.
bool
count_new (Loop &loop, std::unique_ptr<Connection> connection, std::unique_ptr<Connection> &gave_way,
           bool &told_why)
{
  Connection &c = *connection;
  std::lock_guard<std::mutex> lock (loop.mutex);
  c.id = loop.next_id++;
  c.home = quietest_thread (loop, loop.homed.size ());
  loop.homed[c.home]++;
  loop.connections.emplace (c.id, std::move (connection));
  loop.uncounted++;
  SlotDecision slot = find_slot (loop.slots, c.address);
  if (slot.verdict == SlotVerdict::Refused) {
    log_refusal (loop, c.address);
    return true;
  }
  if (slot.verdict == SlotVerdict::CloseFirst) {
    auto entry = loop.connections.find (slot.close_id);
    gave_way = std::move (entry->second);
    loop.connections.erase (entry);
    told_why = is_told_why (*gave_way);
    log_room_made (loop, *gave_way);
    forget_locked (loop, *gave_way);
  }
  take_slot (loop.slots, c.address);
  loop.uncounted--;
  c.counted = true;
  return false;
}

void
add_connection (Loop &loop, int fd, const std::string &address, SSL_CTX *tls)
{
  auto connection = std::make_unique<Connection> ();
  Connection &c = *connection;
  if (tls && !(c.tls = start_tls_session (tls, fd))) {
    syslog (LOG_ERR, "out of memory for a TLS session: connection from %s closed", address.c_str ());
    close (fd);
    return;
  }
  c.fd = fd;
  c.address = address;
  c.owned = true;
  c.connected = c.waiting_since = Clock::now ();
  std::unique_ptr<Connection> gave_way;
  bool told_why = false;
  bool refused = count_new (loop, std::move (connection), gave_way, told_why);
  if (gave_way)
    close_for_room (*gave_way, told_why);
  if (refused) {
    static const std::string busy = fixed_fault_answer ("503 Service Unavailable", kBusyText);
    answer_with (loop, c, busy, true);
  } else {
    // A handshake has a deadline of its own, shorter than the head's.
    c.handshaking = c.tls != nullptr;
    int first_ms = c.handshaking ? std::min (loop.settings.handshake_timeout_ms, loop.settings.header_timeout_ms)
                                 : loop.settings.header_timeout_ms;
    c.phase = Phase::Idle;
    c.deadline = c.connected + std::chrono::milliseconds (first_ms);
    watch (c, EPOLLIN | EPOLLRDHUP);
  }
  let_go (loop, c);
}

// Refused connections only linger this many at once; beyond, they are
// closed at once.
size_t
uncounted_bound (const LoopSettings &settings)
{
  return 4 * settings.max_connections + 1024;
}

// Every slot and every refused connection that lingers takes a descriptor:
// a soft limit below that (1024 is common) is raised toward the hard one.
void
raise_descriptor_limit (const LoopSettings &settings)
{
  constexpr rlim_t kOtherDescriptors = 64;  // listeners, epoll sets, the bus, the log
  struct rlimit limit;
  if (getrlimit (RLIMIT_NOFILE, &limit) != 0)
    return;
  rlim_t wanted = settings.max_connections + uncounted_bound (settings) + kOtherDescriptors;
  if (limit.rlim_cur >= wanted)
    return;
  limit.rlim_cur = std::min (wanted, limit.rlim_max);
  setrlimit (RLIMIT_NOFILE, &limit);
}

bool
too_many_uncounted (Loop &loop)
{
  std::lock_guard<std::mutex> lock (loop.mutex);
  return loop.uncounted >= uncounted_bound (loop.settings);
}

// On the one thread that the listening socket woke: a few at a time, so
// that a flood of new connections does not keep it from the others' events
// (the listener wakes a thread again while more wait).
void
accept_connections (Loop &loop, const Listener &listener)
{
  for (int accepted = 0; accepted < kAcceptsPerWake; accepted++) {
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
        syslog (LOG_WARNING, "out of file descriptors: refusing new connections");
        continue;
      }
      if (errno != EAGAIN && errno != EWOULDBLOCK)
        syslog (LOG_ERR, "accept failed: %s", strerror (errno));
      return;
    }
    if (too_many_uncounted (loop)) {
      close (fd);
      continue;
    }
    add_connection (loop, fd, address_of (peer), listener.tls);
  }
}

// Every listener in every thread's set, each waking one waiting thread.
void
watch_listeners (Loop &loop)
{
  for (size_t i = 0; i < loop.listeners.size (); i++) {
    int fd = loop.listeners[i].fd;
    fcntl (fd, F_SETFL, fcntl (fd, F_GETFL) | O_NONBLOCK);
    struct epoll_event event = {};
    event.events = EPOLLIN | EPOLLEXCLUSIVE;
    event.data.u64 = kFirstListenerId + i;
    for (int set : loop.sets)
      epoll_ctl (set, EPOLL_CTL_ADD, fd, &event);
  }
}

// Takes every unowned connection for which `pick` holds.
template <typename Pick>
std::vector<Connection *>
take_all (Loop &loop, Pick pick)
{
  std::vector<Connection *> taken;
  std::lock_guard<std::mutex> lock (loop.mutex);
  for (auto &entry : loop.connections) {
    Connection &c = *entry.second;
    if (!c.owned && c.phase != Phase::Closed && pick (c)) {
      c.owned = true;
      unlist_waiting_locked (loop, c);
      taken.push_back (&c);
    }
  }
  return taken;
}

void
expire_deadlines (Loop &loop)
{
  Clock::time_point now = Clock::now ();
  for (Connection *c : take_all (loop, [now] (const Connection &c) { return c.deadline <= now; })) {
    if (c->phase == Phase::Head || c->phase == Phase::Body) {
      static const std::string late = fixed_fault_answer ("408 Request Timeout", kTimeoutText);
      answer_with (loop, *c, late, true);
    } else if (c->phase == Phase::Held) {
      send_held (loop, *c);
    } else {
      close_connection (loop, *c);
    }
    let_go (loop, *c);
  }
}

// One thread at a time, every kScanInterval.
void
expire_deadlines_when_due (Loop &loop)
{
  Clock::rep now = Clock::now ().time_since_epoch ().count ();
  Clock::rep last = loop.last_scan.load ();
  if (now - last < std::chrono::duration_cast<Clock::duration> (kScanInterval).count ())
    return;
  if (loop.last_scan.compare_exchange_strong (last, now))
    expire_deadlines (loop);
}

// Stops accepting and closes every connection between requests or in the
// middle of sending one; requests being answered are still answered (their
// owners close the others they hold when they let them go). Held answers go
// out at once: not worth making a stop wait for.
void
begin_stopping (Loop &loop)
{
  {
    std::lock_guard<std::mutex> lock (loop.mutex);
    if (loop.stopping)
      return;
    loop.stopping = true;
    for (const Listener &listener : loop.listeners)
      for (int set : loop.sets)
        epoll_ctl (set, EPOLL_CTL_DEL, listener.fd, nullptr);
  }
  for (Connection *c : take_all (loop, [] (const Connection &c) {
         return is_reading (c.phase) || c.phase == Phase::Held;
       })) {
    if (c->phase == Phase::Held)
      send_held (loop, *c);
    let_go (loop, *c);
  }
}

// An owned connection's phase is its owner's to read: owned counts as in
// progress, since a request may be answered on it.
bool
requests_in_progress (Loop &loop)
{
  std::lock_guard<std::mutex> lock (loop.mutex);
  for (const auto &entry : loop.connections)
    if (entry.second->owned || entry.second->phase == Phase::Writing)
      return true;
  return false;
}

// By value: epoll_event is packed, its members cannot be bound to references.
void
handle_event (Loop &loop, uint64_t id, uint32_t events)
{
  if (id >= kFirstListenerId && id < kFirstListenerId + loop.listeners.size ()) {
    if (!loop.stopping)
      accept_connections (loop, loop.listeners[id - kFirstListenerId]);
    return;
  }
  Connection *owned = take (loop, id);
  if (!owned)
    return;
  Connection &c = *owned;
  switch (c.phase) {
  case Phase::Idle:
  case Phase::Head:
  case Phase::Body:
    read_request (loop, c);
    break;
  case Phase::Writing:
    if (events & (EPOLLERR | EPOLLHUP)) {
      close_connection (loop, c);
      break;
    }
    write_some (loop, c);
    // Requests that came with the one just answered.
    if (c.phase == Phase::Idle && !c.input.empty ())
      process_input (loop, c);
    break;
  case Phase::Draining:
    drain (loop, c);
    break;
  case Phase::Held:
    // It waits for nothing of the socket: only a peer gone reports here.
    if (events & (EPOLLERR | EPOLLHUP | EPOLLRDHUP))
      close_connection (loop, c);
    break;
  case Phase::Working:
  case Phase::Closed:
    break;
  }
  let_go (loop, c);
}

// One thread's turns: waits for one event in its set (the shared one, or
// its own when pinned), handles it, and waits again.
void
serve (Loop &loop, const std::atomic<bool> &stop, size_t index)
{
  if (!loop.cpus.empty ()) {
    cpu_set_t cpu;
    CPU_ZERO (&cpu);
    CPU_SET (loop.cpus[index % loop.cpus.size ()], &cpu);
    pthread_setaffinity_np (pthread_self (), sizeof cpu, &cpu);
  }
  for (;;) {
    if (stop.load () && !loop.stopping)
      begin_stopping (loop);
    if (loop.stopping && !requests_in_progress (loop))
      return;
    // One event at a time: the others are left to the threads that wait.
    struct epoll_event event;
    if (epoll_wait (loop.sets[index % loop.sets.size ()], &event, 1, kWaitMs) == 1)
      handle_event (loop, event.data.u64, event.events);
    expire_deadlines_when_due (loop);
  }
}

}  // namespace

void
run_connection_loop (const std::vector<Listener> &listeners, const LoopSettings &settings,
                     const RequestAnswerer &answerer, const std::atomic<bool> &stop)
{
  Loop loop (settings, answerer);
  loop.listeners.assign (listeners.begin (),
                         listeners.begin () + std::min<size_t> (listeners.size (),
                                                                 kFirstConnectionId - kFirstListenerId));
  size_t threads = static_cast<size_t> (std::max (settings.threads, 1));
  raise_descriptor_limit (settings);
  // The caller's thread serves too, and is given its CPUs back after, as
  // are the other threads.
  cpu_set_t callers_cpus;
  bool pinning = settings.pin_threads && sched_getaffinity (0, sizeof callers_cpus, &callers_cpus) == 0;
  std::vector<MovedThread> moved;
  if (pinning) {
    ThreadPlacement placement = plan_thread_placement (callers_cpus);
    loop.cpus = placement.serving_cpus;
    if (placement.helper_cpu >= 0) {
      moved = move_other_threads (placement.helper_cpu);
      syslog (LOG_INFO, "serving threads pinned to CPUs %s; the host's %zu other threads share CPU %d",
              cpu_list_text (loop.cpus).c_str (), moved.size (), placement.helper_cpu);
    } else {
      syslog (LOG_INFO, "serving threads pinned to CPUs %s; fewer than %zu CPUs keep none for the "
              "host's other threads", cpu_list_text (loop.cpus).c_str (), kFewestCpusWithHelperCpu);
    }
  }
  size_t sets = pinning ? threads : 1;
  for (size_t i = 0; i < sets; i++)
    loop.sets.push_back (epoll_create1 (EPOLL_CLOEXEC));
  loop.homed.assign (sets, 0);
  loop.answering.assign (sets, 0);
  loop.spare_fd = open ("/dev/null", O_RDONLY | O_CLOEXEC);
  loop.last_scan = Clock::now ().time_since_epoch ().count ();
  watch_listeners (loop);

  std::vector<std::thread> others;
  for (size_t i = 1; i < threads; i++)
    others.emplace_back (serve, std::ref (loop), std::cref (stop), i);
  serve (loop, stop, 0);
  for (std::thread &thread : others)
    thread.join ();
  if (pinning) {
    pthread_setaffinity_np (pthread_self (), sizeof callers_cpus, &callers_cpus);
    restore_threads (moved);
  }

  for (auto &entry : loop.connections)
    close_locked (loop, *entry.second);
  loop.connections.clear ();
  close (loop.spare_fd);
  for (int set : loop.sets)
    close (set);
}

}  // namespace wsd
