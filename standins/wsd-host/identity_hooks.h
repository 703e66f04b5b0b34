/* The identity a request claims, gathered where gSOAP decodes it: the
 * HTTP Authorization header, and the wsse:Security headers and
 * UsernameTokens beside the one that the generated header record holds
 * (gSOAP decodes the first of each and skips the others). A request that
 * claims more than one identity is refused before any handler sees it. The
 * Digest challenges of a 401 answer are written here too. */
#pragma once

#include <optional>

#include "access/access_control.h"

struct soap;

namespace wsd {

struct RequestState;

// On the master context, so that every request's copy has them: keeps the
// Authorization header aside (gSOAP never sees it, so never decodes a
// Basic password into the context), counts what gSOAP skips of wsse:
// elements in the SOAP header, writes a 401's WWW-Authenticate headers,
// and answers a POST without body or credentials with the challenge.
void watch_identity (struct soap *soap);

// The UsernameToken of the request's wsse:Security header for this host
// (no role or actor, or "next", or the ultimate receiver's).
std::optional<UsernameTokenFields> token_of_request (const RequestState &state);

// What makes the request's identity ambiguous, for the log; null when it
// is not: two Authorization headers, a second UsernameToken, two wsse:
// Security headers for the same role, or a UsernameToken and Digest
// credentials naming different users.
const char *identity_ambiguity (const RequestState &state);

}  // namespace wsd
