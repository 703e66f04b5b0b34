/* One load run: client threads sending signed requests of one operation
 * until the request count or the time limit is reached. */
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "client.h"
#include "load_options.h"

namespace load {

struct RunResult {
  bool started = false;      // false: no warm-up request was answered
  std::string start_error;   // why not, when !started
  long answered = 0;         // measured requests answered as expected
  long failed = 0;           // measured requests that got a fault, no answer or a wrong one
  long warmup_failed = 0;
  bool ended_by_time = false;
  double seconds = 0;        // from the start of the measured phase to its last answer
  std::vector<int64_t> latencies_ns;           // of the answered requests
  std::map<std::string, long> errors;          // what went wrong, how often
};

RunResult run_load (const LoadOptions &options, const ilmctl::Login &login);

}  // namespace load
