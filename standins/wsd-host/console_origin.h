/* Which browser origin may call the service: gSOAP answers every CORS
 * preflight and every request that carries an Origin header with
 * Access-Control-Allow-Origin "*" unless told otherwise. The host names
 * one origin (the development console's, --console-origin) or none, so a
 * page from any other origin cannot read the service's answers. */
#pragma once

#include <string>

struct soap;

namespace wsd {

// "http://127.0.0.1:PORT" or "http://localhost:PORT" (the console serves on
// loopback only); false and the reason otherwise.
bool is_console_origin (const std::string &origin, std::string &error);

// The origin the context's answers allow: `origin`, or none when empty.
// The context keeps a pointer into `origin`, which must outlive it.
void allow_browser_origin (struct soap *soap, const std::string &origin);

}  // namespace wsd
