/* The replay cache: a nonce is refused while it is held, forgotten once it
 * expires, and the cache refuses rather than forgets when it is full; the
 * same answers as a plain set of nonces with their expiries, under random
 * traffic and from many threads at once. */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "access/access_control.h"
#include "access/nonce_cache.h"

namespace {

using Result = wsd::NonceCache::Result;

std::string
numbered (const char *prefix, size_t number)
{
  return prefix + std::to_string (number);
}

TEST (NonceCache, RefusesANonceUntilItExpires)
{
  wsd::NonceCache cache (10);
  EXPECT_EQ (cache.remember ("n1", 100, 0), Result::Accepted);
  EXPECT_EQ (cache.remember ("n1", 200, 50), Result::Replayed);
  EXPECT_EQ (cache.remember ("n1", 200, 100), Result::Replayed);  // still held at its expiry
  EXPECT_EQ (cache.remember ("n2", 200, 100), Result::Accepted);
  EXPECT_EQ (cache.remember ("n1", 300, 101), Result::Accepted);  // expired, so new again
  EXPECT_EQ (cache.remember ("n1", 300, 200), Result::Replayed);  // and held again
}

TEST (NonceCache, WhenFullOfUnexpiredNoncesRefusesNewOnes)
{
  wsd::NonceCache cache (2);
  EXPECT_EQ (cache.remember ("a", 100, 0), Result::Accepted);
  EXPECT_EQ (cache.remember ("b", 50, 0), Result::Accepted);
  EXPECT_EQ (cache.remember ("c", 100, 10), Result::Full);
  EXPECT_EQ (cache.size (), 2u);
  // A held nonce stays refused as replayed, not as full.
  EXPECT_EQ (cache.remember ("a", 100, 10), Result::Replayed);
  // Once "b" has expired there is room, and "a" is still held.
  EXPECT_EQ (cache.remember ("c", 100, 51), Result::Accepted);
  EXPECT_EQ (cache.remember ("a", 100, 51), Result::Replayed);
  EXPECT_EQ (cache.remember ("d", 200, 51), Result::Full);
}

TEST (NonceCache, ExpiresInOrderOfExpiryNotOfArrival)
{
  wsd::NonceCache cache (3);
  ASSERT_EQ (cache.remember ("late", 300, 0), Result::Accepted);
  ASSERT_EQ (cache.remember ("early", 100, 0), Result::Accepted);
  ASSERT_EQ (cache.remember ("middle", 200, 0), Result::Accepted);
  EXPECT_EQ (cache.remember ("x", 400, 150), Result::Accepted);  // "early" made room
  EXPECT_EQ (cache.remember ("late", 400, 150), Result::Replayed);
  EXPECT_EQ (cache.remember ("middle", 400, 150), Result::Replayed);
  EXPECT_EQ (cache.remember ("early", 400, 150), Result::Full);
}

// The host's default window: a nonce held for up to 601 s (through its
// expiry second), at 1,000 new tokens a second, fills 601,000 entries. The default capacity takes them
// all in a few tens of bytes each, mistakes none for another, and refuses
// the next one.
TEST (NonceCache, HoldsAWholeWindowOfDistinctNoncesWithoutMixingThemUp)
{
  const size_t kCapacity = wsd::AccessSettings {}.nonce_capacity;
  ASSERT_GE (kCapacity, 601000u) << "the default does not sustain 1,000 tokens/s over 601 s";
  wsd::NonceCache cache (kCapacity);
  for (size_t i = 0; i < kCapacity; ++i)
    ASSERT_EQ (cache.remember (numbered ("window-", i), 1000 + i / 1000, i / 1000), Result::Accepted)
        << "nonce " << i;
  EXPECT_EQ (cache.size (), kCapacity);
  EXPECT_LE (cache.table_bytes (), 32u * kCapacity) << "more than 32 bytes a nonce";
  for (size_t i = 0; i < kCapacity; i += 997)
    EXPECT_EQ (cache.remember (numbered ("window-", i), 2000, 600), Result::Replayed) << i;
  EXPECT_EQ (cache.remember ("one more", 2000, 600), Result::Full);
  // The first second's thousand nonces expire (at 1000) and make room for a
  // thousand new ones, not one more.
  for (size_t i = 0; i < 1000; ++i)
    ASSERT_EQ (cache.remember (numbered ("next-", i), 2000, 1001), Result::Accepted) << i;
  EXPECT_EQ (cache.remember ("next-1000", 2000, 1001), Result::Full);
  EXPECT_EQ (cache.remember (numbered ("window-", 1000), 2000, 1001), Result::Replayed);
}

// The answers of a plain map of nonces to expiries, under random traffic:
// nonces from a small pool (so many repeat), short and window-long expiries,
// time moving on, in a cache small enough to be full often and to reuse and
// remove entries in crowded runs.
TEST (NonceCache, AnswersAsASetOfNoncesWithExpiriesUnderRandomTraffic)
{
  struct Case {
    size_t capacity;
    size_t pool;
    unsigned seed;
  };
  for (const Case &c : { Case { 16, 40, 1 }, Case { 100, 300, 2 }, Case { 1000, 5000, 3 },
                         Case { 1000, 20000, 4 } }) {
    SCOPED_TRACE ("capacity " + std::to_string (c.capacity) + ", pool " + std::to_string (c.pool));
    wsd::NonceCache cache (c.capacity);
    std::map<std::string, time_t> held;
    std::mt19937 random (c.seed);
    time_t now = 1000;
    size_t answers[3] = {};
    for (int step = 0; step < 200000; ++step) {
      if (random () % 8 == 0) {
        ++now;
        for (auto it = held.begin (); it != held.end ();)
          it = it->second < now ? held.erase (it) : std::next (it);
      }
      std::string nonce = numbered ("pool-", random () % c.pool);
      // Short-lived and window-long tokens mixed, so that entries expire
      // amid ones that stay.
      time_t expires = now + 1 + random () % (random () % 2 ? 10 : 600);

      Result expected;
      if (held.count (nonce))
        expected = Result::Replayed;
      else if (held.size () >= c.capacity)
        expected = Result::Full;
      else
        expected = Result::Accepted;
      if (expected == Result::Accepted)
        held[nonce] = expires;

      ASSERT_EQ (cache.remember (nonce, expires, now), expected) << "step " << step << ", " << nonce;
      ++answers[static_cast<int> (expected)];
    }
    // The traffic must have exercised all three answers.
    EXPECT_GT (answers[static_cast<int> (Result::Accepted)], 1000u);
    EXPECT_GT (answers[static_cast<int> (Result::Replayed)], 1000u);
    EXPECT_GT (answers[static_cast<int> (Result::Full)], 1000u);
  }
}

// The host's workers at once: each nonce is accepted exactly once, however
// many threads send it, and distinct nonces are all taken.
TEST (NonceCache, ConcurrentInsertsAcceptEachNonceOnce)
{
  constexpr int kThreads = 8;
  constexpr size_t kShared = 5000;
  constexpr size_t kOwn = 5000;
  wsd::NonceCache cache (kShared + kThreads * kOwn);
  std::atomic<size_t> shared_accepted { 0 }, shared_replayed { 0 }, own_accepted { 0 };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back ([&, t] {
      for (size_t i = 0; i < kShared; ++i) {
        size_t n = (i + t * 613) % kShared;  // each thread its own order
        switch (cache.remember (numbered ("shared-", n), 100, 0)) {
        case Result::Accepted:
          ++shared_accepted;
          break;
        case Result::Replayed:
          ++shared_replayed;
          break;
        case Result::Full:
          break;
        }
        if (cache.remember (numbered (("own-" + std::to_string (t) + "-").c_str (), i), 100, 0) ==
            Result::Accepted)
          ++own_accepted;
      }
    });
  for (std::thread &thread : threads)
    thread.join ();
  EXPECT_EQ (shared_accepted.load (), kShared);
  EXPECT_EQ (shared_replayed.load (), kShared * (kThreads - 1));
  EXPECT_EQ (own_accepted.load (), kThreads * kOwn);
  EXPECT_EQ (cache.size (), kShared + kThreads * kOwn);
}

}  // namespace
