/* The nonces of accepted tokens, each kept until its token could no longer
 * pass the Created window, so that a replayed token is refused. The cache is
 * bounded: when it is full of nonces that have not expired it takes no new
 * one, and the caller refuses the token rather than forget a nonce. */
#pragma once

#include <cstddef>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>

namespace wsd {

class NonceCache {
 public:
  enum class Result { Accepted, Replayed, Full };

  explicit NonceCache (size_t capacity) : capacity_ (capacity) {}

  // Records `nonce` until `expires`; Replayed if it is already held and not
  // yet expired at `now`, Full if there is no room for it.
  Result remember (const std::string &nonce, time_t expires, time_t now);

  size_t size () const;
  size_t capacity () const { return capacity_; }

 private:
  void forget_expired (time_t now);

  const size_t capacity_;
  mutable std::mutex mutex_;
  std::unordered_set<std::string> nonces_;
  std::multimap<time_t, std::string> by_expiry_;
};

}  // namespace wsd
