/* The intensity operations: SetIndividualIntensity, GetIndividualIntensity,
 * GetValidIntensity, GetManualIntensity, SetManualIntensity,
 * SetAutomaticIntensityMode, GetCurrentIntensity.
 *
 * Light-control calls: lc_set_individual_led_intensity,
 * lc_get_individual_led_intensity, lc_get_valid_intensity,
 * lc_get_manual_intensity, lc_set_manual_intensity,
 * lc_get_automatic_intensity, lc_set_intensity, lc_set_automatic_intensity,
 * lc_get_intensity. The first failing call ends the operation with its fault;
 * what earlier calls changed stays. These operations log nothing.
 */
#include "frame/frame.h"
#include "ops/handlers.h"
#include "ops/valid_ranges.h"
#include "platform/light_control.h"

int
__ilm2__SetIndividualIntensity (struct soap *soap, struct _ilm__SetIndividualIntensity *request,
                                struct _ilm__SetIndividualIntensityResponse *response)
{
  if (!access_allowed (soap, "ilm:SetIndividualIntensity"))
    return SOAP_FAULT;
  GError *error = NULL;
  lc_set_individual_led_intensity (request->LightID, request->LedIndex, request->Intensity, &error);
  return light_call_failed (soap, error) ? SOAP_FAULT : SOAP_OK;
}

int
__ilm2__GetIndividualIntensity (struct soap *soap, struct _ilm__GetIndividualIntensity *request,
                                struct _ilm__GetIndividualIntensityResponse *response)
{
  if (!access_allowed (soap, "ilm:GetIndividualIntensity"))
    return SOAP_FAULT;
  GError *error = NULL;
  gint32 intensity = 0;
  lc_get_individual_led_intensity (request->LightID, request->LedIndex, &intensity, &error);
  if (light_call_failed (soap, error))
    return SOAP_FAULT;
  response->Intensity = intensity;
  return SOAP_OK;
}

int
__ilm2__GetValidIntensity (struct soap *soap, struct _ilm__GetValidIntensity *request,
                           struct _ilm__GetValidIntensityResponse *response)
{
  if (!access_allowed (soap, "ilm:GetValidIntensity"))
    return SOAP_FAULT;
  return answer_valid_ranges (soap, request->LightID, lc_get_valid_intensity, &response->ValidRanges);
}

int
__ilm2__GetManualIntensity (struct soap *soap, struct _ilm__GetManualIntensity *request,
                            struct _ilm__GetManualIntensityResponse *response)
{
  if (!access_allowed (soap, "ilm:GetManualIntensity"))
    return SOAP_FAULT;
  GError *error = NULL;
  gint32 intensity = 0;
  lc_get_manual_intensity (request->LightID, &intensity, &error);
  if (light_call_failed (soap, error))
    return SOAP_FAULT;
  response->Intensity = intensity;
  return SOAP_OK;
}

/* Stores the manual intensity, and applies it only while automatic
 * intensity is off. Unlike the angle setter, a light that cannot tell its
 * automatic mode ("not supported") fails the request. */
int
__ilm2__SetManualIntensity (struct soap *soap, struct _ilm__SetManualIntensity *request,
                            struct _ilm__SetManualIntensityResponse *response)
{
  if (!access_allowed (soap, "ilm:SetManualIntensity"))
    return SOAP_FAULT;
  const char *light_id = request->LightID;
  const gint32 intensity = request->Intensity;
  GError *error = NULL;
  lc_set_manual_intensity (light_id, intensity, &error);
  if (light_call_failed (soap, error))
    return SOAP_FAULT;
  gboolean automatic = FALSE;
  lc_get_automatic_intensity (light_id, &automatic, &error);
  if (light_call_failed (soap, error))
    return SOAP_FAULT;
  if (automatic)
    return SOAP_OK;
  lc_set_intensity (light_id, intensity, &error);
  return light_call_failed (soap, error) ? SOAP_FAULT : SOAP_OK;
}

/* Changes the flag only: switching automatic intensity off does not
 * re-apply the manual intensity. */
int
__ilm2__SetAutomaticIntensityMode (struct soap *soap, struct _ilm__SetAutomaticIntensityMode *request,
                                   struct _ilm__SetAutomaticIntensityModeResponse *response)
{
  if (!access_allowed (soap, "ilm:SetAutomaticIntensityMode"))
    return SOAP_FAULT;
  GError *error = NULL;
  lc_set_automatic_intensity (request->LightID, request->Enabled, &error);
  return light_call_failed (soap, error) ? SOAP_FAULT : SOAP_OK;
}

int
__ilm2__GetCurrentIntensity (struct soap *soap, struct _ilm__GetCurrentIntensity *request,
                             struct _ilm__GetCurrentIntensityResponse *response)
{
  if (!access_allowed (soap, "ilm:GetCurrentIntensity"))
    return SOAP_FAULT;
  GError *error = NULL;
  gint32 intensity = 0;
  lc_get_intensity (request->LightID, &intensity, &error);
  if (light_call_failed (soap, error))
    return SOAP_FAULT;
  response->Intensity = intensity;
  return SOAP_OK;
}
