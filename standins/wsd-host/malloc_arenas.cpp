/* mallopt (M_ARENA_MAX) for the host, when malloc is glibc's. */
#include "malloc_arenas.h"

#include <dlfcn.h>
#include <malloc.h>

namespace wsd {

bool
malloc_is_glibcs ()
{
  // A sanitizer or a preloaded allocator defines malloc ahead of libc, and
  // the first definition is the one every call reaches.
  void *libc = dlopen ("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!libc)
    return false;
  bool same = dlsym (libc, "malloc") == dlsym (RTLD_DEFAULT, "malloc");
  dlclose (libc);
  return same;
}

ArenaBound
bound_malloc_arenas (int arenas)
{
  if (arenas < 0)
    return ArenaBound::Refused;
  if (!malloc_is_glibcs ())
    return ArenaBound::NotGlibc;
  if (arenas == 0)
    return ArenaBound::Set;
  return mallopt (M_ARENA_MAX, arenas) == 1 ? ArenaBound::Set : ArenaBound::Refused;
}

}  // namespace wsd
