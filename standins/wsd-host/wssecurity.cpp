/* wssecurity_uh_allowed_access: the access check the module runs first in
 * every handler, on the UsernameToken of the request's wsse:Security
 * header and on its HTTP Digest credentials. The reason of a refusal goes
 * to the log (never the password, digest, response or nonce); the client
 * only ever sees fault 13, with Digest challenges (HTTP 401) when it sent
 * no credentials or Digest ones that failed. Failed guesses from one
 * address are answered later and later (access/failure_throttle.h). */
#include <syslog.h>

#include <ctime>

#include "access/access_control.h"
#include "access/credentials.h"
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
  return credentials;
}

static void
slow_down_failure (RequestState &state, time_t now)
{
  const std::string &address = state.origin.peer_address;
  FailureThrottle &throttle = state.access->throttle ();
  FailureThrottle::Delay delay = throttle.record_failure (address, now);
  state.delay_ms = delay.ms;
  if (delay.burst_begins)
    syslog (LOG_WARNING,
            "repeated authentication failures from %s: answering each further failure later, "
            "up to %d ms, until %d s pass without one",
            address.empty () ? "(in process)" : address.c_str (), throttle.settings ().max_delay_ms,
            throttle.settings ().quiet_seconds);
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
  if (verdict_is_failed_guess (decision.verdict))
    slow_down_failure (*state, now);
  // A name the file does not hold may be a password typed in the wrong
  // field: only known names reach the log.
  const char *user = decision.known_user ? decision.known_user->c_str () : nullptr;
  if (decision.verdict == Verdict::NonceCacheFull)
    syslog (LOG_WARNING,
            "nonce cache full (%zu unexpired nonces): refusing new tokens until some expire; "
            "raise --nonce-cache or shorten --time-window",
            state->access->nonces ().size ());
  if (decision.verdict == Verdict::DigestCountsFull)
    syslog (LOG_WARNING,
            "Digest nonce-count record full (%zu unexpired nonces): refusing new Digest nonces until "
            "some expire; shorten --digest-nonce-lifetime",
            state->access->nonce_counts ().size ());
  syslog (LOG_NOTICE, "access to %s refused%s%s: %s", action, user ? " for user " : "",
          user ? user : "", verdict_text (decision.verdict));
  return 0;
}
