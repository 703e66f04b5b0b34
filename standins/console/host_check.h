/* The console's token check through the host: POST /access/check on the
 * host's HTTP port (the host's access_endpoint.h), so that the console's
 * checks spend the host's guessing budget and replay record. */
#pragma once

#include <string>

#include "access/access_control.h"
#include "token_check.h"

namespace console {

// `host_endpoint_url`: the host's check, "http://127.0.0.1:PORT/access/check".
// 200 is kAccepted with the user and its level; 401 kWrongCredentials; 403
// kNotPermitted; 429 kThrottled with the host's Retry-After; anything else,
// no answer included, kUnavailable. Blocks until the host answers, at most
// a few seconds (the host holds the answers of repeated failures).
TokenCheck check_token_through_host (const char *host_endpoint_url, const wsd::UsernameTokenFields &token,
                                     const char *action);

}  // namespace console
