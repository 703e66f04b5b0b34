/* One HTTPS connection's TLS session over its non-blocking socket, for the
 * connection loop: reads and writes with the meaning of recv and send, so
 * the loop's paths stay the same for both kinds of connection. The
 * handshake runs inside the first reads and writes (the session starts in
 * the server's accept state), so it counts against whatever deadline the
 * loop runs for that read or write. */
#pragma once

#include <openssl/ssl.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace wsd {

struct TlsSession;

struct TlsSessionFree {
  void operator() (TlsSession *session) const;
};
using TlsSessionPtr = std::unique_ptr<TlsSession, TlsSessionFree>;

// A session on `fd` (which it never closes); nothing when out of memory.
TlsSessionPtr start_tls_session (SSL_CTX *context, int fd);

// Like recv and send: the bytes moved; 0 when the peer closed; -1 with
// errno EAGAIN when the session must wait (tls_wanted_events says for
// what), or with errno EPROTO when the session failed and is over.
ssize_t tls_receive (TlsSession &session, char *buffer, size_t size);
ssize_t tls_send (TlsSession &session, const char *data, size_t size);

// EPOLLIN or EPOLLOUT: what the last call that had to wait waits for (a
// read may need to write, and a write to read).
uint32_t tls_wanted_events (const TlsSession &session);

// Whether what failed was a plain HTTP request sent to the HTTPS port; the
// session has sent nothing then, so a plain answer can still be sent.
bool tls_saw_plain_http (const TlsSession &session);

// Whether the handshake is over (so the session carries requests).
bool tls_handshake_done (const TlsSession &session);

// Sends the close notification if the socket takes it now; never waits.
void tls_notify_close (TlsSession &session);

}  // namespace wsd
