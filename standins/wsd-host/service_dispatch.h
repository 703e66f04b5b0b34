/* Serving the module's handlers through gSOAP's generated service classes.
 *
 * Each request context holds one ServiceSet, kept with it while it is used
 * again. The four service classes (one per binding) share that context; a
 * request is offered to each class's dispatch() in turn until one recognises
 * its body element. */
#pragma once

#include <memory>

#include "handler_table.h"

struct soap;

namespace wsd {

class ServiceSet {
 public:
  explicit ServiceSet (struct soap *soap);
  ~ServiceSet ();
  ServiceSet (const ServiceSet &) = delete;
  ServiceSet &operator= (const ServiceSet &) = delete;

  // After soap_begin_serve: decodes the body, calls the handler and sends
  // the response. Returns SOAP_OK, or the error for which the caller sends
  // the fault (SOAP_NO_METHOD when no binding knows the element).
  int dispatch ();

 private:
  struct Services;
  std::unique_ptr<Services> services_;
};

// The handlers that every ServiceSet calls; set once, before serving.
void use_module_handlers (const HandlerTable &handlers);

// What the host makes of a handler's result: SOAP_OK passes; any failure
// becomes SOAP_FAULT with a fault on the context (a generic receiver fault
// when the handler set none), in the SOAP version of the request.
int finish_handler (struct soap *soap, const char *handler_name, int result);

}  // namespace wsd
