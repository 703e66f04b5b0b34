/* The host's connection options: --timeout as the default of the header
 * and body deadlines whatever the order, the bounds' own options, the bound
 * on malloc arenas, and the refusal of values out of range. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_options.h"

namespace wsd {
namespace {

ParseResult
parse (std::vector<std::string> args, HostOptions &options, std::string &error)
{
  args.insert (args.begin (), { "wsd-host", "--module", "m.so", "--credentials", "users" });
  std::vector<char *> argv;
  for (std::string &arg : args)
    argv.push_back (arg.data ());
  return parse_host_options (static_cast<int> (argv.size ()), argv.data (), options, error);
}

struct TimeoutCase {
  const char *name;
  std::vector<std::string> args;
  int io, header, body;
};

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
  ASSERT_EQ (parse (c.args, options, error), ParseResult::Run) << error;
  EXPECT_EQ (options.server.io_timeout_seconds, c.io);
  EXPECT_EQ (options.server.header_timeout_seconds, c.header);
  EXPECT_EQ (options.server.body_timeout_seconds, c.body);
}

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
  ASSERT_EQ (parse ({ "--max-connections", "9", "--max-connections-per-address", "3", "--idle-timeout", "4",
                      "--listen-backlog", "50" },
                    options, error),
             ParseResult::Run)
      << error;
  EXPECT_EQ (options.server.max_connections, 9u);
  EXPECT_EQ (options.server.max_connections_per_address, 3u);
  EXPECT_EQ (options.server.idle_timeout_seconds, 4);
  EXPECT_EQ (options.server.listen_backlog, 50);
}

TEST (ConnectionOptions, RefuseValuesOutOfRangeNamingTheOption)
{
  for (const char *option : { "--max-connections", "--max-connections-per-address", "--idle-timeout",
                              "--header-timeout", "--body-timeout", "--listen-backlog" }) {
    HostOptions options;
    std::string error;
    EXPECT_EQ (parse ({ option, "0" }, options, error), ParseResult::Error) << option;
    EXPECT_NE (error.find (option), std::string::npos) << error;
  }
}

TEST (MallocArenasOption, BoundedByDefaultAndZeroLeavesGlibcsOwn)
{
  HostOptions defaults;
  std::string error;
  ASSERT_EQ (parse ({}, defaults, error), ParseResult::Run) << error;
  EXPECT_EQ (defaults.malloc_arenas, kDefaultMallocArenas);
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
