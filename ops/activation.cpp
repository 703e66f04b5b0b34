/* ActivateLight, DeactivateLight, SetLightSynchronizeDayNightMode and
 * GetLightSynchronizeDayNightMode: switching a light in step with the IR-cut
 * filter (daynight/ir_cut.h) and with the scene's illuminance.
 *
 * Light-control calls: lc_get_enabled, lc_activate_light, lc_set_manual_on,
 * lc_get_use_day_night, lc_get_sync_day_night, lc_set_sync_day_night.
 *
 * An unreadable IR-cut mode ends ActivateLight, DeactivateLight and
 * SetLightSynchronizeDayNightMode with SOAP_FAULT and no fault of their own.
 * No step is undone when a later one fails.
 */
#include "ops/activation.h"

#include <syslog.h>

#include "daynight/ir_cut.h"
#include "frame/frame.h"
#include "frame/log_text.h"
#include "ops/handlers.h"
#include "platform/light_control.h"

/* The same, with the error's message in the log. */
static int
fail_logged (struct soap *soap, GError *error)
{
  report_light_error (soap, error);
  g_autofree char *message = log_text (error->message);
  syslog (LOG_ERR, "error->message %s\n", message);
  g_error_free (error);
  return SOAP_FAULT;
}

static bool
switch_light (const char *light_id, gboolean on, struct soap *soap)
{
  GError *error = NULL;
  lc_activate_light (light_id, on, &error);
  if (error) {
    fail_with_light_error (soap, error);
    return false;
  }
  return true;
}

bool
try_activate_light (const char *light_id, struct soap *soap)
{
  return switch_light (light_id, TRUE, soap);
}

bool
try_deactivate_light (const char *light_id, struct soap *soap)
{
  return switch_light (light_id, FALSE, soap);
}

bool
try_set_manual_on (const char *light_id, struct soap *soap)
{
  GError *error = NULL;
  lc_set_manual_on (light_id, TRUE, &error);
  if (error) {
    fail_with_light_error (soap, error);
    return false;
  }
  return true;
}

int
__ilm1__ActivateLight (struct soap *soap, struct _ilm__ActivateLight *request,
                       struct _ilm__ActivateLightResponse *response)
{
  const char *light_id = request->LightID;
  if (!access_allowed (soap, "ilm:ActivateLight"))
    return SOAP_FAULT;
  int mode = get_ir_cut_mode ();
  if (mode == IR_CUT_MODE_UNREADABLE)
    return SOAP_FAULT;
  GError *error = NULL;
  gboolean enabled = FALSE;
  lc_get_enabled (light_id, &enabled, &error);
  if (error)
    return fail_logged (soap, error);
  if (!enabled)
    return SOAP_OK;
  int backend = get_ir_cut_backend ();
  /* With the filter on by configuration the light stays off. */
  if (mode == IR_CUT_ON)
    return SOAP_OK;
  /* The filter goes off before the light goes on, except where the
   * image-control service's filter is off by configuration already. */
  if (mode == IR_CUT_AUTO || backend == IR_CUT_BACKEND_PTZ_COORDINATOR) {
    set_ir_cut_filter_state (IR_CUT_OFF, &error);
    if (error)
      return fail_logged (soap, error);
  }
  if (!try_activate_light (light_id, soap))
    return SOAP_FAULT;
  if (!try_set_manual_on (light_id, soap))
    return SOAP_FAULT;
  return SOAP_OK;
}

int
__ilm1__DeactivateLight (struct soap *soap, struct _ilm__DeactivateLight *request,
                         struct _ilm__DeactivateLightResponse *response)
{
  const char *light_id = request->LightID;
  if (!access_allowed (soap, "ilm:DeactivateLight"))
    return SOAP_FAULT;
  int mode = get_ir_cut_mode ();
  if (mode == IR_CUT_MODE_UNREADABLE)
    return SOAP_FAULT;
  GError *error = NULL;
  lc_set_manual_on (light_id, FALSE, &error);
  if (error)
    return fail_with_light_error (soap, error);
  lc_activate_light (light_id, FALSE, &error);
  if (error)
    return fail_with_light_error (soap, error);
  if (mode != IR_CUT_AUTO)
    return SOAP_OK;

  /* Automatic mode: with the light off, the filter follows the scene. */
  int state = IR_CUT_AUTO;
  if (get_ir_cut_backend () == IR_CUT_BACKEND_IMAGE_CONTROL) {
    gboolean use_day_night = FALSE;
    lc_get_use_day_night (light_id, &use_day_night, &error);
    if (error)
      return fail_with_light_error (soap, error);
    state = IR_CUT_ON;
    if (use_day_night) {
      gint32 above = 0;
      get_above_illuminance_level (&above, &error);
      if (error)
        return fail_with_light_error (soap, error);
      state = above > 0 ? IR_CUT_ON : IR_CUT_OFF;
    }
  }
  set_ir_cut_filter_state (state, &error);
  if (error)
    return fail_logged (soap, error);
  return SOAP_OK;
}

/* What switching synchronisation on does: an optional filter change, the
 * light switched on or off (or left alone), another optional filter change.
 * A filter state of -1 means no change. */
enum light_step { LEAVE_LIGHT, SWITCH_ON, SWITCH_OFF };
struct sync_plan {
  int filter_before;
  enum light_step light;
  int filter_after;
};

static struct sync_plan
image_control_plan (int mode, gint32 above)
{
  /* Bright scene: the light goes off, the filter on (automatic mode only). */
  if (above > 0)
    return { -1, SWITCH_OFF, mode == IR_CUT_AUTO ? IR_CUT_ON : -1 };
  if (mode == IR_CUT_ON)
    return { -1, LEAVE_LIGHT, -1 };
  return { -1, SWITCH_ON, mode == IR_CUT_AUTO ? IR_CUT_OFF : -1 };
}

static struct sync_plan
ptz_coordinator_plan (int mode)
{
  switch (mode) {
  case IR_CUT_OFF: return { IR_CUT_OFF, SWITCH_ON, -1 };
  case IR_CUT_ON: return { -1, SWITCH_OFF, IR_CUT_ON };
  default: return { -1, SWITCH_OFF, IR_CUT_AUTO };
  }
}

/* A failed filter change fails the operation like ActivateLight's does, and
 * nothing after it happens: the light is never switched on behind a filter
 * that did not move. */
static bool
change_filter (struct soap *soap, int state)
{
  if (state < 0)
    return true;
  GError *error = NULL;
  set_ir_cut_filter_state (state, &error);
  if (error) {
    fail_logged (soap, error);
    return false;
  }
  return true;
}

static int
run_sync_plan (struct soap *soap, const char *light_id, struct sync_plan plan)
{
  if (!change_filter (soap, plan.filter_before))
    return SOAP_FAULT;
  if (plan.light == SWITCH_ON && !try_activate_light (light_id, soap))
    return SOAP_FAULT;
  if (plan.light == SWITCH_OFF && !try_deactivate_light (light_id, soap))
    return SOAP_FAULT;
  if (!change_filter (soap, plan.filter_after))
    return SOAP_FAULT;
  return SOAP_OK;
}

int
__ilm4__SetLightSynchronizeDayNightMode (struct soap *soap,
                                         struct _ilm__SetLightSynchronizeDayNightMode *request,
                                         struct _ilm__SetLightSynchronizeDayNightModeResponse *response)
{
  const char *light_id = request->LightID;
  gboolean requested = request->Enabled;
  if (!access_allowed (soap, "ilm:SetLightSynchronizeDayNightMode"))
    return SOAP_FAULT;
  GError *error = NULL;
  gboolean old = FALSE;
  lc_get_sync_day_night (light_id, &old, &error);
  if (error)
    return fail_with_light_error (soap, error);
  lc_set_sync_day_night (light_id, requested, &error);
  if (error)
    return fail_with_light_error (soap, error);
  /* Only switching synchronisation from off to on (any non-zero old flag is
   * on) brings the light and the filter into step; the flag stays stored
   * whatever happens below. */
  if (!requested || old)
    return SOAP_OK;

  int mode = get_ir_cut_mode ();
  if (mode == IR_CUT_MODE_UNREADABLE)
    return SOAP_FAULT;
  if (get_ir_cut_backend () == IR_CUT_BACKEND_PTZ_COORDINATOR)
    return run_sync_plan (soap, light_id, ptz_coordinator_plan (mode));
  gint32 above = 0;
  get_above_illuminance_level (&above, &error);
  if (error)
    return fail_with_light_error (soap, error);
  return run_sync_plan (soap, light_id, image_control_plan (mode, above));
}

int
__ilm4__GetLightSynchronizeDayNightMode (struct soap *soap,
                                         struct _ilm__GetLightSynchronizeDayNightMode *request,
                                         struct _ilm__GetLightSynchronizeDayNightModeResponse *response)
{
  const char *light_id = request->LightID;
  if (!access_allowed (soap, "ilm:GetLightSynchronizeDayNightMode"))
    return SOAP_FAULT;
  GError *error = NULL;
  gboolean sync = FALSE;
  lc_get_sync_day_night (light_id, &sync, &error);
  if (error)
    return fail_with_light_error (soap, error);
  response->Enabled = static_cast<enum xsd__boolean> (sync);
  return SOAP_OK;
}
