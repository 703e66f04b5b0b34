/* report_light_error: a light-control error turned into the SOAP sender
 * fault with its fixed text and one empty detail element, as every handler
 * does after a failed client call. Codes 1 and 6 are the first and the last
 * code with a fault of their own; code 7 has none and is mapped to the
 * unknown fault after every other code was tried.
 *
 * Each iteration starts from a context without a fault, as a request does,
 * so that gSOAP builds the fault record anew. The fake journals the
 * soap_sender_fault call and records the empty element; both, and the
 * context's memory, are released every kRoundLength iterations with the
 * clock stopped. */
#include <benchmark/benchmark.h>

#include <string>

#include "fake_platform.h"
#include "frame/frame.h"
#include "platform/soap_records.h"

namespace {

constexpr benchmark::IterationCount kRoundLength = 1024;

const char *
expected_fault_text (int code)
{
  switch (code) {
  case 1: return "Invalid light ID";
  case 6: return "No card found";
  default: return "An unknown fault has occurred";
  }
}

void
BM_report_light_error (benchmark::State &state)
{
  const int code = int (state.range (0));
  GError *error = g_error_new (light_control_error_domain (), code, "light-control failure %d", code);
  fake::Context context;
  struct soap *soap = context;
  fake::reset ();

  report_light_error (soap, error);
  if (context.fault_text () != expected_fault_text (code) || context.detail_elements ().size () != 1) {
    state.SkipWithError (("code " + std::to_string (code) + " gave the fault \"" +
                          context.fault_text () + "\", not \"" + expected_fault_text (code) + "\"")
                             .c_str ());
    g_error_free (error);
    return;
  }

  benchmark::IterationCount in_round = 0;
  for (auto _ : state) {
    soap->fault = NULL;  // the request's memory still holds the last one until soap_end
    report_light_error (soap, error);
    benchmark::DoNotOptimize (soap->fault);
    if (++in_round == kRoundLength) {
      in_round = 0;
      state.PauseTiming ();
      soap_destroy (soap);
      soap_end (soap);
      fake::reset ();
      state.ResumeTiming ();
    }
  }
  state.SetItemsProcessed (state.iterations ());
  g_error_free (error);
  fake::reset ();
}

}  // namespace

BENCHMARK (BM_report_light_error)->ArgName ("code")->Arg (1)->Arg (6)->Arg (7);
