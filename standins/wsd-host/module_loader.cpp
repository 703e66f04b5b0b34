/* dlopen of the service module and the lookup of its 22 handlers. The
 * module's constructor calls wsd_services_register_init during dlopen; the
 * host's side of that call keeps the function for load_module to collect. */
#include "module_loader.h"

#include <dlfcn.h>

#include "host_registry.h"

namespace wsd {

// The # operator turns each operation into a string in the order of ILM_OPERATIONS, from
// "ActivateLight" to "GetLightSynchronizeDayNightMode", without the "ilm:" prefix that main adds
// for policy lookups.
std::vector<std::string>
operation_names ()
{
  return {
#define ILM_OPERATION_NAME(binding, operation) #operation,
    ILM_OPERATIONS (ILM_OPERATION_NAME)
#undef ILM_OPERATION_NAME
  };
}

// The caller must pass `problems` empty, since any entry in it at the end counts as a failure.
// `module` is written only on success.
bool
load_module (const std::string &path, LoadedModule &module, std::vector<std::string> &problems)
{
  // This has to come before dlopen, which runs the module's constructor; clearing afterwards would
  // discard the init function just registered.
  clear_registered_init ();
  void *handle = dlopen (path.c_str (), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char *why = dlerror ();
    problems.push_back (std::string ("cannot load module: ") + (why ? why : "unknown dlopen error"));
    problems.push_back ("check the path, that the module was built for this host, and that the "
                        "libraries it needs are found (LD_LIBRARY_PATH)");
    return false;
  }

  HandlerTable handlers;
// For (1, ActivateLight) this looks up "__ilm1__ActivateLight" and stores it in
// handlers.ActivateLight. A missing symbol does not end the search, so one run reports all of
// them.
#define ILM_FIND_HANDLER(binding, operation)                                            \
  dlerror ();                                                                           \
  handlers.operation = reinterpret_cast<decltype (handlers.operation)> (               \
      dlsym (handle, ILM_HANDLER_NAME (binding, operation)));                           \
  if (!handlers.operation)                                                              \
    problems.push_back ("missing handler " ILM_HANDLER_NAME (binding, operation));
  ILM_OPERATIONS (ILM_FIND_HANDLER)
#undef ILM_FIND_HANDLER

  void (*init) (void) = registered_init ();
  if (!init)
    problems.push_back ("the module's constructor did not call wsd_services_register_init");

  if (!problems.empty ()) {
    dlclose (handle);
    return false;
  }
  module.handle = handle;
  module.init = init;
  module.handlers = handlers;
  return true;
}

}  // namespace wsd
