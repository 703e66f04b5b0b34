/* The host's connection loop on a loopback socket, with one worker: a
 * request is answered while an idle and a half-sent connection are open,
 * a stop lets the request in progress finish, and the head deadline of a
 * new connection runs from connecting. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "host_server_fixture.h"

namespace wsd::test {
namespace {

class ServingHost : public testing::Test {
 protected:
  void SetUp () override { start (ServerSettings {}); }

  // Serves on any free loopback port with one worker.
  void start (ServerSettings settings)
  {
    TearDown ();
    stop_ = false;
    settings.port = 0;
    settings.threads = 1;
    host_ = std::make_unique<HostUnderTest> (settings);
    std::string error;
    ASSERT_TRUE (host_->server.listen (error)) << error;
    serving_ = std::thread ([this] { host_->server.run (stop_); });
  }

  void TearDown () override
  {
    stop_ = true;
    if (serving_.joinable ())
      serving_.join ();
  }

  // A connected socket whose reads give up after ten seconds.
  int connect_client ()
  {
    int fd = socket (AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons (static_cast<uint16_t> (host_->server.port ()));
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

  std::unique_ptr<HostUnderTest> host_;
  std::atomic<bool> stop_ { false };
  std::thread serving_;
};

const std::string kStatus =
    post (envelope ("<ilm:GetLightStatus><ilm:LightID>led0</ilm:LightID></ilm:GetLightStatus>"));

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

}  // namespace
}  // namespace wsd::test
