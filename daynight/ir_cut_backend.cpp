/* The IR-cut backend and its state table, decided once per process by a
 * probe of com.vorq.ImageControl (Get of com.vorq.Configuration.Legacy
 * "DayNightEnabled").
 *
 * The host may run handlers on several threads, and any of them may be the
 * first to need the backend. std::call_once runs the probe exactly once,
 * makes every other caller wait until it has finished, and publishes the
 * backend and the table it wrote to all of them; afterwards they are only
 * read. */
#include "daynight/ir_cut.h"

#include <mutex>

#include "daynight/proxy_factory.h"

namespace {

struct ir_cut_backend_choice {
  int backend;
  gint32 state_values[3]; /* indexed by filter state: off, on, automatic */
};

/* -1 marks that the image-control service has no automatic state; it is
 * never sent. */
const ir_cut_backend_choice image_control_choice = { IR_CUT_BACKEND_IMAGE_CONTROL, { 0, 1, -1 } };
const ir_cut_backend_choice ptz_coordinator_choice = { IR_CUT_BACKEND_PTZ_COORDINATOR, { 2, 1, 3 } };

ir_cut_backend_choice chosen = { IR_CUT_BACKEND_UNPROBED, { 0, 0, 0 } };
std::once_flag probe_done;

void
run_probe (void)
{
  /* Without a proxy the service cannot answer, so the PTZ coordinator
   * drives the filter; the factory has logged why. */
  GDBusProxy *proxy = new_image_control_proxy ();
  if (!proxy) {
    chosen = ptz_coordinator_choice;
    return;
  }
  GError *error = NULL;
  GVariant *reply = g_dbus_proxy_call_sync (
      proxy, "Get", g_variant_new ("(ss)", "com.vorq.Configuration.Legacy", "DayNightEnabled"),
      G_DBUS_CALL_FLAGS_NONE, -1, NULL, &error);
  g_object_unref (proxy);
  /* Only whether the service answers counts: whatever the property holds,
   * false included, the image-control service drives the filter. A failed
   * read is not an error for anyone: it only selects the other backend. */
  if (error) {
    g_error_free (error);
    chosen = ptz_coordinator_choice;
    return;
  }
  g_variant_unref (reply);
  chosen = image_control_choice;
}

}  // namespace

void
probe_ir_cut_backend (void)
{
  std::call_once (probe_done, run_probe);
}

int
get_ir_cut_backend (void)
{
  probe_ir_cut_backend ();
  return chosen.backend;
}

gint32
get_ir_cut_state_value (int state)
{
  probe_ir_cut_backend ();
  return chosen.state_values[state];
}
