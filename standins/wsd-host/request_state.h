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

#include "request_origin.h"

struct soap;
struct SOAP_ENV__Header;

namespace wsd {

class AccessControl;
struct ServerState;

struct RequestState {
  struct SOAP_ENV__Header *header = nullptr;  // of the current request
  bool answered = false;                      // something was sent for it
  // The whole request, and its answer.
  const std::string *input = nullptr;
  size_t input_offset = 0;
  std::string *output = nullptr;
  AccessControl *access = nullptr;
  ServerState *server = nullptr;
  RequestOrigin origin;
};

RequestState *request_state (struct soap *soap);

// Installs the hook that moves each parsed header into the request state.
void keep_header_aside (struct soap *soap);

}  // namespace wsd
