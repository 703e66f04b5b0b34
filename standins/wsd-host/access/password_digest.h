/* The UsernameToken password digest:
 *   Base64 (SHA-1 (nonce bytes + Created text + password))
 * and the URIs that name the token's parts. */
#pragma once

#include <optional>
#include <string>

namespace wsd {

inline constexpr const char *kPasswordDigestType =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
inline constexpr const char *kPasswordTextType =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordText";
inline constexpr const char *kBase64BinaryEncoding =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary";

inline constexpr size_t kSha1Size = 20;

// The raw 20-byte SHA-1 of the digest input (not yet Base64).
std::string password_digest_bytes (const std::string &nonce, const std::string &created,
                                   const std::string &password);
// The Base64 text that goes into the Password element.
std::string password_digest (const std::string &nonce, const std::string &created,
                             const std::string &password);

// `size` bytes from OpenSSL's generator; nothing if it fails.
std::optional<std::string> random_bytes (size_t size);

// Compares in time that depends only on the sizes, never on the contents.
bool equal_in_constant_time (const std::string &a, const std::string &b);

}  // namespace wsd
