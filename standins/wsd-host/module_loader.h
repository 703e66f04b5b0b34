/* Loading a service module: dlopen, the init function its constructor
 * hands over, and every handler by name. */
#pragma once

#include <string>
#include <vector>

#include "handler_table.h"

namespace wsd {

struct LoadedModule {
  void *handle = nullptr;
  void (*init) (void) = nullptr;
  HandlerTable handlers;
  // From the module's ELF package note (FDO_PACKAGING_METADATA); empty
  // when it has none.
  std::string package;
  std::string version;
  std::string commit;
};

// Loads `path` (RTLD_NOW | RTLD_LOCAL) and finds its init function and all
// handlers. On failure returns false, closes the module and puts in
// `problems` one line for each thing that is wrong or missing.
bool load_module (const std::string &path, LoadedModule &module, std::vector<std::string> &problems);

}  // namespace wsd
