/* How many wrong passwords the host checks: at most `per_user_per_minute`
 * for one user and `host_per_minute` for all users together (unknown names
 * included), each over the last 60 seconds, from any number of addresses.
 * While a budget is spent, attempts it covers are refused without their
 * password being checked, so a guesser learns nothing from them, however
 * fast it sends. The one exception: an address where the user signed in
 * with success within `recent_seconds` keeps checking that user's
 * passwords, so the right one still passes from there at once.
 *
 * Each budget is a sliding window of 61 one-second slots: the current
 * second and the 60 before it, so that a failure counts for at least 60 s
 * and any 60 s of real time hold at most the budget (with 60 slots, a
 * budget spent at the end of one second had room again at the start of the
 * 60th after it: twice the budget in 59 s). Per failure: one slot
 * increment, and clearing the slots of the seconds passed since the last
 * one (at most 61, whatever the rate). The users are those of the users
 * file, fixed at start, each with its window and its `addresses_per_user`
 * last addresses of success; nothing grows with the number of guesses or of
 * addresses. */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace wsd {

struct BudgetSettings {
  unsigned per_user_per_minute = 600;  // 10 a second, over a minute
  unsigned host_per_minute = 3000;     // 50 a second, over a minute
  int recent_seconds = 600;            // how long a sign-in exempts its address
  size_t addresses_per_user = 8;       // addresses of success kept per user
};

class GuessBudget {
 public:
  enum class Spent { None, User, Host };
  struct Admission {
    bool check = true;            // check the password
    Spent spent = Spent::None;    // when not: which budget is spent
    unsigned retry_after_s = 0;   // when not: until it has room again
    bool lock_begins = false;     // the first refusal since the budget was spent: log it
  };

  GuessBudget (const std::vector<std::string> &users, BudgetSettings settings);

  // Before checking a password for `user` (null: a name the users file
  // does not hold) from `address`.
  Admission admit (const std::string *user, const std::string &address, time_t now);
  // A password checked and found wrong (or the name unknown).
  void record_failure (const std::string *user, time_t now);
  // A password checked and found right: `address` is exempt for `user`.
  void record_success (const std::string &user, const std::string &address, time_t now);

  const BudgetSettings &settings () const { return settings_; }
  // Failures counted in the last minute (null: the host's).
  unsigned failures_in_window (const std::string *user, time_t now);

 private:
  struct Window {
    std::array<uint32_t, 61> slots {};
    uint32_t total = 0;
    time_t second = 0;  // of the newest slot
    bool locked = false;
    void advance (time_t now);
    // Seconds until the count drops below `bound` (at least 1).
    unsigned seconds_until_below (uint32_t bound) const;
  };
  struct Success {
    std::string address;
    time_t when = 0;
  };
  struct UserState {
    Window window;
    std::vector<Success> successes;  // at most addresses_per_user, oldest replaced
  };

  bool signed_in_from (const UserState &user, const std::string &address, time_t now) const;

  const BudgetSettings settings_;
  std::mutex mutex_;
  Window host_;
  std::unordered_map<std::string, UserState> users_;
};

}  // namespace wsd
