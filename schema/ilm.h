/* Interface of the light-control service, written for gSOAP's soapcpp2.
 *
 * soapcpp2 generates from this file the C++ records and serialisers used by the
 * module, the development host and ilmctl, and one WSDL per binding, which the
 * build merges into the single ilm.wsdl that clients load.
 *
 * Four bindings share the one namespace: ilm1 the general operations, ilm2
 * intensity, ilm3 angle of illumination, ilm4 day/night synchronisation. The
 * handler of an operation is __ilm<binding>__<Operation>. These are the SOAP
 * 1.1 bindings; ilm_soap12.h names the same four for SOAP 1.2.
 *
 * An operation whose light-control errors become faults declares all five
 * detail elements as its faults (method-fault): whichever error code the
 * light control answers picks the element. GetNumberOfLeds,
 * GetLightInformation and GetServiceCapabilities answer a failure without a
 * detail, and declare none.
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

/// The capabilities record as a global element: the text the service
/// registers with its host is an ilm:Capabilities element.
typedef struct ilm__Capabilities _ilm__Capabilities;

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
//gsoap ilm1 service method-fault: ActivateLight _ilm__NoCardFoundFault
//gsoap ilm1 service method-fault: ActivateLight _ilm__InvalidLightIDFault
//gsoap ilm1 service method-fault: ActivateLight _ilm__InvalidIntensityFault
//gsoap ilm1 service method-fault: ActivateLight _ilm__NotSupportedFault
//gsoap ilm1 service method-fault: ActivateLight _ilm__InvalidAngleOfIlluminationFault
int __ilm1__ActivateLight(struct _ilm__ActivateLight *ilm__ActivateLight, struct _ilm__ActivateLightResponse *ilm__ActivateLightResponse);
//gsoap ilm1 service method-action: DeactivateLight http://www.example.com/pelzo/ws/light/DeactivateLight
//gsoap ilm1 service method-fault: DeactivateLight _ilm__NoCardFoundFault
//gsoap ilm1 service method-fault: DeactivateLight _ilm__InvalidLightIDFault
//gsoap ilm1 service method-fault: DeactivateLight _ilm__InvalidIntensityFault
//gsoap ilm1 service method-fault: DeactivateLight _ilm__NotSupportedFault
//gsoap ilm1 service method-fault: DeactivateLight _ilm__InvalidAngleOfIlluminationFault
int __ilm1__DeactivateLight(struct _ilm__DeactivateLight *ilm__DeactivateLight, struct _ilm__DeactivateLightResponse *ilm__DeactivateLightResponse);
//gsoap ilm1 service method-action: EnableLight http://www.example.com/pelzo/ws/light/EnableLight
//gsoap ilm1 service method-fault: EnableLight _ilm__NoCardFoundFault
//gsoap ilm1 service method-fault: EnableLight _ilm__InvalidLightIDFault
//gsoap ilm1 service method-fault: EnableLight _ilm__InvalidIntensityFault
//gsoap ilm1 service method-fault: EnableLight _ilm__NotSupportedFault
//gsoap ilm1 service method-fault: EnableLight _ilm__InvalidAngleOfIlluminationFault
int __ilm1__EnableLight(struct _ilm__EnableLight *ilm__EnableLight, struct _ilm__EnableLightResponse *ilm__EnableLightResponse);
//gsoap ilm1 service method-action: DisableLight http://www.example.com/pelzo/ws/light/DisableLight
//gsoap ilm1 service method-fault: DisableLight _ilm__NoCardFoundFault
//gsoap ilm1 service method-fault: DisableLight _ilm__InvalidLightIDFault
//gsoap ilm1 service method-fault: DisableLight _ilm__InvalidIntensityFault
//gsoap ilm1 service method-fault: DisableLight _ilm__NotSupportedFault
//gsoap ilm1 service method-fault: DisableLight _ilm__InvalidAngleOfIlluminationFault
int __ilm1__DisableLight(struct _ilm__DisableLight *ilm__DisableLight, struct _ilm__DisableLightResponse *ilm__DisableLightResponse);
//gsoap ilm1 service method-action: GetLightStatus http://www.example.com/pelzo/ws/light/GetLightStatus
//gsoap ilm1 service method-fault: GetLightStatus _ilm__NoCardFoundFault
//gsoap ilm1 service method-fault: GetLightStatus _ilm__InvalidLightIDFault
//gsoap ilm1 service method-fault: GetLightStatus _ilm__InvalidIntensityFault
//gsoap ilm1 service method-fault: GetLightStatus _ilm__NotSupportedFault
//gsoap ilm1 service method-fault: GetLightStatus _ilm__InvalidAngleOfIlluminationFault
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
//gsoap ilm2 service method-fault: SetIndividualIntensity _ilm__NoCardFoundFault
//gsoap ilm2 service method-fault: SetIndividualIntensity _ilm__InvalidLightIDFault
//gsoap ilm2 service method-fault: SetIndividualIntensity _ilm__InvalidIntensityFault
//gsoap ilm2 service method-fault: SetIndividualIntensity _ilm__NotSupportedFault
//gsoap ilm2 service method-fault: SetIndividualIntensity _ilm__InvalidAngleOfIlluminationFault
int __ilm2__SetIndividualIntensity(struct _ilm__SetIndividualIntensity *ilm__SetIndividualIntensity, struct _ilm__SetIndividualIntensityResponse *ilm__SetIndividualIntensityResponse);
//gsoap ilm2 service method-action: GetIndividualIntensity http://www.example.com/pelzo/ws/light/GetIndividualIntensity
//gsoap ilm2 service method-fault: GetIndividualIntensity _ilm__NoCardFoundFault
//gsoap ilm2 service method-fault: GetIndividualIntensity _ilm__InvalidLightIDFault
//gsoap ilm2 service method-fault: GetIndividualIntensity _ilm__InvalidIntensityFault
//gsoap ilm2 service method-fault: GetIndividualIntensity _ilm__NotSupportedFault
//gsoap ilm2 service method-fault: GetIndividualIntensity _ilm__InvalidAngleOfIlluminationFault
int __ilm2__GetIndividualIntensity(struct _ilm__GetIndividualIntensity *ilm__GetIndividualIntensity, struct _ilm__GetIndividualIntensityResponse *ilm__GetIndividualIntensityResponse);
//gsoap ilm2 service method-action: GetValidIntensity http://www.example.com/pelzo/ws/light/GetValidIntensity
//gsoap ilm2 service method-fault: GetValidIntensity _ilm__NoCardFoundFault
//gsoap ilm2 service method-fault: GetValidIntensity _ilm__InvalidLightIDFault
//gsoap ilm2 service method-fault: GetValidIntensity _ilm__InvalidIntensityFault
//gsoap ilm2 service method-fault: GetValidIntensity _ilm__NotSupportedFault
//gsoap ilm2 service method-fault: GetValidIntensity _ilm__InvalidAngleOfIlluminationFault
int __ilm2__GetValidIntensity(struct _ilm__GetValidIntensity *ilm__GetValidIntensity, struct _ilm__GetValidIntensityResponse *ilm__GetValidIntensityResponse);
//gsoap ilm2 service method-action: GetManualIntensity http://www.example.com/pelzo/ws/light/GetManualIntensity
//gsoap ilm2 service method-fault: GetManualIntensity _ilm__NoCardFoundFault
//gsoap ilm2 service method-fault: GetManualIntensity _ilm__InvalidLightIDFault
//gsoap ilm2 service method-fault: GetManualIntensity _ilm__InvalidIntensityFault
//gsoap ilm2 service method-fault: GetManualIntensity _ilm__NotSupportedFault
//gsoap ilm2 service method-fault: GetManualIntensity _ilm__InvalidAngleOfIlluminationFault
int __ilm2__GetManualIntensity(struct _ilm__GetManualIntensity *ilm__GetManualIntensity, struct _ilm__GetManualIntensityResponse *ilm__GetManualIntensityResponse);
//gsoap ilm2 service method-action: SetManualIntensity http://www.example.com/pelzo/ws/light/SetManualIntensity
//gsoap ilm2 service method-fault: SetManualIntensity _ilm__NoCardFoundFault
//gsoap ilm2 service method-fault: SetManualIntensity _ilm__InvalidLightIDFault
//gsoap ilm2 service method-fault: SetManualIntensity _ilm__InvalidIntensityFault
//gsoap ilm2 service method-fault: SetManualIntensity _ilm__NotSupportedFault
//gsoap ilm2 service method-fault: SetManualIntensity _ilm__InvalidAngleOfIlluminationFault
int __ilm2__SetManualIntensity(struct _ilm__SetManualIntensity *ilm__SetManualIntensity, struct _ilm__SetManualIntensityResponse *ilm__SetManualIntensityResponse);
//gsoap ilm2 service method-action: SetAutomaticIntensityMode http://www.example.com/pelzo/ws/light/SetAutomaticIntensityMode
//gsoap ilm2 service method-fault: SetAutomaticIntensityMode _ilm__NoCardFoundFault
//gsoap ilm2 service method-fault: SetAutomaticIntensityMode _ilm__InvalidLightIDFault
//gsoap ilm2 service method-fault: SetAutomaticIntensityMode _ilm__InvalidIntensityFault
//gsoap ilm2 service method-fault: SetAutomaticIntensityMode _ilm__NotSupportedFault
//gsoap ilm2 service method-fault: SetAutomaticIntensityMode _ilm__InvalidAngleOfIlluminationFault
int __ilm2__SetAutomaticIntensityMode(struct _ilm__SetAutomaticIntensityMode *ilm__SetAutomaticIntensityMode, struct _ilm__SetAutomaticIntensityModeResponse *ilm__SetAutomaticIntensityModeResponse);
//gsoap ilm2 service method-action: GetCurrentIntensity http://www.example.com/pelzo/ws/light/GetCurrentIntensity
//gsoap ilm2 service method-fault: GetCurrentIntensity _ilm__NoCardFoundFault
//gsoap ilm2 service method-fault: GetCurrentIntensity _ilm__InvalidLightIDFault
//gsoap ilm2 service method-fault: GetCurrentIntensity _ilm__InvalidIntensityFault
//gsoap ilm2 service method-fault: GetCurrentIntensity _ilm__NotSupportedFault
//gsoap ilm2 service method-fault: GetCurrentIntensity _ilm__InvalidAngleOfIlluminationFault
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
//gsoap ilm3 service method-fault: GetValidAngleOfIllumination _ilm__NoCardFoundFault
//gsoap ilm3 service method-fault: GetValidAngleOfIllumination _ilm__InvalidLightIDFault
//gsoap ilm3 service method-fault: GetValidAngleOfIllumination _ilm__InvalidIntensityFault
//gsoap ilm3 service method-fault: GetValidAngleOfIllumination _ilm__NotSupportedFault
//gsoap ilm3 service method-fault: GetValidAngleOfIllumination _ilm__InvalidAngleOfIlluminationFault
int __ilm3__GetValidAngleOfIllumination(struct _ilm__GetValidAngleOfIllumination *ilm__GetValidAngleOfIllumination, struct _ilm__GetValidAngleOfIlluminationResponse *ilm__GetValidAngleOfIlluminationResponse);
//gsoap ilm3 service method-action: SetAutomaticAngleOfIlluminationMode http://www.example.com/pelzo/ws/light/SetAutomaticAngleOfIlluminationMode
//gsoap ilm3 service method-fault: SetAutomaticAngleOfIlluminationMode _ilm__NoCardFoundFault
//gsoap ilm3 service method-fault: SetAutomaticAngleOfIlluminationMode _ilm__InvalidLightIDFault
//gsoap ilm3 service method-fault: SetAutomaticAngleOfIlluminationMode _ilm__InvalidIntensityFault
//gsoap ilm3 service method-fault: SetAutomaticAngleOfIlluminationMode _ilm__NotSupportedFault
//gsoap ilm3 service method-fault: SetAutomaticAngleOfIlluminationMode _ilm__InvalidAngleOfIlluminationFault
int __ilm3__SetAutomaticAngleOfIlluminationMode(struct _ilm__SetAutomaticAngleOfIlluminationMode *ilm__SetAutomaticAngleOfIlluminationMode, struct _ilm__SetAutomaticAngleOfIlluminationModeResponse *ilm__SetAutomaticAngleOfIlluminationModeResponse);
//gsoap ilm3 service method-action: GetCurrentAngleOfIllumination http://www.example.com/pelzo/ws/light/GetCurrentAngleOfIllumination
//gsoap ilm3 service method-fault: GetCurrentAngleOfIllumination _ilm__NoCardFoundFault
//gsoap ilm3 service method-fault: GetCurrentAngleOfIllumination _ilm__InvalidLightIDFault
//gsoap ilm3 service method-fault: GetCurrentAngleOfIllumination _ilm__InvalidIntensityFault
//gsoap ilm3 service method-fault: GetCurrentAngleOfIllumination _ilm__NotSupportedFault
//gsoap ilm3 service method-fault: GetCurrentAngleOfIllumination _ilm__InvalidAngleOfIlluminationFault
int __ilm3__GetCurrentAngleOfIllumination(struct _ilm__GetCurrentAngleOfIllumination *ilm__GetCurrentAngleOfIllumination, struct _ilm__GetCurrentAngleOfIlluminationResponse *ilm__GetCurrentAngleOfIlluminationResponse);
//gsoap ilm3 service method-action: SetManualAngleOfIllumination http://www.example.com/pelzo/ws/light/SetManualAngleOfIllumination
//gsoap ilm3 service method-fault: SetManualAngleOfIllumination _ilm__NoCardFoundFault
//gsoap ilm3 service method-fault: SetManualAngleOfIllumination _ilm__InvalidLightIDFault
//gsoap ilm3 service method-fault: SetManualAngleOfIllumination _ilm__InvalidIntensityFault
//gsoap ilm3 service method-fault: SetManualAngleOfIllumination _ilm__NotSupportedFault
//gsoap ilm3 service method-fault: SetManualAngleOfIllumination _ilm__InvalidAngleOfIlluminationFault
int __ilm3__SetManualAngleOfIllumination(struct _ilm__SetManualAngleOfIllumination *ilm__SetManualAngleOfIllumination, struct _ilm__SetManualAngleOfIlluminationResponse *ilm__SetManualAngleOfIlluminationResponse);
//gsoap ilm3 service method-action: GetManualAngleOfIllumination http://www.example.com/pelzo/ws/light/GetManualAngleOfIllumination
//gsoap ilm3 service method-fault: GetManualAngleOfIllumination _ilm__NoCardFoundFault
//gsoap ilm3 service method-fault: GetManualAngleOfIllumination _ilm__InvalidLightIDFault
//gsoap ilm3 service method-fault: GetManualAngleOfIllumination _ilm__InvalidIntensityFault
//gsoap ilm3 service method-fault: GetManualAngleOfIllumination _ilm__NotSupportedFault
//gsoap ilm3 service method-fault: GetManualAngleOfIllumination _ilm__InvalidAngleOfIlluminationFault
int __ilm3__GetManualAngleOfIllumination(struct _ilm__GetManualAngleOfIllumination *ilm__GetManualAngleOfIllumination, struct _ilm__GetManualAngleOfIlluminationResponse *ilm__GetManualAngleOfIlluminationResponse);

/* ---- Binding 4: day/night synchronisation ----------------------------- */

struct _ilm__SetLightSynchronizeDayNightMode { char *LightID 1; enum xsd__boolean Enabled 1; };
struct _ilm__SetLightSynchronizeDayNightModeResponse { };
struct _ilm__GetLightSynchronizeDayNightMode { char *LightID 1; };
struct _ilm__GetLightSynchronizeDayNightModeResponse { enum xsd__boolean Enabled 1; };

//gsoap ilm4 service method-action: SetLightSynchronizeDayNightMode http://www.example.com/pelzo/ws/light/SetLightSynchronizeDayNightMode
//gsoap ilm4 service method-fault: SetLightSynchronizeDayNightMode _ilm__NoCardFoundFault
//gsoap ilm4 service method-fault: SetLightSynchronizeDayNightMode _ilm__InvalidLightIDFault
//gsoap ilm4 service method-fault: SetLightSynchronizeDayNightMode _ilm__InvalidIntensityFault
//gsoap ilm4 service method-fault: SetLightSynchronizeDayNightMode _ilm__NotSupportedFault
//gsoap ilm4 service method-fault: SetLightSynchronizeDayNightMode _ilm__InvalidAngleOfIlluminationFault
int __ilm4__SetLightSynchronizeDayNightMode(struct _ilm__SetLightSynchronizeDayNightMode *ilm__SetLightSynchronizeDayNightMode, struct _ilm__SetLightSynchronizeDayNightModeResponse *ilm__SetLightSynchronizeDayNightModeResponse);
//gsoap ilm4 service method-action: GetLightSynchronizeDayNightMode http://www.example.com/pelzo/ws/light/GetLightSynchronizeDayNightMode
//gsoap ilm4 service method-fault: GetLightSynchronizeDayNightMode _ilm__NoCardFoundFault
//gsoap ilm4 service method-fault: GetLightSynchronizeDayNightMode _ilm__InvalidLightIDFault
//gsoap ilm4 service method-fault: GetLightSynchronizeDayNightMode _ilm__InvalidIntensityFault
//gsoap ilm4 service method-fault: GetLightSynchronizeDayNightMode _ilm__NotSupportedFault
//gsoap ilm4 service method-fault: GetLightSynchronizeDayNightMode _ilm__InvalidAngleOfIlluminationFault
int __ilm4__GetLightSynchronizeDayNightMode(struct _ilm__GetLightSynchronizeDayNightMode *ilm__GetLightSynchronizeDayNightMode, struct _ilm__GetLightSynchronizeDayNightModeResponse *ilm__GetLightSynchronizeDayNightModeResponse);
