/* The host functions a module calls at load and init time:
 * wsd_services_register_init, wsd_services_register_service and
 * wsd_serialize_capabilities. */
#include "host_registry.h"

#include <glib.h>
#include <syslog.h>

#include <mutex>
#include <sstream>

#include "soapH.h"

namespace wsd {

namespace {

std::mutex registry_mutex;
wsd_service_init_fn init_function = nullptr;
bool init_when_registered = false;
std::vector<ServiceRegistration> services;

std::string
text_or_empty (const char *text)
{
  return text ? text : "";
}

}  // namespace

wsd_service_init_fn
registered_init ()
{
  std::lock_guard<std::mutex> lock (registry_mutex);
  return init_function;
}

// Empties the slot so that the next wsd_services_register_init is accepted, as a filled one keeps
// its first function. Services already registered stay listed.
void
clear_registered_init ()
{
  std::lock_guard<std::mutex> lock (registry_mutex);
  init_function = nullptr;
}

void
call_init_when_registered (bool call)
{
  std::lock_guard<std::mutex> lock (registry_mutex);
  init_when_registered = call;
}

// The copy is made under the lock, so a caller can walk it while another thread registers; later
// registrations do not appear in it.
std::vector<ServiceRegistration>
registrations ()
{
  std::lock_guard<std::mutex> lock (registry_mutex);
  return services;
}

}  // namespace wsd

using namespace wsd;

extern "C" void
wsd_services_register_init (wsd_service_init_fn init)
{
  bool call_now;
  {
    std::lock_guard<std::mutex> lock (registry_mutex);
    if (init_function) {
      syslog (LOG_WARNING, "module called wsd_services_register_init more than once; keeping the first");
      return;
    }
    init_function = init;
    call_now = init_when_registered;
  }
  if (call_now && init)
    init ();
}

extern "C" int
wsd_services_register_service (struct wsd_service_description description, const char *config_file)
{
  ServiceRegistration service;
  service.namespace_uri = text_or_empty (description.namespace_uri);
  service.service_path = text_or_empty (description.service_path);
  service.onvif_service_path = text_or_empty (description.onvif_service_path);
  service.capabilities_xml = text_or_empty (description.capabilities_xml);
  service.config_file = text_or_empty (config_file);
  service.enabled = description.enabled != 0;
  service.secure_only = description.secure_only != 0;
  // The server matches a request against "/" plus the stored path, so a slash kept here would
  // never match. "//a/b" becomes "a/b", and "/" becomes empty, which the check below refuses for
  // the service path.
  while (!service.service_path.empty () && service.service_path[0] == '/')
    service.service_path.erase (0, 1);
  while (!service.onvif_service_path.empty () && service.onvif_service_path[0] == '/')
    service.onvif_service_path.erase (0, 1);

  if (service.namespace_uri.empty () || service.service_path.empty ()) {
    syslog (LOG_ERR, "module registered a service without namespace or service path; ignored");
    return -1;
  }
  syslog (LOG_INFO, "module registered service %s at /%s and /%s (configuration %s, %s%s)",
          service.namespace_uri.c_str (), service.service_path.c_str (),
          service.onvif_service_path.c_str (), service.config_file.c_str (),
          service.enabled ? "enabled" : "disabled", service.secure_only ? ", TLS only" : "");
  syslog (LOG_INFO, "capabilities: %s", service.capabilities_xml.c_str ());
  // Taken only for the append, so copying and logging hold up no other caller.
  std::lock_guard<std::mutex> lock (registry_mutex);
  services.push_back (std::move (service));
  return 0;
}

// The result is a g_strdup copy that the caller releases with g_free; null means a missing
// argument, no context or a failed write.
extern "C" char *
wsd_serialize_capabilities (const char *prefix, const char *namespace_uri,
                            const struct ilm__Capabilities *record, const char *element,
                            wsd_capabilities_serialize_fn serialize, wsd_capabilities_put_fn put)
{
  if (!prefix || !namespace_uri || !record || !element || !serialize || !put)
    return nullptr;
  // Only the service's own namespace, so the text carries one declaration.
  const struct Namespace names[] = {
    { prefix, namespace_uri, nullptr, nullptr },
    { nullptr, nullptr, nullptr, nullptr },
  };
  struct soap *context = soap_new1 (SOAP_XML_NOTYPE);
  if (!context)
    return nullptr;
  soap_set_namespaces (context, names);
  context->prolog = nullptr;  // an element to embed, not a document
  std::ostringstream text;
  context->os = &text;
  serialize (context, record);
  // The && chain stops at the first failure, and the context is freed either way before ok is
  // tested.
  bool ok = soap_begin_send (context) == SOAP_OK && put (context, record, element, nullptr) == SOAP_OK &&
            soap_end_send (context) == SOAP_OK;
  context->os = nullptr;
  soap_destroy (context);
  soap_end (context);
  soap_free (context);
  if (!ok) {
    syslog (LOG_ERR, "could not serialise the capabilities element %s", element);
    return nullptr;
  }
  return g_strdup (text.str ().c_str ());
}
