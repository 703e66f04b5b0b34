/* The GDBusProxy count of proxy_count.h. */
#include "proxy_count.h"

#include <gio/gio.h>

#include <atomic>
#include <mutex>

namespace {

// Counts live proxies by putting two functions into the GDBusProxy class that adjust an atomic
// counter and then call the saved originals.
std::atomic<int> live{ 0 };
void (*proxy_constructed) (GObject *) = nullptr;
void (*proxy_finalize) (GObject *) = nullptr;

void
counting_constructed (GObject *object)
{
  live++;
  proxy_constructed (object);
}

void
counting_finalize (GObject *object)
{
  live--;
  proxy_finalize (object);
}

}  // namespace

void
count_dbus_proxies ()
{
  static std::once_flag wrapped;
  std::call_once (wrapped, [] {
    /* The class stays referenced, so the wrapped functions stay in place. */
    GObjectClass *proxy_class = G_OBJECT_CLASS (g_type_class_ref (G_TYPE_DBUS_PROXY));
    proxy_constructed = proxy_class->constructed;
    proxy_finalize = proxy_class->finalize;
    // The originals are saved first, and only once: a second wrapping would save
    // counting_constructed as its own original and recurse without end.
    proxy_class->constructed = counting_constructed;
    proxy_class->finalize = counting_finalize;
  });
}

int
live_dbus_proxies ()
{
  return live.load ();
}
