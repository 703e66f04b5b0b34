/* A self-signed P-256 certificate and its key, made by the test at run time
 * in a directory of its own (nothing of it is kept). */
#pragma once

#include <string>

namespace wsd::test {

struct TestCertificate {
  std::string certificate;  // PEM files
  std::string key;
};

// In `directory`, as <name>-cert.pem and <name>-key.pem; false when OpenSSL
// could not make or write them.
bool make_test_certificate (const std::string &directory, const std::string &name, TestCertificate &made);

// A fresh directory under /tmp, and its removal with what it holds.
std::string make_test_directory ();
void remove_test_directory (const std::string &directory);

}  // namespace wsd::test
