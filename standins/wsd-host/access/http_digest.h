/* HTTP Digest authentication (RFC 7616) as the host takes it: the
 * parameters of an "Authorization: Digest" header, the hashes of the
 * algorithms it offers (SHA-256 and MD5, qop "auth") and the challenge of
 * a WWW-Authenticate header. The checks against users, nonces and counts
 * are the access control's (access_control.h). */
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wsd {

enum class DigestAlgorithm { Sha256, Md5 };

// The parameters of one Authorization header; absent ones are empty.
struct DigestCredentials {
  std::string username;
  std::string realm;
  std::string nonce;
  std::string uri;
  std::string response;
  std::string algorithm;  // as sent; empty means MD5
  std::string cnonce;
  std::string qop;
  std::string nc;
};

// The parameters of `value` (the header's value, "Digest ..."). Nothing when
// the scheme is not Digest, the list is malformed, a parameter is named
// twice, a required one (username, realm, nonce, uri, response) is missing,
// or the client asks for what the host does not do (username*, userhash).
std::optional<DigestCredentials> parse_digest_authorization (std::string_view value);

// The algorithm a client named; nothing for any other (the -sess variants
// among them: the host offers neither).
std::optional<DigestAlgorithm> digest_algorithm (const std::string &name);
const char *digest_algorithm_name (DigestAlgorithm algorithm);

// `text` in ASCII lower case: Digest's names, tokens and hex digits are
// case-insensitive.
std::string ascii_lower (std::string text);

// Lower-case hex of `size` bytes, as Digest writes hashes.
std::string lower_hex (const unsigned char *bytes, size_t size);

// Lower-case hex of the algorithm's hash of `text`.
std::string digest_hex (DigestAlgorithm algorithm, const std::string &text);

// The response a client that knows `password` sends for these parameters,
// with qop "auth": KD (H (user:realm:password), nonce:nc:cnonce:auth:H (method:uri)).
std::string digest_response (DigestAlgorithm algorithm, const DigestCredentials &credentials,
                             const std::string &password, const std::string &method);

// The value of one WWW-Authenticate header.
std::string digest_challenge (DigestAlgorithm algorithm, const std::string &realm,
                              const std::string &nonce, bool stale);

}  // namespace wsd
