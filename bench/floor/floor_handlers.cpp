/* The floor's handlers. Light-control calls go through the client library
 * the module links; each camera exchange goes through the module's own
 * exchange helper (daynight/exchange.h): a proxy made for the exchange under
 * a main context of its own, one call, the proxy dropped. So the floor makes
 * the module's exchanges on the wire, and what it leaves out is the module's
 * decoding, checks and answers.
 *
 *   ActivateLight        param read, lc_get_enabled, ImageControl Set
 *                        IrCutFilterState 0, lc_activate_light, lc_set_manual_on
 *   DeactivateLight      param read, lc_set_manual_on, lc_activate_light,
 *                        lc_get_use_day_night, ImageControl Get
 *                        IsAboveIlluminanceLevel, ImageControl Set IrCutFilterState
 *   SetAutomaticAngleOfIlluminationMode (on)
 *                        lc_set_automatic_angle_of_illumination,
 *                        lc_get_manual_angle_of_illumination, Optics
 *                        GetZoomValue, lc_change_angle_of_illumination
 *   GetNumberOfLeds, GetLightStatus, GetCurrentAngleOfIllumination,
 *   GetLightInformation  one light-control call each */
#include "floor_handlers.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "daynight/exchange.h"
#include "platform/light_control.h"
#include "platform/param_client.h"
#include "platform/wsd_host.h"

namespace floor_server {

namespace {

// Both light-switching handlers read this parameter first; its text decides whether they touch the
// filter.
const char *const kIrCutParameter = "root.ImageSource.I0.DayNight.IrCutFilter";

// Runs at the start of the handlers that reach a light or the camera. On refusal the fault is
// already set on soap, so the caller just returns SOAP_FAULT and must not set another.
bool
allowed (struct soap *soap, const char *action)
{
  if (wssecurity_uh_allowed_access (soap, action))
    return true;
  soap_sender_fault (soap, "Sender not authorized", nullptr);
  return false;
}

// A failed exchange is the floor's fault with the error's message.
int
failed (struct soap *soap, GError *error)
{
  // The message is read before the error is freed, so these two calls must keep their order. The
  // function takes over the error, which must not be null, and its result lets callers write
  // "return failed (...)".
  soap_receiver_fault (soap, "floor: exchange failed", error->message);
  g_error_free (error);
  return SOAP_FAULT;
}

bool
set_ir_cut_filter (gint32 value, GError **error)
{
  // g_variant_new returns a floating reference and takes over the one from g_variant_new_int32, so
  // neither value needs an unref here.
  GVariant *reply = exchange_once (&image_control_endpoint, "Set",
                                   g_variant_new ("(ssv)", "com.vorq.ImageControlStream",
                                                  "IrCutFilterState", g_variant_new_int32 (value)),
                                   EXCHANGE_LOG_FAILED_CALL, error);
  // The content of the reply is not looked at: getting one counts as success. The return below
  // still compares the pointer after the unref but does not follow it.
  if (reply)
    g_variant_unref (reply);
  return reply != nullptr;
}

// The parameter store's IR-cut mode, read as the module reads it.
bool
ir_cut_mode_is_auto (bool &is_auto)
{
  cli_options options;
  cli_resetOptions (&options);
  int status = -1;
  char *text = cli_getCustomParam (kIrCutParameter, &options, &status);
  // Without a text the function reports failure and leaves is_auto as the caller set it.
  if (!text)
    return false;
  // A prefix match that minds case: "auto" and "automatic" both count, "Auto" and "yes" do not.
  is_auto = strncmp (text, "auto", 4) == 0;
  free (text);
  return true;
}

// The mode is read before any light call, so a failing parameter store leaves light and filter as
// they were. One GError serves all the steps because the first failure ends the handler, and so a
// set error is not passed on to the next call.
int
activate_light (struct soap *soap, struct _ilm__ActivateLight *request, struct _ilm__ActivateLightResponse *)
{
  if (!allowed (soap, "ilm:ActivateLight"))
    return SOAP_FAULT;
  bool is_auto = false;
  if (!ir_cut_mode_is_auto (is_auto))
    return soap_receiver_fault (soap, "floor: no IR-cut mode", nullptr);
  GError *error = nullptr;
  gboolean enabled = FALSE;
  if (!lc_get_enabled (request->LightID, &enabled, &error))
    return failed (soap, error);
  // A light that is not enabled is answered with success, and neither the filter nor the light is
  // changed.
  if (!enabled)
    return SOAP_OK;
  // The filter is moved before the light is switched on, so a failed exchange ends the request
  // with the light not yet touched. In any mode but auto the filter is left alone.
  if (is_auto && !set_ir_cut_filter (0, &error))
    return failed (soap, error);
  // The || stops at the first failure: manual-on is not tried when activation failed, and error
  // then holds that one failure.
  if (!lc_activate_light (request->LightID, TRUE, &error) ||
      !lc_set_manual_on (request->LightID, TRUE, &error))
    return failed (soap, error);
  return SOAP_OK;
}

// Runs the other way round from activate_light: manual-on is cleared, the light goes off, and the
// filter follows last. It does not ask whether the light is enabled.
int
deactivate_light (struct soap *soap, struct _ilm__DeactivateLight *request,
                  struct _ilm__DeactivateLightResponse *)
{
  if (!allowed (soap, "ilm:DeactivateLight"))
    return SOAP_FAULT;
  bool is_auto = false;
  if (!ir_cut_mode_is_auto (is_auto))
    return soap_receiver_fault (soap, "floor: no IR-cut mode", nullptr);
  GError *error = nullptr;
  if (!lc_set_manual_on (request->LightID, FALSE, &error) ||
      !lc_activate_light (request->LightID, FALSE, &error))
    return failed (soap, error);
  if (!is_auto)
    return SOAP_OK;
  gboolean use_day_night = FALSE;
  if (!lc_get_use_day_night (request->LightID, &use_day_night, &error))
    return failed (soap, error);
  // For a light that does not use day/night the camera is not asked, and the filter is set to 1.
  gint32 state = 1;
  if (use_day_night) {
    GVariant *reply = exchange_once (&image_control_endpoint, "Get",
                                     g_variant_new ("(ss)", "com.vorq.ImageControlStream",
                                                    "IsAboveIlluminanceLevel"),
                                     EXCHANGE_LOG_FAILED_CALL, &error);
    if (!reply)
      return failed (soap, error);
    // g_variant_get needs a value that matches its format string, so the type is checked first. No
    // GError is set on this path, which is why the fault is made directly and not through failed.
    if (!g_variant_is_of_type (reply, G_VARIANT_TYPE ("(v)"))) {
      g_variant_unref (reply);
      return soap_receiver_fault (soap, "floor: IsAboveIlluminanceLevel is not a variant", nullptr);
    }
    GVariant *value = nullptr;
    // The "v" format hands out a new reference to the inner value, so value and reply are both
    // released.
    g_variant_get (reply, "(v)", &value);
    // An inner value that is not an int32 counts as 0. So int32 1 gives state 1, while int32 0,
    // int32 -1 or a boolean true gives state 0.
    gint32 above = g_variant_is_of_type (value, G_VARIANT_TYPE_INT32) ? g_variant_get_int32 (value) : 0;
    g_variant_unref (value);
    g_variant_unref (reply);
    state = above > 0 ? 1 : 0;
  }
  if (!set_ir_cut_filter (state, &error))
    return failed (soap, error);
  return SOAP_OK;
}

// Switching the mode off takes one light-control call. Switching it on also brings the light to
// the camera's zoom: the stored manual angle is read, then the zoom, and the angle is changed if
// the two differ.
int
set_automatic_angle (struct soap *soap, struct _ilm__SetAutomaticAngleOfIlluminationMode *request,
                     struct _ilm__SetAutomaticAngleOfIlluminationModeResponse *)
{
  if (!allowed (soap, "ilm:SetAutomaticAngleOfIlluminationMode"))
    return SOAP_FAULT;
  const char *light = request->LightID;
  GError *error = nullptr;
  if (!lc_set_automatic_angle_of_illumination (light, request->Enabled, &error))
    return failed (soap, error);
  if (!request->Enabled)
    return SOAP_OK;
  gint32 manual = 0;
  if (!lc_get_manual_angle_of_illumination (light, &manual, &error))
    return failed (soap, error);
  GVariant *reply = exchange_once (&optics_endpoint, "GetZoomValue", nullptr, EXCHANGE_LOG_FAILED_CALL, &error);
  if (!reply)
    return failed (soap, error);
  // As in deactivate_light, the type must fit before the value is unpacked, and the reply is
  // released on both paths.
  if (!g_variant_is_of_type (reply, G_VARIANT_TYPE ("(d)"))) {
    g_variant_unref (reply);
    return soap_receiver_fault (soap, "floor: GetZoomValue did not answer a double", nullptr);
  }
  double zoom = 0;
  g_variant_get (reply, "(d)", &zoom);
  g_variant_unref (reply);
  // The fraction is cut off, so a zoom of 37.9 becomes 37. NaN and infinity have no integer value,
  // and 0 is used for them.
  gint32 angle = std::isfinite (zoom) ? gint32 (zoom) : 0;
  // With zoom 12.7 and a manual angle of 12 the angles agree and the last call is skipped; with a
  // manual angle of 20 the light is sent 12.
  if (angle != manual && !lc_change_angle_of_illumination (light, angle, &error))
    return failed (soap, error);
  return SOAP_OK;
}

// The reads of one int32 of a light: one light-control call, its value
// the answer.
template <typename Request, typename Response, gboolean (*read) (const gchar *, gint32 *, GError **),
          int Response::*field>
int
read_one_value (struct soap *soap, const char *action, Request *request, Response *response)
{
  if (!allowed (soap, action))
    return SOAP_FAULT;
  GError *error = nullptr;
  gint32 value = 0;
  if (!read (request->LightID, &value, &error))
    return failed (soap, error);
  // The answer is filled in after the read has succeeded; on a fault the response stays untouched.
  response->*field = value;
  return SOAP_OK;
}

int
get_number_of_leds (struct soap *soap, struct _ilm__GetNumberOfLeds *request,
                    struct _ilm__GetNumberOfLedsResponse *response)
{
  // The template arguments pair the light-control call with the response field that receives its
  // value. The readers share one signature, so the compiler does not notice a call paired with the
  // wrong field.
  return read_one_value<_ilm__GetNumberOfLeds, _ilm__GetNumberOfLedsResponse, lc_get_number_of_leds,
                        &_ilm__GetNumberOfLedsResponse::NumberOfLeds> (soap, "ilm:GetNumberOfLeds", request,
                                                                       response);
}

int
get_light_status (struct soap *soap, struct _ilm__GetLightStatus *request,
                  struct _ilm__GetLightStatusResponse *response)
{
  return read_one_value<_ilm__GetLightStatus, _ilm__GetLightStatusResponse, lc_get_light_status,
                        &_ilm__GetLightStatusResponse::Status> (soap, "ilm:GetLightStatus", request, response);
}

int
get_current_angle (struct soap *soap, struct _ilm__GetCurrentAngleOfIllumination *request,
                   struct _ilm__GetCurrentAngleOfIlluminationResponse *response)
{
  return read_one_value<_ilm__GetCurrentAngleOfIllumination, _ilm__GetCurrentAngleOfIlluminationResponse,
                        lc_get_current_angle_of_illumination,
                        &_ilm__GetCurrentAngleOfIlluminationResponse::Angle> (
      soap, "ilm:GetCurrentAngleOfIllumination", request, response);
}

// The inventory is read but not decoded: the answer is the constant list of
// the stand-in's two default lights.
int
get_light_information (struct soap *soap, struct _ilm__GetLightInformation *,
                       struct _ilm__GetLightInformationResponse *response)
{
  if (!allowed (soap, "ilm:GetLightInformation"))
    return SOAP_FAULT;
  GError *error = nullptr;
  gchar *inventory = nullptr;
  if (!lc_get_all_leds (&inventory, &error))
    return failed (soap, error);
  g_free (inventory);
  // Static, because the response keeps pointers to these strings after the handler has returned
  // and until it is sent.
  static const char *const ids[] = { "led0", "led1" };
  // Memory from soap_malloc belongs to the soap context and is released by soap_end, so nothing is
  // freed here, not even when one of the two allocations fails.
  auto *list = static_cast<struct ilm__LightList *> (soap_malloc (soap, sizeof (struct ilm__LightList)));
  auto *lights = static_cast<struct ilm__LightInfo *> (soap_malloc (soap, sizeof (struct ilm__LightInfo) * 2));
  if (!list || !lights)
    return soap->error = SOAP_EOM;
  for (int i = 0; i < 2; i++) {
    // soap_malloc does not clear its memory; this zeroes the fields that are not set below.
    lights[i] = {};
    lights[i].LightID = const_cast<char *> (ids[i]);
    lights[i].LightType = const_cast<char *> ("IR");
    lights[i].Message = const_cast<char *> ("");
  }
  // Must equal the number of elements allocated and filled above; ids, the allocation and the loop
  // change together with it.
  list->Count = 2;
  list->Lights = lights;
  response->LightList = list;
  return SOAP_OK;
}

// A template, so that the one name fits table members with different request and response types.
// It answers without an access check, as it does no work.
template <typename Request, typename Response>
int
not_served (struct soap *soap, Request *, Response *)
{
  return soap_receiver_fault (soap, "the floor server does not serve this operation", nullptr);
}

}  // namespace

wsd::HandlerTable
floor_handlers ()
{
  wsd::HandlerTable table;
// The whole table is filled with not_served first and the real handlers are put in after it. In
// the other order this expansion would overwrite them.
#define ILM_NOT_SERVED(binding, operation) table.operation = not_served;
  ILM_OPERATIONS (ILM_NOT_SERVED)
#undef ILM_NOT_SERVED
  table.ActivateLight = activate_light;
  table.DeactivateLight = deactivate_light;
  table.SetAutomaticAngleOfIlluminationMode = set_automatic_angle;
  table.GetNumberOfLeds = get_number_of_leds;
  table.GetLightStatus = get_light_status;
  table.GetCurrentAngleOfIllumination = get_current_angle;
  table.GetLightInformation = get_light_information;
  return table;
}

}  // namespace floor_server
