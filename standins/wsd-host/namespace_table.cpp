/* Reordering the generated namespace table (see the header). */
#include "namespace_table.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "stdsoap2.h"

namespace wsd {

namespace {

constexpr const char *kServicePrefix = "ilm";

std::vector<struct Namespace>
reordered (const struct Namespace *generated)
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
  if (service && !placed)
    table.push_back (*service);
  table.push_back ({ nullptr, nullptr, nullptr, nullptr });
  return table;
}

}  // namespace

const struct Namespace *
service_namespace_table (const struct Namespace *generated)
{
  static std::once_flag built;
  static std::vector<struct Namespace> table;
  std::call_once (built, [&] { table = reordered (generated); });
  return table.data ();
}

}  // namespace wsd
