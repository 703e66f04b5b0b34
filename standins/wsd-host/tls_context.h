/* The host's TLS server settings, in one OpenSSL context that every HTTPS
 * connection is made from: the certificate chain and key of the HTTPS port,
 * TLS 1.2 and later only, for TLS 1.2 only ECDHE key exchange with AES-GCM
 * or ChaCha20-Poly1305 (TLS 1.3 keeps OpenSSL's suites), key exchange on
 * X25519 or P-256 only, no compression, no
 * renegotiation, and no session resumption (each connection makes a full
 * handshake; nothing of a session outlives its connection). */
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>

namespace wsd {

// The cipher list offered for TLS 1.2.
inline constexpr const char *kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

// The key exchange groups, for TLS 1.2 and 1.3: two with fast,
// constant-time code. A client's key share of another group (P-384 is
// Python's first) gets a HelloRetryRequest, which costs the host no key
// computation: a handshake started and dropped costs it tens of
// microseconds, not the milliseconds of P-384's or P-521's generic code.
inline constexpr const char *kTlsGroups = "X25519:P-256";

struct TlsContextFree {
  void operator() (SSL_CTX *context) const { SSL_CTX_free (context); }
};
using TlsContextPtr = std::unique_ptr<SSL_CTX, TlsContextFree>;

// A server context for the PEM certificate chain and private key in these
// files; nothing and a message that says what to fix when they cannot be
// used (missing, unreadable, not matching each other).
TlsContextPtr make_tls_server_context (const std::string &certificate_path, const std::string &key_path,
                                       std::string &error);

// The oldest OpenSSL error on this thread as text, and the queue cleared.
std::string take_tls_error ();

}  // namespace wsd
