/* The load run. Every thread has its own gSOAP context (ilmctl's client,
 * with the four generated proxies), signs each request with a fresh
 * UsernameToken and takes a ticket from a shared counter before each
 * measured request, so that the threads together send exactly the requested
 * number unless the time limit ends the run first. All threads finish their
 * warm-up before the clock starts. */
#include "load_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace load {

namespace {

using Clock = std::chrono::steady_clock;

// At most this many different error texts are kept apart; the rest are
// counted together.
constexpr size_t kMaxErrorKinds = 16;

// The latency stays 0 when signing fails, as nothing was sent. The worker keeps latencies of
// successful outcomes only, so that 0 never reaches the percentiles.
struct Outcome {
  bool ok = false;
  int64_t latency_ns = 0;
  std::string error;
};

// The result is also the key under which errors are counted, so equal failures must give equal
// text. The detail is preferred to the subcode, as in "fault: text [detail]", and the subcode
// stands in only when there is no detail.
std::string
error_text (const ilmctl::CallError &e)
{
  if (!e.is_fault)
    return "no answer: " + e.text;
  std::string text = "fault: " + e.text;
  if (!e.detail.empty ())
    text += " [" + e.detail + "]";
  else if (!e.subcode.empty ())
    text += " [" + e.subcode + "]";
  return text;
}

// The call of one operation whose request holds only the light ID.
template <typename Proxy, typename Request, typename Response>
int
call_for_light (ilmctl::Client &client, const LoadOptions &options, Proxy &proxy,
                int (Proxy::*method) (const char *, const char *, Request *, Response *))
{
  // Only the return code leaves this function. For the operations sent this way, SOAP_OK alone
  // counts as a good answer.
  Request request;
  Response response;
  request.LightID = client.copy (options.light);
  return (proxy.*method) (client.endpoint (), nullptr, &request, &response);
}

// Sends one request of `operation` and checks what came back: "wrong"
// says what was wrong with an answer.
int
send_request (ilmctl::Client &client, const LoadOptions &options, Operation operation, std::string &wrong)
{
  switch (operation) {
  case Operation::GetNumberOfLeds:
    return call_for_light (client, options, client.light (), &LightBindingProxy::GetNumberOfLeds);
  case Operation::GetLightStatus:
    return call_for_light (client, options, client.light (), &LightBindingProxy::GetLightStatus);
  case Operation::ActivateLight:
    return call_for_light (client, options, client.light (), &LightBindingProxy::ActivateLight);
  case Operation::DeactivateLight:
    return call_for_light (client, options, client.light (), &LightBindingProxy::DeactivateLight);
  case Operation::GetCurrentAngleOfIllumination:
    return call_for_light (client, options, client.angle (),
                           &AngleOfIlluminationBindingProxy::GetCurrentAngleOfIllumination);
  case Operation::SetAutomaticAngleOfIlluminationMode: {
    struct _ilm__SetAutomaticAngleOfIlluminationMode request;
    struct _ilm__SetAutomaticAngleOfIlluminationModeResponse response;
    request.LightID = client.copy (options.light);
    request.Enabled = true_;
    return client.angle ().SetAutomaticAngleOfIlluminationMode (client.endpoint (), nullptr, &request,
                                                                 &response);
  }
  case Operation::GetLightInformation: {
    struct _ilm__GetLightInformation request;
    struct _ilm__GetLightInformationResponse response;
    int result = client.light ().GetLightInformation (client.endpoint (), nullptr, &request, &response);
    if (result == SOAP_OK) {
      // -1 stands for a missing list and is caught by the next test before any comparison. A count
      // of 0 without an array is a valid empty list, but a positive count without one is not. A
      // negative expect_lights turns the count check off; with 10 expected and 9 received the text
      // is "wrong answer: 9 lights, not 10".
      int count = response.LightList ? response.LightList->Count : -1;
      if (!response.LightList || (count > 0 && !response.LightList->Lights))
        wrong = "wrong answer: no light list";
      else if (options.expect_lights >= 0 && count != options.expect_lights)
        wrong = "wrong answer: " + std::to_string (count) + " lights, not " +
                std::to_string (options.expect_lights);
    }
    return result;
  }
  case Operation::Mixed:
    break;
  }
  // Reached only if a ticket was not turned into a real operation. SOAP_OK together with a text in
  // "wrong" makes call_once count a failure without asking gSOAP to describe an error that never
  // happened.
  wrong = "no request for the operation Mixed itself";
  return SOAP_OK;
}

// One signed request; the answer is checked, then the context's memory
// released. The time is that of the call on the proxy.
Outcome
call_once (ilmctl::Client &client, const LoadOptions &options, const ilmctl::Login &login, long ticket)
{
  Outcome outcome;
  struct soap *soap = client.soap ();
  // Signing comes before the clock starts, so its cost is not part of the latency. If it fails,
  // nothing is sent, but the ticket is used up and counts as a failed request.
  if (!client.sign (login)) {
    outcome.error = "no random bytes for the nonce";
    return outcome;
  }
  Operation operation = operation_for_ticket (options.operation, ticket);
  std::string wrong;
  Clock::time_point begin = Clock::now ();
  int result = send_request (client, options, operation, wrong);
  Clock::time_point end = Clock::now ();
  // In a mixed run the operation's name goes in front, so that the same fault from two operations
  // is counted as two kinds of error.
  const std::string prefix = options.operation == Operation::Mixed
                                 ? std::string (operation_name (operation)) + ": "
                                 : std::string ();
  if (result != SOAP_OK)
    outcome.error = prefix + error_text (ilmctl::describe_error (soap, options.endpoint));
  else if (!wrong.empty ())
    outcome.error = prefix + wrong;
  else
    outcome.ok = true;
  outcome.latency_ns = std::chrono::duration_cast<std::chrono::nanoseconds> (end - begin).count ();
  // The fault lives in the context's memory, so it has to be turned into text before this point.
  // soap_destroy must come before soap_end: it deletes the managed C++ objects, and soap_end then
  // frees the remaining data.
  soap_destroy (soap);
  soap_end (soap);
  return outcome;
}

// Written by one worker only. run_load reads the warm-up fields while the workers wait, and the
// others after joining them, so no field needs a lock of its own.
struct ThreadResult {
  long answered = 0, failed = 0, warmup_answered = 0, warmup_failed = 0;
  std::string first_warmup_error;
  Clock::time_point last_end;
  std::vector<int64_t> latencies_ns;
  std::map<std::string, long> errors;
};

// The mutex guards warmed_up, go, abort, start and deadline while the workers run. The two atomics
// are used in the measured loop without it.
struct Shared {
  std::mutex mutex;
  std::condition_variable changed;
  int warmed_up = 0;
  bool go = false, abort = false;
  Clock::time_point start, deadline;
  std::atomic<long> next_ticket { 0 };
  std::atomic<bool> time_is_up { false };
};

// The seventeenth different text goes to "(other errors)", while texts already known are still
// counted by name. The limit holds for each thread, so the merged map of a run can hold more
// kinds.
void
count_error (std::map<std::string, long> &errors, const std::string &text)
{
  if (errors.size () < kMaxErrorKinds || errors.count (text))
    errors[text]++;
  else
    errors["(other errors)"]++;
}

void
worker (const LoadOptions &options, const ilmctl::Login &login, Shared &shared, ThreadResult &mine)
{
  ilmctl::Client client (options.endpoint, options.soap12, options.timeout_seconds);
  if (options.keep_alive)
    soap_set_mode (client.soap (), SOAP_IO_KEEPALIVE);

  // The warm-up has a time limit of its own, as long as the measured one. It is checked between
  // requests, so a request already begun still runs to its end.
  const Clock::time_point warmup_deadline = Clock::now () + std::chrono::seconds (options.duration_seconds);
  for (int i = 0; i < options.warmup && Clock::now () < warmup_deadline; i++) {
    // Uses the loop index as the ticket and leaves the shared counter alone, so warm-up requests
    // take nothing from the measured number.
    Outcome outcome = call_once (client, options, login, i);
    if (outcome.ok) {
      mine.warmup_answered++;
    } else {
      if (mine.warmup_failed++ == 0)
        mine.first_warmup_error = outcome.error;
    }
  }

  Clock::time_point deadline;
  {
    // Run_load and the other workers wait on the same condition variable. Waking just one waiter
    // could pick a worker and leave run_load asleep, hence notify_all.
    std::unique_lock<std::mutex> lock (shared.mutex);
    shared.warmed_up++;
    shared.changed.notify_all ();
    shared.changed.wait (lock, [&] { return shared.go || shared.abort; });
    if (shared.abort)
      return;
    deadline = shared.deadline;
  }

  // Reserves room before the first measured request, for up to a million latencies, since one
  // thread may take nearly all tickets. Beyond that the vector grows as usual.
  mine.latencies_ns.reserve (size_t (std::min<long> (options.requests, 1000000)));
  // Gives a valid time to a thread that gets no ticket, as with four threads and two requests.
  mine.last_end = Clock::now ();
  for (;;) {
    // The time is checked before a ticket is drawn, so every ticket below the limit is really
    // sent. A request under way at the deadline is finished and counted, so a run can last longer
    // than its limit.
    if (Clock::now () >= deadline) {
      shared.time_is_up = true;
      break;
    }
    // Each ticket is handed out once. The counter may pass the limit by one per thread: with 100
    // requests and 4 threads, tickets 100 to 103 just end the loops.
    long ticket = shared.next_ticket.fetch_add (1);
    if (ticket >= options.requests)
      break;
    Outcome outcome = call_once (client, options, login, ticket);
    mine.last_end = Clock::now ();
    if (outcome.ok) {
      mine.answered++;
      mine.latencies_ns.push_back (outcome.latency_ns);
    } else {
      mine.failed++;
      count_error (mine.errors, outcome.error);
    }
  }
}

}  // namespace

RunResult
run_load (const LoadOptions &options, const ilmctl::Login &login)
{
  Shared shared;
  // Sized once and never resized, because each worker holds a reference to its element. All
  // threads are joined before these locals go away.
  std::vector<ThreadResult> results (size_t (options.threads));
  std::vector<std::thread> threads;
  for (int i = 0; i < options.threads; i++)
    threads.emplace_back (worker, std::cref (options), std::cref (login), std::ref (shared),
                          std::ref (results[size_t (i)]));

  RunResult run;
  {
    std::unique_lock<std::mutex> lock (shared.mutex);
    shared.changed.wait (lock, [&] { return shared.warmed_up == options.threads; });
    long warmup_answered = 0;
    for (const ThreadResult &r : results) {
      // Safe to read here: each worker filled in its warm-up fields before raising warmed_up under
      // this mutex, and now waits.
      warmup_answered += r.warmup_answered;
      run.warmup_failed += r.warmup_failed;
    }
    // One answered warm-up request in any thread is enough to start. With a warm-up of 0 there is
    // nothing to judge by, and the run starts at once.
    if (options.warmup > 0 && warmup_answered == 0) {
      shared.abort = true;
      for (const ThreadResult &r : results)
        if (!r.first_warmup_error.empty ()) {
          run.start_error = r.first_warmup_error;
          break;
        }
      if (run.start_error.empty ())
        run.start_error = "the warm-up did not finish within the time limit";
    } else {
      run.started = true;
      shared.start = Clock::now ();
      shared.deadline = shared.start + std::chrono::seconds (options.duration_seconds);
      shared.go = true;
    }
    // Needed for an abort as much as for a start, since the joins below would otherwise wait for
    // sleeping workers.
    shared.changed.notify_all ();
  }
  for (std::thread &thread : threads)
    thread.join ();
  if (!run.started)
    return run;

  // The run ends with the latest thread, so its length is the wall time of the whole run and not a
  // sum over threads.
  Clock::time_point last_end = shared.start;
  for (ThreadResult &r : results) {
    run.answered += r.answered;
    run.failed += r.failed;
    last_end = std::max (last_end, r.last_end);
    run.latencies_ns.insert (run.latencies_ns.end (), r.latencies_ns.begin (), r.latencies_ns.end ());
    for (const auto &[text, count] : r.errors)
      run.errors[text] += count;
  }
  run.ended_by_time = shared.time_is_up;
  run.seconds = std::chrono::duration<double> (last_end - shared.start).count ();
  return run;
}

}  // namespace load
