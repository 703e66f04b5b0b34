/* A service module for testing the host alone, without the light-control
 * stand-ins: it registers the light service like the real module and
 * exports the 22 handlers (fewer in the PROBE_OMIT_ANGLE build, none of the
 * registration in the PROBE_NO_INIT build).
 *
 * Every handler runs the access check "ilm:<Operation>" first, then logs
 * "probe: <Operation> <LightID>" and acts on the light ID:
 *   "fault"     sender fault "Invalid light ID" with its detail element
 *   "silent"    SOAP_FAULT without a fault
 *   "generic7"  the host's generic fault 7 (unknown to the host)
 *   "slow"      answers after one second
 *   otherwise   SOAP_OK; GetLightStatus answers the light ID's length
 */
#include <syslog.h>
#include <unistd.h>

#include <glib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "operations.h"
#include "platform/export.h"
#include "platform/wsd_host.h"
#include "soapH.h"

namespace {

template <typename Request, typename = void>
struct HasLightId : std::false_type {};
template <typename Request>
struct HasLightId<Request, std::void_t<decltype (std::declval<Request> ().LightID)>> : std::true_type {};

template <typename Request>
const char *
light_id_of (const Request *request)
{
  if constexpr (HasLightId<Request>::value)
    return request ? request->LightID : nullptr;
  else
    return nullptr;
}

void
fill (struct soap *, void *)
{
}

void
fill (struct soap *soap, struct _ilm__GetServiceCapabilitiesResponse *response)
{
  auto *capabilities =
      static_cast<struct ilm__Capabilities *> (xsoap_malloc0 (soap, sizeof (struct ilm__Capabilities)));
  capabilities->AutomaticIntensitySupport = 1;
  capabilities->SynchronizeDayNightSupport = 1;
  response->Capabilities = capabilities;
}

void
fill (struct soap *soap, struct _ilm__GetLightInformationResponse *response)
{
  response->LightList =
      static_cast<struct ilm__LightList *> (xsoap_malloc0 (soap, sizeof (struct ilm__LightList)));
}

void
fill_status (struct _ilm__GetLightStatusResponse *response, const char *light_id)
{
  response->Status = light_id ? static_cast<int> (strlen (light_id)) : -1;
}

template <typename Response>
void
fill_status (Response *, const char *)
{
}

template <typename Request, typename Response>
int
probe_handler (struct soap *soap, const char *operation, Request *request, Response *response)
{
  char action[128];
  snprintf (action, sizeof action, "ilm:%s", operation);
  if (!wssecurity_uh_allowed_access (soap, action)) {
    soap_fault_generic (soap, 13, nullptr);
    return SOAP_FAULT;
  }
  const char *light_id = light_id_of (request);
  syslog (LOG_INFO, "probe: %s %s", operation, light_id ? light_id : "(none)");
  std::string id = light_id ? light_id : "";
  if (id == "fault") {
    auto *detail = static_cast<struct SOAP_ENV__Detail *> (xsoap_malloc0 (soap, sizeof (struct SOAP_ENV__Detail)));
    detail->ilm__InvalidLightIDFault = static_cast<struct _ilm__InvalidLightIDFault *> (xsoap_malloc (soap, 0));
    soap_sender_fault (soap, "Invalid light ID", nullptr);
    soap->fault->SOAP_ENV__Detail = detail;
    return SOAP_FAULT;
  }
  if (id == "silent")
    return SOAP_FAULT;
  if (id == "generic7") {
    soap_fault_generic (soap, 7, nullptr);
    return SOAP_FAULT;
  }
  if (id == "slow")
    sleep (1);
  fill (soap, response);
  fill_status (response, light_id);
  return SOAP_OK;
}

}  // namespace

#define PROBE_HANDLER(binding, operation)                                                     \
  ILM_EXPORT int __ilm##binding##__##operation (struct soap *soap, struct _ilm__##operation *request, \
                                                struct _ilm__##operation##Response *response) \
  {                                                                                           \
    return probe_handler (soap, #operation, request, response);                              \
  }

ILM_BINDING1_OPERATIONS (PROBE_HANDLER)
ILM_BINDING2_OPERATIONS (PROBE_HANDLER)
#ifndef PROBE_OMIT_ANGLE
ILM_BINDING3_OPERATIONS (PROBE_HANDLER)
#endif
ILM_BINDING4_OPERATIONS (PROBE_HANDLER)

#ifndef PROBE_NO_INIT
static void
probe_init (void)
{
  struct ilm__Capabilities capabilities = {};
  capabilities.ManualIntensitySupport = 1;
  const char *namespace_uri = "http://www.example.com/pelzo/ws/light";
  char *xml = wsd_serialize_capabilities ("ilm", namespace_uri, &capabilities, "ilm:Capabilities",
                                          soap_serialize_ilm__Capabilities, soap_put_ilm__Capabilities);
  struct wsd_service_description description = {
    namespace_uri, "pelzo/services", "onvif/services", xml, 1, 0,
  };
  wsd_services_register_service (description, "ilm_service.conf");
  g_free (xml);
}

__attribute__ ((constructor)) static void
probe_load (void)
{
  wsd_services_register_init (probe_init);
}
#endif
