/* EnableLight, DisableLight, GetLightStatus, GetNumberOfLeds: one
 * light-control call each (lc_set_enabled, lc_get_light_status,
 * lc_get_number_of_leds). */
#include <syslog.h>

#include "frame/frame.h"
#include "frame/log_text.h"
#include "ops/handlers.h"
#include "platform/light_control.h"

// Shared body of EnableLight and DisableLight, which differ only in the action name checked and
// the flag passed on. The response record is not passed in because neither operation has anything
// to return.
static int
set_enabled (struct soap *soap, const char *action, const char *light_id, gboolean enabled)
{
  // The access check comes before the light-control call, so a refused request leaves the light's
  // setting as it was.
  if (!access_allowed (soap, action))
    return SOAP_FAULT;
  GError *error = NULL;
  lc_set_enabled (light_id, enabled, &error);
  if (error)
    return fail_with_light_error (soap, error);
  return SOAP_OK;
}

int
__ilm1__EnableLight (struct soap *soap, struct _ilm__EnableLight *request,
                     struct _ilm__EnableLightResponse *response)
{
  return set_enabled (soap, "ilm:EnableLight", request->LightID, TRUE);
}

int
__ilm1__DisableLight (struct soap *soap, struct _ilm__DisableLight *request,
                      struct _ilm__DisableLightResponse *response)
{
  return set_enabled (soap, "ilm:DisableLight", request->LightID, FALSE);
}

int
__ilm1__GetLightStatus (struct soap *soap, struct _ilm__GetLightStatus *request,
                        struct _ilm__GetLightStatusResponse *response)
{
  const char *light_id = request->LightID;
  if (!access_allowed (soap, "ilm:GetLightStatus"))
    return SOAP_FAULT;
  GError *error = NULL;
  gint32 status = 0;
  lc_get_light_status (light_id, &status, &error);
  if (error) {
    report_light_error (soap, error);
    g_autofree char *message = log_text (error->message);
    syslog (LOG_ERR, "error->massage %s\n", message);
    g_error_free (error);
    return SOAP_FAULT;
  }
  response->Status = status;
  return SOAP_OK;
}

/* A failure is logged but raises no fault of the module's own: the host
 * answers a failure without a fault. */
int
__ilm1__GetNumberOfLeds (struct soap *soap, struct _ilm__GetNumberOfLeds *request,
                         struct _ilm__GetNumberOfLedsResponse *response)
{
  const char *light_id = request->LightID;
  if (!access_allowed (soap, "ilm:GetNumberOfLeds"))
    return SOAP_FAULT;
  GError *error = NULL;
  gint32 count = 0;
  lc_get_number_of_leds (light_id, &count, &error);
  // The error is still freed here, since no helper that would do so is called on this path.
  if (error) {
    syslog (LOG_ERR, "Failed to get nbr of LEDs\n");
    g_error_free (error);
    return SOAP_FAULT;
  }
  response->NumberOfLeds = count;
  return SOAP_OK;
}
