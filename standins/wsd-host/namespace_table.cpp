/* Reordering the generated namespace table (see the header). */
#include "namespace_table.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "stdsoap2.h"

namespace wsd {

namespace {

constexpr const char *kServicePrefix = "ilm";
const struct Namespace kErrorNamespace = { "ter", "http://www.onvif.org/ver10/error", nullptr, nullptr };

// Expects `generated` to end with an entry whose id is null. The entries are copied, so the
// generated table itself stays as it was. For example, SOAP-ENV, ilm1, ilm2, ilm becomes SOAP-ENV,
// ilm, ilm1, ilm2, ter.
std::vector<struct Namespace>
reordered (const struct Namespace *generated, bool soap12)
{
  std::vector<struct Namespace> table;
  const struct Namespace *service = nullptr;
  for (const struct Namespace *entry = generated; entry->id; entry++)
    if (strcmp (entry->id, kServicePrefix) == 0)
      service = entry;
  bool placed = false;
  for (const struct Namespace *entry = generated; entry->id; entry++) {
    if (entry == service)
      continue;
    if (service && !placed && entry->ns && strcmp (entry->ns, service->ns) == 0) {
      table.push_back (*service);
      placed = true;
    }
    table.push_back (*entry);
  }
  // When no other entry shares the service's URI, the loop has skipped the service without placing
  // it, so it is added here.
  if (service && !placed)
    table.push_back (*service);
  bool has_error_namespace = false;
  for (const struct Namespace &entry : table)
    has_error_namespace = has_error_namespace || strcmp (entry.id, kErrorNamespace.id) == 0;
  if (!has_error_namespace)
    table.push_back (kErrorNamespace);
  for (struct Namespace &entry : table) {
    if (soap12 && strcmp (entry.id, "SOAP-ENV") == 0)
      entry.ns = "http://www.w3.org/2003/05/soap-envelope";
    if (soap12 && strcmp (entry.id, "SOAP-ENC") == 0)
      entry.ns = "http://www.w3.org/2003/05/soap-encoding";
  }
  // The terminator goes in last because the loops above pass every id to strcmp, which must not
  // get a null.
  table.push_back ({ nullptr, nullptr, nullptr, nullptr });
  return table;
}

}  // namespace

const struct Namespace *
service_namespace_table (const struct Namespace *generated, bool soap12)
{
  static std::once_flag built;
  static std::vector<struct Namespace> tables[2];
  // The first call builds both versions, and later calls ignore their `generated`. The vectors do
  // not change afterwards, so the returned pointers stay valid.
  std::call_once (built, [&] {
    tables[0] = reordered (generated, false);
    tables[1] = reordered (generated, true);
  });
  return tables[soap12 ? 1 : 0].data ();
}

}  // namespace wsd
