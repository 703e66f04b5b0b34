/* The one browser origin the host's answers allow (console_origin.h). */
#include "console_origin.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "fixed_answer.h"
#include "host_faults.h"
#include "request_state.h"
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

std::string
media_type_of (const std::string &content_type)
{
  std::string type = content_type.substr (0, content_type.find (';'));
  auto space = [] (unsigned char c) { return isspace (c) != 0; };
  type.erase (type.begin (), std::find_if_not (type.begin (), type.end (), space));
  type.erase (std::find_if_not (type.rbegin (), type.rend (), space).base (), type.end ());
  std::transform (type.begin (), type.end (), type.begin (),
                  [] (unsigned char c) { return static_cast<char> (tolower (c)); });
  return type;
}

bool
is_soap_media_type (const std::string &content_type)
{
  std::string type = media_type_of (content_type);
  return type == "text/xml" || type == "application/soap+xml";
}

std::string
browser_refusal (struct soap *soap, const RequestState &state)
{
  const IdentityParts &request = state.identity;
  if (request.has_origin && (!soap->cors_allow || request.origin != soap->cors_allow)) {
    static const std::string refusal = fixed_fault_answer ("403 Forbidden", kOtherOriginText);
    return refusal;
  }
  if ((soap->status == SOAP_POST || soap->status == SOAP_POST_FILE) &&
      !is_soap_media_type (request.content_type)) {
    static const std::string refusal =
        fixed_fault_answer ("415 Unsupported Media Type", kNotSoapMediaTypeText);
    return refusal;
  }
  return std::string ();
}

bool
write_cors_header (struct soap *soap, const char *key, const char *value,
                   int (*post_header) (struct soap *, const char *, const char *), int &error)
{
  error = SOAP_OK;
  if (strcasecmp (key, "Access-Control-Allow-Credentials") == 0)
    return true;  // the page sends no credentials, and another page must not
  // gSOAP offers GET, PUT, PATCH, POST, HEAD and OPTIONS, and echoes
  // whatever headers a preflight asks for, whatever its cors_methods and
  // cors_headers say.
  if (strcasecmp (key, "Access-Control-Allow-Methods") == 0) {
    error = post_header (soap, key, "POST");
    return true;
  }
  if (strcasecmp (key, "Access-Control-Allow-Headers") == 0) {
    error = post_header (soap, key, "Content-Type");
    return true;
  }
  if (strcasecmp (key, "Access-Control-Allow-Origin") != 0)
    return false;
  error = post_header (soap, key, value);
  if (!error)
    error = post_header (soap, "Access-Control-Expose-Headers", "Retry-After");
  return true;
}

}  // namespace wsd
