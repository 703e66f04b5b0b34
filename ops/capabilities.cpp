/* The capabilities record and GetServiceCapabilities.
 *
 * Each flag comes from one reading call on light "led0": a call that
 * succeeds means supported, and so does an error that does not say the
 * function is missing; "not supported", "no card" and (but for the per-LED
 * probe, where "invalid intensity" says there is no such LED) "failed" mean
 * not supported. The values read are thrown away; nothing is cached.
 */
#include "ops/capabilities.h"

#include <syslog.h>

#include "frame/frame.h"
#include "ops/handlers.h"
#include "platform/light_control.h"
#include "platform/wsd_host.h"

static const char probe_light[] = "led0";

/* Turns a probe's outcome into its flag and frees the error. */
static int
probe_flag (GError **error, int third_unsupported_code)
{
  if (!*error)
    return 1;
  GQuark domain = light_control_error_domain ();
  int supported = !(g_error_matches (*error, domain, LIGHT_CONTROL_ERROR_NOT_SUPPORTED) ||
                    g_error_matches (*error, domain, LIGHT_CONTROL_ERROR_NO_CARD) ||
                    g_error_matches (*error, domain, third_unsupported_code));
  g_error_free (*error);
  *error = NULL;
  return supported;
}

void
fill_capabilities (LightCapabilities *capabilities)
{
  GError *error = NULL;
  gboolean flag = FALSE;
  gint32 value = 0;

  lc_get_automatic_intensity (probe_light, &flag, &error);
  capabilities->AutomaticIntensitySupport = probe_flag (&error, LIGHT_CONTROL_ERROR_FAILED);
  lc_get_manual_intensity (probe_light, &value, &error);
  capabilities->ManualIntensitySupport = probe_flag (&error, LIGHT_CONTROL_ERROR_FAILED);
  lc_get_intensity (probe_light, &value, &error);
  capabilities->CurrentIntensitySupport = probe_flag (&error, LIGHT_CONTROL_ERROR_FAILED);
  lc_get_individual_led_intensity (probe_light, 0, &value, &error);
  capabilities->IndividualIntensitySupport = probe_flag (&error, LIGHT_CONTROL_ERROR_INVALID_INTENSITY);
  lc_get_manual_angle_of_illumination (probe_light, &value, &error);
  capabilities->ManualAngleOfIlluminationSupport = probe_flag (&error, LIGHT_CONTROL_ERROR_FAILED);
  lc_get_automatic_angle_of_illumination (probe_light, &flag, &error);
  capabilities->AutomaticAngleOfIlluminationSupport = probe_flag (&error, LIGHT_CONTROL_ERROR_FAILED);
  lc_get_sync_day_night (probe_light, &flag, &error);
  capabilities->SynchronizeDayNightSupport = probe_flag (&error, LIGHT_CONTROL_ERROR_FAILED);
}

int
__ilm1__GetServiceCapabilities (struct soap *soap, struct _ilm__GetServiceCapabilities *request,
                                struct _ilm__GetServiceCapabilitiesResponse *response)
{
  if (!access_allowed (soap, "ilm:GetServiceCapabilities"))
    return SOAP_FAULT;
  LightCapabilities *capabilities =
      static_cast<LightCapabilities *> (xsoap_malloc0 (soap, sizeof *capabilities));
  if (!capabilities) {
    syslog (LOG_ERR, "Failed to allocate memory\n");
    return SOAP_FAULT;
  }
  response->Capabilities = capabilities;
  fill_capabilities (capabilities);
  return SOAP_OK;
}
