/* The load generator's own logic: the loopback-only endpoint check, the
 * command-line bounds and the nearest-rank percentiles. */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "latency_summary.h"
#include "load_options.h"

namespace {

struct EndpointCase {
  const char *endpoint;
  bool loopback;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter; without it
// a struct with no stream operator is printed as raw bytes.
void
PrintTo (const EndpointCase &c, std::ostream *os)
{
  *os << c.endpoint;
}

class LoopbackEndpoint : public ::testing::TestWithParam<EndpointCase> {};

// The whole host has to be a loopback name or address. Two refused entries begin like accepted
// ones, 127.0.0.1.example.com and localhost.example.com, so a check of the prefix alone would fail
// here. Refused too are https, a missing scheme, an unclosed bracket and an IPv4 address mapped
// into IPv6.
TEST_P (LoopbackEndpoint, OnlyLoopbackOverHttpIsAccepted)
{
  EXPECT_EQ (load::is_loopback_endpoint (GetParam ().endpoint), GetParam ().loopback)
      << GetParam ().endpoint;
}

INSTANTIATE_TEST_SUITE_P (
    Endpoints, LoopbackEndpoint,
    ::testing::Values (EndpointCase { "http://127.0.0.1:8080/onvif/services", true },
                       EndpointCase { "http://127.42.0.9/pelzo/services", true },
                       EndpointCase { "http://localhost:80/", true },
                       EndpointCase { "http://[::1]:8080/onvif/services", true },
                       EndpointCase { "http://127.0.0.1", true },
                       EndpointCase { "https://127.0.0.1/onvif/services", false },
                       EndpointCase { "http://10.0.0.1:8080/onvif/services", false },
                       EndpointCase { "http://0.0.0.0:8080/", false },
                       EndpointCase { "http://127.0.0.1.example.com/", false },
                       EndpointCase { "http://localhost.example.com/", false },
                       EndpointCase { "http://[::ffff:10.0.0.1]/", false },
                       EndpointCase { "http://[::1/", false },
                       EndpointCase { "127.0.0.1:8080/onvif/services", false },
                       EndpointCase { "", false }));

// Takes the words by value because argv needs writable characters and points straight into these
// strings. The pointers are good only until this function returns.
load::ParseResult
parse (std::vector<std::string> words, load::LoadOptions &options, std::string &error)
{
  std::vector<char *> argv;
  static char program[] = "ilm_load";
  argv.push_back (program);
  for (std::string &word : words)
    argv.push_back (word.data ());
  // Ends argv with a null pointer, as main's own is, and leaves it out of the count: two words
  // make four entries and an argc of 3.
  argv.push_back (nullptr);
  return load::parse_load_options (int (argv.size ()) - 1, argv.data (), options, error);
}

TEST (LoadOptions, RunsAreBoundedAndGoOnlyToLoopback)
{
  // Limits are tried at the bound and one past it: 10000000 requests and 3600 seconds run,
  // 10000001 and 3601 are errors. A request count of 0 is an error as well.
  struct Case {
    std::vector<std::string> words;
    load::ParseResult expected;
  } cases[] = {
    { { "--credentials", "users" }, load::ParseResult::Run },
    { { "--credentials", "users", "--requests", "10000000", "--duration", "3600" }, load::ParseResult::Run },
    { { "--credentials", "users", "--requests", "10000001" }, load::ParseResult::Error },
    { { "--credentials", "users", "--requests", "0" }, load::ParseResult::Error },
    { { "--credentials", "users", "--duration", "3601" }, load::ParseResult::Error },
    { { "--credentials", "users", "--threads", "257" }, load::ParseResult::Error },
    { { "--credentials", "users", "--endpoint", "http://192.168.1.10/onvif/services" }, load::ParseResult::Error },
    { { "--credentials", "users", "--operation", "EnableLight" }, load::ParseResult::Error },
    { { "--requests", "10" }, load::ParseResult::Error },  // no credentials
  };
  for (Case &c : cases) {
    // Fresh options for each case, so that no value set by one command line reaches the next.
    load::LoadOptions options;
    std::string error;
    std::string words;
    for (const std::string &w : c.words)
      words += w + " ";
    EXPECT_EQ (parse (c.words, options, error), c.expected) << words << "-> " << error;
    // A refused command line must also say why, since main prints this text as the explanation.
    if (c.expected == load::ParseResult::Error) {
      EXPECT_FALSE (error.empty ()) << words;
    }
  }
}

TEST (LoadOptions, EveryOperationIsNamedBackAsParsed)
{
  const char *names[] = { "GetNumberOfLeds", "GetLightStatus", "GetLightInformation",
                          "GetCurrentAngleOfIllumination", "ActivateLight", "DeactivateLight",
                          "SetAutomaticAngleOfIlluminationMode", "Mixed" };
  for (const char *name : names) {
    load::LoadOptions options;
    std::string error;
    // Stops at the first name that does not parse, because the operation compared below would then
    // mean nothing.
    ASSERT_EQ (parse ({ "--credentials", "users", "--operation", name }, options, error),
               load::ParseResult::Run)
        << name << ": " << error;
    EXPECT_STREQ (load::operation_name (options.operation), name);
  }
}

// The soak's figures are only about the camera exchanges when the mix sends
// them, and a light switched on as often as off leaves the camera as it was.
TEST (MixedOperation, CyclesThroughCameraExchangesAndReads)
{
  const long cycle = long (sizeof load::kMixedCycle / sizeof load::kMixedCycle[0]);
  std::map<load::Operation, int> sent;
  // Runs over whole cycles only, so each count is ten times the one in a single cycle. A run cut
  // off within a cycle could hold one ActivateLight more than DeactivateLight.
  for (long ticket = 0; ticket < 10 * cycle; ticket++) {
    load::Operation operation = load::operation_for_ticket (load::Operation::Mixed, ticket);
    // Mixed must always be replaced by a real operation, as send_request has no request for it.
    ASSERT_NE (operation, load::Operation::Mixed) << "ticket " << ticket;
    EXPECT_EQ (operation, load::operation_for_ticket (load::Operation::Mixed, ticket + cycle));
    sent[operation]++;
  }
  EXPECT_GT (sent[load::Operation::ActivateLight], 0);
  EXPECT_EQ (sent[load::Operation::ActivateLight], sent[load::Operation::DeactivateLight]);
  EXPECT_GT (sent[load::Operation::SetAutomaticAngleOfIlluminationMode], 0);
  EXPECT_GT (sent[load::Operation::GetLightInformation], 0);
  EXPECT_GT (sent[load::Operation::GetLightStatus], 0);

  // An operation other than Mixed is returned unchanged, whatever the ticket.
  for (long ticket : { 0L, 1L, 7L, 123456L })
    EXPECT_EQ (load::operation_for_ticket (load::Operation::GetLightStatus, ticket),
               load::Operation::GetLightStatus);
}

TEST (LatencySummary, NearestRankPercentiles)
{
  std::vector<int64_t> hundred;
  for (int64_t i = 100; i >= 1; i--)  // unsorted on purpose
    hundred.push_back (i);
  load::LatencySummary s = load::summarize_latencies (hundred);
  EXPECT_EQ (s.samples, 100u);
  // The nearest rank is the percentage of the sample count, rounded up. With 100 samples of 1 to
  // 100, rank and value are the same number.
  EXPECT_EQ (s.p50, 50);
  EXPECT_EQ (s.p90, 90);
  EXPECT_EQ (s.p99, 99);
  EXPECT_EQ (s.max, 100);
  EXPECT_DOUBLE_EQ (s.mean, 50.5);

  // With ten samples the 99th percentile is the largest one.
  std::vector<int64_t> ten = { 7, 1, 9, 3, 5, 2, 8, 4, 10, 6 };
  s = load::summarize_latencies (ten);
  // Rank 5 of ten is the value 5 itself, not the 5.5 that averaging the two middle values would
  // give. For p99 the rank 9.9 rounds up to 10.
  EXPECT_EQ (s.p50, 5);
  EXPECT_EQ (s.p90, 9);
  EXPECT_EQ (s.p99, 10);

  std::vector<int64_t> one = { 42 };
  s = load::summarize_latencies (one);
  EXPECT_EQ (s.p50, 42);
  EXPECT_EQ (s.p99, 42);
  EXPECT_EQ (s.max, 42);

  // No samples must give zeros and not an access to a missing element: main summarizes even when
  // every measured request failed.
  std::vector<int64_t> none;
  s = load::summarize_latencies (none);
  EXPECT_EQ (s.samples, 0u);
  EXPECT_EQ (s.max, 0);
}

}  // namespace
