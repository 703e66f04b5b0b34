/* wssecurity_uh_allowed_access: the access check the module runs first in
 * every handler, on the UsernameToken of the request's wsse:Security
 * header and on its HTTP Digest credentials. The reason of a refusal goes
 * to the log (never the password, digest, response or nonce); the client
 * only ever sees fault 13, with Digest challenges (HTTP 401) when it sent
 * no credentials or Digest ones that failed, or with HTTP 429 and
 * Retry-After when a guessing budget is spent. Failed guesses from one
 * address are answered later and later (access/failure_throttle.h). */
#include <syslog.h>

#include <ctime>

#include "access/access_control.h"
#include "access/credentials.h"
#include "access_log.h"
#include "identity_hooks.h"
#include "platform/wsd_host.h"
#include "request_state.h"
#include "soapH.h"

using namespace wsd;

static RequestCredentials
credentials_of (struct soap *soap, const RequestState &state)
{
  RequestCredentials credentials;
  credentials.token = token_of_request (state);
  if (state.identity.authorization_headers > 0)
    credentials.authorization = state.identity.authorization;
  credentials.method = soap->status == SOAP_POST || soap->status == SOAP_POST_FILE ? "POST" : "GET";
  credentials.uri = soap->path;
  credentials.address = state.origin.peer_address;
  return credentials;
}

extern "C" int
wssecurity_uh_allowed_access (struct soap *soap, const char *action)
{
  RequestState *state = request_state (soap);
  if (!state || !state->access || !action) {
    syslog (LOG_ERR, "access check without a request of this host; refused");
    return 0;
  }
  time_t now = time (nullptr);
  bool secure_transport = state->origin.tls;
  AccessDecision decision =
      state->access->check_request (credentials_of (soap, *state), action, now, secure_transport);
  if (decision.verdict == Verdict::Allowed)
    return 1;

  state->challenge = verdict_challenges (decision.verdict);
  state->stale = decision.verdict == Verdict::DigestStaleNonce;
  if (decision.verdict == Verdict::GuessBudgetSpent)
    state->retry_after_s = decision.budget.retry_after_s;
  state->delay_ms = log_refusal (*state->access, decision, action, state->origin.peer_address, now);
  return 0;
}
