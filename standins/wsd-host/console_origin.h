/* Which browser origin may call the service. gSOAP answers every CORS
 * preflight and every request that carries an Origin header with
 * Access-Control-Allow-Origin "*" unless told otherwise, and a browser sends
 * a cross-site POST of a "simple" type (text/plain, a form) with the user's
 * cached Digest credentials without asking first. So the host names one
 * origin (the development console's, --console-origin) or none, refuses
 * every request whose Origin is another (403), takes a SOAP POST only in
 * SOAP's own media types (415 otherwise, before any credential is looked
 * at), and offers CORS only what the console's page uses: POST with a
 * Content-Type, no credentials, and Retry-After readable. */
#pragma once

#include <string>

struct soap;

namespace wsd {

struct RequestState;

// "http://127.0.0.1:PORT" or "http://localhost:PORT" (the console serves on
// loopback only); false and the reason otherwise.
bool is_console_origin (const std::string &origin, std::string &error);

// The origin the context's answers allow: `origin`, or none when empty.
// The context keeps a pointer into `origin`, which must outlive it.
void allow_browser_origin (struct soap *soap, const std::string &origin);

// text/xml or application/soap+xml, with or without parameters.
bool is_soap_media_type (const std::string &content_type);
// The media type of a Content-Type value, lower case, without parameters.
std::string media_type_of (const std::string &content_type);

// After the request's head is read: the refusal of a request from another
// origin, or of a POST in another media type, as a whole answer ("403
// Forbidden ..."), or empty when the request may go on.
std::string browser_refusal (struct soap *soap, const RequestState &state);

// The CORS headers of an answer as the console's page needs them: gSOAP's
// Allow-Credentials is dropped; Expose-Headers follows Allow-Origin. Called
// for each header gSOAP writes; true when the header is handled here (and
// `error` is set when writing it failed).
bool write_cors_header (struct soap *soap, const char *key, const char *value,
                        int (*post_header) (struct soap *, const char *, const char *), int &error);

}  // namespace wsd
