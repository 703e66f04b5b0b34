/* The replay cache: a nonce is refused while it is held, forgotten once it
 * expires, and the cache refuses rather than forgets when it is full. */
#include <gtest/gtest.h>

#include "access/nonce_cache.h"

namespace {

using Result = wsd::NonceCache::Result;

TEST (NonceCache, RefusesANonceUntilItExpires)
{
  wsd::NonceCache cache (10);
  EXPECT_EQ (cache.remember ("n1", 100, 0), Result::Accepted);
  EXPECT_EQ (cache.remember ("n1", 200, 50), Result::Replayed);
  EXPECT_EQ (cache.remember ("n1", 200, 100), Result::Replayed);  // still held at its expiry
  EXPECT_EQ (cache.remember ("n2", 200, 100), Result::Accepted);
  EXPECT_EQ (cache.remember ("n1", 300, 101), Result::Accepted);  // expired, so new again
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

}  // namespace
