/* The IR-cut backend and its state table, decided once per process by a
 * probe of com.vorq.ImageControl (Get of com.vorq.Configuration.Legacy
 * "DayNightEnabled").
 *
 * The host may run handlers on several threads, and any of them may be the
 * first to need the backend. The owner below runs the probe exactly once
 * under its lock, makes every other caller wait on that lock until it has
 * finished, and publishes the choice with a release store of `decided`;
 * afterwards callers only read it, after an acquire load. Only tests forget
 * the choice (ir_cut_backend_reset.h), between cases.
 *
 * The owner is initialised at compile time, never by code that runs at
 * load: a host may call service_init, and so the probe, from inside the
 * module's constructor, before any other object of the module has run its
 * initialisers, which would then undo the probe. */
#include "daynight/ir_cut.h"
#include "daynight/ir_cut_backend_reset.h"

#include <syslog.h>

#include <atomic>
#include <mutex>

#include "daynight/exchange.h"

/* C++17 has no constinit; both compilers have a spelling of their own. */
#if defined(__clang__)
#define ILM_CONSTINIT [[clang::require_constant_initialization]]
#else
#define ILM_CONSTINIT __constinit
#endif

namespace {

struct ir_cut_backend_choice {
  int backend;
  gint32 state_values[3]; /* indexed by filter state: off, on, automatic */
};

/* -1 marks that the image-control service has no automatic state; it is
 * never sent. */
constexpr ir_cut_backend_choice image_control_choice = { IR_CUT_BACKEND_IMAGE_CONTROL, { 0, 1, -1 } };
constexpr ir_cut_backend_choice ptz_coordinator_choice = { IR_CUT_BACKEND_PTZ_COORDINATOR, { 2, 1, 3 } };
constexpr ir_cut_backend_choice unprobed = { IR_CUT_BACKEND_UNPROBED, { 0, 0, 0 } };

struct ir_cut_backend_owner {
  std::mutex probing;
  std::atomic<bool> decided{ false };
  ir_cut_backend_choice chosen = unprobed; /* written only under `probing` before `decided` */
};

ILM_CONSTINIT ir_cut_backend_owner owner;

ir_cut_backend_choice
run_probe (void)
{
  GError *error = NULL;
  GVariant *reply = exchange_once (
      &image_control_endpoint, "Get",
      g_variant_new ("(ss)", "com.vorq.Configuration.Legacy", "DayNightEnabled"), EXCHANGE_QUIET,
      &error);
  /* Only whether the service answers counts: whatever the property holds,
   * false included, the image-control service drives the filter. No proxy
   * (the factory has logged why) or a failed read is not an error for
   * anyone: it only selects the other backend. */
  if (!reply) {
    g_error_free (error);
    return ptz_coordinator_choice;
  }
  g_variant_unref (reply);
  return image_control_choice;
}

}  // namespace

void
probe_ir_cut_backend (void)
{
  if (owner.decided.load (std::memory_order_acquire))
    return;
  std::lock_guard<std::mutex> hold (owner.probing);
  if (owner.decided.load (std::memory_order_relaxed))
    return;
  owner.chosen = run_probe ();
  syslog (LOG_INFO, "The IR-cut filter is driven by %s",
          owner.chosen.backend == IR_CUT_BACKEND_IMAGE_CONTROL ? "com.vorq.ImageControl"
                                                               : "com.vorq.PTZ.Coordinator");
  owner.decided.store (true, std::memory_order_release);
}

int
get_ir_cut_backend (void)
{
  probe_ir_cut_backend ();
  return owner.chosen.backend;
}

gint32
get_ir_cut_state_value (int state)
{
  probe_ir_cut_backend ();
  return owner.chosen.state_values[state];
}

void
reset_ir_cut_backend (void)
{
  std::lock_guard<std::mutex> hold (owner.probing);
  owner.chosen = unprobed;
  owner.decided.store (false, std::memory_order_release);
}
