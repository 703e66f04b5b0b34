/* The lifetime of a SOAP context that a loaded module makes for itself:
 * soap_init, soap_end and soap_done are defined here and journalled as
 * "soap_init", "soap_end" and "soap_done" before gSOAP's own run.
 *
 * Only contexts that a dlopen'd module initialises are journalled: the test
 * program's own contexts (fake::Context, the capabilities serialiser) and
 * gSOAP's internal calls (soap_new, soap_free) go to gSOAP unrecorded. This
 * needs the test program to export its symbols (ENABLE_EXPORTS), so that the
 * module's references resolve to these definitions.
 */
#include <dlfcn.h>

#include <mutex>
#include <set>

#include "fake_state.h"
#include "stdsoap2.h"

#define FAKE_STRINGIFY_(name) #name
#define FAKE_STRINGIFY(name) FAKE_STRINGIFY_ (name)

namespace {

std::mutex module_contexts_mutex;
std::set<const struct soap *> module_contexts;

template <typename Fn>
Fn
next_definition (const char *name)
{
  return reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
}

/* True when `caller` lies neither in the test program nor in gSOAP. */
bool
called_from_module (const void *caller, const void *gsoap_function)
{
  Dl_info caller_info, own_info, gsoap_info;
  if (!dladdr (caller, &caller_info) || !dladdr (reinterpret_cast<const void *> (&called_from_module), &own_info) ||
      !dladdr (gsoap_function, &gsoap_info))
    return false;
  return caller_info.dli_fbase != own_info.dli_fbase && caller_info.dli_fbase != gsoap_info.dli_fbase;
}

bool
is_module_context (const struct soap *soap, bool forget)
{
  std::lock_guard<std::mutex> lock (module_contexts_mutex);
  bool known = module_contexts.count (soap) > 0;
  if (forget)
    module_contexts.erase (soap);
  return known;
}

}  // namespace

extern "C" {

void
soap_versioning (soap_init) (struct soap *soap, soap_mode imode, soap_mode omode)
{
  using init_fn = void (*) (struct soap *, soap_mode, soap_mode);
  static init_fn real_init = next_definition<init_fn> (FAKE_STRINGIFY (soap_versioning (soap_init)));
  if (called_from_module (__builtin_return_address (0), reinterpret_cast<const void *> (real_init))) {
    {
      std::lock_guard<std::mutex> lock (module_contexts_mutex);
      module_contexts.insert (soap);
    }
    fake::record ("soap_init");
  }
  real_init (soap, imode, omode);
}

void
soap_end (struct soap *soap)
{
  using end_fn = void (*) (struct soap *);
  static end_fn real_end = next_definition<end_fn> ("soap_end");
  if (is_module_context (soap, false))
    fake::record ("soap_end");
  real_end (soap);
}

void
soap_done (struct soap *soap)
{
  using done_fn = void (*) (struct soap *);
  static done_fn real_done = next_definition<done_fn> ("soap_done");
  if (is_module_context (soap, true))
    fake::record ("soap_done");
  real_done (soap);
}

}  // extern "C"
