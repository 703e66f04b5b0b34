/* The whole GetLightInformation handler (__ilm1__GetLightInformation) on the
 * in-process fake platform, for inventories of 1, 10 and 100 lights: access
 * check, lc_get_all_leds, count + 1 top-level lookups and seven lookups in
 * each light's text, and the response records from request memory.
 *
 * The fake's own work is inside the measurement: it journals the access
 * check and the lc_get_all_leds call, copies the scripted inventory text out
 * with g_strdup and tracks its g_free. BM_fake_lc_get_all_leds measures that
 * part alone, so that it can be told apart from the module's.
 *
 * Every kRoundLength iterations, with the clock stopped, the request memory
 * is released (soap_end, as the host does after each request) and the
 * fake's journal emptied, so that neither grows without bound. */
#include <benchmark/benchmark.h>

#include <string>

#include "fake_platform.h"
#include "inventory_texts.h"
#include "ops/handlers.h"
#include "platform/light_control.h"

namespace {

constexpr benchmark::IterationCount kRoundLength = 1024;

void
script_inventory (const std::string &text)
{
  fake::reset ();
  fake::set_default ("lc_get_all_leds", fake::inventory (text.c_str ()));
}

// Stops the clock to release what the last round left behind.
void
end_round (benchmark::State &state, struct soap *soap, const std::string &text)
{
  state.PauseTiming ();
  soap_destroy (soap);
  soap_end (soap);
  script_inventory (text);
  state.ResumeTiming ();
}

// What the module must have left: every error and inventory text freed, no
// misuse of the client.
bool
fake_is_clean (benchmark::State &state)
{
  if (fake::errors_outstanding () || fake::client_allocations_outstanding () ||
      !fake::violations ().empty ()) {
    state.SkipWithError ("the module left an error or an inventory text unfreed, or misused "
                         "the client");
    return false;
  }
  return true;
}

void
BM_GetLightInformation (benchmark::State &state)
{
  const int count = int (state.range (0));
  const std::string &text = bench::inventory_of (count);
  fake::Context soap;
  script_inventory (text);

  benchmark::IterationCount in_round = 0;
  for (auto _ : state) {
    struct _ilm__GetLightInformation request = {};
    struct _ilm__GetLightInformationResponse response = {};
    int result = __ilm1__GetLightInformation (soap, &request, &response);
    if (result != SOAP_OK || !response.LightList || response.LightList->Count != count) {
      state.SkipWithError ("GetLightInformation did not answer with the whole inventory");
      break;
    }
    benchmark::DoNotOptimize (response.LightList->Lights);
    if (++in_round == kRoundLength) {
      in_round = 0;
      if (!fake_is_clean (state))
        break;
      end_round (state, soap, text);
    }
  }
  fake_is_clean (state);
  state.counters["text_bytes"] = double (text.size ());
  state.SetItemsProcessed (state.iterations ());
  fake::reset ();
}

// The fake's share of a request: the lc_get_all_leds call as the handler
// makes it, with the text released again.
void
BM_fake_lc_get_all_leds (benchmark::State &state)
{
  const int count = int (state.range (0));
  const std::string &text = bench::inventory_of (count);
  fake::Context soap;
  script_inventory (text);

  benchmark::IterationCount in_round = 0;
  for (auto _ : state) {
    gchar *inventory = NULL;
    GError *error = NULL;
    gboolean received = lc_get_all_leds (&inventory, &error);
    if (!received || !inventory || error) {
      state.SkipWithError ("the fake did not hand over the inventory");
      break;
    }
    benchmark::DoNotOptimize (inventory);
    g_free (inventory);
    if (++in_round == kRoundLength) {
      in_round = 0;
      end_round (state, soap, text);
    }
  }
  state.counters["text_bytes"] = double (text.size ());
  fake::reset ();
}

void
light_counts (benchmark::internal::Benchmark *b)
{
  b->ArgName ("lights");
  for (int count : bench::kLightCounts)
    b->Arg (count);
}

}  // namespace

BENCHMARK (BM_GetLightInformation)->Apply (light_counts);
BENCHMARK (BM_fake_lc_get_all_leds)->Apply (light_counts);
