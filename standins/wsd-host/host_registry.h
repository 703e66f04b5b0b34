/* What the loaded module hands the host: its init function (from the
 * module's constructor) and the services it registers when init runs. */
#pragma once

#include <string>
#include <vector>

#include "platform/wsd_host.h"

namespace wsd {

struct ServiceRegistration {
  std::string namespace_uri;
  std::string service_path;        // without the leading '/'
  std::string onvif_service_path;
  std::string capabilities_xml;
  std::string config_file;
  bool enabled = false;
  bool secure_only = false;
};

wsd_service_init_fn registered_init ();
void clear_registered_init ();
// When set, wsd_services_register_init calls the init function it is handed
// at once, inside the module's constructor, as a host may.
void call_init_when_registered (bool call);
std::vector<ServiceRegistration> registrations ();

}  // namespace wsd
