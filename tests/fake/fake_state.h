/* Shared state of the fake platform, for its own source files. */
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "fake_platform.h"

namespace fake::internal {

struct State {
  std::mutex mutex;
  std::vector<Entry> journal;
  std::map<std::string, std::vector<Reply>> scripted;
  std::map<std::string, Reply> defaults;
  std::map<std::string, std::string> params;
  bool refuse_all = false;
  std::set<std::string> refused;
  int malloc0_count = 0;
  int malloc0_fail_at = 0;
  std::set<const void *> empty_elements;
  std::optional<Registration> registration;
  bool serialization_fails = false;
  int register_service_result = 0;
  wsd_service_init_fn init = nullptr;
  bool init_in_registration = false;
  std::vector<LogLine> logs;
  int errors_handed_out = 0;
  std::set<const GError *> live_errors;
  std::set<const GError *> freed_errors;
  std::vector<std::string> violations;
};

State &state ();
/* Appends to the journal; the caller holds state().mutex. */
void record_locked (std::string text);
/* A new error for the module, tracked until it frees it; the caller holds
 * state().mutex. */
GError *hand_out_error_locked (GQuark domain, int code, const char *message);
/* Escapes a text for the journal ("\n" as \n). */
std::string printable (const char *text);

/* Memory the fake hands over for the module to g_free (fake_allocations.cpp):
 * the capabilities text, and the light-control client's texts and range
 * blocks. Callers need not hold state().mutex. */
void track_capabilities_text (const void *text);
void track_client_allocation (const void *block);
void reset_allocations ();

}  // namespace fake::internal
