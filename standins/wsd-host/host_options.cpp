/* Command-line parsing of wsd-host, with the defaults in one place. */
#include "host_options.h"
#include "wsdl_documents.h"

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "console_origin.h"

namespace wsd {

namespace {

// Turns the command line into a HostOptions, or into a refusal with its reason. getopt_long looks
// each argument up in the option table and yields a value of this enum, and the switch checks and
// stores what was given. Whatever depends on several options together (timeouts, leftover
// arguments, required paths, the HTTPS settings) is settled after the loop, so the options may
// come in any order. An enum value less kModule is also the option's row in the table, so both
// lists must keep the same order. getopt works on global variables, so two threads must not parse
// at once.
enum Option {
  // Starts above every character code, so that no option can be mistaken for the '?' that
  // getopt_long returns for an argument it refuses.
  kModule = 256,
  kCredentials,
  kPolicy,
  kAddress,
  kPort,
  kThreads,
  kPinThreads,
  kWsdl,
  kTimeWindow,
  kNonceCache,
  kDigestRealm,
  kDigestNonceLifetime,
  // The guessing budgets and the Digest record.
  kGuessesPerUser,
  kGuessesPerHost,
  kDigestNonceRecord,
  kMaxRequestBytes,
  kMaxXmlDepth,
  kTimeout,
  kKeepAlive,
  kHeaderTimeout,
  kBodyTimeout,
  kIdleTimeout,
  kMaxConnections,
  kMaxConnectionsPerAddress,
  kListenBacklog,
  kMallocArenas,
  kReadyFile,
  kConsoleOrigin,
  kTlsPort,
  kTlsCert,
  kTlsKey,
  kNoPlainHttp,
  kTlsOnly,
  kLogStderr,
  kHelp,
  // The connection loop's slots and deadlines.
  kHandshakeTimeout,
};

// The rows stand in the order of the enum, because the number check finds an option's name by
// position: kPort is 260, and 260 - 256 = 4 is the row of "port". A new option goes to the same
// place in both lists. The null flag pointer makes getopt_long return the row's last field, and
// the row of zeros ends the table.
const struct option kLongOptions[] = {
  { "module", required_argument, nullptr, kModule },
  { "credentials", required_argument, nullptr, kCredentials },
  { "policy", required_argument, nullptr, kPolicy },
  { "address", required_argument, nullptr, kAddress },
  { "port", required_argument, nullptr, kPort },
  { "threads", required_argument, nullptr, kThreads },
  { "pin-threads", no_argument, nullptr, kPinThreads },
  { "wsdl", required_argument, nullptr, kWsdl },
  { "time-window", required_argument, nullptr, kTimeWindow },
  { "nonce-cache", required_argument, nullptr, kNonceCache },
  { "digest-realm", required_argument, nullptr, kDigestRealm },
  { "digest-nonce-lifetime", required_argument, nullptr, kDigestNonceLifetime },
  { "guesses-per-user", required_argument, nullptr, kGuessesPerUser },
  { "guesses-per-host", required_argument, nullptr, kGuessesPerHost },
  { "digest-nonce-record", required_argument, nullptr, kDigestNonceRecord },
  { "max-request-bytes", required_argument, nullptr, kMaxRequestBytes },
  { "max-xml-depth", required_argument, nullptr, kMaxXmlDepth },
  { "timeout", required_argument, nullptr, kTimeout },
  { "keep-alive", required_argument, nullptr, kKeepAlive },
  { "header-timeout", required_argument, nullptr, kHeaderTimeout },
  { "body-timeout", required_argument, nullptr, kBodyTimeout },
  { "idle-timeout", required_argument, nullptr, kIdleTimeout },
  { "max-connections", required_argument, nullptr, kMaxConnections },
  { "max-connections-per-address", required_argument, nullptr, kMaxConnectionsPerAddress },
  { "listen-backlog", required_argument, nullptr, kListenBacklog },
  { "malloc-arenas", required_argument, nullptr, kMallocArenas },
  { "ready-file", required_argument, nullptr, kReadyFile },
  { "console-origin", required_argument, nullptr, kConsoleOrigin },
  { "tls-port", required_argument, nullptr, kTlsPort },
  { "tls-cert", required_argument, nullptr, kTlsCert },
  { "tls-key", required_argument, nullptr, kTlsKey },
  { "no-plain-http", no_argument, nullptr, kNoPlainHttp },
  { "tls-only", no_argument, nullptr, kTlsOnly },
  { "log-stderr", no_argument, nullptr, kLogStderr },
  { "help", no_argument, nullptr, kHelp },
  // The connection loop's slots and deadlines.
  { "handshake-timeout", required_argument, nullptr, kHandshakeTimeout },
  { nullptr, 0, nullptr, 0 },
};

// Takes a whole decimal number from min to max, both included. On failure `value` keeps what it
// had. As strtol reads it, leading blanks and a sign are accepted.
bool
parse_number (const char *text, long min, long max, long &value)
{
  char *end = nullptr;
  // strtol reports overflow only through errno and leaves it alone on success, so an older error
  // must be cleared first.
  errno = 0;
  long number = strtol (text, &end, 10);
  // Each test catches a different input: errno a number too large for a long, end == text a text
  // without digits such as "", *end something after the digits as in "80x", and the last two a
  // number out of range.
  if (errno || end == text || *end || number < min || number > max)
    return false;
  value = number;
  return true;
}

// The realm goes into quoted strings of the challenge as it is.
bool
is_plain_realm (const std::string &realm)
{
  // The length is counted in bytes, and an empty realm is refused too.
  if (realm.empty () || realm.size () > 64)
    return false;
  // A quote would end the quoted string early and a backslash would escape the character after it;
  // control characters, line breaks among them, have no place in a header. Bytes from 0x80 up are
  // refused whether char is signed (they are negative, so below 0x20) or not (they are above
  // 0x7e).
  for (char c : realm)
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\')
      return false;
  return true;
}

// Checks the HTTPS options against each other, which can be done only when all of them have been
// read. It looks at the settings alone and opens no file, so a wrong path or a key that does not
// fit its certificate is not noticed here.
bool
check_tls_options (const HostOptions &options, std::string &error)
{
  const ServerSettings &server = options.server;
  // A negative port stands for no HTTPS. 0 counts as HTTPS, since it asks for any free port.
  bool https = server.tls_port >= 0;
  if (https && (server.tls_certificate_path.empty () || server.tls_key_path.empty ())) {
    error = "--tls-port needs --tls-cert FILE and --tls-key FILE (PEM certificate chain and key)";
    return false;
  }
  // A certificate or key without the port would otherwise be ignored, and the host would serve
  // plain HTTP only to someone who meant to have HTTPS.
  if (!https && (!server.tls_certificate_path.empty () || !server.tls_key_path.empty ())) {
    error = "--tls-cert and --tls-key are for HTTPS: give its port with --tls-port N";
    return false;
  }
  // Without HTTPS, --no-plain-http leaves no port at all, and --tls-only leaves a port on which
  // every service is refused.
  if (!https && (!server.plain_http || options.tls_only)) {
    // Names the option that caused the refusal; when both were given, plain_http is false and
    // --no-plain-http is the one named.
    error = std::string (server.plain_http ? "--tls-only" : "--no-plain-http") +
            " leaves nothing this host can serve without HTTPS: give --tls-port, --tls-cert and --tls-key";
    return false;
  }
  // Equal numbers clash only when both ports are opened and fixed. With --no-plain-http the plain
  // port's number does not matter, and two zeros are two requests for any free port, so --port 0
  // --tls-port 0 passes.
  if (https && server.plain_http && server.tls_port != 0 && server.tls_port == server.port) {
    error = "--tls-port and --port are both " + std::to_string (server.port) +
            ": HTTPS needs a port of its own";
    return false;
  }
  return true;
}

}  // namespace

// Prints to standard output and returns; exiting is left to the caller.
void
print_host_usage (const char *program)
{
  // The whole text is a printf format: its %s and %d take the two arguments at the end in that
  // order, and a literal percent sign must be doubled. WSD_HOST_INSTALLED_WSDL is joined in by the
  // compiler, so it has to be a string literal. The other defaults and the limits are typed in by
  // hand and must be changed along with the code that sets them.
  printf (
      "Usage: %s --module PATH --credentials FILE [OPTION...]\n"
      "\n"
      "Development web-service host: loads a light service module and serves it\n"
      "over HTTP, and HTTPS with --tls-port (SOAP 1.1 and 1.2), on its registered\n"
      "paths, with WS-Security UsernameToken (PasswordDigest; also PasswordText\n"
      "over HTTPS) or HTTP Digest (SHA-256, MD5) access control.\n"
      "GET <path>?wsdl serves the WSDL.\n"
      "\n"
      "  --module PATH           the service module to load (impl_wsd_ilm.so)\n"
      "  --credentials FILE      users, one \"name:Level:password\" a line, Level being\n"
      "                          Administrator, Operator or User; only its owner may\n"
      "                          read it (chmod 600)\n"
      "  --policy FILE           level each action needs, \"ilm:EnableLight Operator\"\n"
      "                          lines; replaces the default (Get... operations: User,\n"
      "                          all others: Operator); unlisted actions are refused\n"
      "  --address ADDR          address to listen on (default 127.0.0.1)\n"
      "  --port N                port to listen on (default 8080; 0: any free port)\n"
      "  --threads N             threads serving connections: requests answered at\n"
      "                          once (default 4)\n"
      "  --pin-threads           run each of those threads on one CPU, the next\n"
      "                          thread on the next CPU the host may use: a\n"
      "                          connection's requests then keep to one CPU;\n"
      "                          from three CPUs on, the last is kept for the\n"
      "                          host's other threads (GIO's D-Bus worker)\n"
      "  --wsdl FILE             merged WSDL to serve, ilm.xsd beside it (default\n"
      "                          " WSD_HOST_INSTALLED_WSDL " from this program's\n"
      "                          directory; run from a build tree, the build's)\n"
      "  --time-window SECONDS   how far a token's Created time may be from now\n"
      "                          (default 300)\n"
      "  --nonce-cache N         nonces remembered against replay, for each user\n"
      "                          (default 700000)\n"
      "  --digest-realm TEXT     the HTTP Digest realm (default wsd-host)\n"
      "  --digest-nonce-lifetime SECONDS  how long a Digest nonce is taken after the\n"
      "                          host made it; then the client is asked to retry with\n"
      "                          a fresh one (stale=true) (default 300)\n"
      "  --guesses-per-user N    wrong passwords checked for one user in any minute,\n"
      "                          from all addresses; then its attempts are refused\n"
      "                          unchecked (429), except from addresses where it\n"
      "                          signed in lately (default 600: 10 a second)\n"
      "  --guesses-per-host N    the same for all users together (default 3000)\n"
      "  --digest-nonce-record N Digest nonces whose counts are kept, for each user\n"
      "                          (default 65536)\n"
      "  --max-request-bytes N   largest request body accepted (default 65536)\n"
      "  --max-xml-depth N       deepest XML nesting accepted (default 32)\n"
      "  --timeout SECONDS       how long an answer's write may make no progress, and\n"
      "                          the default of --header-timeout and --body-timeout\n"
      "                          (default 10)\n"
      "  --header-timeout SECONDS  from connecting (or a request's first byte) to the\n"
      "                          end of its head; then 408 (default: --timeout)\n"
      "  --body-timeout SECONDS  from the end of the head to the end of the body;\n"
      "                          then 408 (default: --timeout)\n"
      "  --idle-timeout SECONDS  a kept-alive connection waiting for its next request\n"
      "                          is closed after this (default 30)\n"
      "  --keep-alive N          requests served on one connection (default 100)\n"
      "  --max-connections N     connections open at once (default 8192); a new one\n"
      "                          beyond takes the slot of the one waiting longest\n"
      "                          without a request in hand, or is answered 503\n"
      "  --max-connections-per-address N  the same per client address (default 64)\n"
      "  --handshake-timeout SECONDS  from connecting to the end of the TLS handshake\n"
      "                          (default 3, at most --header-timeout)\n"
      "  --listen-backlog N      connections the kernel holds until accepted\n"
      "                          (default 4096; capped by net.core.somaxconn)\n"
      "  --tls-port N            also serve HTTPS on this port (0: any free port);\n"
      "                          TLS 1.2 and 1.3 only\n"
      "  --tls-cert FILE         the HTTPS port's certificate chain (PEM)\n"
      "  --tls-key FILE          its private key (PEM, unencrypted)\n"
      "  --no-plain-http         serve HTTPS only: no plain HTTP port\n"
      "  --tls-only              serve every service the module registers as if it\n"
      "                          were registered for TLS only: over plain HTTP it is\n"
      "                          answered 403, saying to use https\n"
      "  --malloc-arenas N       glibc malloc arenas the threads share (default %d;\n"
      "                          0: glibc's own bound, 8 per core); few arenas keep\n"
      "                          a long-running host's memory from creeping up\n"
      "  --ready-file FILE       once serving, write the service endpoint URL there\n"
      "                          (with HTTPS beside plain HTTP, the HTTPS one on a\n"
      "                          second line)\n"
      "  --console-origin URL    the one browser origin (http://127.0.0.1:PORT) whose\n"
      "                          pages may call the service (default: none)\n"
      "  --log-stderr            log to standard error as well as to syslog\n"
      "  --help                  show this text\n"
      "\n"
      "The host connects to the system bus named by DBUS_SYSTEM_BUS_ADDRESS and\n"
      "keeps that connection for the module. On a development machine, start the\n"
      "camera stand-in first (standins/camera-up/camera-up) and export the address\n"
      "it prints. SIGINT or SIGTERM stops the host.\n",
      program, kDefaultMallocArenas);
}

// Stops at the first problem and puts its reason in `error`. Options read before that are already
// stored, so `options` is complete only when the result is Run. An option given twice keeps its
// last value.
ParseResult
parse_host_options (int argc, char **argv, HostOptions &options, std::string &error)
{
  // Set before the loop so that --wsdl can replace it.
  options.wsdl_path = default_wsdl_path ();
  // getopt keeps its place in this global; setting it back to 1 makes the scan start at the first
  // argument after the program's name, even if something was parsed before.
  optind = 1;
  // Keeps getopt from printing messages of its own; the reason goes to the caller through `error`
  // instead.
  opterr = 0;
  // Kept aside until the loop is over, because the defaults of the last two depend on the first,
  // which may come later on the line. 0 is free to mean "not given" since the three options accept
  // only 1 and up.
  int timeout = 0, header_timeout = 0, body_timeout = 0;  // 0: not given
  int option;
  // The empty string means that there are no short options, so "-p" is refused like any unknown
  // name. getopt_long also takes an unambiguous beginning of a long name, such as --cred for
  // --credentials.
  while ((option = getopt_long (argc, argv, "", kLongOptions, nullptr)) != -1) {
    long value = 0;
    // Checks the current option's argument and leaves the number in `value`, or fills `error` and
    // returns false. It may be called only for options that take a value, as optarg is null for
    // the others.
    auto number = [&] (long min, long max) {
      if (parse_number (optarg, min, max, value))
        return true;
      // The name comes from the table by position, not from argv, so the message shows the full
      // name even when the option was shortened on the command line.
      error = std::string ("--") + kLongOptions[option - kModule].name + " takes a number from " +
              std::to_string (min) + " to " + std::to_string (max) + ", not \"" + optarg + "\"";
      return false;
    };
    switch (option) {
    case kModule:
      options.module_path = optarg;
      break;
    case kCredentials:
      options.credentials_path = optarg;
      break;
    case kPolicy:
      options.policy_path = optarg;
      break;
    case kAddress:
      options.server.address = optarg;
      break;
    case kPort:
      // 65535 is the highest TCP port. This range check, like those of the other numeric options,
      // comes before the cast, so the narrower type can hold whatever gets through.
      if (!number (0, 65535))
        return ParseResult::Error;
      options.server.port = static_cast<int> (value);
      break;
    case kThreads:
      if (!number (1, 256))
        return ParseResult::Error;
      options.server.threads = static_cast<int> (value);
      break;
    case kPinThreads:
      options.server.pin_threads = true;
      break;
    case kWsdl:
      options.wsdl_path = optarg;
      break;
    case kTimeWindow:
      if (!number (1, 86400))
        return ParseResult::Error;
      options.access.window_seconds = static_cast<int> (value);
      break;
    case kNonceCache:
      if (!number (1, 10000000))
        return ParseResult::Error;
      options.access.nonce_capacity = static_cast<size_t> (value);
      break;
    case kDigestRealm:
      // Checked while parsing, so that a realm which would break the challenge's quoting stops the
      // start instead of showing up in answers to clients.
      if (!is_plain_realm (optarg)) {
        error = "--digest-realm takes 1 to 64 printable ASCII characters without \" or \\";
        return ParseResult::Error;
      }
      options.access.digest_realm = optarg;
      break;
    case kDigestNonceLifetime:
      if (!number (1, 86400))
        return ParseResult::Error;
      options.access.digest_nonce_seconds = static_cast<int> (value);
      break;
    case kGuessesPerUser:
      if (!number (1, 1000000))
        return ParseResult::Error;
      options.access.budget.per_user_per_minute = static_cast<unsigned> (value);
      break;
    case kGuessesPerHost:
      if (!number (1, 1000000))
        return ParseResult::Error;
      options.access.budget.host_per_minute = static_cast<unsigned> (value);
      break;
    case kDigestNonceRecord:
      if (!number (1, 10000000))
        return ParseResult::Error;
      options.access.digest_nonce_capacity = static_cast<size_t> (value);
      break;
    case kMaxRequestBytes:
      // From 1 KiB to 64 MiB (67108864 bytes). The L suffix makes the product a long, the type
      // `number` takes.
      if (!number (1024, 64L * 1024 * 1024))
        return ParseResult::Error;
      options.server.max_request_bytes = static_cast<size_t> (value);
      break;
    case kMaxXmlDepth:
      if (!number (8, 10000))
        return ParseResult::Error;
      options.server.max_xml_depth = static_cast<unsigned> (value);
      break;
    case kTimeout:
      // 0 is refused here, which keeps it free as the mark of a timeout that was not given.
      if (!number (1, 3600))
        return ParseResult::Error;
      timeout = static_cast<int> (value);
      break;
    case kHeaderTimeout:
      if (!number (1, 3600))
        return ParseResult::Error;
      header_timeout = static_cast<int> (value);
      break;
    case kBodyTimeout:
      if (!number (1, 3600))
        return ParseResult::Error;
      body_timeout = static_cast<int> (value);
      break;
    case kIdleTimeout:
      if (!number (1, 3600))
        return ParseResult::Error;
      options.server.idle_timeout_seconds = static_cast<int> (value);
      break;
    case kMaxConnections:
      if (!number (1, 100000))
        return ParseResult::Error;
      options.server.max_connections = static_cast<size_t> (value);
      break;
    case kHandshakeTimeout:
      if (!number (1, 3600))
        return ParseResult::Error;
      options.server.handshake_timeout_seconds = static_cast<int> (value);
      break;
    case kMaxConnectionsPerAddress:
      if (!number (1, 100000))
        return ParseResult::Error;
      options.server.max_connections_per_address = static_cast<size_t> (value);
      break;
    case kListenBacklog:
      if (!number (1, 65535))
        return ParseResult::Error;
      options.server.listen_backlog = static_cast<int> (value);
      break;
    case kKeepAlive:
      if (!number (1, 100000))
        return ParseResult::Error;
      options.server.max_keep_alive = static_cast<int> (value);
      break;
    case kMallocArenas:
      // 0 is a valid choice here: it asks for glibc's own bound instead of a fixed number of
      // arenas.
      if (!number (0, 64))
        return ParseResult::Error;
      options.malloc_arenas = static_cast<int> (value);
      break;
    case kReadyFile:
      options.ready_file = optarg;
      break;
    case kConsoleOrigin:
      // is_console_origin writes the reason into `error` itself, so nothing is added to it here.
      if (!is_console_origin (optarg, error))
        return ParseResult::Error;
      options.server.console_origin = optarg;
      break;
    case kTlsPort:
      // Any accepted value, 0 included, turns HTTPS on; check_tls_options then asks for the
      // certificate and the key.
      if (!number (0, 65535))
        return ParseResult::Error;
      options.server.tls_port = static_cast<int> (value);
      break;
    case kTlsCert:
      options.server.tls_certificate_path = optarg;
      break;
    case kTlsKey:
      options.server.tls_key_path = optarg;
      break;
    case kNoPlainHttp:
      options.server.plain_http = false;
      break;
    case kTlsOnly:
      options.tls_only = true;
      break;
    case kLogStderr:
      options.log_to_stderr = true;
      break;
    case kHelp:
      // Returns at once, so --help works without --module and --credentials. A wrong option before
      // it on the line is still reported as an error.
      return ParseResult::Help;
    default:
      // getopt_long has already stepped past the argument it refused, so that one is at optind -
      // 1: for "--prot 80" as the first arguments optind is 2, and argv[1] is "--prot".
      error = std::string ("unknown option or missing value: ") + argv[optind - 1];
      return ParseResult::Error;
    }
  }
  // Without --timeout the value that HostOptions came with stays in force. This has to come before
  // the two lines below, which fall back on it.
  if (timeout)
    options.server.io_timeout_seconds = timeout;
  // A timeout of its own wins over the common one, wherever it stood on the line: --header-timeout
  // 5 --timeout 20 gives 5 seconds for the head and 20 for the body and for writes.
  options.server.header_timeout_seconds = header_timeout ? header_timeout : options.server.io_timeout_seconds;
  options.server.body_timeout_seconds = body_timeout ? body_timeout : options.server.io_timeout_seconds;
  // optind now points at the first argument that is not an option. The host takes none, so a stray
  // word, for example a value after --pin-threads, is refused rather than ignored.
  if (optind < argc) {
    error = std::string ("unexpected argument: ") + argv[optind];
    return ParseResult::Error;
  }
  // An empty value, as from an unset shell variable in --module "$M", counts as not given. The
  // same holds for the credentials below. Whether the files exist is not looked at here.
  if (options.module_path.empty ()) {
    error = "no module given: --module PATH (for example build/module/impl_wsd_ilm.so)";
    return ParseResult::Error;
  }
  if (options.credentials_path.empty ()) {
    error = "no credentials given: --credentials FILE with \"name:Level:password\" lines, mode 0600";
    return ParseResult::Error;
  }
  // Comes last, so a missing module or credentials file is reported before a conflict among the
  // HTTPS options.
  return check_tls_options (options, error) ? ParseResult::Run : ParseResult::Error;
}

}  // namespace wsd
