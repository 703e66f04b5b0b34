/* The one browser origin the host's answers allow (console_origin.h). */
#include "console_origin.h"

#include <cstdlib>

#include "stdsoap2.h"

namespace wsd {

bool
is_console_origin (const std::string &origin, std::string &error)
{
  for (const char *prefix : { "http://127.0.0.1:", "http://localhost:" }) {
    std::string start = prefix;
    if (origin.compare (0, start.size (), start) != 0)
      continue;
    std::string port = origin.substr (start.size ());
    char *end = nullptr;
    long number = port.empty () ? 0 : strtol (port.c_str (), &end, 10);
    if (!port.empty () && *end == '\0' && port[0] != '0' && number >= 1 && number <= 65535)
      return true;
    break;
  }
  error = "the console origin is http://127.0.0.1:PORT or http://localhost:PORT, not '" + origin +
          "'";
  return false;
}

void
allow_browser_origin (struct soap *soap, const std::string &origin)
{
  // gSOAP sends cors_allow as Access-Control-Allow-Origin to any request
  // with an Origin header, and nothing when it is null. A browser on
  // another origin then refuses the page the answer.
  soap->cors_allow = origin.empty () ? nullptr : origin.c_str ();
}

}  // namespace wsd
