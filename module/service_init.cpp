/* Module load and service registration.
 *
 * Loading the module runs one constructor, which only hands service_init to
 * the host. When the host calls it, service_init probes what light "led0"
 * supports, serialises that as "ilm:Capabilities", registers the light
 * service (its namespace, "pelzo/services", "onvif/services", the
 * capabilities, served, plain HTTP allowed) with "ilm_service.conf", and
 * then settles which D-Bus service drives the IR-cut filter.
 *
 * Nothing here fails registration. If the capabilities record cannot be
 * taken from the module's own SOAP context, the probes fill a zero-filled
 * record on the stack instead, so the service still registers with the
 * capabilities the lights show; the shortage is logged. Whatever text
 * wsd_serialize_capabilities returns (NULL if it failed) is registered.
 */
#include <syslog.h>

#include <glib.h>

#include "daynight/ir_cut.h"
#include "module/service_namespace.h"
#include "ops/capabilities.h"
#include "platform/soap_records.h"
#include "platform/wsd_host.h"

static void
service_init (void)
{
  struct wsd_service_description description = {};
  description.namespace_uri = ILM_NAMESPACE_URI;
  description.service_path = "pelzo/services";
  description.onvif_service_path = "onvif/services";
  description.enabled = 1;
  description.secure_only = 0;

  /* A SOAP context is some 160 KiB: too much for the stack of whatever
   * thread the host calls this on. */
  struct soap *soap = g_new0 (struct soap, 1);
  soap_init (soap);

  LightCapabilities fallback = {};
  LightCapabilities *capabilities =
      static_cast<LightCapabilities *> (xsoap_malloc0 (soap, sizeof *capabilities));
  if (!capabilities) {
    syslog (LOG_ERR, "service_init: no memory for the capabilities record, probing into a local one");
    capabilities = &fallback;
  }
  fill_capabilities (capabilities);

  char *capabilities_xml =
      wsd_serialize_capabilities (ILM_NAMESPACE_PREFIX, ILM_NAMESPACE_URI, capabilities, "ilm:Capabilities",
                                  soap_serialize_ilm__Capabilities, soap_put_ilm__Capabilities);
  description.capabilities_xml = capabilities_xml;
  wsd_services_register_service (description, "ilm_service.conf");

  probe_ir_cut_backend ();

  g_free (capabilities_xml);
  soap_end (soap);
  soap_done (soap);
  g_free (soap);
}

__attribute__ ((constructor)) static void
register_with_host (void)
{
  wsd_services_register_init (service_init);
}
