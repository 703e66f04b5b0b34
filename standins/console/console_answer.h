/* The console's JSON answers, and what a refused token is answered: 401
 * "wrong user or password", 403 "Sender not authorized" (the user's level
 * is too low, in the service's own words), 429 with Retry-After while the
 * user's guesses are held back, 503 when no check can be made. */
#pragma once

#include <libsoup/soup.h>

#include <string>

#include "token_check.h"

namespace console {

struct ConsoleAnswer {
  unsigned status;
  std::string json;
  unsigned retry_after_s = 0;  // sent as Retry-After when not 0
};

// {"error": text}
ConsoleAnswer error_answer (unsigned status, const char *text);
// The answer to a token that was not accepted.
ConsoleAnswer token_refusal (const TokenCheck &check);
void send_answer (SoupServerMessage *message, const ConsoleAnswer &answer);

}  // namespace console
