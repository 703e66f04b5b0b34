/* Command-line parsing of ilm_load, with its limits: every run is bounded
 * in requests and in time, and goes only to loopback. */
#include "load_options.h"

#include <arpa/inet.h>
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace load {

namespace {

// Both limits bound their options in parse_load_options and are printed by the usage text as %ld
// and %d, so a change of type needs a change of format there.
constexpr long kMaxRequests = 10000000;
constexpr int kMaxDurationSeconds = 3600;

// Accepts a text that is a decimal number from start to end and lies within min and max, both
// included. "12x" fails because the scan stops at the x, an empty text because nothing was read,
// and a number too big for long through errno. On failure value is not changed.
bool
parse_number (const char *text, long min, long max, long &value)
{
  char *end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old error would make a
  // good number fail.
  errno = 0;
  long number = strtol (text, &end, 10);
  if (errno || end == text || *end || number < min || number > max)
    return false;
  value = number;
  return true;
}

}  // namespace

namespace {

// The one place that ties an operation to its name: the parser, operation_name and the list in the
// error message all use it. An operation without a row cannot be chosen on the command line and
// prints as "?".
constexpr struct {
  Operation operation;
  const char *name;
} kOperationNames[] = {
  { Operation::GetNumberOfLeds, "GetNumberOfLeds" },
  { Operation::GetLightStatus, "GetLightStatus" },
  { Operation::GetLightInformation, "GetLightInformation" },
  { Operation::GetCurrentAngleOfIllumination, "GetCurrentAngleOfIllumination" },
  { Operation::ActivateLight, "ActivateLight" },
  { Operation::DeactivateLight, "DeactivateLight" },
  { Operation::SetAutomaticAngleOfIlluminationMode, "SetAutomaticAngleOfIlluminationMode" },
  { Operation::Mixed, "Mixed" },
};

std::string
operation_list ()
{
  std::string list;
  for (const auto &entry : kOperationNames)
    list += std::string (list.empty () ? "" : ", ") + entry.name;
  return list;
}

}  // namespace

const char *
operation_name (Operation operation)
{
  for (const auto &entry : kOperationNames)
    if (entry.operation == operation)
      return entry.name;
  return "?";
}

// A fixed operation is returned for any ticket; Mixed picks from the cycle by remainder. With its
// eight entries, ticket 4 gives DeactivateLight, ticket 8 starts again with ActivateLight, and
// ticket 12 is DeactivateLight once more. The ticket must not be negative, and the cycle must not
// hold Mixed itself, as its entry is returned as it stands.
Operation
operation_for_ticket (Operation operation, long ticket)
{
  if (operation != Operation::Mixed)
    return operation;
  constexpr long cycle = long (sizeof kMixedCycle / sizeof kMixedCycle[0]);
  return kMixedCycle[ticket % cycle];
}

// Mixed answers true here although its cycle includes GetLightInformation. For a single request,
// ask with the operation that operation_for_ticket returned.
bool
takes_light (Operation operation)
{
  return operation != Operation::GetLightInformation;
}

// Cuts the host out of the URL and judges it by its text, with no name lookup. A host name other
// than localhost is therefore refused even if it would resolve to a loopback address.
bool
is_loopback_endpoint (const std::string &endpoint)
{
  const std::string scheme = "http://";
  if (endpoint.compare (0, scheme.size (), scheme) != 0)
    return false;
  std::string rest = endpoint.substr (scheme.size ());
  std::string host;
  // An IPv6 address contains colons itself, so it has to be taken from between its brackets and
  // not cut at the first colon.
  if (!rest.empty () && rest[0] == '[') {
    size_t close = rest.find (']');
    if (close == std::string::npos)
      return false;
    // For "[::1]:8080" the closing bracket is at 4, and three characters from position 1 give
    // "::1".
    host = rest.substr (1, close - 1);
  } else {
    // Ends at the port or the path, whichever comes first, or takes the rest when there is
    // neither. An empty host passes none of the tests below.
    host = rest.substr (0, rest.find_first_of (":/"));
  }
  if (host == "localhost")
    return true;
  struct in_addr v4;
  if (inet_pton (AF_INET, host.c_str (), &v4) == 1)
    return (ntohl (v4.s_addr) >> 24) == 127;
  struct in6_addr v6;
  if (inet_pton (AF_INET6, host.c_str (), &v6) == 1)
    return IN6_IS_ADDR_LOOPBACK (&v6);
  return false;
}

// The text is a printf format: a literal percent sign in it must be doubled, and the two limits at
// the end must stay in the order of %ld and %d. The defaults are written out by hand and have to
// follow those in LoadOptions.
void
print_load_usage ()
{
  printf (
      "Usage: ilm_load --credentials FILE [OPTION...]\n"
      "\n"
      "Sends a bounded number of signed requests of one operation to a light\n"
      "service on loopback from several threads, and prints requests per second,\n"
      "latency percentiles and the errors seen.\n"
      "\n"
      "  --endpoint URL          http:// URL on 127.0.0.0/8, ::1 or localhost\n"
      "                          (default http://127.0.0.1:8080/onvif/services)\n"
      "  --credentials FILE      users file, \"name:Level:password\" lines, mode 0600\n"
      "  --user NAME             which user of the file (needed when it holds several)\n"
      "  --operation OP          GetNumberOfLeds (default), GetLightStatus,\n"
      "                          GetLightInformation, GetCurrentAngleOfIllumination,\n"
      "                          ActivateLight, DeactivateLight (both with the IR-cut\n"
      "                          filter), SetAutomaticAngleOfIlluminationMode (on:\n"
      "                          reads the zoom), or Mixed: all of these in turn,\n"
      "                          request after request (the last four need Operator)\n"
      "  --light ID              light of the operations that take one (default led0)\n"
      "  --expect-lights N       GetLightInformation: an answer with another number\n"
      "                          of lights counts as an error\n"
      "  --threads N             client threads, each with its own context (default 1)\n"
      "  --requests N            measured requests, all threads together, at most\n"
      "                          %ld (default 1000)\n"
      "  --duration SECONDS      end the run after this time even if requests remain,\n"
      "                          at most %d (default 60)\n"
      "  --warmup N              unmeasured requests per thread first (default 10)\n"
      "  --keep-alive            keep each thread's connection open (HTTP keep-alive)\n"
      "                          instead of connecting for every request\n"
      "  --soap12                send SOAP 1.2 (default SOAP 1.1)\n"
      "  --timeout SECONDS       connect, send and receive timeout (default 10)\n"
      "  --label TEXT            name of the run in the output\n"
      "  --markdown              print one Markdown table row (see --markdown-header)\n"
      "  --markdown-header       print the header of that table and exit\n"
      "  --help                  show this text\n"
      "\n"
      "Each request carries a fresh UsernameToken (PasswordDigest, new nonce). The\n"
      "host remembers every nonce for its time window: give it a --nonce-cache\n"
      "larger than all requests of the window, or it refuses tokens once full.\n"
      "Latency is the time of the call on the proxy (send, service, receive); the\n"
      "token is made before it. Exit status: 0 no error, 1 errors seen, 2 wrong\n"
      "usage, 3 the run could not start.\n",
      kMaxRequests, kMaxDurationSeconds);
}

// Options are stored as they are read, so after an Error the struct may be partly filled and
// should not be used. A help option returns at once, before the final checks, and so works without
// credentials. When an option is repeated, the last value stands.
ParseResult
parse_load_options (int argc, char **argv, LoadOptions &options, std::string &error)
{
  // The values start at 256, above any character, so they cannot be confused with the '?' that
  // getopt_long returns for an error. They must keep the order of long_options, because the number
  // helper finds an option's name by its distance from kEndpoint: kThreads is 262, and 262 - 256 =
  // 6 is the index of "threads".
  enum {
    kEndpoint = 256, kCredentials, kUser, kOperation, kLight, kExpectLights, kThreads, kRequests,
    kDuration, kWarmup, kKeepAlive, kSoap12, kTimeout, kLabel, kMarkdown, kMarkdownHeader, kHelp,
  };
  static const struct option long_options[] = {
    { "endpoint", required_argument, nullptr, kEndpoint },
    { "credentials", required_argument, nullptr, kCredentials },
    { "user", required_argument, nullptr, kUser },
    { "operation", required_argument, nullptr, kOperation },
    { "light", required_argument, nullptr, kLight },
    { "expect-lights", required_argument, nullptr, kExpectLights },
    { "threads", required_argument, nullptr, kThreads },
    { "requests", required_argument, nullptr, kRequests },
    { "duration", required_argument, nullptr, kDuration },
    { "warmup", required_argument, nullptr, kWarmup },
    { "keep-alive", no_argument, nullptr, kKeepAlive },
    { "soap12", no_argument, nullptr, kSoap12 },
    { "timeout", required_argument, nullptr, kTimeout },
    { "label", required_argument, nullptr, kLabel },
    { "markdown", no_argument, nullptr, kMarkdown },
    { "markdown-header", no_argument, nullptr, kMarkdownHeader },
    { "help", no_argument, nullptr, kHelp },
    { nullptr, 0, nullptr, 0 },
  };
  // Starts the scan at the first argument even if getopt has run before in this process. With
  // opterr at 0 getopt prints nothing itself, and the message goes to the caller through error.
  optind = 1;
  opterr = 0;
  int option;
  while ((option = getopt_long (argc, argv, "", long_options, nullptr)) != -1) {
    long value = 0;
    // Checks the current option's argument and leaves the result in value; on failure it has
    // already written the message, so the cases just return Error.
    auto number = [&] (long min, long max) {
      if (parse_number (optarg, min, max, value))
        return true;
      error = std::string ("--") + long_options[option - kEndpoint].name + " takes a number from " +
              std::to_string (min) + " to " + std::to_string (max) + ", not \"" + optarg + "\"";
      return false;
    };
    switch (option) {
    case kEndpoint: options.endpoint = optarg; break;
    case kCredentials: options.credentials_path = optarg; break;
    case kUser: options.user = optarg; break;
    case kOperation: {
      bool known = false;
      // Names must match exactly, case included; an unknown one is answered with the list of those
      // that exist.
      for (const auto &entry : kOperationNames)
        if (!strcmp (optarg, entry.name)) {
          options.operation = entry.operation;
          known = true;
        }
      if (!known) {
        error = std::string ("unknown operation \"") + optarg + "\": " + operation_list ();
        return ParseResult::Error;
      }
      break;
    }
    case kLight: options.light = optarg; break;
    case kExpectLights:
      // The range starts at 0, so the default of -1 cannot be given on the command line.
      if (!number (0, 100))
        return ParseResult::Error;
      options.expect_lights = int (value);
      break;
    case kThreads:
      if (!number (1, 256))
        return ParseResult::Error;
      // The casts to int here and in the other cases lose nothing, since the range was checked
      // just before; requests is a long and needs none.
      options.threads = int (value);
      break;
    case kRequests:
      if (!number (1, kMaxRequests))
        return ParseResult::Error;
      options.requests = value;
      break;
    case kDuration:
      if (!number (1, kMaxDurationSeconds))
        return ParseResult::Error;
      options.duration_seconds = int (value);
      break;
    case kWarmup:
      if (!number (0, 10000))
        return ParseResult::Error;
      options.warmup = int (value);
      break;
    case kKeepAlive: options.keep_alive = true; break;
    case kSoap12: options.soap12 = true; break;
    case kTimeout:
      if (!number (1, 3600))
        return ParseResult::Error;
      options.timeout_seconds = int (value);
      break;
    case kLabel: options.label = optarg; break;
    case kMarkdown: options.markdown = true; break;
    case kMarkdownHeader:
      // Twelve columns, with the colons aligning the figures to the right. The rows printed under
      // --markdown must keep the same columns in the same order.
      printf ("| run | operation | threads | connection | requests | seconds | requests/s | "
              "p50 ms | p90 ms | p99 ms | max ms | errors |\n"
              "|---|---|---:|---|---:|---:|---:|---:|---:|---:|---:|---|\n");
      return ParseResult::Help;
    case kHelp: print_load_usage (); return ParseResult::Help;
    default:
      // getopt_long returns '?' both for an unknown option and for a missing value, hence the
      // shared message. It has already moved past the argument at fault, which is therefore at
      // optind - 1.
      error = std::string ("unknown option or missing value: ") + argv[optind - 1];
      return ParseResult::Error;
    }
  }
  // Words that belong to no option are refused, so a value left behind by a mistyped command line
  // does not go unnoticed.
  if (optind < argc) {
    error = std::string ("unexpected argument: ") + argv[optind];
    return ParseResult::Error;
  }
  if (options.credentials_path.empty ()) {
    error = "no credentials given: --credentials FILE (\"name:Level:password\" lines, mode 0600)";
    return ParseResult::Error;
  }
  // Checked after the loop, so that the default and a given endpoint pass the same test, and of
  // several given ones the last, which is the one in use.
  if (!is_loopback_endpoint (options.endpoint)) {
    error = "the endpoint " + options.endpoint +
            " is not http:// on loopback (127.0.0.0/8, [::1] or localhost); ilm_load sends nowhere else";
    return ParseResult::Error;
  }
  return ParseResult::Run;
}

}  // namespace load
