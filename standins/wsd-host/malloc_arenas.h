/* The host's bound on glibc's malloc arenas.
 *
 * glibc gives each thread that allocates while the others hold their arenas
 * an arena of its own, up to eight per core. Every arena keeps its own free
 * space and fragments on its own, so a host with many workers holds memory
 * that grows for a long time after start-up. A few shared arenas keep that
 * slack small; the per-thread caches in front of them keep small
 * allocations off their locks. It is the host's decision, never a
 * module's.
 *
 * Another allocator in front of glibc's (a sanitizer's, or one preloaded)
 * has no such arenas: mallopt is then not glibc's and means nothing for
 * them, so the bound is left aside rather than refused. */
#pragma once

namespace wsd {

// Two kept a 16-worker host flatter still, but its requests took 30 % longer
// waiting on the arenas' locks; with four, about 6 %.
constexpr int kDefaultMallocArenas = 4;

enum class ArenaBound {
  Set,       // glibc took it (or 0: its own bound is left)
  NotGlibc,  // malloc is not glibc's: nothing to bound
  Refused,   // glibc refused the count
};

// Bounds the arenas of threads made from now on; 0 leaves glibc's own bound.
// Call it before the first thread starts.
ArenaBound bound_malloc_arenas (int arenas);

// Whether the process's malloc is glibc's own.
bool malloc_is_glibcs ();

}  // namespace wsd
