/* The 22 operation handlers, exported under their gSOAP names. Each takes the
 * request's SOAP context, the decoded request record and the response record
 * and returns SOAP_OK or SOAP_FAULT. */
#pragma once

#include "platform/export.h"
#include "platform/soap_records.h"

/* The digit in each prefix groups the operations: 1 for switching, status and capabilities, 2 for
   intensity, 3 for the angle, 4 for day/night synchronisation. gSOAP's generated dispatch code
   calls handlers by these exact names and parameter types, so a change here has to go together
   with the schema. SOAP_OK from ActivateLight does not prove the light is on: a disabled light, or
   a filter mode of IR_CUT_ON, ends the call early with nothing switched. */
ILM_EXPORT int __ilm1__ActivateLight (struct soap *soap, struct _ilm__ActivateLight *request,
                                      struct _ilm__ActivateLightResponse *response);
/* Clears the manual-on flag before switching the light off, so a failure in the second call leaves
   the flag cleared. The IR-cut filter is touched only in automatic mode. */
ILM_EXPORT int __ilm1__DeactivateLight (struct soap *soap, struct _ilm__DeactivateLight *request,
                                        struct _ilm__DeactivateLightResponse *response);
ILM_EXPORT int __ilm1__EnableLight (struct soap *soap, struct _ilm__EnableLight *request,
                                    struct _ilm__EnableLightResponse *response);
ILM_EXPORT int __ilm1__DisableLight (struct soap *soap, struct _ilm__DisableLight *request,
                                     struct _ilm__DisableLightResponse *response);
ILM_EXPORT int __ilm1__GetLightStatus (struct soap *soap, struct _ilm__GetLightStatus *request,
                                       struct _ilm__GetLightStatusResponse *response);
ILM_EXPORT int __ilm1__GetNumberOfLeds (struct soap *soap, struct _ilm__GetNumberOfLeds *request,
                                        struct _ilm__GetNumberOfLedsResponse *response);
ILM_EXPORT int __ilm1__GetLightInformation (struct soap *soap, struct _ilm__GetLightInformation *request,
                                            struct _ilm__GetLightInformationResponse *response);
/* Probes "led0" afresh on each call, whatever other lights exist. The record is allocated from the
   SOAP context, so the handler does not free it. */
ILM_EXPORT int __ilm1__GetServiceCapabilities (struct soap *soap, struct _ilm__GetServiceCapabilities *request,
                                               struct _ilm__GetServiceCapabilitiesResponse *response);
ILM_EXPORT int __ilm2__SetIndividualIntensity (struct soap *soap, struct _ilm__SetIndividualIntensity *request,
                                               struct _ilm__SetIndividualIntensityResponse *response);
ILM_EXPORT int __ilm2__GetIndividualIntensity (struct soap *soap, struct _ilm__GetIndividualIntensity *request,
                                               struct _ilm__GetIndividualIntensityResponse *response);
ILM_EXPORT int __ilm2__GetValidIntensity (struct soap *soap, struct _ilm__GetValidIntensity *request,
                                          struct _ilm__GetValidIntensityResponse *response);
ILM_EXPORT int __ilm2__GetManualIntensity (struct soap *soap, struct _ilm__GetManualIntensity *request,
                                           struct _ilm__GetManualIntensityResponse *response);
/* With automatic intensity on, a request for 40 stores 40 and returns SOAP_OK without applying it;
   with it off, 40 is also applied at once. */
ILM_EXPORT int __ilm2__SetManualIntensity (struct soap *soap, struct _ilm__SetManualIntensity *request,
                                           struct _ilm__SetManualIntensityResponse *response);
ILM_EXPORT int __ilm2__SetAutomaticIntensityMode (struct soap *soap, struct _ilm__SetAutomaticIntensityMode *request,
                                                  struct _ilm__SetAutomaticIntensityModeResponse *response);
ILM_EXPORT int __ilm2__GetCurrentIntensity (struct soap *soap, struct _ilm__GetCurrentIntensity *request,
                                            struct _ilm__GetCurrentIntensityResponse *response);
ILM_EXPORT int __ilm3__GetValidAngleOfIllumination (struct soap *soap, struct _ilm__GetValidAngleOfIllumination *request,
                                                    struct _ilm__GetValidAngleOfIlluminationResponse *response);
/* With a manual angle of 30, a zoom value of 30 leaves the beam alone, while 45 moves it to 45. */
ILM_EXPORT int __ilm3__SetAutomaticAngleOfIlluminationMode (struct soap *soap, struct _ilm__SetAutomaticAngleOfIlluminationMode *request,
                                                            struct _ilm__SetAutomaticAngleOfIlluminationModeResponse *response);
ILM_EXPORT int __ilm3__GetCurrentAngleOfIllumination (struct soap *soap, struct _ilm__GetCurrentAngleOfIllumination *request,
                                                      struct _ilm__GetCurrentAngleOfIlluminationResponse *response);
/* The angle is stored before the automatic flag is read, so a failed flag read still leaves the
   new angle stored. */
ILM_EXPORT int __ilm3__SetManualAngleOfIllumination (struct soap *soap, struct _ilm__SetManualAngleOfIllumination *request,
                                                     struct _ilm__SetManualAngleOfIlluminationResponse *response);
ILM_EXPORT int __ilm3__GetManualAngleOfIllumination (struct soap *soap, struct _ilm__GetManualAngleOfIllumination *request,
                                                     struct _ilm__GetManualAngleOfIlluminationResponse *response);
/* Repeating a request to switch on while the flag is already on only stores it again; light and
   filter stay untouched. */
ILM_EXPORT int __ilm4__SetLightSynchronizeDayNightMode (struct soap *soap, struct _ilm__SetLightSynchronizeDayNightMode *request,
                                                        struct _ilm__SetLightSynchronizeDayNightModeResponse *response);
ILM_EXPORT int __ilm4__GetLightSynchronizeDayNightMode (struct soap *soap, struct _ilm__GetLightSynchronizeDayNightMode *request,
                                                        struct _ilm__GetLightSynchronizeDayNightModeResponse *response);
