/* Interface of the light-control service, written for gSOAP's soapcpp2.
 *
 * soapcpp2 generates from this file the C++ records and serialisers used by the
 * module, the development host and ilmctl, and one WSDL per binding, which the
 * build merges into the single ilm.wsdl that clients load.
 *
 * Four bindings share the one namespace: ilm1 the general operations, ilm2
 * intensity, ilm3 angle of illumination, ilm4 day/night synchronisation. The
 * handler of an operation is __ilm<binding>__<Operation>.
 */

#import "wsse.h"

//gsoap ilm schema namespace: http://www.example.com/pelzo/ws/light
//gsoap ilm schema elementForm: qualified
//gsoap ilm schema attributeForm: unqualified

//gsoap ilm1 service name: LightBinding
//gsoap ilm1 service type: LightPort
//gsoap ilm1 service namespace: http://www.example.com/pelzo/ws/light
//gsoap ilm1 service transport: http://schemas.xmlsoap.org/soap/http
//gsoap ilm1 service style: document
//gsoap ilm1 service encoding: literal

//gsoap ilm2 service name: IntensityBinding
//gsoap ilm2 service type: IntensityPort
//gsoap ilm2 service namespace: http://www.example.com/pelzo/ws/light
//gsoap ilm2 service transport: http://schemas.xmlsoap.org/soap/http
//gsoap ilm2 service style: document
//gsoap ilm2 service encoding: literal

//gsoap ilm3 service name: AngleOfIlluminationBinding
//gsoap ilm3 service type: AngleOfIlluminationPort
//gsoap ilm3 service namespace: http://www.example.com/pelzo/ws/light
//gsoap ilm3 service transport: http://schemas.xmlsoap.org/soap/http
//gsoap ilm3 service style: document
//gsoap ilm3 service encoding: literal

//gsoap ilm4 service name: DayNightBinding
//gsoap ilm4 service type: DayNightPort
//gsoap ilm4 service namespace: http://www.example.com/pelzo/ws/light
//gsoap ilm4 service transport: http://schemas.xmlsoap.org/soap/http
//gsoap ilm4 service style: document
//gsoap ilm4 service encoding: literal

/* xsd:boolean held in 32 bits: 0 false, any other value true; defined with
 * a fixed underlying type in xsd_boolean.h. */
#include "xsd_boolean.h"
volatile enum xsd__boolean { false_, true_ };

/* The SOAP 1.2 header blocks of the host's VersionMismatch and MustUnderstand
 * faults: the envelopes it serves, and the header it did not understand. */
struct SOAP_ENV__SupportedEnvelope { @_QName qname 1; };
struct SOAP_ENV__Upgrade
{
  $int __sizeSupportedEnvelope 1;
  struct SOAP_ENV__SupportedEnvelope *SOAP_ENV__SupportedEnvelope 1;
};
struct SOAP_ENV__NotUnderstood { @_QName qname 1; };
mutable struct SOAP_ENV__Header
{
  struct SOAP_ENV__Upgrade *SOAP_ENV__Upgrade 0;
  struct SOAP_ENV__NotUnderstood *SOAP_ENV__NotUnderstood 0;
};

/* ---- Shared records ---------------------------------------------------- */

/// What the lights support: 1 supported, 0 not supported.
struct ilm__Capabilities
{
  int AutomaticIntensitySupport 1;
  int ManualIntensitySupport 1;
  int IndividualIntensitySupport 1;
  int CurrentIntensitySupport 1;
  int ManualAngleOfIlluminationSupport 1;
  int AutomaticAngleOfIlluminationSupport 1;
  int SynchronizeDayNightSupport 1;
};

/// One valid range: lower and upper bound.
struct ilm__ValidRange
{
  int Min 1;
  int Max 1;
};

/// Valid ranges of a light; Count is the number of Ranges elements.
struct ilm__ValidRangeList
{
  $int Count;
  struct ilm__ValidRange *Ranges;
};

/// One light of the inventory.
struct ilm__LightInfo
{
  char *LightID 1;
  char *LightType 1;
  int Enabled 1;
  int SynchronizeDayNightMode 1;
  int Status 1;
  int AutomaticIntensityMode 1;
  int AutomaticAngleOfIlluminationMode 1;
  int Code 1;
  char *Message 1;
};

/// Every light of the camera; Count is the number of Lights elements.
struct ilm__LightList
{
  $int Count;
  struct ilm__LightInfo *Lights;
};

/* ---- Fault detail elements (no content) ------------------------------- */

struct _ilm__NoCardFoundFault { };
struct _ilm__InvalidLightIDFault { };
struct _ilm__InvalidIntensityFault { };
struct _ilm__NotSupportedFault { };
struct _ilm__InvalidAngleOfIlluminationFault { };

/// SOAP 1.2 fault detail: a fault of this service sets exactly one of the five
/// element members, to an empty element.
struct SOAP_ENV__Detail
{
  struct _ilm__NoCardFoundFault *ilm__NoCardFoundFault 0;
  struct _ilm__InvalidLightIDFault *ilm__InvalidLightIDFault 0;
  struct _ilm__InvalidIntensityFault *ilm__InvalidIntensityFault 0;
  struct _ilm__NotSupportedFault *ilm__NotSupportedFault 0;
  struct _ilm__InvalidAngleOfIlluminationFault *ilm__InvalidAngleOfIlluminationFault 0;
  _XML __any;
  int __type;
  void *fault;
};

/* ---- Binding 1: general operations ------------------------------------ */

struct _ilm__ActivateLight { char *LightID 1; };
struct _ilm__ActivateLightResponse { };
struct _ilm__DeactivateLight { char *LightID 1; };
struct _ilm__DeactivateLightResponse { };
struct _ilm__EnableLight { char *LightID 1; };
struct _ilm__EnableLightResponse { };
struct _ilm__DisableLight { char *LightID 1; };
struct _ilm__DisableLightResponse { };
struct _ilm__GetLightStatus { char *LightID 1; };
struct _ilm__GetLightStatusResponse { int Status 1; };
struct _ilm__GetNumberOfLeds { char *LightID 1; };
struct _ilm__GetNumberOfLedsResponse { int NumberOfLeds 1; };
struct _ilm__GetLightInformation { };
struct _ilm__GetLightInformationResponse { struct ilm__LightList *LightList 1; };
struct _ilm__GetServiceCapabilities { };
struct _ilm__GetServiceCapabilitiesResponse { struct ilm__Capabilities *Capabilities 1; };

//gsoap ilm1 service method-action: ActivateLight http://www.example.com/pelzo/ws/light/ActivateLight
int __ilm1__ActivateLight(struct _ilm__ActivateLight *ilm__ActivateLight, struct _ilm__ActivateLightResponse *ilm__ActivateLightResponse);
//gsoap ilm1 service method-action: DeactivateLight http://www.example.com/pelzo/ws/light/DeactivateLight
int __ilm1__DeactivateLight(struct _ilm__DeactivateLight *ilm__DeactivateLight, struct _ilm__DeactivateLightResponse *ilm__DeactivateLightResponse);
//gsoap ilm1 service method-action: EnableLight http://www.example.com/pelzo/ws/light/EnableLight
int __ilm1__EnableLight(struct _ilm__EnableLight *ilm__EnableLight, struct _ilm__EnableLightResponse *ilm__EnableLightResponse);
//gsoap ilm1 service method-action: DisableLight http://www.example.com/pelzo/ws/light/DisableLight
int __ilm1__DisableLight(struct _ilm__DisableLight *ilm__DisableLight, struct _ilm__DisableLightResponse *ilm__DisableLightResponse);
//gsoap ilm1 service method-action: GetLightStatus http://www.example.com/pelzo/ws/light/GetLightStatus
int __ilm1__GetLightStatus(struct _ilm__GetLightStatus *ilm__GetLightStatus, struct _ilm__GetLightStatusResponse *ilm__GetLightStatusResponse);
//gsoap ilm1 service method-action: GetNumberOfLeds http://www.example.com/pelzo/ws/light/GetNumberOfLeds
int __ilm1__GetNumberOfLeds(struct _ilm__GetNumberOfLeds *ilm__GetNumberOfLeds, struct _ilm__GetNumberOfLedsResponse *ilm__GetNumberOfLedsResponse);
//gsoap ilm1 service method-action: GetLightInformation http://www.example.com/pelzo/ws/light/GetLightInformation
int __ilm1__GetLightInformation(struct _ilm__GetLightInformation *ilm__GetLightInformation, struct _ilm__GetLightInformationResponse *ilm__GetLightInformationResponse);
//gsoap ilm1 service method-action: GetServiceCapabilities http://www.example.com/pelzo/ws/light/GetServiceCapabilities
int __ilm1__GetServiceCapabilities(struct _ilm__GetServiceCapabilities *ilm__GetServiceCapabilities, struct _ilm__GetServiceCapabilitiesResponse *ilm__GetServiceCapabilitiesResponse);

/* ---- Binding 2: intensity --------------------------------------------- */

struct _ilm__SetIndividualIntensity { char *LightID 1; int LedIndex 1; int Intensity 1; };
struct _ilm__SetIndividualIntensityResponse { };
struct _ilm__GetIndividualIntensity { char *LightID 1; int LedIndex 1; };
struct _ilm__GetIndividualIntensityResponse { int Intensity 1; };
struct _ilm__GetValidIntensity { char *LightID 1; };
struct _ilm__GetValidIntensityResponse { struct ilm__ValidRangeList *ValidRanges 1; };
struct _ilm__GetManualIntensity { char *LightID 1; };
struct _ilm__GetManualIntensityResponse { int Intensity 1; };
struct _ilm__SetManualIntensity { char *LightID 1; int Intensity 1; };
struct _ilm__SetManualIntensityResponse { };
struct _ilm__SetAutomaticIntensityMode { char *LightID 1; enum xsd__boolean Enabled 1; };
struct _ilm__SetAutomaticIntensityModeResponse { };
struct _ilm__GetCurrentIntensity { char *LightID 1; };
struct _ilm__GetCurrentIntensityResponse { int Intensity 1; };

//gsoap ilm2 service method-action: SetIndividualIntensity http://www.example.com/pelzo/ws/light/SetIndividualIntensity
int __ilm2__SetIndividualIntensity(struct _ilm__SetIndividualIntensity *ilm__SetIndividualIntensity, struct _ilm__SetIndividualIntensityResponse *ilm__SetIndividualIntensityResponse);
//gsoap ilm2 service method-action: GetIndividualIntensity http://www.example.com/pelzo/ws/light/GetIndividualIntensity
int __ilm2__GetIndividualIntensity(struct _ilm__GetIndividualIntensity *ilm__GetIndividualIntensity, struct _ilm__GetIndividualIntensityResponse *ilm__GetIndividualIntensityResponse);
//gsoap ilm2 service method-action: GetValidIntensity http://www.example.com/pelzo/ws/light/GetValidIntensity
int __ilm2__GetValidIntensity(struct _ilm__GetValidIntensity *ilm__GetValidIntensity, struct _ilm__GetValidIntensityResponse *ilm__GetValidIntensityResponse);
//gsoap ilm2 service method-action: GetManualIntensity http://www.example.com/pelzo/ws/light/GetManualIntensity
int __ilm2__GetManualIntensity(struct _ilm__GetManualIntensity *ilm__GetManualIntensity, struct _ilm__GetManualIntensityResponse *ilm__GetManualIntensityResponse);
//gsoap ilm2 service method-action: SetManualIntensity http://www.example.com/pelzo/ws/light/SetManualIntensity
int __ilm2__SetManualIntensity(struct _ilm__SetManualIntensity *ilm__SetManualIntensity, struct _ilm__SetManualIntensityResponse *ilm__SetManualIntensityResponse);
//gsoap ilm2 service method-action: SetAutomaticIntensityMode http://www.example.com/pelzo/ws/light/SetAutomaticIntensityMode
int __ilm2__SetAutomaticIntensityMode(struct _ilm__SetAutomaticIntensityMode *ilm__SetAutomaticIntensityMode, struct _ilm__SetAutomaticIntensityModeResponse *ilm__SetAutomaticIntensityModeResponse);
//gsoap ilm2 service method-action: GetCurrentIntensity http://www.example.com/pelzo/ws/light/GetCurrentIntensity
int __ilm2__GetCurrentIntensity(struct _ilm__GetCurrentIntensity *ilm__GetCurrentIntensity, struct _ilm__GetCurrentIntensityResponse *ilm__GetCurrentIntensityResponse);

/* ---- Binding 3: angle of illumination --------------------------------- */

struct _ilm__GetValidAngleOfIllumination { char *LightID 1; };
struct _ilm__GetValidAngleOfIlluminationResponse { struct ilm__ValidRangeList *ValidRanges 1; };
struct _ilm__SetAutomaticAngleOfIlluminationMode { char *LightID 1; enum xsd__boolean Enabled 1; };
struct _ilm__SetAutomaticAngleOfIlluminationModeResponse { };
struct _ilm__GetCurrentAngleOfIllumination { char *LightID 1; };
struct _ilm__GetCurrentAngleOfIlluminationResponse { int Angle 1; };
struct _ilm__SetManualAngleOfIllumination { char *LightID 1; int Angle 1; };
struct _ilm__SetManualAngleOfIlluminationResponse { };
struct _ilm__GetManualAngleOfIllumination { char *LightID 1; };
struct _ilm__GetManualAngleOfIlluminationResponse { int Angle 1; };

//gsoap ilm3 service method-action: GetValidAngleOfIllumination http://www.example.com/pelzo/ws/light/GetValidAngleOfIllumination
int __ilm3__GetValidAngleOfIllumination(struct _ilm__GetValidAngleOfIllumination *ilm__GetValidAngleOfIllumination, struct _ilm__GetValidAngleOfIlluminationResponse *ilm__GetValidAngleOfIlluminationResponse);
//gsoap ilm3 service method-action: SetAutomaticAngleOfIlluminationMode http://www.example.com/pelzo/ws/light/SetAutomaticAngleOfIlluminationMode
int __ilm3__SetAutomaticAngleOfIlluminationMode(struct _ilm__SetAutomaticAngleOfIlluminationMode *ilm__SetAutomaticAngleOfIlluminationMode, struct _ilm__SetAutomaticAngleOfIlluminationModeResponse *ilm__SetAutomaticAngleOfIlluminationModeResponse);
//gsoap ilm3 service method-action: GetCurrentAngleOfIllumination http://www.example.com/pelzo/ws/light/GetCurrentAngleOfIllumination
int __ilm3__GetCurrentAngleOfIllumination(struct _ilm__GetCurrentAngleOfIllumination *ilm__GetCurrentAngleOfIllumination, struct _ilm__GetCurrentAngleOfIlluminationResponse *ilm__GetCurrentAngleOfIlluminationResponse);
//gsoap ilm3 service method-action: SetManualAngleOfIllumination http://www.example.com/pelzo/ws/light/SetManualAngleOfIllumination
int __ilm3__SetManualAngleOfIllumination(struct _ilm__SetManualAngleOfIllumination *ilm__SetManualAngleOfIllumination, struct _ilm__SetManualAngleOfIlluminationResponse *ilm__SetManualAngleOfIlluminationResponse);
//gsoap ilm3 service method-action: GetManualAngleOfIllumination http://www.example.com/pelzo/ws/light/GetManualAngleOfIllumination
int __ilm3__GetManualAngleOfIllumination(struct _ilm__GetManualAngleOfIllumination *ilm__GetManualAngleOfIllumination, struct _ilm__GetManualAngleOfIlluminationResponse *ilm__GetManualAngleOfIlluminationResponse);

/* ---- Binding 4: day/night synchronisation ----------------------------- */

struct _ilm__SetLightSynchronizeDayNightMode { char *LightID 1; enum xsd__boolean Enabled 1; };
struct _ilm__SetLightSynchronizeDayNightModeResponse { };
struct _ilm__GetLightSynchronizeDayNightMode { char *LightID 1; };
struct _ilm__GetLightSynchronizeDayNightModeResponse { enum xsd__boolean Enabled 1; };

//gsoap ilm4 service method-action: SetLightSynchronizeDayNightMode http://www.example.com/pelzo/ws/light/SetLightSynchronizeDayNightMode
int __ilm4__SetLightSynchronizeDayNightMode(struct _ilm__SetLightSynchronizeDayNightMode *ilm__SetLightSynchronizeDayNightMode, struct _ilm__SetLightSynchronizeDayNightModeResponse *ilm__SetLightSynchronizeDayNightModeResponse);
//gsoap ilm4 service method-action: GetLightSynchronizeDayNightMode http://www.example.com/pelzo/ws/light/GetLightSynchronizeDayNightMode
int __ilm4__GetLightSynchronizeDayNightMode(struct _ilm__GetLightSynchronizeDayNightMode *ilm__GetLightSynchronizeDayNightMode, struct _ilm__GetLightSynchronizeDayNightModeResponse *ilm__GetLightSynchronizeDayNightModeResponse);
