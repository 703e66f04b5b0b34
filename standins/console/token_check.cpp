/* The console's token checks, through the host (token_check.h). */
#include "token_check.h"

#include <gio/gio.h>

#include "access/password_digest.h"
#include "host_check.h"

namespace console {

namespace {

// Set by start_token_checks before the server listens, then read without a lock by the pool
// threads that run check_token; it must not change once checks can run.
std::string check_url;

const char *
verdict_text (TokenVerdict verdict)
{
  switch (verdict) {
  case TokenVerdict::kAccepted: return "accepted";
  case TokenVerdict::kWrongCredentials: return "wrong user or password";
  case TokenVerdict::kNotPermitted: return "level too low";
  case TokenVerdict::kThrottled: return "guesses held back";
  case TokenVerdict::kUnavailable: return "the host's check could not be reached";
  }
  // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
  // when a new verdict is not handled.
  return "?";
}

// The state of one asynchronous check, owned by its GTask. The worker fills in result before the
// task returns, and checked reads it afterwards, so the two threads need no lock. The action is a
// bare pointer and must outlive the check; the callers pass constants.
struct PendingCheck {
  OwnedToken token;
  const char *action;
  TokenChecked done;
  TokenCheck result;
};

void
run_check (GTask *task, gpointer, gpointer data, GCancellable *)
{
  PendingCheck &pending = *static_cast<PendingCheck *> (data);
  pending.result = check_token (pending.token, pending.action);
  // TRUE says only that the check has ended; a refusal is carried by the verdict in result.
  g_task_return_boolean (task, TRUE);
}

void
checked (GObject *, GAsyncResult *result, gpointer)
{
  PendingCheck &pending = *static_cast<PendingCheck *> (g_task_get_task_data (G_TASK (result)));
  pending.done (pending.result);
}

}  // namespace

OwnedToken
owned_token (const wsd::UsernameTokenFields &token)
{
  // std::string cannot be built from a null pointer, so an absent field becomes an empty one. The
  // copies let the token outlive the JSON tree it was read from.
  auto text = [] (const char *value) { return std::string (value ? value : ""); };
  return { text (token.username), text (token.password), text (token.nonce), text (token.created) };
}

bool
start_token_checks (const std::string &endpoint, std::string &error)
{
  g_autoptr(GUri) uri = g_uri_parse (endpoint.c_str (), G_URI_FLAGS_NONE, nullptr);
  if (!uri || g_strcmp0 (g_uri_get_scheme (uri), "http") != 0 || !g_uri_get_host (uri) ||
      g_uri_get_port (uri) <= 0) {
    error = "the endpoint is http://127.0.0.1:PORT/PATH, where the host also checks the "
            "console's tokens (/access/check), not '" + endpoint + "'";
    return false;
  }
  check_url = std::string ("http://") + g_uri_get_host (uri) + ":" +
              std::to_string (g_uri_get_port (uri)) + "/access/check";
  return true;
}

TokenCheck
check_token (const OwnedToken &token, const char *action)
{
  wsd::UsernameTokenFields fields;
  // The fields borrow the token's strings, so the token must stay unchanged until the blocking
  // call below returns.
  fields.username = token.username.c_str ();
  fields.password = token.password.c_str ();
  fields.password_type = wsd::kPasswordDigestType;
  fields.nonce = token.nonce.c_str ();
  fields.nonce_encoding = wsd::kBase64BinaryEncoding;
  fields.created = token.created.c_str ();
  TokenCheck result = check_token_through_host (check_url.c_str (), fields, action);
  // Why, never who: the name may be a password typed in the wrong field.
  if (result.verdict != TokenVerdict::kAccepted)
    g_printerr ("ilm-console: %s refused: %s\n", action, verdict_text (result.verdict));
  return result;
}

void
check_token_async (OwnedToken token, const char *action, TokenChecked done)
{
  auto *pending = new PendingCheck{ std::move (token), action, std::move (done), {} };
  g_autoptr(GTask) task = g_task_new (nullptr, nullptr, checked, nullptr);
  // The task deletes the pending check when its last reference goes, which is after checked has
  // run; the thread run holds its own reference, so the local one may be dropped at once.
  g_task_set_task_data (task, pending, [] (gpointer data) { delete static_cast<PendingCheck *> (data); });
  g_task_run_in_thread (task, run_check);
}

}  // namespace console
