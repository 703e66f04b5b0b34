/* What the fake hands over for the module to free with g_free: the
 * capabilities text of wsd_serialize_capabilities, the inventory text of
 * lc_get_all_leds and the range blocks of the range readers.
 *
 * g_free is defined here so that the module's frees land in the fake first
 * (from a dlopen'd module too, when the test program exports its symbols).
 * Freeing the capabilities text is journalled as "g_free(<capabilities>)",
 * so that a test sees it in order with the host calls; the light-control
 * client's allocations are only counted, so a test can check that every one
 * was freed. Everything else passes straight to GLib's g_free.
 */
#include <dlfcn.h>

#include <mutex>
#include <set>

#include "fake_state.h"

namespace {

/* Its own lock: g_free runs on every thread (GIO's worker included) and
 * while the fake holds the journal's lock. */
struct Allocations {
  std::mutex mutex;
  std::set<const void *> capabilities_texts;
  std::set<const void *> client_data;
};

Allocations &
allocations ()
{
  static Allocations *a = new Allocations;  /* used until the process ends */
  return *a;
}

void
real_g_free (gpointer mem)
{
  using free_fn = void (*) (gpointer);
  static free_fn real_free = reinterpret_cast<free_fn> (dlsym (RTLD_NEXT, "g_free"));
  real_free (mem);
}

}  // namespace

namespace fake::internal {

void
track_capabilities_text (const void *text)
{
  if (!text)
    return;
  std::lock_guard<std::mutex> lock (allocations ().mutex);
  allocations ().capabilities_texts.insert (text);
}

void
track_client_allocation (const void *block)
{
  if (!block)
    return;
  std::lock_guard<std::mutex> lock (allocations ().mutex);
  allocations ().client_data.insert (block);
}

void
reset_allocations ()
{
  std::lock_guard<std::mutex> lock (allocations ().mutex);
  allocations ().capabilities_texts.clear ();
  allocations ().client_data.clear ();
}

}  // namespace fake::internal

namespace fake {

int
client_allocations_outstanding ()
{
  std::lock_guard<std::mutex> lock (allocations ().mutex);
  return int (allocations ().client_data.size ());
}

}  // namespace fake

extern "C" void
g_free (gpointer mem)
{
  bool capabilities_text = false;
  if (mem) {
    std::lock_guard<std::mutex> lock (allocations ().mutex);
    capabilities_text = allocations ().capabilities_texts.erase (mem) > 0;
    allocations ().client_data.erase (mem);
  }
  /* Journalled before the memory goes, while no lock of the fake is held. */
  if (capabilities_text)
    fake::record ("g_free(<capabilities>)");
  real_g_free (mem);
}
