/* The Digest header's grammar (auth-param list, RFC 9110 section 11.2) and
 * the hashes, on OpenSSL. */
#include "access/http_digest.h"

#include <openssl/evp.h>

#include <map>

namespace wsd {

namespace {

bool
is_token_char (char c)
{
  return isalnum (static_cast<unsigned char> (c)) || (c && std::string_view ("!#$%&'*+-.^_`|~").find (c) != std::string_view::npos);
}

void
skip_spaces (std::string_view &text)
{
  while (!text.empty () && (text.front () == ' ' || text.front () == '\t'))
    text.remove_prefix (1);
}

// Takes the longest run of token characters off the front of the view. When there is none it
// returns nothing and leaves the view unchanged.
std::optional<std::string>
take_token (std::string_view &text)
{
  size_t size = 0;
  while (size < text.size () && is_token_char (text[size]))
    size++;
  if (size == 0)
    return std::nullopt;
  std::string token (text.substr (0, size));
  text.remove_prefix (size);
  return token;
}

// The caller must have seen the opening quote, as it is removed without a test. Returns the
// unescaped text and leaves the view just after the closing quote; a string that never closes
// gives nothing.
std::optional<std::string>
take_quoted (std::string_view &text)
{
  std::string value;
  text.remove_prefix (1);
  while (!text.empty ()) {
    char c = text.front ();
    text.remove_prefix (1);
    if (c == '"')
      return value;
    if (c == '\\') {
      if (text.empty ())
        return std::nullopt;
      // The character after a backslash is taken literally, so \" adds a quote instead of ending
      // the string. It still goes through the control character test below.
      c = text.front ();
      text.remove_prefix (1);
    }
    if (static_cast<unsigned char> (c) < 0x20 && c != '\t')
      return std::nullopt;
    value += c;
  }
  return std::nullopt;
}

}  // namespace

std::string
ascii_lower (std::string text)
{
  for (char &c : text)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char> (c - 'A' + 'a');
  return text;
}

// Each helper shortens the same view from the front, so what is left in value is the parse
// position. The loop ends only when the view is empty right after a complete parameter.
std::optional<DigestCredentials>
parse_digest_authorization (std::string_view value)
{
  skip_spaces (value);
  std::optional<std::string> scheme = take_token (value);
  // The scheme must be followed by a blank, so "Digest" alone or "Digest=" is refused.
  if (!scheme || ascii_lower (*scheme) != "digest" || value.empty () || (value.front () != ' ' && value.front () != '\t'))
    return std::nullopt;
  std::map<std::string, std::string> parameters;
  for (;;) {
    skip_spaces (value);
    std::optional<std::string> name = take_token (value);
    if (!name)
      return std::nullopt;
    skip_spaces (value);
    if (value.empty () || value.front () != '=')
      return std::nullopt;
    value.remove_prefix (1);
    skip_spaces (value);
    // A quoted value may be empty but a token may not: cnonce="" is accepted here, while cnonce=
    // with nothing after it fails.
    std::optional<std::string> parameter =
        !value.empty () && value.front () == '"' ? take_quoted (value) : take_token (value);
    // Names are lowered before insertion, so "Nonce" and "nonce" count as the same parameter and
    // the second one is refused.
    if (!parameter || !parameters.emplace (ascii_lower (*name), *parameter).second)
      return std::nullopt;
    skip_spaces (value);
    if (value.empty ())
      break;
    if (value.front () != ',')
      return std::nullopt;
    // After a comma the loop demands another name, so a trailing or doubled comma makes the header
    // malformed.
    value.remove_prefix (1);
  }
  // operator[] creates an empty string for an absent name, so a missing userhash compares unequal
  // to "true". The copies below rely on the same behaviour to leave absent fields empty.
  if (parameters.count ("username*") || ascii_lower (parameters["userhash"]) == "true")
    return std::nullopt;
  DigestCredentials credentials;
  credentials.username = parameters["username"];
  credentials.realm = parameters["realm"];
  credentials.nonce = parameters["nonce"];
  credentials.uri = parameters["uri"];
  credentials.response = parameters["response"];
  credentials.algorithm = parameters["algorithm"];
  credentials.cnonce = parameters["cnonce"];
  credentials.qop = parameters["qop"];
  credentials.nc = parameters["nc"];
  // algorithm, cnonce, qop and nc may still be empty in the result, so the caller has to check
  // those it depends on.
  if (credentials.username.empty () || credentials.realm.empty () || credentials.nonce.empty () ||
      credentials.uri.empty () || credentials.response.empty ())
    return std::nullopt;
  return credentials;
}

std::optional<DigestAlgorithm>
digest_algorithm (const std::string &name)
{
  std::string wanted = ascii_lower (name);
  if (wanted == "sha-256")
    return DigestAlgorithm::Sha256;
  if (wanted.empty () || wanted == "md5")
    return DigestAlgorithm::Md5;
  return std::nullopt;
}

const char *
digest_algorithm_name (DigestAlgorithm algorithm)
{
  return algorithm == DigestAlgorithm::Sha256 ? "SHA-256" : "MD5";
}

std::string
lower_hex (const unsigned char *bytes, size_t size)
{
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < size; i++) {
    // The high four bits come first, so the byte 0xA7 becomes "a7".
    hex += kHex[bytes[i] >> 4];
    hex += kHex[bytes[i] & 15];
  }
  return hex;
}

std::string
digest_hex (DigestAlgorithm algorithm, const std::string &text)
{
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  const EVP_MD *md = algorithm == DigestAlgorithm::Sha256 ? EVP_sha256 () : EVP_md5 ();
  if (!EVP_Digest (text.data (), text.size (), hash, &size, md, nullptr))
    return std::string ();  // never equal to a response
  return lower_hex (hash, size);
}

// The inner hashes enter the outer one as lower-case hex text, not raw bytes. User name, realm and
// uri are used exactly as the client sent them, and "auth" is fixed, so credentials.qop is not
// consulted. The result is lower case, which matters when comparing it with a client's response.
std::string
digest_response (DigestAlgorithm algorithm, const DigestCredentials &credentials,
                 const std::string &password, const std::string &method)
{
  std::string secret = digest_hex (algorithm, credentials.username + ":" + credentials.realm + ":" + password);
  std::string request = digest_hex (algorithm, method + ":" + credentials.uri);
  return digest_hex (algorithm, secret + ":" + credentials.nonce + ":" + credentials.nc + ":" +
                                    credentials.cnonce + ":auth:" + request);
}

std::string
digest_challenge (DigestAlgorithm algorithm, const std::string &realm, const std::string &nonce,
                  bool stale)
{
  // realm and nonce are placed between the quotes unescaped, so they must not contain a quote or a
  // backslash.
  return std::string ("Digest realm=\"") + realm + "\", qop=\"auth\", algorithm=" +
         digest_algorithm_name (algorithm) + ", nonce=\"" + nonce + "\"" + (stale ? ", stale=true" : "");
}

}  // namespace wsd
