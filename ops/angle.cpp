/* The angle-of-illumination operations: GetValidAngleOfIllumination,
 * SetAutomaticAngleOfIlluminationMode, GetCurrentAngleOfIllumination,
 * SetManualAngleOfIllumination, GetManualAngleOfIllumination.
 *
 * Light-control calls: lc_get_valid_angle_of_views,
 * lc_set_automatic_angle_of_illumination, lc_get_manual_angle_of_illumination,
 * lc_change_angle_of_illumination, lc_get_current_angle_of_illumination,
 * lc_set_manual_angle_of_illumination, lc_get_automatic_angle_of_illumination.
 * Switching the automatic angle on reads the optical zoom (com.vorq.Optics
 * GetZoomValue) and moves the beam to it. The first failing call ends the
 * operation with its fault; what earlier calls changed stays.
 */
#include "frame/frame.h"
#include "ops/handlers.h"
#include "ops/valid_ranges.h"
#include "ops/zoom.h"
#include "platform/light_control.h"

int
__ilm3__GetValidAngleOfIllumination (struct soap *soap, struct _ilm__GetValidAngleOfIllumination *request,
                                     struct _ilm__GetValidAngleOfIlluminationResponse *response)
{
  if (!access_allowed (soap, "ilm:GetValidAngleOfIllumination"))
    return SOAP_FAULT;
  return answer_valid_ranges (soap, request->LightID, lc_get_valid_angle_of_views,
                              &response->ValidRanges);
}

/* Switching on moves the beam to the zoom unless it already stands at the
 * manual angle; switching off changes the flag only. A failed zoom read
 * (not a light-control error) becomes "An unknown fault has occurred" and
 * leaves the flag switched on. */
int
__ilm3__SetAutomaticAngleOfIlluminationMode (struct soap *soap,
                                             struct _ilm__SetAutomaticAngleOfIlluminationMode *request,
                                             struct _ilm__SetAutomaticAngleOfIlluminationModeResponse *response)
{
  if (!access_allowed (soap, "ilm:SetAutomaticAngleOfIlluminationMode"))
    return SOAP_FAULT;
  const char *light_id = request->LightID;
  GError *error = NULL;
  lc_set_automatic_angle_of_illumination (light_id, request->Enabled, &error);
  if (light_call_failed (soap, error))
    return SOAP_FAULT;
  if (!request->Enabled)
    return SOAP_OK;

  gint32 manual_angle = 0;
  lc_get_manual_angle_of_illumination (light_id, &manual_angle, &error);
  if (light_call_failed (soap, error))
    return SOAP_FAULT;
  gint32 zoom = 0;
  get_zoom_value (&zoom, &error);
  if (light_call_failed (soap, error))
    return SOAP_FAULT;
  if (zoom == manual_angle)
    return SOAP_OK;
  lc_change_angle_of_illumination (light_id, zoom, &error);
  return light_call_failed (soap, error) ? SOAP_FAULT : SOAP_OK;
}

int
__ilm3__GetCurrentAngleOfIllumination (struct soap *soap, struct _ilm__GetCurrentAngleOfIllumination *request,
                                       struct _ilm__GetCurrentAngleOfIlluminationResponse *response)
{
  if (!access_allowed (soap, "ilm:GetCurrentAngleOfIllumination"))
    return SOAP_FAULT;
  GError *error = NULL;
  gint32 angle = 0;
  lc_get_current_angle_of_illumination (request->LightID, &angle, &error);
  if (light_call_failed (soap, error))
    return SOAP_FAULT;
  response->Angle = angle;
  return SOAP_OK;
}

/* Stores the manual angle and applies it while the automatic angle is off.
 * A light without an automatic angle ("not supported" from the flag read)
 * counts as off, so its manual angle is applied. */
int
__ilm3__SetManualAngleOfIllumination (struct soap *soap, struct _ilm__SetManualAngleOfIllumination *request,
                                      struct _ilm__SetManualAngleOfIlluminationResponse *response)
{
  if (!access_allowed (soap, "ilm:SetManualAngleOfIllumination"))
    return SOAP_FAULT;
  const char *light_id = request->LightID;
  const gint32 angle = request->Angle;
  GError *error = NULL;
  lc_set_manual_angle_of_illumination (light_id, angle, &error);
  if (light_call_failed (soap, error))
    return SOAP_FAULT;

  gboolean automatic = FALSE;
  lc_get_automatic_angle_of_illumination (light_id, &automatic, &error);
  if (g_error_matches (error, light_control_error_domain (), LIGHT_CONTROL_ERROR_NOT_SUPPORTED)) {
    g_error_free (error);
    error = NULL;
    automatic = FALSE;
  }
  if (light_call_failed (soap, error))
    return SOAP_FAULT;
  if (automatic)
    return SOAP_OK;

  lc_change_angle_of_illumination (light_id, angle, &error);
  return light_call_failed (soap, error) ? SOAP_FAULT : SOAP_OK;
}

int
__ilm3__GetManualAngleOfIllumination (struct soap *soap, struct _ilm__GetManualAngleOfIllumination *request,
                                      struct _ilm__GetManualAngleOfIlluminationResponse *response)
{
  if (!access_allowed (soap, "ilm:GetManualAngleOfIllumination"))
    return SOAP_FAULT;
  GError *error = NULL;
  gint32 angle = 0;
  lc_get_manual_angle_of_illumination (request->LightID, &angle, &error);
  if (light_call_failed (soap, error))
    return SOAP_FAULT;
  response->Angle = angle;
  return SOAP_OK;
}
