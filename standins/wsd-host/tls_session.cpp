/* A TLS session on a non-blocking socket. */
#include "tls_session.h"

#include <openssl/err.h>
#include <sys/epoll.h>
#include <syslog.h>

#include <cerrno>
#include <climits>

#include "tls_context.h"

namespace wsd {

// wanted starts at EPOLLIN because a server's handshake begins by reading the client's hello. Once
// failed is set, it stays set.
struct TlsSession {
  SSL *ssl = nullptr;
  uint32_t wanted = EPOLLIN;
  bool plain_http = false;
  bool failed = false;
};

void
TlsSessionFree::operator() (TlsSession *session) const
{
  if (session) {
    // SSL_set_fd attached the socket without taking ownership, so fd stays open here and closing
    // it is left to the caller.
    SSL_free (session->ssl);
    delete session;
  }
}

TlsSessionPtr
start_tls_session (SSL_CTX *context, int fd)
{
  SSL *ssl = SSL_new (context);
  if (!ssl || SSL_set_fd (ssl, fd) != 1) {
    SSL_free (ssl);
    ERR_clear_error ();
    return nullptr;
  }
  // No handshake happens here; the first tls_receive or tls_send drives it from within SSL_read or
  // SSL_write.
  SSL_set_accept_state (ssl);
  TlsSessionPtr session (new TlsSession);
  session->ssl = ssl;
  return session;
}

namespace {

// The outcome of an SSL_read or SSL_write that moved nothing, as recv and
// send would say it.
ssize_t
settle (TlsSession &session, int result)
{
  // Must come right after the call, on the same thread: the answer depends on the thread's error
  // queue as well as on result.
  int code = SSL_get_error (session.ssl, result);
  switch (code) {
  case SSL_ERROR_WANT_READ:
    // The event follows what TLS needs, not the caller's direction: a tls_send during the
    // handshake may have to wait for EPOLLIN.
    session.wanted = EPOLLIN;
    errno = EAGAIN;
    return -1;
  case SSL_ERROR_WANT_WRITE:
    session.wanted = EPOLLOUT;
    errno = EAGAIN;
    return -1;
  case SSL_ERROR_ZERO_RETURN:
    return 0;
  default:
    break;
  }
  // Only peeked at, so that take_tls_error below still finds it to log.
  unsigned long error = ERR_peek_error ();
  if (ERR_GET_LIB (error) == ERR_LIB_SSL &&
      (ERR_GET_REASON (error) == SSL_R_HTTP_REQUEST || ERR_GET_REASON (error) == SSL_R_HTTPS_PROXY_REQUEST))
    session.plain_http = true;
  else if (error != 0 && !SSL_is_init_finished (session.ssl))
    syslog (LOG_INFO, "TLS handshake failed: %s", take_tls_error ().c_str ());
  ERR_clear_error ();
  session.failed = true;
  // A peer gone without a close notification is an end like any other.
  if (code == SSL_ERROR_SYSCALL && errno == 0)
    return 0;
  errno = EPROTO;
  return -1;
}

int
clamp (size_t size)
{
  return size > INT_MAX ? INT_MAX : static_cast<int> (size);
}

// One SSL_read or SSL_write; a failed session moves nothing more.
template <typename Buffer>
ssize_t
transfer (TlsSession &session, int (*call) (SSL *, Buffer, int), Buffer buffer, size_t size)
{
  // OpenSSL permits no further reads or writes after a fatal error, so SSL is not touched again.
  if (session.failed) {
    errno = EPROTO;
    return -1;
  }
  int result = call (session.ssl, buffer, clamp (size));
  return result > 0 ? result : settle (session, result);
}

}  // namespace

ssize_t
tls_receive (TlsSession &session, char *buffer, size_t size)
{
  return transfer<void *> (session, SSL_read, buffer, size);
}

ssize_t
tls_send (TlsSession &session, const char *data, size_t size)
{
  return transfer<const void *> (session, SSL_write, data, size);
}

// Meaningful after an EAGAIN; a successful transfer leaves the old value in place.
uint32_t
tls_wanted_events (const TlsSession &session)
{
  return session.wanted;
}

bool
tls_saw_plain_http (const TlsSession &session)
{
  return session.plain_http;
}

bool
tls_handshake_done (const TlsSession &session)
{
  return SSL_is_init_finished (session.ssl);
}

void
tls_notify_close (TlsSession &session)
{
  // SSL_shutdown is an error before the handshake is done and not allowed after a fatal one. It is
  // called once, without waiting for the peer's own close notification.
  if (!session.failed && SSL_is_init_finished (session.ssl))
    SSL_shutdown (session.ssl);
  ERR_clear_error ();
}

}  // namespace wsd
