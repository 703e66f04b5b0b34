/* dlopen of the service module and the lookup of its 22 handlers. The
 * module's constructor calls wsd_services_register_init during dlopen; the
 * host's side of that call keeps the function for load_module to collect. */
#include "module_loader.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstring>

#include "host_registry.h"

namespace wsd {

// Turns a path into a usable module or a list of reasons against it. The ILM_OPERATIONS list
// drives both operation_names and the handler lookup in load_module, so the two cannot drift
// apart. The init function arrives by another way: the library's constructor registers it while
// dlopen is still running, and load_module collects it afterwards. The package note is read last,
// for the log only, and its absence is no failure.
std::vector<std::string>
operation_names ()
{
  return {
#define ILM_OPERATION_NAME(binding, operation) #operation,
    ILM_OPERATIONS (ILM_OPERATION_NAME)
#undef ILM_OPERATION_NAME
  };
}

namespace {

constexpr uint32_t kPackagingMetadataNote = 0xcafe1a7e;  // FDO_PACKAGING_METADATA

// Passes through the void pointer of dl_iterate_phdr: base goes in, json comes out and stays empty
// when no note is found.
struct NoteSearch {
  ElfW (Addr) base;
  std::string json;
};

// The JSON of the FDO package note in the loaded object at search->base.
int
find_package_note (struct dl_phdr_info *info, size_t, void *data)
{
  auto *search = static_cast<NoteSearch *> (data);
  // Returning 0 moves on to the next loaded object; any other value ends the iteration.
  if (info->dlpi_addr != search->base)
    return 0;
  for (int i = 0; i < info->dlpi_phnum; i++) {
    const ElfW (Phdr) &segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_NOTE)
      continue;
    const char *at = reinterpret_cast<const char *> (info->dlpi_addr + segment.p_vaddr);
    const char *end = at + segment.p_memsz;
    size_t align = segment.p_align > 4 ? segment.p_align : 4;
    // Sizes in a note header leave out the padding, so they are rounded up to reach the next part:
    // with an alignment of 4, a size of 61 becomes (61 + 3) / 4 * 4 = 64.
    auto rounded = [align] (size_t n) { return (n + align - 1) / align * align; };
    while (at + sizeof (ElfW (Nhdr)) <= end) {
      const auto *note = reinterpret_cast<const ElfW (Nhdr) *> (at);
      const char *name = at + sizeof *note;
      const char *desc = name + rounded (note->n_namesz);
      // A description that would run past the segment ends the walk of this segment before its
      // bytes are read.
      if (desc + note->n_descsz > end)
        break;
      // The name size of 4 counts the terminating NUL, which memcmp compares too.
      if (note->n_type == kPackagingMetadataNote && note->n_namesz == 4 && memcmp (name, "FDO", 4) == 0) {
        // The description's size may include trailing NULs; strnlen drops them and still stops at
        // that size when there is none.
        search->json.assign (desc, strnlen (desc, note->n_descsz));
        return 1;
      }
      at = desc + rounded (note->n_descsz);
    }
  }
  // The right object has been searched, so the remaining ones need no visit even though no note
  // was found.
  return 1;
}

// The string value of "key" in the note's flat JSON object ("" if absent).
std::string
note_field (const std::string &json, const char *key)
{
  // For the key "version" this looks for "version":" and takes what follows up to the next quote,
  // so {"version":"1.2"} gives 1.2. It expects no space around the colon and does not decode
  // escapes.
  std::string marker = std::string ("\"") + key + "\":\"";
  size_t start = json.find (marker);
  if (start == std::string::npos)
    return "";
  start += marker.size ();
  size_t end = json.find ('"', start);
  return end == std::string::npos ? "" : json.substr (start, end - start);
}

void
read_package_note (void *handle, LoadedModule &module)
{
  struct link_map *map = nullptr;
  if (dlinfo (handle, RTLD_DI_LINKMAP, &map) != 0 || !map)
    return;
  NoteSearch search { map->l_addr, "" };
  dl_iterate_phdr (find_package_note, &search);
  module.package = note_field (search.json, "name");
  module.version = note_field (search.json, "version");
  module.commit = note_field (search.json, "commit");
}

}  // namespace

bool
load_module (const std::string &path, LoadedModule &module, std::vector<std::string> &problems)
{
  // Must come before dlopen: it drops an init left by an earlier load, and clearing later would
  // erase the one this module's constructor registers.
  clear_registered_init ();
  // RTLD_NOW resolves every function at load time, so a missing one fails here and not in the
  // middle of a request. RTLD_LOCAL keeps the module's symbols out of later lookups by other
  // libraries.
  void *handle = dlopen (path.c_str (), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // Reading dlerror also clears it, so the text is kept for both uses.
    const char *why = dlerror ();
    problems.push_back (std::string ("cannot load module: ") + (why ? why : "unknown dlopen error"));
    problems.push_back ("check the path, that the module was built for this host, and that the "
                        "libraries it needs are found (LD_LIBRARY_PATH)");
    return false;
  }

  HandlerTable handlers;
// A missing handler is noted and the lookup goes on, so one start attempt lists them all.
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

  // Any entry counts as a failure, so the caller must pass problems in empty. The caller's module
  // is filled only past this point and stays untouched on failure.
  if (!problems.empty ()) {
    dlclose (handle);
    return false;
  }
  // The handlers and init point into the library, so the handle must stay open as long as they are
  // used.
  module.handle = handle;
  module.init = init;
  module.handlers = handlers;
  read_package_note (handle, module);
  return true;
}

}  // namespace wsd
