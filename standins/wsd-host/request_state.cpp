/* Per-request state and the header hook. */
#include "request_state.h"

#include "soapH.h"

namespace wsd {

RequestState *
request_state (struct soap *soap)
{
  // The cast is unchecked: soap->user must be null or point to a RequestState.
  return soap ? static_cast<RequestState *> (soap->user) : nullptr;
}

static int
move_header_aside (struct soap *soap)
{
  if (RequestState *state = request_state (soap))
    state->header = soap->header;
  // Cleared even when there is no request state to keep the header.
  soap->header = nullptr;
  return SOAP_OK;
}

void
keep_header_aside (struct soap *soap)
{
  soap->fheader = move_header_aside;
}

}  // namespace wsd
