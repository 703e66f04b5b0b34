/* What the host keeps per request context beside gSOAP's, reached through
 * soap->user.
 *
 * The SOAP header (with the client's wsse:Security) is taken off the context
 * as soon as it is parsed: gSOAP writes soap->header back into every
 * response and fault, and the token must never be echoed. The access check
 * reads it from here. */
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "request_origin.h"

struct soap;
struct SOAP_ENV__Header;

namespace wsd {

class AccessControl;
struct ServerState;

// What the request carries of an identity beyond the decoded header record,
// seen while gSOAP parsed it (identity_hooks.h).
struct IdentityParts {
  int authorization_headers = 0;
  std::string authorization;  // the first one's value
  // UsernameTokens that gSOAP skipped beside the first of a wsse:Security.
  int skipped_tokens = 0;
  // The role or actor of each wsse:Security header gSOAP skipped after the
  // first ("" for none).
  std::vector<std::string> skipped_security_roles;
  // The browser origin (Origin header) and the media type the request
  // claims, when it has them.
  bool has_origin = false;
  std::string origin;
  std::string content_type;
};

struct RequestState {
  struct SOAP_ENV__Header *header = nullptr;  // of the current request
  bool answered = false;                      // something was sent for it
  // The whole request, and its answer.
  std::string_view input;
  size_t input_offset = 0;
  std::string *output = nullptr;
  AccessControl *access = nullptr;
  ServerState *server = nullptr;
  RequestOrigin origin;
  IdentityParts identity;
  // Set by a refusal of the access check: answer 401 with Digest
  // challenges (stale ones when the nonce had only expired), and hold the
  // answer back this long.
  bool challenge = false;
  bool stale = false;
  int delay_ms = 0;
  // Set when refused because a guessing budget is spent: answer 429 with
  // Retry-After in seconds.
  unsigned retry_after_s = 0;
};

RequestState *request_state (struct soap *soap);

// Installs the hook that moves each parsed header into the request state.
void keep_header_aside (struct soap *soap);

}  // namespace wsd
