/* Password digest, random nonces and constant-time comparison on OpenSSL. */
#include "access/password_digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "access/base64.h"

namespace wsd {

// The three parts are hashed back to back with no separator, so nonce must be the decoded bytes,
// not their Base64 text.
std::string
password_digest_bytes (const std::string &nonce, const std::string &created,
                       const std::string &password)
{
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_MD_CTX *context = EVP_MD_CTX_new ();
  // The && chain stops at the first failure, including a null context, and freeing a null context
  // does nothing, so one cleanup path serves every outcome.
  bool ok = context && EVP_DigestInit_ex (context, EVP_sha1 (), nullptr) &&
            EVP_DigestUpdate (context, nonce.data (), nonce.size ()) &&
            EVP_DigestUpdate (context, created.data (), created.size ()) &&
            EVP_DigestUpdate (context, password.data (), password.size ()) &&
            EVP_DigestFinal_ex (context, digest, &size);
  EVP_MD_CTX_free (context);
  if (!ok)
    return std::string ();  // never equal to a 20-byte digest
  return std::string (reinterpret_cast<char *> (digest), size);
}

std::string
password_digest (const std::string &nonce, const std::string &created, const std::string &password)
{
  return base64_encode (password_digest_bytes (nonce, created, password));
}

std::optional<std::string>
random_bytes (size_t size)
{
  std::string bytes (size, '\0');
  // RAND_bytes reports failure as 0 or -1, so the result is compared with 1 rather than tested for
  // nonzero. size must fit in an int.
  if (RAND_bytes (reinterpret_cast<unsigned char *> (bytes.data ()), static_cast<int> (size)) != 1)
    return std::nullopt;
  return bytes;
}

bool
equal_in_constant_time (const std::string &a, const std::string &b)
{
  // CRYPTO_memcmp takes a single length for both buffers, so the sizes must match first. Two empty
  // strings compare equal.
  if (a.size () != b.size ())
    return false;
  return CRYPTO_memcmp (a.data (), b.data (), a.size ()) == 0;
}

}  // namespace wsd
