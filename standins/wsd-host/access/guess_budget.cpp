/* The per-user and host-wide windows of wrong passwords (guess_budget.h). */
#include "access/guess_budget.h"

#include <algorithm>

namespace wsd {

// Limits password checks by counting recent failures in ring-shaped windows, one per known user
// and one for the host. The caller asks admit before checking a password, then reports the outcome
// through record_failure or record_success; admit itself counts nothing. Failures fill the windows
// that admit compares with the budgets, while successes fill the address lists that exempt a user
// from them. A window must be advanced to the current second before its total is read or raised,
// and one mutex guards all of it.
void
GuessBudget::Window::advance (time_t now)
{
  if (now <= second)
    return;
  // Once a full ring's worth of seconds has passed, every slot is stale, so clearing each of them
  // once is enough.
  time_t passed = std::min<time_t> (now - second, static_cast<time_t> (slots.size ()));
  for (time_t s = 1; s <= passed; s++) {
    uint32_t &slot = slots[static_cast<size_t> (second + s) % slots.size ()];
    total -= slot;
    slot = 0;
  }
  second = now;
}

unsigned
GuessBudget::Window::seconds_until_below (uint32_t bound) const
{
  // From the oldest slot on: the count once each has left the window.
  uint32_t left = total;
  // The slot of age 60 is the first to leave, one second from now, hence size minus age. If all
  // 600 failures fell in the current second, the loop runs down to age 0 and the answer is 61.
  for (size_t age = slots.size () - 1;; age--) {
    left -= slots[static_cast<size_t> (second - static_cast<time_t> (age)) % slots.size ()];
    if (left < bound || age == 0)
      return static_cast<unsigned> (slots.size () - age);
  }
}

GuessBudget::GuessBudget (const std::vector<std::string> &users, BudgetSettings settings)
    : settings_ (settings)
{
  for (const std::string &user : users)
    users_[user].successes.reserve (settings.addresses_per_user);
}

bool
GuessBudget::signed_in_from (const UserState &user, const std::string &address, time_t now) const
{
  for (const Success &success : user.successes)
    if (success.address == address && now - success.when <= settings_.recent_seconds)
      return true;
  return false;
}

GuessBudget::Admission
GuessBudget::admit (const std::string *user, const std::string &address, time_t now)
{
  std::lock_guard<std::mutex> lock (mutex_);
  Admission admission;
  UserState *state = nullptr;
  if (user) {
    auto found = users_.find (*user);
    state = found == users_.end () ? nullptr : &found->second;
  }
  host_.advance (now);
  if (state)
    state->window.advance (now);
  // The exemption is tested before either budget, so it also holds while the host's is spent, and
  // it leaves the lock flags untouched.
  if (state && signed_in_from (*state, address, now))
    return admission;

  Window *spent = nullptr;
  // The user's own budget is named first when both are spent. A name without a state can only meet
  // the host's.
  if (state && state->window.total >= settings_.per_user_per_minute) {
    spent = &state->window;
    admission.spent = Spent::User;
    admission.retry_after_s = spent->seconds_until_below (settings_.per_user_per_minute);
  } else if (host_.total >= settings_.host_per_minute) {
    spent = &host_;
    admission.spent = Spent::Host;
    admission.retry_after_s = spent->seconds_until_below (settings_.host_per_minute);
  }
  if (!spent) {
    // A lock ends, and the next is logged again, once the window is half
    // empty: a guesser that keeps it full makes one lock, not one a second.
    host_.locked = host_.locked && host_.total >= settings_.host_per_minute / 2;
    // With a budget of 600, the lock flag stays set until an admitted attempt finds fewer than 300
    // failures in the window.
    if (state)
      state->window.locked = state->window.locked && state->window.total >= settings_.per_user_per_minute / 2;
    return admission;
  }
  admission.check = false;
  admission.lock_begins = !spent->locked;
  spent->locked = true;
  return admission;
}

void
GuessBudget::record_failure (const std::string *user, time_t now)
{
  std::lock_guard<std::mutex> lock (mutex_);
  host_.advance (now);
  host_.slots[static_cast<size_t> (now) % host_.slots.size ()]++;
  host_.total++;
  // An unknown name has already been counted for the host above, and has no window of its own.
  if (!user)
    return;
  auto found = users_.find (*user);
  if (found == users_.end ())
    return;
  Window &window = found->second.window;
  window.advance (now);
  window.slots[static_cast<size_t> (now) % window.slots.size ()]++;
  window.total++;
}

void
GuessBudget::record_success (const std::string &user, const std::string &address, time_t now)
{
  std::lock_guard<std::mutex> lock (mutex_);
  auto found = users_.find (user);
  if (found == users_.end () || settings_.addresses_per_user == 0)
    return;
  std::vector<Success> &successes = found->second.successes;
  // Refreshing the entry in place keeps one per address, so repeated sign-ins from one place don't
  // push out the others.
  for (Success &success : successes)
    if (success.address == address) {
      success.when = now;
      return;
    }
  if (successes.size () < settings_.addresses_per_user) {
    successes.push_back ({ address, now });
    return;
  }
  auto oldest = std::min_element (successes.begin (), successes.end (),
                                  [] (const Success &a, const Success &b) { return a.when < b.when; });
  *oldest = { address, now };
}

unsigned
GuessBudget::failures_in_window (const std::string *user, time_t now)
{
  std::lock_guard<std::mutex> lock (mutex_);
  Window *window = &host_;
  if (user) {
    auto found = users_.find (*user);
    if (found == users_.end ())
      return 0;
    window = &found->second.window;
  }
  // Without this, failures that have aged out since the last call would still be in the total.
  window->advance (now);
  return window->total;
}

}  // namespace wsd
