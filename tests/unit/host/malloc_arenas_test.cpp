/* The host's bound on malloc arenas: threads that all allocate at once
 * share at most the bounded number of arenas. Each case runs in a process of
 * its own (CTest runs every discovered case alone), so no earlier thread has
 * made arenas already. */
#include <gtest/gtest.h>
#include <malloc.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "malloc_arenas.h"

namespace wsd {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ILM_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ILM_OWN_ALLOCATOR 1
#endif
#endif

constexpr int kThreads = 8;

// Every party waits until all have arrived.
class Rendezvous {
 public:
  explicit Rendezvous (int parties) : waiting_ (parties) {}
  void arrive_and_wait ()
  {
    std::unique_lock<std::mutex> lock (mutex_);
    if (--waiting_ == 0)
      all_here_.notify_all ();
    else
      all_here_.wait (lock, [this] { return waiting_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_here_;
  int waiting_;
};

// The arenas ("<heap" elements) that glibc reports.
int
arenas_in_use ()
{
  char *text = nullptr;
  size_t size = 0;
  FILE *out = open_memstream (&text, &size);
  malloc_info (0, out);
  fclose (out);
  int heaps = 0;
  for (const char *at = text; (at = strstr (at, "<heap ")); at++)
    heaps++;
  free (text);
  return heaps;
}

// Arenas while kThreads threads each hold an allocation.
int
arenas_with_threads_allocating ()
{
  Rendezvous all_allocated (kThreads + 1);
  Rendezvous may_free (kThreads + 1);
  // Kept where the compiler cannot see them unused, or it drops the calls.
  std::vector<void *> blocks (kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; i++)
    threads.emplace_back ([&, i] {
      blocks[i] = malloc (4096);
      all_allocated.arrive_and_wait ();
      may_free.arrive_and_wait ();
    });
  all_allocated.arrive_and_wait ();
  int arenas = arenas_in_use ();
  may_free.arrive_and_wait ();
  for (std::thread &thread : threads)
    thread.join ();
  for (void *block : blocks)
    free (block);
  return arenas;
}

// glibc's arenas, which a sanitizer's allocator replaces.
class GlibcArenas : public testing::Test {
 protected:
  void SetUp () override
  {
#ifdef ILM_OWN_ALLOCATOR
    GTEST_SKIP () << "the sanitizer's allocator replaces glibc's arenas";
#endif
  }
};

TEST_F (GlibcArenas, ThreadsShareTheBoundedArenas)
{
  ASSERT_EQ (bound_malloc_arenas (2), ArenaBound::Set);
  EXPECT_LE (arenas_with_threads_allocating (), 2);
}

// Shows that the threads above would have made arenas of their own.
TEST_F (GlibcArenas, WithoutABoundEachThreadTakesItsOwn)
{
  ASSERT_EQ (bound_malloc_arenas (0), ArenaBound::Set);
  EXPECT_GT (arenas_with_threads_allocating (), 2);
}

TEST (MallocArenas, RefusesANegativeCount)
{
  EXPECT_EQ (bound_malloc_arenas (-1), ArenaBound::Refused);
}

// The host starts with its default count whatever the allocator: a
// sanitizer's is told apart from glibc's refusing it.
TEST (MallocArenas, TheDefaultCountIsSetOrLeftAsideForAnotherAllocator)
{
#ifdef ILM_OWN_ALLOCATOR
  EXPECT_FALSE (malloc_is_glibcs ());
  EXPECT_EQ (bound_malloc_arenas (kDefaultMallocArenas), ArenaBound::NotGlibc);
#else
  EXPECT_TRUE (malloc_is_glibcs ());
  EXPECT_EQ (bound_malloc_arenas (kDefaultMallocArenas), ArenaBound::Set);
#endif
}

}  // namespace
}  // namespace wsd
