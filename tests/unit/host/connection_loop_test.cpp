/* The host's connection loop on a loopback socket. With one thread: a
 * request is answered while an idle and a half-sent connection are open,
 * a stop lets the request in progress finish, and the head deadline of a
 * new connection runs from connecting; over HTTPS beside HTTP, pipelined
 * requests in one TLS record, and a handshake that never comes closed at
 * the head deadline while a TLS client is served. With two threads: pinned
 * ones each answer on a CPU of their own while the process's other threads
 * share one kept for them, and a connection sharing its pinned thread with
 * a slow request is answered by the other. With four:
 * pipelined answers stay in order on each of many connections, a deadline
 * that passes while a request is answered does not cut it off, and a stop
 * lets every request in progress finish. Held answers (a failed guess's)
 * hold no thread. */
#include <arpa/inet.h>
#include <sched.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host_server_fixture.h"
#include "test_certificate.h"

namespace wsd::test {
namespace {

class ServingHost : public testing::Test {
 protected:
  void SetUp () override { start (ServerSettings {}); }

  // Serves on any free loopback port, with one thread unless told, from a
  // thread confined to `cpus` when some are given.
  void start (ServerSettings settings, int threads = 1, std::vector<int> cpus = {})
  {
    stop_serving ();
    stop_ = false;
    settings.port = 0;
    settings.threads = threads;
    host_ = std::make_unique<HostUnderTest> (settings);
    std::string error;
    ASSERT_TRUE (host_->server.listen (error)) << error;
    serving_ = std::thread ([this, cpus] {
      if (!cpus.empty ()) {
        cpu_set_t set;
        CPU_ZERO (&set);
        for (int cpu : cpus)
          CPU_SET (cpu, &set);
        ASSERT_EQ (sched_setaffinity (0, sizeof set, &set), 0);
      }
      host_->server.run (stop_);
      cpus_after_run_ = cpus_of_this_thread ();
    });
  }

  void TearDown () override { stop_serving (); }

  void stop_serving ()
  {
    stop_ = true;
    if (serving_.joinable ())
      serving_.join ();
  }

  // A connected socket whose reads give up after ten seconds; to the plain
  // HTTP port unless another is named.
  int connect_client (int port = 0) { return connect_from ("127.0.0.1", port); }

  // The same from a loopback address of its own.
  int connect_from (const char *source, int port = 0)
  {
    int fd = socket (AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in local = {};
    local.sin_family = AF_INET;
    inet_pton (AF_INET, source, &local.sin_addr);
    EXPECT_EQ (bind (fd, reinterpret_cast<struct sockaddr *> (&local), sizeof local), 0) << source;
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons (static_cast<uint16_t> (port ? port : host_->server.port ()));
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    struct timeval wait = { 10, 0 };
    setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    EXPECT_EQ (connect (fd, reinterpret_cast<struct sockaddr *> (&address), sizeof address), 0);
    return fd;
  }

  // Everything until the answer's end of envelope, or the time-out.
  static std::string read_answer (int fd)
  {
    std::string answer;
    char buffer[4096];
    while (answer.find ("</SOAP-ENV:Envelope>") == std::string::npos) {
      ssize_t n = recv (fd, buffer, sizeof buffer, 0);
      if (n <= 0)
        break;
      answer.append (buffer, static_cast<size_t> (n));
    }
    return answer;
  }

  // Reads until `count` answers have ended, or the time-out.
  static std::string read_answers (int fd, size_t count)
  {
    std::string answers;
    char buffer[4096];
    auto ended = [&answers] {
      size_t n = 0;
      for (size_t at = answers.find ("</SOAP-ENV:Envelope>"); at != std::string::npos;
           at = answers.find ("</SOAP-ENV:Envelope>", at + 1))
        n++;
      return n;
    };
    while (ended () < count) {
      ssize_t n = recv (fd, buffer, sizeof buffer, 0);
      if (n <= 0)
        break;
      answers.append (buffer, static_cast<size_t> (n));
    }
    return answers;
  }

  std::unique_ptr<HostUnderTest> host_;
  std::atomic<bool> stop_ { false };
  std::thread serving_;
  std::vector<int> cpus_after_run_;  // of the thread that ran the server, once it returned
};

// GetLightStatus answers the light ID's length; "slow" takes 0.3 s.
std::string
status_request (const std::string &light)
{
  return post (envelope ("<ilm:GetLightStatus><ilm:LightID>" + light + "</ilm:LightID></ilm:GetLightStatus>"));
}

const std::string kStatus = status_request ("led0");

// The statuses in the answers, in the order they came.
std::vector<int>
statuses_of (const std::string &answers)
{
  std::vector<int> statuses;
  const std::string open = "<ilm:Status>";
  for (size_t at = answers.find (open); at != std::string::npos; at = answers.find (open, at + 1))
    statuses.push_back (atoi (answers.c_str () + at + open.size ()));
  return statuses;
}

void
send_all (int fd, const std::string &data)
{
  ASSERT_EQ (send (fd, data.data (), data.size (), MSG_NOSIGNAL), static_cast<ssize_t> (data.size ()));
}

TEST_F (ServingHost, AnswersWhileIdleAndHalfSentConnectionsHoldOn)
{
  int idle = connect_client ();
  int half_sent = connect_client ();
  std::string part = kStatus.substr (0, kStatus.size () / 2);
  ASSERT_EQ (send (half_sent, part.data (), part.size (), 0), static_cast<ssize_t> (part.size ()));
  int client = connect_client ();
  ASSERT_EQ (send (client, kStatus.data (), kStatus.size (), 0), static_cast<ssize_t> (kStatus.size ()));
  std::string answer = read_answer (client);
  EXPECT_EQ (status_of (answer), 200) << answer;
  EXPECT_NE (answer.find ("<ilm:Status>4</ilm:Status>"), std::string::npos) << answer;
  for (int fd : { idle, half_sent, client })
    close (fd);
}

TEST_F (ServingHost, ARequestInProgressAtTheStopIsAnswered)
{
  reset_handler_calls ();
  std::string slow =
      post (envelope ("<ilm:GetLightStatus><ilm:LightID>slow</ilm:LightID></ilm:GetLightStatus>"));
  int client = connect_client ();
  int idle = connect_client ();
  ASSERT_EQ (send (client, slow.data (), slow.size (), 0), static_cast<ssize_t> (slow.size ()));
  for (int i = 0; i < 1000 && !slow_request_entered (); i++)
    usleep (10000);
  ASSERT_TRUE (slow_request_entered ());
  stop_ = true;
  std::string answer = read_answer (client);
  EXPECT_EQ (status_of (answer), 200) << answer;
  EXPECT_NE (answer.find ("<ilm:Status>4</ilm:Status>"), std::string::npos) << answer;
  serving_.join ();
  // Then both connections are closed, the idle one without an answer.
  char byte;
  EXPECT_EQ (recv (idle, &byte, 1, 0), 0);
  close (client);
  close (idle);
}

// The head deadline of a new connection runs from connecting: a first byte
// late in it does not start it again.
TEST_F (ServingHost, ANewConnectionsHeadDeadlineRunsFromConnecting)
{
  ServerSettings settings;
  settings.header_timeout_seconds = 2;
  start (settings);
  int client = connect_client ();
  usleep (1500000);
  ASSERT_EQ (send (client, "P", 1, 0), 1);
  // Before a deadline started again at the first byte could pass (3.5 s).
  struct timeval wait = { 1, 700000 };
  setsockopt (client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::string answer = read_answer (client);
  EXPECT_EQ (status_of (answer), 408) << answer;
  close (client);
}

class ServingHttpsHost : public ServingHost {
 protected:
  void SetUp () override
  {
    directory_ = make_test_directory ();
    ASSERT_FALSE (directory_.empty ());
    ASSERT_TRUE (make_test_certificate (directory_, "host", certificate_));
    client_context_ = SSL_CTX_new (TLS_client_method ());
    ASSERT_NE (client_context_, nullptr);
    ASSERT_EQ (SSL_CTX_load_verify_locations (client_context_, certificate_.certificate.c_str (), nullptr), 1);
    SSL_CTX_set_verify (client_context_, SSL_VERIFY_PEER, nullptr);
    start (ServerSettings {});
  }

  void TearDown () override
  {
    ServingHost::TearDown ();
    for (SSL *client : clients_)
      SSL_free (client);
    clients_.clear ();
    SSL_CTX_free (client_context_);
    client_context_ = nullptr;
    remove_test_directory (directory_);
  }

  // With HTTPS on any free port beside plain HTTP.
  void start (ServerSettings settings)
  {
    settings.tls_port = 0;
    settings.tls_certificate_path = certificate_.certificate;
    settings.tls_key_path = certificate_.key;
    ServingHost::start (settings);
  }

  // A TLS client on `fd` that has made its handshake, trusting the host's
  // certificate alone; nothing when the handshake failed.
  SSL *tls_client (int fd)
  {
    SSL *client = SSL_new (client_context_);
    clients_.push_back (client);
    SSL_set_fd (client, fd);
    return SSL_connect (client) == 1 ? client : nullptr;
  }

  // Everything until the `count`th end of envelope, or the time-out.
  static std::string read_tls_answers (SSL *client, int count)
  {
    std::string answers;
    char buffer[4096];
    for (size_t seen = 0, found = 0; static_cast<int> (found) < count;) {
      size_t at = answers.find ("</SOAP-ENV:Envelope>", seen);
      if (at != std::string::npos) {
        found++;
        seen = at + 1;
        continue;
      }
      int n = SSL_read (client, buffer, sizeof buffer);
      if (n <= 0)
        break;
      answers.append (buffer, static_cast<size_t> (n));
    }
    return answers;
  }

  std::string directory_;
  TestCertificate certificate_;
  SSL_CTX *client_context_ = nullptr;
  std::vector<SSL *> clients_;
};

TEST_F (ServingHttpsHost, AnswersOverTlsBesidePlainHttp)
{
  int fd = connect_client (host_->server.tls_port ());
  SSL *client = tls_client (fd);
  ASSERT_NE (client, nullptr);
  ASSERT_EQ (SSL_write (client, kStatus.data (), static_cast<int> (kStatus.size ())),
             static_cast<int> (kStatus.size ()));
  std::string answer = read_tls_answers (client, 1);
  EXPECT_EQ (status_of (answer), 200) << answer;
  EXPECT_NE (answer.find ("<ilm:Status>4</ilm:Status>"), std::string::npos) << answer;
  int plain = connect_client ();
  ASSERT_EQ (send (plain, kStatus.data (), kStatus.size (), 0), static_cast<ssize_t> (kStatus.size ()));
  EXPECT_EQ (status_of (read_answer (plain)), 200);
  close (fd);
  close (plain);
}

TEST_F (ServingHttpsHost, PipelinedRequestsInOneTlsRecordAreAnsweredInOrder)
{
  std::string both = post (envelope ("<ilm:GetLightStatus><ilm:LightID>a</ilm:LightID></ilm:GetLightStatus>")) +
                     post (envelope ("<ilm:GetLightStatus><ilm:LightID>bb</ilm:LightID></ilm:GetLightStatus>"));
  int fd = connect_client (host_->server.tls_port ());
  SSL *client = tls_client (fd);
  ASSERT_NE (client, nullptr);
  ASSERT_EQ (SSL_write (client, both.data (), static_cast<int> (both.size ())), static_cast<int> (both.size ()));
  std::string answers = read_tls_answers (client, 2);
  size_t first = answers.find ("<ilm:Status>1</ilm:Status>");
  size_t second = answers.find ("<ilm:Status>2</ilm:Status>");
  ASSERT_NE (first, std::string::npos) << answers;
  ASSERT_NE (second, std::string::npos) << answers;
  EXPECT_LT (first, second);
  close (fd);
}

TEST_F (ServingHttpsHost, AHandshakeThatNeverComesIsClosedAtTheHeadDeadlineWhileATlsClientIsServed)
{
  ServerSettings settings;
  settings.header_timeout_seconds = 3;  // time enough for the good handshake under an emulator
  start (settings);
  int silent = connect_client (host_->server.tls_port ());
  int half = connect_client (host_->server.tls_port ());
  const char hello_start[] = { 0x16, 0x03, 0x01, 0x02, 0x00, 0x01 };  // a record and handshake header
  ASSERT_EQ (send (half, hello_start, sizeof hello_start, 0), static_cast<ssize_t> (sizeof hello_start));
  int fd = connect_client (host_->server.tls_port ());
  SSL *client = tls_client (fd);
  ASSERT_NE (client, nullptr);
  ASSERT_EQ (SSL_write (client, kStatus.data (), static_cast<int> (kStatus.size ())),
             static_cast<int> (kStatus.size ()));
  EXPECT_EQ (status_of (read_tls_answers (client, 1)), 200);
  // Closed without an answer (the reads give up after ten seconds).
  char byte;
  EXPECT_EQ (recv (silent, &byte, 1, 0), 0);
  EXPECT_EQ (recv (half, &byte, 1, 0), 0);
  for (int open_fd : { silent, half, fd })
    close (open_fd);
}

// Pinned, each connection waits with one thread. One whose thread starts a
// long answer on another connection is moved to a free thread: here a and c
// share a thread (each new connection goes to the free thread with the
// fewest), and c's request is answered while a's is.
TEST_F (ServingHost, AConnectionSharingABusyPinnedThreadIsAnsweredByAFreeOne)
{
  if (cpus_of_this_thread ().size () < 2)
    GTEST_SKIP () << "needs two CPUs for two pinned threads";
  ServerSettings settings;
  settings.pin_threads = true;
  start (settings, 2);
  std::vector<int> fds;
  for (int i = 0; i < 3; i++) {
    fds.push_back (connect_client ());
    send_all (fds.back (), status_request ("x"));
    ASSERT_EQ (statuses_of (read_answers (fds.back (), 1)), std::vector<int> { 1 });
  }
  reset_handler_calls ();
  send_all (fds[0], status_request ("slower"));
  for (int i = 0; i < 1000 && !slow_request_entered (); i++)
    usleep (1000);
  ASSERT_TRUE (slow_request_entered ());
  for (int i : { 2, 1 }) {
    send_all (fds[i], status_request ("ab"));
    EXPECT_EQ (statuses_of (read_answers (fds[i], 1)), std::vector<int> { 2 }) << "connection " << i;
  }
  char byte;
  EXPECT_EQ (recv (fds[0], &byte, 1, MSG_DONTWAIT), -1) << "the slower answer came first";
  EXPECT_EQ (statuses_of (read_answers (fds[0], 1)), std::vector<int> { 6 });
  for (int fd : fds)
    close (fd);
}

// A thread of the process that is not the server's, such as GIO's D-Bus
// worker: it waits until it is let go.
class Bystander {
 public:
  Bystander ()
      : thread_ ([this] {
          tid_ = gettid ();
          std::unique_lock<std::mutex> lock (mutex_);
          let_go_.wait (lock, [this] { return done_; });
        })
  {
    while (tid_ == 0)
      std::this_thread::yield ();
  }
  ~Bystander ()
  {
    {
      std::lock_guard<std::mutex> lock (mutex_);
      done_ = true;
    }
    let_go_.notify_one ();
    thread_.join ();
  }
  std::vector<int> cpus () const { return cpus_of_thread (tid_); }

 private:
  std::atomic<pid_t> tid_ { 0 };
  std::mutex mutex_;
  std::condition_variable let_go_;
  bool done_ = false;
  std::thread thread_;
};

// With pin_threads, each serving thread answers on one CPU, the next thread
// on the next; from three CPUs on, the last is kept for the process's other
// threads, which are moved there while the server runs. Once it returns,
// the caller's thread and the others have their CPUs back. Without
// pin_threads, threads run anywhere and others are left alone.
TEST_F (ServingHost, PinnedThreadsEachAnswerOnACpuOfTheirOwnAndOthersOnOneKeptForThem)
{
  std::vector<int> all = cpus_of_this_thread ();
  if (all.size () < 2)
    GTEST_SKIP () << "needs two CPUs to tell pinned threads from free ones";
  struct Case {
    const char *name;
    bool pinned;
    size_t cpus;
    bool keeps_one;
  };
  const Case cases[] = {
    { "pinned on two CPUs: none kept", true, 2, false },
    { "pinned on three CPUs: the last kept", true, 3, true },
    { "not pinned", false, 3, false },
  };
  for (const Case &c : cases) {
    SCOPED_TRACE (c.name);
    if (all.size () < c.cpus) {
      std::cout << "skipped for want of " << c.cpus << " CPUs: " << c.name << "\n";
      continue;
    }
    std::vector<int> given (all.begin (), all.begin () + static_cast<long> (c.cpus));
    Bystander other;
    ServerSettings settings;
    settings.pin_threads = c.pinned;
    start (settings, 2, given);
    reset_handler_calls ();
    // A connection a thread: the second goes to the thread without one.
    std::vector<int> fds = { connect_client (), connect_client () };
    for (int fd : fds) {
      send_all (fd, status_request ("x"));
      ASSERT_EQ (statuses_of (read_answers (fd, 1)), std::vector<int> { 1 });
    }
    std::vector<std::vector<int>> cpus = light_status_cpus ();
    ASSERT_EQ (cpus.size (), 2u);
    std::sort (cpus.begin (), cpus.end ());
    if (c.pinned) {
      std::vector<std::vector<int>> first_two = { { given[0] }, { given[1] } };
      EXPECT_EQ (cpus, first_two);
    } else {
      EXPECT_EQ (cpus[0], given);
      EXPECT_EQ (cpus[1], given);
    }
    if (c.keeps_one)
      EXPECT_EQ (other.cpus (), std::vector<int> { given.back () });
    else
      EXPECT_EQ (other.cpus (), all);
    for (int fd : fds)
      close (fd);
    stop_serving ();
    EXPECT_EQ (cpus_after_run_, given);
    EXPECT_EQ (other.cpus (), all);
  }
}

class ServingHostOnThreads : public ServingHost {
 protected:
  void SetUp () override { start (ServerSettings {}, 4); }
};

// Eight connections each send twelve requests at once, a slow one among
// them; every connection gets its own answers, in its order, whichever
// threads answer them.
TEST_F (ServingHostOnThreads, PipelinedAnswersStayInOrderOnEachOfManyConnections)
{
  constexpr int kClients = 8;
  constexpr int kRequests = 12;
  std::vector<std::vector<int>> sent (kClients);
  std::vector<std::string> received (kClients);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; i++) {
    clients.emplace_back ([this, i, &sent, &received] {
      int fd = connect_client ();
      std::string requests;
      for (int r = 0; r < kRequests; r++) {
        std::string light = r == kRequests / 2 ? "slow" : std::string (static_cast<size_t> (1 + (i + r) % 9), 'x');
        requests += status_request (light);
        sent[i].push_back (static_cast<int> (light.size ()));
      }
      send_all (fd, requests);
      received[i] = read_answers (fd, kRequests);
      close (fd);
    });
  }
  for (std::thread &client : clients)
    client.join ();
  for (int i = 0; i < kClients; i++)
    EXPECT_EQ (statuses_of (received[i]), sent[i]) << "connection " << i << ":\n" << received[i];
}

// The head deadline (from connecting) passes while the request is being
// answered: the answer still goes out, and the connection serves the next
// request.
TEST_F (ServingHostOnThreads, ADeadlinePassingDuringTheAnswerDoesNotCutItOff)
{
  ServerSettings settings;
  settings.header_timeout_seconds = 1;
  start (settings, 4);
  int client = connect_client ();
  usleep (850000);
  send_all (client, status_request ("slow"));
  std::string answer = read_answers (client, 1);
  EXPECT_EQ (status_of (answer), 200) << answer;
  EXPECT_EQ (statuses_of (answer), std::vector<int> { 4 }) << answer;
  send_all (client, status_request ("ab"));
  answer = read_answers (client, 1);
  EXPECT_EQ (status_of (answer), 200) << answer;
  EXPECT_EQ (statuses_of (answer), std::vector<int> { 2 }) << answer;
  close (client);
}

// Requests being answered on three threads at the stop are all answered,
// then their connections closed; an idle connection is closed unanswered.
TEST_F (ServingHostOnThreads, AStopLetsEveryRequestInProgressFinish)
{
  reset_handler_calls ();
  int idle = connect_client ();
  std::vector<int> busy;
  for (int i = 0; i < 3; i++) {
    busy.push_back (connect_client ());
    send_all (busy.back (), status_request ("slow"));
  }
  for (int i = 0; i < 1000 && slow_requests_entered () < 3; i++)
    usleep (1000);
  ASSERT_EQ (slow_requests_entered (), 3);
  stop_ = true;
  char byte;
  for (int fd : busy) {
    std::string answer = read_answers (fd, 1);
    EXPECT_EQ (status_of (answer), 200) << answer;
    EXPECT_EQ (statuses_of (answer), std::vector<int> { 4 }) << answer;
    EXPECT_EQ (recv (fd, &byte, 1, 0), 0);
  }
  serving_.join ();
  EXPECT_EQ (recv (idle, &byte, 1, 0), 0);
  for (int fd : busy)
    close (fd);
  close (idle);
}

}  // namespace
}  // namespace wsd::test

namespace wsd::test {
namespace {

class HeldAnswers : public ServingHost {
 protected:
  void SetUp () override {}

  void start_slow_to_refuse ()
  {
    TearDown ();
    stop_ = false;
    ServerSettings settings;
    settings.port = 0;
    settings.threads = 1;
    AccessSettings access;
    access.throttle.free_failures = 0;
    access.throttle.first_delay_ms = 3000;
    host_ = std::make_unique<HostUnderTest> (settings, "op:Operator:op-pw\n", access);
    std::string error;
    ASSERT_TRUE (host_->server.listen (error)) << error;
    serving_ = std::thread ([this] { host_->server.run (stop_); });
  }
};

// The one worker answers other requests while a failed guess's answer waits.
TEST_F (HeldAnswers, AHeldAnswerHoldsNoWorkerAndIsSentLater)
{
  start_slow_to_refuse ();
  std::string guess = post_with_header ("<wsse:Security>" + username_token ("op", "guess", "n1") + "</wsse:Security>",
                                        "<ilm:EnableLight><ilm:LightID>led0</ilm:LightID></ilm:EnableLight>");
  int guessing = connect_client ();
  ASSERT_EQ (send (guessing, guess.data (), guess.size (), 0), static_cast<ssize_t> (guess.size ()));
  // Until the guess reached its worker, the next request could not tell.
  for (int i = 0; i < 200 && handler_calls () == 0; i++)
    usleep (10000);
  reset_handler_calls ();

  int other = connect_client ();
  ASSERT_EQ (send (other, kStatus.data (), kStatus.size (), 0), static_cast<ssize_t> (kStatus.size ()));
  std::string answer = read_answer (other);
  EXPECT_NE (answer.find ("<ilm:Status>4</ilm:Status>"), std::string::npos) << answer;
  char byte;
  EXPECT_EQ (recv (guessing, &byte, 1, MSG_DONTWAIT), -1) << "the guess was answered before the other request";
  std::string refusal = read_answer (guessing);
  EXPECT_NE (refusal.find ("<faultcode>ter:NotAuthorized</faultcode>"), std::string::npos) << refusal;
  close (other);
  close (guessing);
}

// Stopping does not wait out a held answer, nor drop it.
TEST_F (HeldAnswers, AStopSendsHeldAnswersAtOnce)
{
  start_slow_to_refuse ();
  std::string guess = post_with_header ("<wsse:Security>" + username_token ("op", "guess", "n2") + "</wsse:Security>",
                                        "<ilm:EnableLight><ilm:LightID>led0</ilm:LightID></ilm:EnableLight>");
  reset_handler_calls ();
  int guessing = connect_client ();
  ASSERT_EQ (send (guessing, guess.data (), guess.size (), 0), static_cast<ssize_t> (guess.size ()));
  for (int i = 0; i < 200 && handler_calls () == 0; i++)
    usleep (10000);
  usleep (100000);  // the worker's answer reaches the loop and is held
  stop_ = true;
  std::string refusal = read_answer (guessing);
  EXPECT_NE (refusal.find ("<faultcode>ter:NotAuthorized</faultcode>"), std::string::npos) << refusal;
  close (guessing);
}

// What a client's connection shows in the next `wait_ms`: an answer's
// status, "closed" without one, or "open" when nothing came.
std::string
outcome_within (int fd, int wait_ms)
{
  struct timeval wait = { wait_ms / 1000, (wait_ms % 1000) * 1000 };
  setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::string answer;
  char buffer[4096];
  for (;;) {
    ssize_t n = recv (fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      answer.append (buffer, static_cast<size_t> (n));
      if (answer.find ("</SOAP-ENV:Envelope>") != std::string::npos)
        break;
      continue;
    }
    if (n < 0 && answer.empty ())
      return errno == EAGAIN || errno == EWOULDBLOCK ? "open" : "closed";
    break;
  }
  return answer.empty () ? "closed" : std::to_string (status_of (answer));
}

const std::string kHeadPart = "POST /onvif/services HTTP/1.1\r\nHost: 127.0.0.1\r\n";

// The head of kStatus and part of its body: a request in hand.
std::string
head_and_part_of_body ()
{
  size_t head = kStatus.find ("\r\n\r\n") + 4;
  return kStatus.substr (0, head + 10);
}

class FullHost : public ServingHost {
 protected:
  void SetUp () override {}

  void start_with_bounds (size_t total, size_t per_address, int threads = 1)
  {
    ServerSettings settings;
    settings.max_connections = total;
    settings.max_connections_per_address = per_address;
    start (settings, threads);
  }

  // Each new connection is seen by the loop before the next, in order.
  static void settle () { usleep (50000); }

  std::vector<int> fds_;
  void TearDown () override
  {
    ServingHost::TearDown ();
    for (int fd : fds_)
      close (fd);
  }
  int keep (int fd)
  {
    fds_.push_back (fd);
    return fd;
  }
};

// At the bound in total, each new client is served, and the connection that
// has waited longest without a request in hand makes room (each address
// holds one here): first one that
// never sent anything and one trickling its head (each told 503), then one
// kept alive after its answer (closed silently); the youngest waits on.
TEST_F (FullHost, ANewClientTakesTheSlotOfTheLongestWaitingConnection)
{
  start_with_bounds (4, 64);
  int silent = keep (connect_from ("127.0.0.2"));
  settle ();
  int trickling = keep (connect_from ("127.0.0.3"));
  send_all (trickling, kHeadPart);
  settle ();
  int kept_alive = keep (connect_from ("127.0.0.4"));
  send_all (kept_alive, kStatus);
  ASSERT_EQ (status_of (read_answer (kept_alive)), 200);
  settle ();
  int youngest = keep (connect_from ("127.0.0.5"));
  settle ();
  const struct {
    const char *client;
    int oldest;
    const char *told;
  } rounds[] = { { "127.0.0.9", silent, "503" }, { "127.0.0.10", trickling, "503" },
                 { "127.0.0.11", kept_alive, "closed" } };
  for (const auto &round : rounds) {
    int client = keep (connect_from (round.client));
    send_all (client, kStatus);
    EXPECT_EQ (status_of (read_answer (client)), 200);
    EXPECT_EQ (outcome_within (round.oldest, 2000), round.told);
    // The client served waits on, kept alive: it is the youngest now.
    settle ();
  }
  EXPECT_EQ (outcome_within (youngest, 300), "open");
}

// Connections with a request in hand, its head received, are never closed
// for a new one: only when every slot holds one is the new one refused.
TEST_F (FullHost, AConnectionWithItsHeadInIsNeverClosedForAnother)
{
  start_with_bounds (2, 64);
  std::vector<int> in_hand;
  for (const char *source : { "127.0.0.2", "127.0.0.3" }) {
    in_hand.push_back (keep (connect_from (source)));
    send_all (in_hand.back (), head_and_part_of_body ());
  }
  settle ();
  int refused = keep (connect_from ("127.0.0.9"));
  send_all (refused, kStatus);
  std::string answer = read_answer (refused);
  EXPECT_EQ (status_of (answer), 503) << answer;
  EXPECT_NE (answer.find ("Too many connections"), std::string::npos) << answer;
  for (int fd : in_hand) {
    send_all (fd, kStatus.substr (head_and_part_of_body ().size ()));
    EXPECT_EQ (status_of (read_answer (fd)), 200);
  }
}

// At the bound in total, the address that holds the most gives way first,
// though another's connection has waited longer.
TEST_F (FullHost, AtTheBoundInTotalTheAddressHoldingTheMostGivesWay)
{
  start_with_bounds (3, 64);
  int older = keep (connect_from ("127.0.0.3"));
  settle ();
  int first = keep (connect_from ("127.0.0.2"));
  settle ();
  int second = keep (connect_from ("127.0.0.2"));
  settle ();
  int client = keep (connect_from ("127.0.0.9"));
  send_all (client, kStatus);
  EXPECT_EQ (status_of (read_answer (client)), 200);
  EXPECT_EQ (outcome_within (first, 2000), "503");
  EXPECT_EQ (outcome_within (second, 200), "open");
  EXPECT_EQ (outcome_within (older, 200), "open");
}

// At the bound per address, a new connection of that address takes the
// slot of its own longest waiting one, not an older one of another.
TEST_F (FullHost, AtTheBoundPerAddressAConnectionMakesRoomAmongItsOwn)
{
  start_with_bounds (16, 2);
  int other = keep (connect_from ("127.0.0.3"));
  settle ();
  int first = keep (connect_from ("127.0.0.2"));
  settle ();
  int second = keep (connect_from ("127.0.0.2"));
  settle ();
  int third = keep (connect_from ("127.0.0.2"));
  send_all (third, kStatus);
  EXPECT_EQ (status_of (read_answer (third)), 200);
  EXPECT_EQ (outcome_within (first, 2000), "503");
  EXPECT_EQ (outcome_within (second, 200), "open");
  EXPECT_EQ (outcome_within (other, 200), "open");
}

// Each answer is a connection's last (a keep-alive bound of 1), and each
// client connects again as soon as it has it, from one address at its
// bound: the slot of the connection answered is free by then, though the
// thread that wrote the answer may not be back from the write. Pinned
// threads took longest to come back.
TEST_F (FullHost, AClientConnectingAgainAfterItsLastAnswerFindsItsSlotFree)
{
  constexpr int kClients = 8;
  constexpr int kRounds = 150;
  ServerSettings settings;
  settings.max_connections_per_address = kClients;
  settings.max_keep_alive = 1;
  settings.pin_threads = cpus_of_this_thread ().size () >= 2;
  start (settings, 4);
  std::atomic<int> served { 0 }, refused { 0 }, other { 0 };
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; i++)
    clients.emplace_back ([&] {
      for (int round = 0; round < kRounds; round++) {
        int fd = connect_client ();
        send_all (fd, kStatus);
        int status = status_of (read_answer (fd));
        (status == 200 ? served : status == 503 ? refused : other)++;
        close (fd);
      }
    });
  for (std::thread &client : clients)
    client.join ();
  EXPECT_EQ (refused.load (), 0);
  EXPECT_EQ (other.load (), 0);
  EXPECT_EQ (served.load (), kClients * kRounds);
}

// TLS sent to the plain port is closed at its first bytes: it could read
// no HTTP answer, and would wait the head deadline for one.
TEST_F (ServingHost, ATlsHandshakeOnThePlainPortIsClosedAtOnce)
{
  int client = connect_client ();
  const char hello_start[] = { 0x16, 0x03, 0x01, 0x02, 0x00, 0x01 };
  ASSERT_EQ (send (client, hello_start, sizeof hello_start, 0), static_cast<ssize_t> (sizeof hello_start));
  EXPECT_EQ (outcome_within (client, 1000), "closed");
  close (client);
}

// A handshake has a deadline of its own, shorter than the head's; once it
// is over, the head's (from connecting) runs on.
TEST_F (ServingHttpsHost, AHandshakeThatNeverEndsIsClosedAtItsOwnDeadline)
{
  ServerSettings settings;
  settings.handshake_timeout_seconds = 2;  // time enough for the good handshake under an emulator
  settings.header_timeout_seconds = 8;
  start (settings);
  int silent = connect_client (host_->server.tls_port ());
  int fd = connect_client (host_->server.tls_port ());
  SSL *client = tls_client (fd);
  ASSERT_NE (client, nullptr);
  EXPECT_EQ (outcome_within (silent, 3500), "closed");
  EXPECT_EQ (outcome_within (fd, 500), "open");
  ASSERT_EQ (SSL_write (client, kStatus.data (), static_cast<int> (kStatus.size ())),
             static_cast<int> (kStatus.size ()));
  EXPECT_EQ (status_of (read_tls_answers (client, 1)), 200);
  close (silent);
  close (fd);
}

}  // namespace
}  // namespace wsd::test
