/* Certificates for the TLS tests, made with OpenSSL in process. */
#include "test_certificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>

namespace wsd::test {

namespace {

// Writes one of the two: a certificate that is not null wins, and only otherwise is the key
// written. The key goes out unencrypted, as no cipher or password is given.
bool
write_pem (const std::string &path, X509 *certificate, EVP_PKEY *key)
{
  FILE *out = fopen (path.c_str (), "w");
  if (!out)
    return false;
  bool ok = certificate ? PEM_write_X509 (out, certificate) == 1
                        : PEM_write_PrivateKey (out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // The file is closed even after a failed write. Buffered output may fail only at the close, so
  // both results count.
  return fclose (out) == 0 && ok;
}

}  // namespace

bool
make_test_certificate (const std::string &directory, const std::string &name, TestCertificate &made)
{
  EVP_PKEY *key = EVP_EC_gen ("P-256");
  X509 *certificate = X509_new ();
  bool ok = key && certificate;
  if (ok) {
    ASN1_INTEGER_set (X509_get_serialNumber (certificate), 1);
    // Valid from a minute ago until an hour from now, so a test does not depend on the exact
    // second.
    X509_gmtime_adj (X509_getm_notBefore (certificate), -60);
    X509_gmtime_adj (X509_getm_notAfter (certificate), 3600);
    X509_set_pubkey (certificate, key);
    X509_NAME *subject = X509_get_subject_name (certificate);
    X509_NAME_add_entry_by_txt (subject, "CN", MBSTRING_ASC,
                                reinterpret_cast<const unsigned char *> ("127.0.0.1"), -1, -1, 0);
    // Issuer equal to subject makes it self-signed. This must precede the signing, which covers
    // the names, dates and key.
    X509_set_issuer_name (certificate, subject);
    ok = X509_sign (certificate, key, EVP_sha256 ()) > 0;
  }
  made.certificate = directory + "/" + name + "-cert.pem";
  made.key = directory + "/" + name + "-key.pem";
  ok = ok && write_pem (made.certificate, certificate, nullptr) && write_pem (made.key, nullptr, key);
  X509_free (certificate);
  EVP_PKEY_free (key);
  return ok;
}

std::string
make_test_directory ()
{
  char pattern[] = "/tmp/ilm-tls-test.XXXXXX";
  // mkdtemp fills in the X's in place, hence the writable array.
  return mkdtemp (pattern) ? pattern : "";
}

void
remove_test_directory (const std::string &directory)
{
  std::error_code ignored;
  if (!directory.empty ())
    std::filesystem::remove_all (directory, ignored);
}

}  // namespace wsd::test
