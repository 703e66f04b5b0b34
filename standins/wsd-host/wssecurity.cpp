/* wssecurity_uh_allowed_access: the access check the module runs first in
 * every handler, on the UsernameToken of the request's wsse:Security
 * header. The reason of a refusal goes to the log (never the password,
 * digest or nonce); the client only ever sees fault 13. */
#include <syslog.h>

#include <ctime>

#include "access/access_control.h"
#include "access/credentials.h"
#include "platform/wsd_host.h"
#include "request_state.h"
#include "soapH.h"

using namespace wsd;

static std::optional<UsernameTokenFields>
token_of (const struct SOAP_ENV__Header *header)
{
  if (!header || !header->wsse__Security || !header->wsse__Security->UsernameToken)
    return std::nullopt;
  const struct _wsse__UsernameToken *token = header->wsse__Security->UsernameToken;
  UsernameTokenFields fields;
  fields.username = token->Username;
  if (token->Password) {
    fields.password = token->Password->__item;
    fields.password_type = token->Password->Type;
  }
  if (token->Nonce) {
    fields.nonce = token->Nonce->__item;
    fields.nonce_encoding = token->Nonce->EncodingType;
  }
  fields.created = token->wsu__Created;
  return fields;
}

extern "C" int
wssecurity_uh_allowed_access (struct soap *soap, const char *action)
{
  RequestState *state = request_state (soap);
  if (!state || !state->access || !action) {
    syslog (LOG_ERR, "access check without a request of this host; refused");
    return 0;
  }
  std::optional<UsernameTokenFields> token = token_of (state->header);
  bool secure_transport = state->origin.tls;
  Verdict verdict = state->access->check (token, action, time (nullptr), secure_transport);
  if (verdict == Verdict::Allowed)
    return 1;

  // A name the file does not hold may be a password typed in the wrong
  // field: only known, well-formed names reach the log.
  const char *user = token && token->username && is_valid_user_name (token->username) &&
                             verdict != Verdict::UnknownUser
                         ? token->username
                         : nullptr;
  if (verdict == Verdict::NonceCacheFull)
    syslog (LOG_WARNING,
            "nonce cache full (%zu unexpired nonces): refusing new tokens until some expire; "
            "raise --nonce-cache or shorten --time-window",
            state->access->nonces ().size ());
  syslog (LOG_NOTICE, "access to %s refused%s%s: %s", action, user ? " for user " : "",
          user ? user : "", verdict_text (verdict));
  return 0;
}
