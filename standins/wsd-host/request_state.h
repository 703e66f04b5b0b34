/* What the host keeps per worker context beside gSOAP's, reached through
 * soap->user.
 *
 * The SOAP header (with the client's wsse:Security) is taken off the context
 * as soon as it is parsed: gSOAP writes soap->header back into every
 * response and fault, and the token must never be echoed. The access check
 * reads it from here. */
#pragma once

#include <cstddef>
#include <string>

struct soap;
struct SOAP_ENV__Header;

namespace wsd {

class AccessControl;
struct ServerState;

struct RequestState {
  struct SOAP_ENV__Header *header = nullptr;  // of the current request
  size_t server_max_bytes = 0;                // bound on a request's body
  size_t received = 0;                        // bytes of the current request so far
  bool too_large = false;                     // it outgrew the bound
  bool answered = false;                      // something was sent for it
  // In process (no socket): the request bytes read so far, and the answer.
  const std::string *input = nullptr;
  size_t input_offset = 0;
  std::string *output = nullptr;
  AccessControl *access = nullptr;
  ServerState *server = nullptr;
};

RequestState *request_state (struct soap *soap);

// Installs the hook that moves each parsed header into the request state.
void keep_header_aside (struct soap *soap);

}  // namespace wsd
