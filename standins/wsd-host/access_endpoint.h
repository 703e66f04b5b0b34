/* POST /access/check: the host's access check for the console, so that a
 * console sign-in or scene change spends the same guessing budget and the
 * same replay record as a service request (a token used at one is a replay
 * at the other). The console's server is the only client meant: a request
 * with an Origin header, any browser's, is refused.
 *
 *   POST /access/check   Content-Type: application/json
 *   {"token": {"username", "password", "nonce", "created"}, "action": "console:ChangeScene"}
 *
 * The password is a PasswordDigest, as in a UsernameToken; the action one
 * of the policy's console:* actions. Answers, JSON:
 *   200 {"user", "level"}
 *   401 {"error": "wrong user or password"}   (any refused token)
 *   403 {"error": "Sender not authorized"}    (level too low, or an action the policy does not give)
 *   429 {"error", "retry_after"} with Retry-After: a guessing budget is spent
 *   503 {"error"}   the user's replay record is full
 *   400 {"error"}   not such a request */
#pragma once

struct soap;

namespace wsd {

struct RequestState;

inline constexpr const char *kAccessCheckPath = "/access/check";

// The whole answer of a request to kAccessCheckPath, its head just read, in
// state.output; its failed guesses are slowed down and logged as a
// service request's.
void answer_access_check (struct soap *soap, RequestState &state);

}  // namespace wsd
