/* Strict Base64 (RFC 4648, with padding) on OpenSSL's block codec. */
#pragma once

#include <optional>
#include <string>

namespace wsd {

std::string base64_encode (const std::string &bytes);
// Nothing when the text is not canonical padded Base64 (surrounding white
// space is allowed, as XML text content often carries it).
std::optional<std::string> base64_decode (const std::string &text);

}  // namespace wsd
