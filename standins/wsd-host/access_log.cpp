/* The log lines and slow-down of refusals (access_log.h). */
#include "access_log.h"

#include <syslog.h>

#include "flood_log.h"

namespace wsd {

namespace {

// Turns a refused decision into a delay for the answer and into log lines. log_refusal first
// reports a failed guess to the throttle, which sets the delay, then logs a lock that has just
// begun, and only then asks the flood log of that verdict whether a line is due. A line held back
// changes nothing about the delay returned. The flood logs are static, so all callers share them,
// whatever the user or address.
const char *
shown (const std::string &address)
{
  return address.empty () ? "(in process)" : address.c_str ();
}

// The throttle gets the address as it is, even an empty one; only the log text replaces it with a
// readable word.
int
slow_down_failure (AccessControl &access, const std::string &address, time_t now)
{
  FailureThrottle &throttle = access.throttle ();
  FailureThrottle::Delay delay = throttle.record_failure (address, now);
  if (delay.burst_begins)
    syslog (LOG_WARNING,
            "repeated authentication failures from %s: answering each further failure later, "
            "up to %d ms, until %d s pass without one",
            shown (address), throttle.settings ().max_delay_ms, throttle.settings ().quiet_seconds);
  return delay.ms;
}

// Meant for the moment a lock begins. The branch for one user prints the name, so that decision
// must come with a known user; the host branch passes null to count the failures of all users
// together.
void
log_lock (AccessControl &access, const AccessDecision &decision, const char *user, time_t now)
{
  const BudgetSettings &budget = access.settings ().budget;
  if (decision.budget.spent == GuessBudget::Spent::User)
    syslog (LOG_WARNING,
            "user %s locked: %u wrong passwords in the last 60 s, the bound for one user "
            "(--guesses-per-user %u a minute); refusing its attempts unchecked, except from "
            "addresses where it signed in within %d s, for about %u s",
            user, access.budget ().failures_in_window (decision.known_user, now),
            budget.per_user_per_minute, budget.recent_seconds,
            decision.budget.retry_after_s);
  else
    syslog (LOG_WARNING,
            "all users locked: %u wrong passwords in the last 60 s, the bound for the host "
            "(--guesses-per-host %u a minute); refusing attempts unchecked, except from addresses "
            "where the user signed in within %d s, for about %u s",
            access.budget ().failures_in_window (nullptr, now), budget.host_per_minute,
            budget.recent_seconds, decision.budget.retry_after_s);
}

// A flood line, by kind; null when the verdict is not one a flood makes.
FloodLog *
flood_log_of (Verdict verdict)
{
  // One log for each kind, so that a flood of replayed nonces does not use up the turn of a full
  // cache. Within a kind, one user's line can hold back another's.
  static FloodLog replayed_nonce, nonce_cache_full, replayed_count, counts_full, budget_spent;
  switch (verdict) {
  case Verdict::ReplayedNonce:
    return &replayed_nonce;
  case Verdict::NonceCacheFull:
    return &nonce_cache_full;
  case Verdict::DigestReplayedCount:
    return &replayed_count;
  case Verdict::DigestCountsFull:
    return &counts_full;
  case Verdict::GuessBudgetSpent:
    return &budget_spent;
  // Null means no rate limit: a refusal of another kind is logged each time.
  default:
    return nullptr;
  }
}

}  // namespace

int
log_refusal (AccessControl &access, const AccessDecision &decision, const char *action,
             const std::string &address, time_t now)
{
  // This comes before the early return below, so a failed guess counts against its address whether
  // or not its line is logged.
  int delay_ms = verdict_is_failed_guess (decision.verdict) ? slow_down_failure (access, address, now) : 0;
  // A name the file does not hold may be a password typed in the wrong
  // field: only known names reach the log.
  const char *user = decision.known_user ? decision.known_user->c_str () : nullptr;
  // Ahead of the flood check, because a spent budget is a flood kind and the start of a lock could
  // otherwise go unlogged.
  if (decision.verdict == Verdict::GuessBudgetSpent && decision.budget.lock_begins)
    log_lock (access, decision, user, now);

  FloodLog *flood = flood_log_of (decision.verdict);
  // Stays 0 for a verdict without a flood log, which then takes the plain line at the end.
  size_t unlogged = 0;
  if (flood && !flood->due (FloodLog::Clock::now (), unlogged))
    return delay_ms;
  // This advice shares the turn just granted to the refusal line, so it is limited with it. The
  // record is looked up by name, hence the test for a known user.
  if (decision.verdict == Verdict::NonceCacheFull && user)
    syslog (LOG_WARNING,
            "nonce cache of user %s full (%zu unexpired nonces): refusing its new tokens until some "
            "expire; raise --nonce-cache or shorten --time-window",
            user, access.nonces_of (user)->size ());
  if (decision.verdict == Verdict::DigestCountsFull && user)
    syslog (LOG_WARNING,
            "Digest nonce-count record of user %s full (%zu unexpired nonces): refusing its new "
            "Digest nonces until some expire; shorten --digest-nonce-lifetime",
            user, access.nonce_counts_of (user)->size ());
  // With 41 lines held back since the last one, this says "and 41 more"; with none, the shorter
  // form is used.
  if (unlogged > 0)
    syslog (LOG_NOTICE, "access to %s refused%s%s: %s (and %zu more for this reason since the last "
            "such line, not logged: at most one every %lld s)",
            action, user ? " for user " : "", user ? user : "", verdict_text (decision.verdict),
            unlogged, static_cast<long long> (FloodLog::kInterval.count ()));
  else
    syslog (LOG_NOTICE, "access to %s refused%s%s: %s", action, user ? " for user " : "",
            user ? user : "", verdict_text (decision.verdict));
  return delay_ms;
}

}  // namespace wsd
