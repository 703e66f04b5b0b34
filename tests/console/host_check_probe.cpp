/* host_check_probe URL USER PASSWORD NONCE ACTION: one console check
 * through the host (standins/console/host_check.h), with a PasswordDigest
 * token made now; prints "<verdict> <user> <level> <retry_after_s>". */
#include <cstdio>
#include <ctime>
#include <string>

#include "access/base64.h"
#include "access/created_time.h"
#include "access/password_digest.h"
#include "host_check.h"

int
main (int argc, char **argv)
{
  if (argc != 6) {
    fprintf (stderr, "usage: %s URL USER PASSWORD NONCE ACTION\n", argv[0]);
    return 2;
  }
  std::string created = wsd::format_created_time (time (nullptr));
  std::string digest = wsd::password_digest (argv[4], created, argv[3]);
  std::string nonce = wsd::base64_encode (argv[4]);
  wsd::UsernameTokenFields token;
  token.username = argv[2];
  token.password = digest.c_str ();
  token.nonce = nonce.c_str ();
  token.created = created.c_str ();
  console::TokenCheck check = console::check_token_through_host (argv[1], token, argv[5]);
  static const char *const names[] = { "accepted", "wrong-credentials", "not-permitted", "throttled",
                                       "unavailable" };
  printf ("%s %s %s %u\n", names[static_cast<int> (check.verdict)], check.user.empty () ? "-" : check.user.c_str (),
          check.level.empty () ? "-" : check.level.c_str (), check.retry_after_s);
  return 0;
}
