/* The host's connection options: --timeout as the default of the header
 * and body deadlines whatever the order, the bounds' own options and
 * --pin-threads, the bound
 * on malloc arenas, and the refusal of values out of range. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_options.h"

namespace wsd {
namespace {

// Runs the real option parser on `args` as if they were typed after a basic command line, so that
// each test gives only the options it is about.
ParseResult
parse (std::vector<std::string> args, HostOptions &options, std::string &error)
{
  // The program name must come first, as in a real argv. The insertion also has to precede the
  // loop below, since it moves the strings that argv will point into.
  args.insert (args.begin (), { "wsd-host", "--module", "m.so", "--credentials", "users" });
  std::vector<char *> argv;
  for (std::string &arg : args)
    argv.push_back (arg.data ());
  // The pointers in argv lead into `args`, this function's own copy, which lives until the parser
  // has returned.
  return parse_host_options (static_cast<int> (argv.size ()), argv.data (), options, error);
}

// One command line and the three deadlines, in seconds, that must come out of it.
struct TimeoutCase {
  const char *name;
  std::vector<std::string> args;
  int io, header, body;
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of TimeoutCase; a
// failing case is then shown by its name.
void
PrintTo (const TimeoutCase &c, std::ostream *out)
{
  *out << c.name;
}

class TimeoutOptions : public testing::TestWithParam<TimeoutCase> {};

TEST_P (TimeoutOptions, SetTheDeadlines)
{
  const TimeoutCase &c = GetParam ();
  HostOptions options;
  std::string error;
  // A refused command line ends the test here, with the parser's message, because the deadlines
  // would mean nothing.
  ASSERT_EQ (parse (c.args, options, error), ParseResult::Run) << error;
  EXPECT_EQ (options.server.io_timeout_seconds, c.io);
  EXPECT_EQ (options.server.header_timeout_seconds, c.header);
  EXPECT_EQ (options.server.body_timeout_seconds, c.body);
}

// In "header_before_timeout" the header deadline keeps its 2 although --timeout 7 follows, while
// the body deadline takes the 7. A --timeout must therefore not overwrite a deadline given
// earlier, just as a later --body-timeout 20 must replace the 7.
INSTANTIATE_TEST_SUITE_P (
    Options, TimeoutOptions,
    testing::Values (TimeoutCase { "defaults", {}, 10, 10, 10 },
                     TimeoutCase { "timeout_alone", { "--timeout", "3" }, 3, 3, 3 },
                     TimeoutCase { "header_before_timeout", { "--header-timeout", "2", "--timeout", "7" }, 7, 2, 7 },
                     TimeoutCase { "body_after_timeout", { "--timeout", "7", "--body-timeout", "20" }, 7, 7, 20 }),
    [] (const testing::TestParamInfo<TimeoutCase> &info) { return std::string (info.param.name); });

TEST (ConnectionOptions, SetTheBounds)
{
  HostOptions options;
  std::string error;
  // The values before parsing differ from those given below (pinning off, a handshake of 3 s), so
  // the later checks show that the options took effect.
  EXPECT_FALSE (options.server.pin_threads);
  EXPECT_EQ (options.server.handshake_timeout_seconds, 3);
  ASSERT_EQ (parse ({ "--max-connections", "9", "--max-connections-per-address", "3", "--idle-timeout", "4",
                      "--listen-backlog", "50", "--pin-threads", "--handshake-timeout", "2" },
                    options, error),
             ParseResult::Run)
      << error;
  EXPECT_EQ (options.server.max_connections, 9u);
  EXPECT_EQ (options.server.max_connections_per_address, 3u);
  EXPECT_EQ (options.server.idle_timeout_seconds, 4);
  EXPECT_EQ (options.server.listen_backlog, 50);
  EXPECT_TRUE (options.server.pin_threads);
  EXPECT_EQ (options.server.handshake_timeout_seconds, 2);
}

// Zero is below the range of each of these options, and the message must contain the option's name
// so that the user knows which one to correct.
TEST (ConnectionOptions, RefuseValuesOutOfRangeNamingTheOption)
{
  for (const char *option : { "--max-connections", "--max-connections-per-address", "--idle-timeout",
                              "--header-timeout", "--body-timeout", "--listen-backlog",
                              "--handshake-timeout" }) {
    // Fresh options and a fresh message for each round, so that no refusal can be mistaken for
    // that of the option before.
    HostOptions options;
    std::string error;
    EXPECT_EQ (parse ({ option, "0" }, options, error), ParseResult::Error) << option;
    EXPECT_NE (error.find (option), std::string::npos) << error;
  }
}

TEST (TlsOptions, SetTheHttpsPortFilesAndTransports)
{
  HostOptions options;
  std::string error;
  ASSERT_EQ (parse ({ "--tls-port", "0", "--tls-cert", "c.pem", "--tls-key", "k.pem", "--no-plain-http",
                      "--tls-only" },
                    options, error),
             ParseResult::Run)
      << error;
  // Port 0 is a valid choice and is kept as given; a host without --tls-port has -1 instead, as
  // the defaults below show.
  EXPECT_EQ (options.server.tls_port, 0);
  EXPECT_EQ (options.server.tls_certificate_path, "c.pem");
  EXPECT_EQ (options.server.tls_key_path, "k.pem");
  // The option is worded as a negative but clears a flag that is true by default.
  EXPECT_FALSE (options.server.plain_http);
  EXPECT_TRUE (options.tls_only);

  HostOptions defaults;
  ASSERT_EQ (parse ({}, defaults, error), ParseResult::Run) << error;
  EXPECT_EQ (defaults.server.tls_port, -1);
  EXPECT_TRUE (defaults.server.plain_http);
  EXPECT_FALSE (defaults.tls_only);
}

// Each case is refused for what the whole command line lacks or contradicts, except the last,
// where 70000 is itself outside the range of ports.
TEST (TlsOptions, RefuseCombinationsThatCannotServeSayingWhatIsMissing)
{
  const std::vector<std::string> https = { "--tls-port", "8443", "--tls-cert", "c.pem", "--tls-key", "k.pem" };
  struct {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
    { { "--tls-port", "8443" }, "--tls-port needs --tls-cert FILE and --tls-key FILE" },
    { { "--tls-port", "8443", "--tls-cert", "c.pem" }, "--tls-port needs --tls-cert FILE and --tls-key FILE" },
    { { "--tls-cert", "c.pem", "--tls-key", "k.pem" }, "give its port with --tls-port N" },
    { { "--no-plain-http" }, "--no-plain-http leaves nothing this host can serve without HTTPS" },
    { { "--tls-only" }, "--tls-only leaves nothing this host can serve without HTTPS" },
    { { "--tls-port", "70000" }, "--tls-port takes a number from 0 to 65535" },
  };
  for (const auto &c : cases) {
    HostOptions options;
    std::string error;
    EXPECT_EQ (parse (c.args, options, error), ParseResult::Error) << c.message;
    // The expected text need only occur somewhere in the message, so the parser may put other
    // words around it.
    EXPECT_NE (error.find (c.message), std::string::npos) << error;
  }
  // A complete HTTPS setup whose plain port is also 8443: each option is valid alone, and the
  // clash shows only when both ports are compared.
  std::vector<std::string> same_port = https;
  same_port.insert (same_port.end (), { "--port", "8443" });
  HostOptions options;
  std::string error;
  EXPECT_EQ (parse (same_port, options, error), ParseResult::Error);
  EXPECT_NE (error.find ("HTTPS needs a port of its own"), std::string::npos) << error;
  // Without plain HTTP the ports cannot clash.
  same_port.push_back ("--no-plain-http");
  EXPECT_EQ (parse (same_port, options, error), ParseResult::Run) << error;
}

// The accepted range is 0 to 64, tried at both ends and just outside them with -1 and 65, and with
// a word that is no number.
TEST (MallocArenasOption, BoundedByDefaultAndZeroLeavesGlibcsOwn)
{
  HostOptions defaults;
  std::string error;
  ASSERT_EQ (parse ({}, defaults, error), ParseResult::Run) << error;
  EXPECT_EQ (defaults.malloc_arenas, kDefaultMallocArenas);
  // The default must be a real bound, because 0 has the meaning of setting none.
  EXPECT_GT (defaults.malloc_arenas, 0);

  for (auto [given, arenas] : { std::pair { "0", 0 }, std::pair { "1", 1 }, std::pair { "64", 64 } }) {
    HostOptions options;
    ASSERT_EQ (parse ({ "--malloc-arenas", given }, options, error), ParseResult::Run) << error;
    EXPECT_EQ (options.malloc_arenas, arenas) << given;
  }
  for (const char *wrong : { "-1", "65", "two" }) {
    HostOptions options;
    EXPECT_EQ (parse ({ "--malloc-arenas", wrong }, options, error), ParseResult::Error) << wrong;
    EXPECT_NE (error.find ("--malloc-arenas"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace wsd

namespace wsd {
namespace {

// This block reopens the same unnamed namespace of this source file, which is why parse can be
// used here.
TEST (GuessingOptions, SetTheBudgetsAndTheDigestRecordAndRefuseZero)
{
  // These defaults are read from a fresh HostOptions, without any parsing.
  HostOptions defaults;
  EXPECT_EQ (defaults.access.budget.per_user_per_minute, 600u);
  EXPECT_EQ (defaults.access.budget.host_per_minute, 3000u);
  HostOptions options;
  std::string error;
  ASSERT_EQ (parse ({ "--guesses-per-user", "60", "--guesses-per-host", "120", "--digest-nonce-record", "500" },
                    options, error),
             ParseResult::Run)
      << error;
  EXPECT_EQ (options.access.budget.per_user_per_minute, 60u);
  EXPECT_EQ (options.access.budget.host_per_minute, 120u);
  EXPECT_EQ (options.access.digest_nonce_capacity, 500u);
  // Zero is an error here, unlike with --malloc-arenas, where it is a setting of its own.
  for (const char *option : { "--guesses-per-user", "--guesses-per-host", "--digest-nonce-record" }) {
    HostOptions refused;
    EXPECT_EQ (parse ({ option, "0" }, refused, error), ParseResult::Error) << option;
    EXPECT_NE (error.find (option), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace wsd
