/* ilm_load: load generator for the light service on loopback.
 *
 *   ilm_load --credentials FILE [--operation OP] [--threads N] [--requests N]
 *            [--duration SECONDS] [--keep-alive] ...
 *
 * Prints what it measured: answered requests per second, the latency
 * percentiles of the answered requests and every kind of error seen. */
#include <cstdio>
#include <string>

#include "LightBinding.nsmap"
#include "latency_summary.h"
#include "load_options.h"
#include "load_run.h"
#include "ilm_version.h"

using namespace load;

namespace {

// The exit status tells a script how far the run got: 1 means it was measured but some requests
// failed, 3 that the measured phase never began.
enum Exit { kOk = 0, kErrorsSeen = 1, kUsage = 2, kNotStarted = 3 };

std::string
operation_text (const LoadOptions &options)
{
  std::string text = operation_name (options.operation);
  if (takes_light (options.operation))
    text += "(" + options.light + ")";
  return text;
}

// Three decimals keep microseconds: 1234567 ns becomes "1.235".
std::string
milliseconds (int64_t ns)
{
  char text[32];
  snprintf (text, sizeof text, "%.3f", double (ns) / 1e6);
  return text;
}

// The separator goes before each kind. print_text passes a line break with an indent,
// print_markdown a space, because a table row must stay on one line. Without errors the result is
// just "0".
std::string
errors_text (const RunResult &run, const char *separator)
{
  std::string text = std::to_string (run.failed);
  if (run.errors.empty ())
    return text;
  text += ":";
  for (const auto &[kind, count] : run.errors)
    text += separator + kind + " (" + std::to_string (count) + ")";
  return text;
}

// A bare bar would end the table cell, so "a|b" becomes "a\|b". The search goes on two characters
// further, past the backslash and the bar; a smaller step would find the same bar again and never
// end.
std::string
markdown_cell (std::string text)
{
  for (size_t at = 0; (at = text.find ('|', at)) != std::string::npos; at += 2)
    text.replace (at, 1, "\\|");
  return text;
}

void
print_text (const LoadOptions &options, const RunResult &run, const LatencySummary &latency,
            double per_second)
{
  printf ("ilm_load%s%s: %s, %d thread%s, %s, SOAP %s, %s\n", options.label.empty () ? "" : ": ",
          options.label.c_str (), operation_text (options).c_str (), options.threads,
          options.threads == 1 ? "" : "s",
          options.keep_alive ? "keep-alive" : "a connection per request",
          options.soap12 ? "1.2" : "1.1", options.endpoint.c_str ());
  printf ("  limits: %ld requests, %d s; warm-up %d per thread (%ld failed)\n", options.requests,
          options.duration_seconds, options.warmup, run.warmup_failed);
  printf ("  sent %ld in %.3f s (%s): %ld answered, %.1f answered requests/s\n",
          run.answered + run.failed, run.seconds,
          run.ended_by_time ? "ended by the time limit" : "all requests sent", run.answered, per_second);
  // Without an answered request the summary holds only zeros, which would read as very fast
  // answers, so the line is left out.
  if (latency.samples)
    printf ("  latency of answered requests, ms: p50 %s  p90 %s  p99 %s  max %s  mean %.3f\n",
            milliseconds (latency.p50).c_str (), milliseconds (latency.p90).c_str (),
            milliseconds (latency.p99).c_str (), milliseconds (latency.max).c_str (),
            latency.mean / 1e6);
  printf ("  errors: %s\n", errors_text (run, "\n    ").c_str ());
}

void
print_markdown (const LoadOptions &options, const RunResult &run, const LatencySummary &latency,
                double per_second)
{
  // Prints one row of twelve cells and no heading, so the column order here must match the table
  // the row is put into.
  char seconds[32], rate[32];
  snprintf (seconds, sizeof seconds, "%.3f%s", run.seconds, run.ended_by_time ? " (time limit)" : "");
  snprintf (rate, sizeof rate, "%.0f", per_second);
  // The latencies are printed even when nothing was answered, then as 0.000, because leaving cells
  // out would shift the ones after them.
  printf ("| %s | %s | %d | %s | %ld | %s | %s | %s | %s | %s | %s | %s |\n",
          markdown_cell (options.label).c_str (), markdown_cell (operation_text (options)).c_str (),
          options.threads, options.keep_alive ? "keep-alive" : "per request",
          run.answered + run.failed, seconds, rate, milliseconds (latency.p50).c_str (),
          milliseconds (latency.p90).c_str (), milliseconds (latency.p99).c_str (),
          milliseconds (latency.max).c_str (), markdown_cell (errors_text (run, " ")).c_str ());
}

}  // namespace

int
main (int argc, char **argv)
{
  // Comes before the options are parsed, because the parser refuses a command line without
  // --credentials.
  if (ilm_version_requested (argc, argv))
    return ilm_print_version ("ilm_load");
  LoadOptions options;
  std::string error;
  switch (parse_load_options (argc, argv, options, error)) {
  case ParseResult::Help:
    return kOk;
  case ParseResult::Error:
    fprintf (stderr, "ilm_load: %s\nTry 'ilm_load --help'.\n", error.c_str ());
    return kUsage;
  case ParseResult::Run:
    break;
  }
  ilmctl::Login login;
  // The login is read once, before any thread exists; all workers then share it as a constant.
  if (!ilmctl::login_from_credentials (options.credentials_path, options.user, login, error)) {
    fprintf (stderr, "ilm_load: %s\n", error.c_str ());
    return kUsage;
  }

  RunResult run = run_load (options, login);
  // Without a measured phase there are no figures to print, so this ends before the summary and
  // reports the first warm-up error.
  if (!run.started) {
    fprintf (stderr, "ilm_load: no warm-up request of %s was answered; the first error: %s\n",
             operation_text (options).c_str (), run.start_error.c_str ());
    return kNotStarted;
  }
  LatencySummary latency = summarize_latencies (run.latencies_ns);
  // Only answered requests count towards the rate: 900 answered and 100 failed in 10 s give 90 per
  // second. The test avoids a division by zero.
  double per_second = run.seconds > 0 ? double (run.answered) / run.seconds : 0;
  if (options.markdown)
    print_markdown (options, run, latency, per_second);
  else
    print_text (options, run, latency, per_second);
  // One failed measured request is enough for status 1. Failed warm-up requests do not change it;
  // they appear only in the text output.
  return run.failed ? kErrorsSeen : kOk;
}
