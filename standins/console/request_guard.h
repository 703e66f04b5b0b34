/* What every request must pass before its body is read (an early handler
 * of the console's server): addressed to our own port on a loopback name
 * (421), and for a POST: sent by the console's own page or by a program
 * that is no page at all (no Origin, or our own, and no Sec-Fetch-Site
 * "cross-site": else 403), a JSON body (415: no form or text/plain body
 * that a page of another site could send without asking), and no bigger
 * than the bound (413 from its Content-Length; a chunked body is cut off
 * once it grows past it). Every answer says nosniff and no-referrer. */
#pragma once

#include <libsoup/soup.h>

namespace console {

inline constexpr goffset kMaxRequestBody = 4096;

struct RequestGuard {
  int port = 0;
};

// Connects the guard and the answer headers to `server`.
void guard_requests (SoupServer *server, RequestGuard &guard);

}  // namespace console
