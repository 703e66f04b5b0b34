/* mallopt (M_ARENA_MAX) for the host. */
#include "malloc_arenas.h"

#include <malloc.h>

namespace wsd {

bool
bound_malloc_arenas (int arenas)
{
  if (arenas == 0)
    return true;
  return arenas > 0 && mallopt (M_ARENA_MAX, arenas) == 1;
}

}  // namespace wsd
