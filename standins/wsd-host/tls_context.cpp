/* The HTTPS port's OpenSSL context. */
#include "tls_context.h"

#include <openssl/err.h>
#include <openssl/x509.h>

namespace wsd {

// Empties the whole queue, which belongs to the thread and which SSL_get_error consults: an entry
// left behind could make a later call on a healthy session look failed.
std::string
take_tls_error ()
{
  unsigned long code = ERR_get_error ();
  ERR_clear_error ();
  if (code == 0)
    return "no OpenSSL error recorded";
  char text[256];
  ERR_error_string_n (code, text, sizeof text);
  return text;
}

TlsContextPtr
make_tls_server_context (const std::string &certificate_path, const std::string &key_path,
                         std::string &error)
{
  // Leftovers from earlier work on this thread go first, because take_tls_error reports the oldest
  // entry and would otherwise blame the wrong call.
  ERR_clear_error ();
  TlsContextPtr context (SSL_CTX_new (TLS_server_method ()));
  if (!context) {
    error = "cannot make a TLS context: " + take_tls_error ();
    return nullptr;
  }
  SSL_CTX *ctx = context.get ();
  if (!SSL_CTX_set_min_proto_version (ctx, TLS1_2_VERSION) ||
      !SSL_CTX_set_cipher_list (ctx, kTls12Ciphers) || !SSL_CTX_set1_groups_list (ctx, kTlsGroups)) {
    error = "cannot set the TLS protocols and ciphers: " + take_tls_error ();
    return nullptr;
  }
  SSL_CTX_set_options (ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION |
                                SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_TICKET |
                                SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_session_cache_mode (ctx, SSL_SESS_CACHE_OFF);
  // SSL_OP_NO_TICKET alone does not stop TLS 1.3 tickets, it only makes them stateful; a count of
  // zero stops them.
  SSL_CTX_set_num_tickets (ctx, 0);
  // The loop retries a write with what is left of its answer.
  SSL_CTX_set_mode (ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                             SSL_MODE_RELEASE_BUFFERS);

  // The certificate goes in before the key: OpenSSL then compares the key with it while loading,
  // so a wrong pair fails at the key step below.
  if (SSL_CTX_use_certificate_chain_file (ctx, certificate_path.c_str ()) != 1) {
    error = "cannot use the TLS certificate " + certificate_path + " (" + take_tls_error () +
            "): give a PEM certificate chain with --tls-cert";
    return nullptr;
  }
  if (SSL_CTX_use_PrivateKey_file (ctx, key_path.c_str (), SSL_FILETYPE_PEM) != 1) {
    // Read before take_tls_error, which clears the queue and would leave no reason to compare.
    bool mismatch = ERR_GET_REASON (ERR_peek_last_error ()) == X509_R_KEY_VALUES_MISMATCH;
    std::string why = take_tls_error ();
    if (mismatch)
      error = "the TLS key " + key_path + " is not the key of the certificate " + certificate_path +
              ": give --tls-key the key the certificate was made for";
    else
      error = "cannot use the TLS key " + key_path + " (" + why +
              "): give its unencrypted PEM private key with --tls-key";
    return nullptr;
  }
  return context;
}

}  // namespace wsd
