/* The per-address slow-down's bookkeeping of one failure: from an address
 * already in the table, and from a new address when the table is full (each
 * new address takes the place of the quietest). Arg: the table's bound. */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "access/failure_throttle.h"

namespace {

std::vector<std::string>
addresses (size_t count)
{
  std::vector<std::string> list;
  for (size_t i = 0; i < count; i++)
    list.push_back ("10." + std::to_string (i / 65536 % 256) + "." + std::to_string (i / 256 % 256) + "." +
                    std::to_string (i % 256));
  return list;
}

void
BM_failure_from_a_new_address_of_a_full_table (benchmark::State &state)
{
  wsd::ThrottleSettings settings;
  settings.max_addresses = static_cast<size_t> (state.range (0));
  wsd::FailureThrottle throttle (settings);
  // Twice the bound, in turn: every failure is from an address the table
  // no longer holds.
  std::vector<std::string> from = addresses (2 * settings.max_addresses);
  time_t now = 1800000000;
  for (size_t i = 0; i < settings.max_addresses; i++)
    throttle.record_failure (from[i], now);
  size_t next = settings.max_addresses;
  for (auto _ : state) {
    benchmark::DoNotOptimize (throttle.record_failure (from[next], now));
    next = (next + 1) % from.size ();
  }
  state.SetItemsProcessed (state.iterations ());
}
BENCHMARK (BM_failure_from_a_new_address_of_a_full_table)->Arg (64)->Arg (4096);

void
BM_failure_from_a_known_address (benchmark::State &state)
{
  wsd::ThrottleSettings settings;
  settings.max_addresses = static_cast<size_t> (state.range (0));
  wsd::FailureThrottle throttle (settings);
  std::vector<std::string> from = addresses (settings.max_addresses);
  time_t now = 1800000000;
  for (const std::string &address : from)
    throttle.record_failure (address, now);
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize (throttle.record_failure (from[next], now));
    next = (next + 1) % from.size ();
  }
  state.SetItemsProcessed (state.iterations ());
}
BENCHMARK (BM_failure_from_a_known_address)->Arg (4096);

}  // namespace
