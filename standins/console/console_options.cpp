/* The command line of ilm-console: where the page, the users and the
 * service are, and the bounds of the live feed. */
#include "console_options.h"

#include <getopt.h>
#include <stdio.h>

#include <cstdlib>

namespace console {

namespace {

// Takes the whole text as a decimal number within low and high, both included. "80" gives 80;
// "80x" fails because parsing stops at the x, and "" because no digit was read. A number too big
// for long comes back from strtol as its largest or smallest value, which the bounds refuse as
// well. On failure value keeps what it had.
bool
parse_int (const char *text, int low, int high, int &value)
{
  char *end = nullptr;
  long number = strtol (text, &end, 10);
  if (end == text || *end != '\0' || number < low || number > high)
    return false;
  value = static_cast<int> (number);
  return true;
}

}  // namespace

// The defaults in this text are written out by hand (port 0, 8 feeds, 2 per user, 150 ms), so a
// change to them in ConsoleOptions has to be made here too.
void
print_console_usage (const char *program)
{
  printf ("usage: %s --endpoint URL [OPTION...]\n"
          "\n"
          "Serves the development camera's console on 127.0.0.1: the page, a live\n"
          "feed of the stand-ins' state and calls, and the simulated scene's controls.\n"
          "\n"
          "  --endpoint URL      the light service's SOAP endpoint, which the page calls;\n"
          "                      the host there checks every sign-in, feed and scene\n"
          "                      change (its /access/check)\n"
          "  --credentials FILE  not read: the host checks the tokens (kept so that\n"
          "                      older command lines still start)\n"
          "  --port N            port on 127.0.0.1 (default 0: any free port)\n"
          "  --page-dir DIR      the page's files (default the source tree's, else the\n"
          "                      installed share/impl_wsd_ilm/console)\n"
          "  --ready-file FILE   write the console's address there once listening\n"
          "  --max-feeds N       live feeds open at once (default 8)\n"
          "  --max-feeds-per-user N  of those, for one user (default 2)\n"
          "  --poll-ms N         how often the stand-ins are read for the feed (default 150)\n"
          "  --version, --help\n",
          program);
}

// Options are written as they are met, over the defaults the caller passes in, and a repeated one
// takes its last value. After Error or Help the struct may be partly filled; error is set only
// with Error.
ParseResult
parse_console_options (int argc, char **argv, ConsoleOptions &options, std::string &error)
{
  // The codes start at 1 and stay far below '?' (63), which getopt_long returns for an option it
  // refuses.
  enum { kCredentials = 1, kEndpoint, kPort, kPageDir, kReadyFile, kMaxFeeds, kMaxFeedsPerUser, kPollMs, kHelp };
  static const struct option long_options[] = {
      {"credentials", required_argument, nullptr, kCredentials},
      {"endpoint", required_argument, nullptr, kEndpoint},
      {"port", required_argument, nullptr, kPort},
      {"page-dir", required_argument, nullptr, kPageDir},
      {"ready-file", required_argument, nullptr, kReadyFile},
      {"max-feeds", required_argument, nullptr, kMaxFeeds},
      {"max-feeds-per-user", required_argument, nullptr, kMaxFeedsPerUser},
      {"poll-ms", required_argument, nullptr, kPollMs},
      {"help", no_argument, nullptr, kHelp},
      {nullptr, 0, nullptr, 0},
  };
  // getopt keeps its position in globals: starting again at 1 lets the function parse afresh on a
  // second call. With opterr at 0 getopt prints nothing itself, and the message travels in error.
  optind = 1;
  opterr = 0;
  int option;
  while ((option = getopt_long (argc, argv, "", long_options, nullptr)) != -1) {
    switch (option) {
    case kCredentials: options.credentials_path = optarg; break;
    case kEndpoint: options.endpoint = optarg; break;
    case kPageDir: options.page_dir = optarg; break;
    case kReadyFile: options.ready_file = optarg; break;
    case kPort:
      if (!parse_int (optarg, 0, 65535, options.port)) {
        error = std::string ("--port takes a number from 0 to 65535, not '") + optarg + "'";
        return ParseResult::Error;
      }
      break;
    case kMaxFeeds:
      if (!parse_int (optarg, 1, 64, options.max_feeds)) {
        error = std::string ("--max-feeds takes a number from 1 to 64, not '") + optarg + "'";
        return ParseResult::Error;
      }
      break;
    case kMaxFeedsPerUser:
      // This bound is not compared with max_feeds, so a per-user number above the total is
      // accepted here.
      if (!parse_int (optarg, 1, 64, options.max_feeds_per_user)) {
        error = std::string ("--max-feeds-per-user takes a number from 1 to 64, not '") + optarg +
                "'";
        return ParseResult::Error;
      }
      break;
    case kPollMs:
      if (!parse_int (optarg, 20, 1000, options.poll_ms)) {
        error = std::string ("--poll-ms takes a number from 20 to 1000, not '") + optarg + "'";
        return ParseResult::Error;
      }
      break;
    case kHelp: return ParseResult::Help;
    default:
      // For a long option getopt_long has already stepped past it, so the one to name is at optind
      // - 1: a final "--port" without its value is reported as "--port".
      error = std::string ("unknown option or missing value: ") + argv[optind - 1] +
              " (try --help)";
      return ParseResult::Error;
    }
  }
  if (optind < argc) {
    error = std::string ("unexpected argument '") + argv[optind] + "' (try --help)";
    return ParseResult::Error;
  }
  // Checked after the loop, so --help works without an endpoint and a bad option is reported
  // first. An endpoint given as an empty string is refused too.
  if (options.endpoint.empty ()) {
    error = "--endpoint is needed (try --help)";
    return ParseResult::Error;
  }
  return ParseResult::Run;
}

}  // namespace console
