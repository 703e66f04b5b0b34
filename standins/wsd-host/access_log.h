/* What the host does with a refused access check besides answering it:
 * the slow-down of the failing address, and the log line saying why. The
 * lines that a flood of requests can make (a full or replayed replay
 * record, a spent guessing budget) are rate-limited (flood_log.h); a lock
 * of a guessing budget is logged once, when it begins. */
#pragma once

#include <ctime>
#include <string>

#include "access/access_control.h"

namespace wsd {

// Logs the refusal of `action` and records a failed guess from `address`;
// how long to hold the answer back, in ms.
int log_refusal (AccessControl &access, const AccessDecision &decision, const char *action,
                 const std::string &address, time_t now);

}  // namespace wsd
