/* The module's handlers, found by name when the module is loaded. */
#pragma once

#include <string>
#include <vector>

#include "operations.h"
#include "soapH.h"

namespace wsd {

struct HandlerTable {
#define ILM_HANDLER_MEMBER(binding, operation) \
  int (*operation) (struct soap *, struct _ilm__##operation *, struct _ilm__##operation##Response *) = nullptr;
  ILM_OPERATIONS (ILM_HANDLER_MEMBER)
#undef ILM_HANDLER_MEMBER
};

// The operation names, in table order ("ActivateLight", ...).
std::vector<std::string> operation_names ();

}  // namespace wsd
