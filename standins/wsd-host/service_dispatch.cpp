/* The four generated service classes, each operation forwarding to the
 * module's handler, and the fault the host makes of a handler's result.
 *
 * The host uses gSOAP's -j service classes rather than the global soap_serve
 * so that it defines no global functions named like the handlers
 * (__ilm1__EnableLight, ...): those names belong to the loaded module. */
#include "service_dispatch.h"

#include <syslog.h>

#include "host_faults.h"
#include "namespace_table.h"
#include "soapAngleOfIlluminationBindingService.h"
#include "soapDayNightBindingService.h"
#include "soapIntensityBindingService.h"
#include "soapLightBindingService.h"

namespace wsd {

namespace {

bool
fault_is_set (struct soap *soap)
{
  return soap->fault && soap_fault_string (soap);
}

// gSOAP writes a fault's SOAP 1.2 Detail as is; a SOAP 1.1 client expects
// the same content in <detail>.
void
match_detail_to_version (struct soap *soap)
{
  if (soap->version == 1 && soap->fault && soap->fault->SOAP_ENV__Detail && !soap->fault->detail) {
    soap->fault->detail = soap->fault->SOAP_ENV__Detail;
    soap->fault->SOAP_ENV__Detail = nullptr;
  }
}

template <typename Request, typename Response>
int
call_handler (struct soap *soap, const char *name,
              int (*handler) (struct soap *, Request *, Response *), Request *request,
              Response *response)
{
  soap->fault = nullptr;
  return finish_handler (soap, name, handler (soap, request, response));
}

// The handlers of the one loaded module; set before the first request.
const HandlerTable *module_handlers = nullptr;

// Each generated class sets its own namespace table again whenever it
// dispatches, in the middle of parsing: that takes the request's SOAP version
// back to the table's (1.1), and the table maps ilm: elements to ilm1:
// (see namespace_table.h). These keep the context's table, set once.
#define ILM_SERVICE_ON_TABLE(name, base)                                           \
  class name : public base {                                                       \
   public:                                                                         \
    explicit name (struct soap *context) : base (context) {}                       \
    void base##_init (soap_mode imode, soap_mode omode) override                   \
    {                                                                              \
      soap_imode (soap, imode);                                                    \
      soap_omode (soap, omode);                                                    \
      const struct Namespace *table = service_namespace_table (namespaces);        \
      if (soap->namespaces != table)                                               \
        soap_set_namespaces (soap, table);                                         \
    }                                                                              \
  };
ILM_SERVICE_ON_TABLE (LightService, LightBindingService)
ILM_SERVICE_ON_TABLE (IntensityService, IntensityBindingService)
ILM_SERVICE_ON_TABLE (AngleService, AngleOfIlluminationBindingService)
ILM_SERVICE_ON_TABLE (DayNightService, DayNightBindingService)
#undef ILM_SERVICE_ON_TABLE

}  // namespace

int
finish_handler (struct soap *soap, const char *handler_name, int result)
{
  if (result == SOAP_OK)
    return SOAP_OK;
  if (!fault_is_set (soap)) {
    syslog (LOG_ERR, "%s failed (%d) without a fault; answering with a generic receiver fault",
            handler_name, result);
    raise_generic_receiver_fault (soap);
  }
  match_detail_to_version (soap);
  return soap->error = SOAP_FAULT;
}

struct ServiceSet::Services {
  explicit Services (struct soap *soap) : light (soap), intensity (soap), angle (soap), day_night (soap)
  {
  }
  LightService light;
  IntensityService intensity;
  AngleService angle;
  DayNightService day_night;
};

ServiceSet::ServiceSet (struct soap *soap) : services_ (std::make_unique<Services> (soap))
{
  // The classes' constructors set their own table (their overrides do not
  // run yet while the base is built): the host's goes back on.
  soap_set_namespaces (soap, service_namespace_table (namespaces));
}

void
use_module_handlers (const HandlerTable &handlers)
{
  module_handlers = &handlers;
}

ServiceSet::~ServiceSet () = default;

int
ServiceSet::dispatch ()
{
  int error = services_->light.dispatch ();
  if (error == SOAP_NO_METHOD)
    error = services_->intensity.dispatch ();
  if (error == SOAP_NO_METHOD)
    error = services_->angle.dispatch ();
  if (error == SOAP_NO_METHOD)
    error = services_->day_night.dispatch ();
  return error;
}

}  // namespace wsd

/* The operations of the generated service classes, which gSOAP leaves to
 * the application to define: each calls the module's handler. */
#define ILM_SERVICE_METHOD(service, binding, operation)                                       \
  int service::operation (struct _ilm__##operation *request,                                  \
                          struct _ilm__##operation##Response *response)                       \
  {                                                                                           \
    return wsd::call_handler (soap, ILM_HANDLER_NAME (binding, operation),                   \
                              wsd::module_handlers->operation, request, response);           \
  }
#define ILM_LIGHT_METHOD(binding, operation) ILM_SERVICE_METHOD (LightBindingService, binding, operation)
#define ILM_INTENSITY_METHOD(binding, operation) \
  ILM_SERVICE_METHOD (IntensityBindingService, binding, operation)
#define ILM_ANGLE_METHOD(binding, operation) \
  ILM_SERVICE_METHOD (AngleOfIlluminationBindingService, binding, operation)
#define ILM_DAY_NIGHT_METHOD(binding, operation) \
  ILM_SERVICE_METHOD (DayNightBindingService, binding, operation)

ILM_BINDING1_OPERATIONS (ILM_LIGHT_METHOD)
ILM_BINDING2_OPERATIONS (ILM_INTENSITY_METHOD)
ILM_BINDING3_OPERATIONS (ILM_ANGLE_METHOD)
ILM_BINDING4_OPERATIONS (ILM_DAY_NIGHT_METHOD)
