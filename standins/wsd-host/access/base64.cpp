/* Strict Base64 on OpenSSL's EVP block codec, which by itself neither checks
 * the padding nor tells how many bytes the padding stood for. */
#include "access/base64.h"

#include <openssl/evp.h>

#include <cctype>
#include <vector>

namespace wsd {

std::string
base64_encode (const std::string &bytes)
{
  // Four characters for each started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock appends: 4 bytes need 8 + 1.
  std::vector<unsigned char> out (4 * ((bytes.size () + 2) / 3) + 1);
  int n = EVP_EncodeBlock (out.data (), reinterpret_cast<const unsigned char *> (bytes.data ()),
                           static_cast<int> (bytes.size ()));
  return std::string (reinterpret_cast<char *> (out.data ()), n > 0 ? n : 0);
}

static bool
is_base64_char (char c)
{
  return std::isalnum (static_cast<unsigned char> (c)) || c == '+' || c == '/';
}

// Blank space is dropped at both ends only; inside the text it is refused. Empty or blank text
// decodes to an empty string, not to nullopt, so callers that need bytes must test for that.
std::optional<std::string>
base64_decode (const std::string &text)
{
  size_t begin = 0, end = text.size ();
  while (begin < end && std::isspace (static_cast<unsigned char> (text[begin])))
    begin++;
  while (end > begin && std::isspace (static_cast<unsigned char> (text[end - 1])))
    end--;
  std::string core = text.substr (begin, end - begin);
  if (core.size () % 4 != 0)
    return std::nullopt;
  size_t padding = 0;
  // Stops at two, so a third '=' is left in the part checked below and refused there.
  while (padding < 2 && padding < core.size () && core[core.size () - 1 - padding] == '=')
    padding++;
  for (size_t i = 0; i < core.size () - padding; i++)
    if (!is_base64_char (core[i]))
      return std::nullopt;
  if (core.empty ())
    return std::string ();
  std::vector<unsigned char> out (core.size () / 4 * 3);
  int n = EVP_DecodeBlock (out.data (), reinterpret_cast<const unsigned char *> (core.data ()),
                           static_cast<int> (core.size ()));
  if (n < 0 || static_cast<size_t> (n) < padding)
    return std::nullopt;
  // EVP_DecodeBlock counts padding as zero bytes, so they are cut off here: "TQ==" decodes to 3
  // bytes, less 2, which leaves "M".
  return std::string (reinterpret_cast<char *> (out.data ()), n - padding);
}

}  // namespace wsd
