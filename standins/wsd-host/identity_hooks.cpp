/* gSOAP's hooks for the parts of an identity: fparsehdr for HTTP headers,
 * fignore for skipped elements, fposthdr for headers of the answer. */
#include "identity_hooks.h"

#include <syslog.h>

#include <cstring>
#include <set>
#include <string>

#include "access/http_digest.h"
#include "access_endpoint.h"
#include "console_origin.h"
#include "fixed_answer.h"
#include "host_faults.h"
#include "platform/wsd_host.h"
#include "request_state.h"
#include "soapH.h"

namespace wsd {

namespace {

// gSOAP's own, set once from the first context the hooks go on.
int (*gsoap_parse_header) (struct soap *, const char *, const char *) = nullptr;
int (*gsoap_post_header) (struct soap *, const char *, const char *) = nullptr;
int (*gsoap_parse) (struct soap *) = nullptr;

bool
addresses_this_host (const char *role)
{
  return !role || !*role || strcmp (role, "http://schemas.xmlsoap.org/soap/actor/next") == 0 ||
         strcmp (role, "http://www.w3.org/2003/05/soap-envelope/role/next") == 0 ||
         strcmp (role, "http://www.w3.org/2003/05/soap-envelope/role/ultimateReceiver") == 0;
}

// Security headers for this host share one key, others are told apart by
// their role.
std::string
role_key (const char *role)
{
  // An empty role already counts as this host's, so the key "" cannot clash with another role: a
  // missing role and ".../role/next" both give "", while "urn:a" stays "urn:a".
  return addresses_this_host (role) ? std::string () : std::string (role);
}

const char *
role_of (const struct _wsse__Security *security)
{
  // SOAP 1.2 names the target in role and SOAP 1.1 in actor; role wins when both are set, and the
  // result is null when neither is.
  return security->SOAP_ENV__role ? security->SOAP_ENV__role : security->SOAP_ENV__actor;
}

int
keep_authorization_aside (struct soap *soap, const char *key, const char *value)
{
  RequestState *state = request_state (soap);
  if (state && key && soap_tag_cmp (key, "Authorization") == 0) {
    if (state->identity.authorization_headers++ == 0)
      state->identity.authorization = value ? value : "";
    return SOAP_OK;
  }
  if (state && key && soap_tag_cmp (key, "Origin") == 0) {
    state->identity.has_origin = true;
    state->identity.origin = value ? value : "";
  } else if (state && key && soap_tag_cmp (key, "Content-Type") == 0) {
    state->identity.content_type = value ? value : "";
  }
  return gsoap_parse_header (soap, key, value);
}

// A whole answer of the host's own, written in place of gSOAP's. The
// request ends here, and the connection with it: gSOAP reads on after a
// parse hook's SOAP_STOP, and sends nothing for SOAP_EOF when a time-out is
// set (new_master_context sets one).
int
answer_in_place (struct soap *soap, RequestState &state, const std::string &answer)
{
  if (!answer.empty ())
    state.output->assign (answer);
  state.answered = true;
  soap->keep_alive = 0;
  return soap->error = SOAP_EOF;
}

// A client that means to use Digest may first POST without a body (curl
// does) to be told how: it gets the challenge, not a fault about the body.
//
// Before that, and before any credential is looked at, what a browser may
// not send is refused (console_origin.h), and the console's access check
// is answered.
int
challenge_empty_post (struct soap *soap)
{
  int error = gsoap_parse (soap);
  RequestState *state = request_state (soap);
  if (!error && state && state->output) {
    std::string path = soap->path;
    path = path.substr (0, path.find ('?'));
    if (path == kAccessCheckPath) {
      if (state->identity.has_origin)
        return answer_in_place (soap, *state, fixed_fault_answer ("403 Forbidden", kOtherOriginText));
      answer_access_check (soap, *state);
      return answer_in_place (soap, *state, std::string ());
    }
    std::string refusal = browser_refusal (soap, *state);
    if (!refusal.empty ())
      return answer_in_place (soap, *state, refusal);
  }
  if (error || !state || soap->status != SOAP_POST || soap->length != 0 ||
      (soap->imode & SOAP_IO) == SOAP_IO_CHUNK || state->identity.authorization_headers > 0)
    return error;
  soap_fault_generic (soap, kFaultNotAuthorized, nullptr);
  state->challenge = true;
  return soap->error = 401;
}

int
count_skipped (struct soap *soap, const char *tag)
{
  RequestState *state = request_state (soap);
  if (!state || !tag || soap->part != SOAP_IN_HEADER)
    return SOAP_OK;
  if (soap_match_tag (soap, tag, "wsse:Security") == SOAP_OK) {
    // Role is tried before actor, as in role_of, so the keys of skipped headers can be compared
    // with the key of the decoded one.
    const char *role = soap_attr_value (soap, "SOAP-ENV:role", 1, 0);
    if (!role)
      role = soap_attr_value (soap, "SOAP-ENV:actor", 1, 0);
    state->identity.skipped_security_roles.push_back (role_key (role));
  } else if (soap_match_tag (soap, tag, "wsse:UsernameToken") == SOAP_OK) {
    state->identity.skipped_tokens++;
  } else if (soap->mustUnderstand && !soap->other) {
    // With a hook installed gSOAP leaves this check to the hook.
    return soap->error = SOAP_MUSTUNDERSTAND;
  }
  return SOAP_OK;
}

int
write_challenges (struct soap *soap, const char *key, const char *value)
{
  RequestState *state = request_state (soap);
  int error = SOAP_OK;
  if (key && write_cors_header (soap, key, value, gsoap_post_header, error))
    return error;
  if (key && state && state->retry_after_s && strcmp (key, "Content-Type") == 0) {
    if ((error = gsoap_post_header (soap, key, value)))
      return error;
    return gsoap_post_header (soap, "Retry-After", std::to_string (state->retry_after_s).c_str ());
  }
  if (!key || strcmp (key, "WWW-Authenticate") != 0 || !state || !state->challenge)
    return gsoap_post_header (soap, key, value);
  // gSOAP's own offers Basic, which this host never takes.
  std::vector<std::string> challenges = state->access->digest_challenges (time (nullptr), state->stale);
  if (challenges.empty ())
    syslog (LOG_ERR, "no random bytes for a Digest nonce: 401 sent without a challenge");
  for (const std::string &challenge : challenges)
    if (int error = gsoap_post_header (soap, key, challenge.c_str ()))
      return error;
  return SOAP_OK;
}

}  // namespace

void
watch_identity (struct soap *soap)
{
  // The null checks matter when a context that already has these hooks comes here again: saving
  // its pointers would make challenge_empty_post, for one, call itself without end.
  if (!gsoap_parse_header)
    gsoap_parse_header = soap->fparsehdr;
  if (!gsoap_post_header)
    gsoap_post_header = soap->fposthdr;
  if (!gsoap_parse)
    gsoap_parse = soap->fparse;
  soap->fparse = challenge_empty_post;
  soap->fparsehdr = keep_authorization_aside;
  soap->fignore = count_skipped;
  soap->fposthdr = write_challenges;
}

std::optional<UsernameTokenFields>
token_of_request (const RequestState &state)
{
  const struct SOAP_ENV__Header *header = state.header;
  if (!header || !header->wsse__Security || !addresses_this_host (role_of (header->wsse__Security)) ||
      !header->wsse__Security->UsernameToken)
    return std::nullopt;
  const struct _wsse__UsernameToken *token = header->wsse__Security->UsernameToken;
  UsernameTokenFields fields;
  fields.username = token->Username;
  // Password and Nonce are optional in the token; when one is missing, its fields keep the
  // defaults of UsernameTokenFields.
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

const char *
identity_ambiguity (const RequestState &state)
{
  const IdentityParts &identity = state.identity;
  if (identity.authorization_headers > 1)
    return "more than one Authorization header";
  if (identity.skipped_tokens > 0)
    return "more than one UsernameToken";
  if (!identity.skipped_security_roles.empty ()) {
    std::set<std::string> roles;
    if (state.header && state.header->wsse__Security)
      roles.insert (role_key (role_of (state.header->wsse__Security)));
    // The set starts with the decoded header's key, and insert reports false for a key already
    // there. A decoded header without a role (key "") and a skipped one for ".../role/next" (also
    // "") collide and are refused; skipped ones for "urn:a" and "urn:b" pass.
    for (const std::string &role : identity.skipped_security_roles)
      if (!roles.insert (role).second)
        return "more than one wsse:Security header for the same role";
  }
  std::optional<UsernameTokenFields> token = token_of_request (state);
  // Counts above 1 have returned already, so this asks whether there is a header at all.
  // Credentials that do not parse as Digest give nothing to compare, and a token without a
  // username compares as "".
  if (token && identity.authorization_headers == 1) {
    std::optional<DigestCredentials> digest = parse_digest_authorization (identity.authorization);
    if (digest && digest->username != (token->username ? token->username : ""))
      return "a UsernameToken and Digest credentials of different users";
  }
  return nullptr;
}

}  // namespace wsd
