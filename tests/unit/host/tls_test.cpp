/* The HTTPS port's TLS context and sessions, in process over a socket
 * pair: which protocol versions and ciphers a client gets, that a plain
 * HTTP request is told apart from other garbage, the peer's close, and the
 * start-up errors for certificate and key files. The certificates are made
 * by the test. */
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "test_certificate.h"
#include "tls_context.h"
#include "tls_session.h"

namespace wsd {
namespace {

// Plays both ends of a TLS connection in one thread: an OpenSSL client on fds_[0] and the host's
// session on fds_[1] of a socket pair. The certificates are made once for the suite, while each
// test starts with a new server context, socket pair and session. A test that needs a client calls
// make_client and then handshake, which steps the two sides in turn and stores how each ended;
// data is exchanged only after that. The remaining tests write raw bytes to the socket or only try
// to build a context from unusable files.
class TlsTest : public testing::Test {
 protected:
  // Two pairs are made because the key of `other` has to be a valid key that does not belong to
  // the certificate of `host`.
  static void SetUpTestSuite ()
  {
    directory_ = test::make_test_directory ();
    ASSERT_FALSE (directory_.empty ());
    ASSERT_TRUE (test::make_test_certificate (directory_, "host", host_));
    ASSERT_TRUE (test::make_test_certificate (directory_, "other", other_));
  }

  static void TearDownTestSuite () { test::remove_test_directory (directory_); }

  void SetUp () override
  {
    std::string error;
    server_ = make_tls_server_context (host_.certificate, host_.key, error);
    ASSERT_TRUE (server_) << error;
    // Non-blocking matters with both ends in one thread: a read that waited for the other side
    // would hang the test, where now it returns and lets the other side take its step.
    ASSERT_EQ (socketpair (AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds_), 0);
    session_ = start_tls_session (server_.get (), fds_[1]);
    ASSERT_TRUE (session_);
  }

  // Also called in the middle of a test, so the members are left ready for another SetUp. Tests
  // without a client pass null here, which both OpenSSL free functions accept. SSL_set_fd does not
  // hand over the descriptor, so freeing the client leaves fds_[0] open and the loop has to close
  // it.
  void TearDown () override
  {
    SSL_free (client_);
    SSL_CTX_free (client_context_);
    client_ = nullptr;
    client_context_ = nullptr;
    session_.reset ();
    for (int &fd : fds_) {
      close (fd);
      fd = -1;
    }
  }

  // A client offering exactly `min` to `max` with the TLS 1.2 `ciphers`,
  // trusting any certificate.
  void make_client (int min, int max, const char *ciphers = "DEFAULT:@SECLEVEL=0")
  {
    client_context_ = SSL_CTX_new (TLS_client_method ());
    ASSERT_NE (client_context_, nullptr);
    // Without this the client's own security level could stop it from offering TLS 1.0 and 1.1,
    // and the refusal would not come from the server.
    SSL_CTX_set_security_level (client_context_, 0);
    // A bound of 0 means the lowest or highest version the library supports, so 0 and 0 offer them
    // all.
    ASSERT_EQ (SSL_CTX_set_min_proto_version (client_context_, min), 1);
    ASSERT_EQ (SSL_CTX_set_max_proto_version (client_context_, max), 1);
    ASSERT_EQ (SSL_CTX_set_cipher_list (client_context_, ciphers), 1);
    client_ = SSL_new (client_context_);
    SSL_set_fd (client_, fds_[0]);
    SSL_set_connect_state (client_);
  }

  // Runs the client's handshake against the server's reads until one side
  // is done or has failed; the server's last read result is kept.
  bool handshake ()
  {
    // A refusal takes two rounds: in the first the client sends its hello and wants to read, and
    // the server's read fails and sends an alert; in the second the client fails on that alert.
    // The server is read once more before the return, so the result kept is that of a read on an
    // already failed session. The limit of 100 turns a stall into a test failure.
    for (int round = 0; round < 100; round++) {
      int done = SSL_do_handshake (client_);
      char buffer[64];
      // This read is what moves the server's handshake on. It comes before the check of `done`
      // because a TLS 1.3 client finishes first, and the server must still take its last message.
      server_result_ = tls_receive (*session_, buffer, sizeof buffer);
      // Saved at once, since later library calls may change errno.
      server_errno_ = errno;
      if (done == 1)
        return true;
      // SSL_get_error also looks at the thread's error queue, which both sides share. An entry
      // left there by tls_receive would make a client that only wants to read look failed.
      int code = SSL_get_error (client_, done);
      if (code != SSL_ERROR_WANT_READ && code != SSL_ERROR_WANT_WRITE) {
        client_reason_ = ERR_GET_REASON (ERR_peek_error ());
        ERR_clear_error ();
        return false;
      }
    }
    ADD_FAILURE () << "the handshake neither finished nor failed";
    return false;
  }

  // One server read of at most `size` bytes (the socket pair has the
  // client's bytes at once).
  std::string server_reads (size_t size)
  {
    std::string buffer (size, '\0');
    ssize_t n = tls_receive (*session_, buffer.data (), buffer.size ());
    // An error and the peer's close both come back as an empty string.
    return n > 0 ? buffer.substr (0, static_cast<size_t> (n)) : "";
  }

  static std::string directory_;
  static test::TestCertificate host_;
  static test::TestCertificate other_;
  TlsContextPtr server_;
  int fds_[2] = { -1, -1 };
  TlsSessionPtr session_;
  SSL_CTX *client_context_ = nullptr;
  SSL *client_ = nullptr;
  // These three are set by handshake(). The errno means something only when the result is -1, and
  // the reason stays 0 unless the client failed.
  ssize_t server_result_ = 0;
  int server_errno_ = 0;
  int client_reason_ = 0;
};

std::string TlsTest::directory_;
test::TestCertificate TlsTest::host_;
test::TestCertificate TlsTest::other_;

struct ProtocolCase {
  const char *name;
  int min, max;
  const char *ciphers;
  bool accepted;
  int version;         // when accepted
  int client_reason;   // the server's alert as the client reports it, when refused
};

// googletest finds this by argument lookup and prints the case's name instead of the bytes of the
// struct.
void
PrintTo (const ProtocolCase &c, std::ostream *out)
{
  *out << c.name;
}

class Protocols : public TlsTest, public testing::WithParamInterface<ProtocolCase> {};

TEST_P (Protocols, FloorAndCiphers)
{
  const ProtocolCase &c = GetParam ();
  make_client (c.min, c.max, c.ciphers);
  bool done = handshake ();
  ASSERT_EQ (done, c.accepted);
  if (!c.accepted) {
    EXPECT_EQ (client_reason_, c.client_reason);
    EXPECT_EQ (server_result_, -1);
    EXPECT_EQ (server_errno_, EPROTO);
    // A refused TLS client gives the same EPROTO as plain HTTP, so this flag is what separates
    // them.
    EXPECT_FALSE (tls_saw_plain_http (*session_));
    return;
  }
  EXPECT_EQ (SSL_version (client_), c.version);
  ASSERT_EQ (SSL_write (client_, "ping", 4), 4);
  EXPECT_EQ (server_reads (64), "ping");
}

// The certificate's key is P-256, hence the ECDHE-ECDSA suites for TLS 1.2. The cipher list does
// not govern TLS 1.3, whose suites are set separately.
INSTANTIATE_TEST_SUITE_P (
    Tls, Protocols,
    testing::Values (
        ProtocolCase { "tls1_0", TLS1_VERSION, TLS1_VERSION, "DEFAULT:@SECLEVEL=0", false, 0,
                       SSL_R_TLSV1_ALERT_PROTOCOL_VERSION },
        ProtocolCase { "tls1_1", TLS1_1_VERSION, TLS1_1_VERSION, "DEFAULT:@SECLEVEL=0", false, 0,
                       SSL_R_TLSV1_ALERT_PROTOCOL_VERSION },
        // In OpenSSL's default list, but CBC: not offered by the host.
        ProtocolCase { "tls1_2_ecdhe_cbc", TLS1_2_VERSION, TLS1_2_VERSION, "ECDHE-ECDSA-AES128-SHA256", false,
                       0, SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE },
        ProtocolCase { "tls1_2_aes_gcm", TLS1_2_VERSION, TLS1_2_VERSION, "ECDHE-ECDSA-AES128-GCM-SHA256", true,
                       TLS1_2_VERSION, 0 },
        ProtocolCase { "tls1_2_chacha20", TLS1_2_VERSION, TLS1_2_VERSION, "ECDHE-ECDSA-CHACHA20-POLY1305",
                       true, TLS1_2_VERSION, 0 },
        ProtocolCase { "tls1_3", TLS1_3_VERSION, TLS1_3_VERSION, "DEFAULT", true, TLS1_3_VERSION, 0 },
        ProtocolCase { "any_version", 0, 0, "DEFAULT", true, TLS1_3_VERSION, 0 }),
    [] (const testing::TestParamInfo<ProtocolCase> &info) { return std::string (info.param.name); });

struct GroupCase {
  const char *name;
  int version;
  const char *client_groups;  // the first gets the client's key share
  int negotiated;             // the group's NID; 0: refused
};

void
PrintTo (const GroupCase &c, std::ostream *out)
{
  *out << c.name;
}

class Groups : public TlsTest, public testing::WithParamInterface<GroupCase> {};

// Key exchange on X25519 or P-256 only, whatever the client's key share.
TEST_P (Groups, KeyExchangeOnTheFastGroupsOnly)
{
  const GroupCase &c = GetParam ();
  make_client (c.version, c.version, "DEFAULT");
  ASSERT_EQ (SSL_CTX_set1_groups_list (client_context_, c.client_groups), 1);
  // An SSL object copies the group list when it is created, so the one from make_client would
  // still offer the defaults and has to be replaced.
  SSL_free (client_);
  client_ = SSL_new (client_context_);
  SSL_set_fd (client_, fds_[0]);
  SSL_set_connect_state (client_);
  bool done = handshake ();
  ASSERT_EQ (done, c.negotiated != 0);
  if (done)
    EXPECT_EQ (SSL_get_negotiated_group (client_), c.negotiated);
}

// In the retried cases the client's key share is for its first group, such as P-384, which the
// server does not take; it asks for a new share on a later group of the list, and handshake()
// simply runs another round. TLS 1.2 has no key share, so there the server picks from the list
// directly.
INSTANTIATE_TEST_SUITE_P (
    Tls, Groups,
    testing::Values (GroupCase { "tls1_3_p384_share_retried_on_x25519", TLS1_3_VERSION, "P-384:X25519:P-256",
                                 NID_X25519 },
                     GroupCase { "tls1_3_p521_share_retried_on_p256", TLS1_3_VERSION, "P-521:P-256",
                                 NID_X9_62_prime256v1 },
                     GroupCase { "tls1_3_x25519", TLS1_3_VERSION, "X25519", NID_X25519 },
                     GroupCase { "tls1_3_p384_only_refused", TLS1_3_VERSION, "P-384", 0 },
                     GroupCase { "tls1_2_p384_first_takes_p256", TLS1_2_VERSION, "P-384:P-256", NID_X9_62_prime256v1 },
                     GroupCase { "tls1_2_p521_only_refused", TLS1_2_VERSION, "P-521", 0 }),
    [] (const testing::TestParamInfo<GroupCase> &info) { return std::string (info.param.name); });

TEST_F (TlsTest, APlainHttpRequestIsToldApartFromOtherGarbage)
{
  struct {
    const char *sent;
    bool plain_http;
  } cases[] = {
    { "POST /onvif/services HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", true },
    { "GET /onvif/services?wsdl HTTP/1.1\r\n\r\n", true },
    { "SSH-2.0-OpenSSH_9.2\r\n", false },
  };
  for (const auto &c : cases) {
    SCOPED_TRACE (c.sent);
    // A session that has failed cannot serve the next case, so each one gets a new session and
    // socket pair. TearDown comes first to release what the previous SetUp made.
    TearDown ();
    SetUp ();
    ASSERT_GT (write (fds_[0], c.sent, strlen (c.sent)), 0);
    char buffer[64];
    EXPECT_EQ (tls_receive (*session_, buffer, sizeof buffer), -1);
    EXPECT_EQ (errno, EPROTO);
    EXPECT_EQ (tls_saw_plain_http (*session_), c.plain_http);
    // Over for good: nothing more is read.
    EXPECT_EQ (tls_receive (*session_, buffer, sizeof buffer), -1);
  }
}

TEST_F (TlsTest, ThePeersCloseNotifyReadsAsTheEnd)
{
  make_client (0, 0, "DEFAULT");
  ASSERT_TRUE (handshake ());
  // Sends the close alert without waiting for an answer. The socket itself stays open, so the 0
  // read below comes from the alert and not from the end of the stream.
  SSL_shutdown (client_);
  char buffer[16];
  EXPECT_EQ (tls_receive (*session_, buffer, sizeof buffer), 0);
}

TEST_F (TlsTest, CertificateAndKeyFilesThatCannotBeUsedAreRefusedSayingWhy)
{
  std::string not_pem = directory_ + "/not-pem";
  FILE *out = fopen (not_pem.c_str (), "w");
  ASSERT_NE (out, nullptr);
  fputs ("not a key\n", out);
  fclose (out);
  // Each case spoils one thing: a file that does not exist, valid PEM of the wrong kind, text that
  // is not PEM, and two valid files that do not match. The message must name the file at fault.
  struct {
    const char *name;
    std::string certificate, key;
    const char *message;
  } cases[] = {
    { "missing certificate", directory_ + "/missing.pem", host_.key, "cannot use the TLS certificate" },
    { "key as certificate", host_.key, host_.key, "cannot use the TLS certificate" },
    { "key not PEM", host_.certificate, not_pem, "cannot use the TLS key" },
    { "key of another certificate", host_.certificate, other_.key, "is not the key of the certificate" },
  };
  for (const auto &c : cases) {
    SCOPED_TRACE (c.name);
    std::string error;
    EXPECT_FALSE (make_tls_server_context (c.certificate, c.key, error));
    EXPECT_NE (error.find (c.message), std::string::npos) << error;
    // An entry left behind could be taken for the failure of a later, unrelated TLS call on the
    // same thread.
    EXPECT_EQ (ERR_peek_error (), 0u) << "the OpenSSL error queue is left clean";
  }
}

}  // namespace
}  // namespace wsd
