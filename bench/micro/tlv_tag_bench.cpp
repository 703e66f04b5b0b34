/* get_tlv_tag on inventory texts of 1, 10 and 100 lights: the lookup of
 * "LED" (the first entry), of the first light and of the last light. Each
 * lookup scans from the start of the text, so the last light's lookup steps
 * over every entry before it; GetLightInformation makes count + 1 top-level
 * lookups per request. */
#include <benchmark/benchmark.h>

#include <string>

#include "inventory_texts.h"
#include "ops/inventory.h"

namespace {

// Same buffer sizes as the handler: 256 bytes for the count, 64 for a
// light's text.
void
lookup (benchmark::State &state, const std::string &tag, int buffer_size)
{
  const int count = int (state.range (0));
  const std::string &text = bench::inventory_of (count);
  char out[256];

  // A lookup that fails here would make the numbers meaningless.
  if (get_tlv_tag (text.c_str (), tag.c_str (), out, buffer_size) != TLV_FOUND || !out[0]) {
    state.SkipWithError (("tag " + tag + " not found in the inventory").c_str ());
    return;
  }
  for (auto _ : state) {
    int result = get_tlv_tag (text.c_str (), tag.c_str (), out, buffer_size);
    benchmark::DoNotOptimize (result);
    benchmark::DoNotOptimize (out);
  }
  state.counters["text_bytes"] = double (text.size ());
  state.SetItemsProcessed (state.iterations ());
}

void
BM_get_tlv_tag_LED (benchmark::State &state)
{
  lookup (state, "LED", 256);
}

void
BM_get_tlv_tag_first_light (benchmark::State &state)
{
  lookup (state, "L00", 64);
}

void
BM_get_tlv_tag_last_light (benchmark::State &state)
{
  lookup (state, bench::last_light_tag (int (state.range (0))), 64);
}

void
light_counts (benchmark::internal::Benchmark *b)
{
  b->ArgName ("lights");
  for (int count : bench::kLightCounts)
    b->Arg (count);
}

}  // namespace

BENCHMARK (BM_get_tlv_tag_LED)->Apply (light_counts);
BENCHMARK (BM_get_tlv_tag_first_light)->Apply (light_counts);
BENCHMARK (BM_get_tlv_tag_last_light)->Apply (light_counts);
