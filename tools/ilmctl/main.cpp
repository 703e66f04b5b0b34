/* ilmctl: a command-line client of the light service, on the proxies gSOAP
 * generates from the service's schema.
 *
 *   ilmctl [OPTION...] COMMAND [ARGUMENT...]
 *
 * Each request carries a WS-Security UsernameToken with a password digest,
 * or with --http-digest answers the host's HTTP Digest challenge; the
 * password comes from a credentials file or the environment, never from the
 * command line. */
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "LightBinding.nsmap"
#include "commands.h"
#include "ilm_version.h"

using namespace ilmctl;

namespace {

// Runs one light service command from the shell and turns its outcome into output and an exit
// status. main reads the options, finds the command and checks its arguments, then settles the
// login, all before a Client is made, so a usage mistake causes no network traffic. The Client is
// then set up for TLS and for one kind of authentication before the command runs. Answers go to
// standard output and error messages to standard error, except that --json also puts a fault on
// standard output.
constexpr const char *kDefaultEndpoint = "http://127.0.0.1:8080/onvif/services";

// The usage text lists the same numbers, so change both together. Unusable credentials and a
// failed TLS setup also end with kUsage, as does a bad option.
enum Exit { kOk = 0, kFault = 1, kUsage = 2, kFailure = 3 };

struct Options {
  std::string endpoint;
  std::string credentials_path;
  std::string user;
  std::string ca_file;
  bool json = false;
  bool soap12 = false;
  bool http_digest = false;
  int timeout_seconds = 10;
};

void
print_usage ()
{
  printf ("Usage: ilmctl [OPTION...] COMMAND [ARGUMENT...]\n"
          "\n"
          "Calls one operation of the light service and prints its answer.\n"
          "\n"
          "  --endpoint URL       service address (default $ILMCTL_ENDPOINT, else\n"
          "                       %s)\n"
          "  --credentials FILE   users file, \"name:Level:password\" lines, mode 0600\n"
          "  --user NAME          which user of the file (needed when it holds several)\n"
          "  --cacert FILE        for an https:// endpoint: trust the CA certificates in\n"
          "                       FILE (PEM) instead of the system's\n"
          "  --json               print the answer (or the fault) as JSON\n"
          "  --soap12             send SOAP 1.2 (default SOAP 1.1)\n"
          "  --http-digest        authenticate with HTTP Digest (SHA-256, else MD5)\n"
          "                       instead of a WS-Security UsernameToken\n"
          "  --timeout SECONDS    connect, send and receive timeout (default 10)\n"
          "  --help               show this text\n"
          "\n"
          "Without --credentials, the user and password come from ILMCTL_USER and\n"
          "ILMCTL_PASSWORD. A password is never taken from the command line.\n"
          "\n"
          "Exit status: 0 answered, 1 the service answered with a fault, 2 wrong\n"
          "usage, 3 no answer (connection, HTTP or XML error).\n"
          "\n"
          "Commands:\n",
          kDefaultEndpoint);
  // Built from the command table, so a new entry there shows up in the help without a change here.
  for (const Command &command : commands ()) {
    std::string line = std::string ("  ") + command.name;
    for (const Argument &argument : command.arguments)
      line += std::string (" ") + argument.name;
    printf ("%s\n", line.c_str ());
  }
  printf ("\nExample: ilmctl --credentials users --user operator activate-light led0\n");
}

// Returns the status so that callers can report and leave main in one statement.
int
usage_error (const std::string &message)
{
  fprintf (stderr, "ilmctl: %s\nTry 'ilmctl --help'.\n", message.c_str ());
  return kUsage;
}

// The login to sign with, if any; false (and a message) when the given
// credentials cannot be used.
bool
find_login (const Options &options, std::optional<Login> &login, std::string &error)
{
  const char *env_user = getenv ("ILMCTL_USER");
  const char *env_password = getenv ("ILMCTL_PASSWORD");
  if (!options.credentials_path.empty ()) {
    // --user wins over ILMCTL_USER. The name may still be empty here; it is then handed on as it
    // is. With a credentials file, ILMCTL_PASSWORD is not used.
    std::string user = !options.user.empty () ? options.user : env_user ? env_user : "";
    Login found;
    if (!login_from_credentials (options.credentials_path, user, found, error))
      return false;
    login = found;
    return true;
  }
  std::string user = !options.user.empty () ? options.user : env_user ? env_user : "";
  // With neither a user nor a password, login stays empty and the function still succeeds: the
  // request then goes out without credentials. Only half a login is an error, for example --user
  // operator while ILMCTL_PASSWORD is unset.
  if (!user.empty () || env_password) {
    if (user.empty () || !env_password) {
      error = "give both ILMCTL_USER (or --user) and ILMCTL_PASSWORD, or --credentials FILE";
      return false;
    }
    login = Login { user, env_password };
  }
  return true;
}

// Reports a fault the service answered with. The line on standard error comes in both modes; with
// json the fault is also printed as an object on standard output, where a script would look for
// the answer.
void
print_fault (const Command &command, const CallError &error, bool json, bool signed_request)
{
  if (json) {
    Object fault = { { "code", Value::of_text (error.code.c_str ()) },
                     { "subcode", Value::of_text (error.subcode.empty () ? nullptr : error.subcode.c_str ()) },
                     { "text", Value::of_text (error.text.c_str ()) },
                     { "detail", Value::of_text (error.detail.empty () ? nullptr : error.detail.c_str ()) } };
    printf ("%s\n", to_json ({ { "fault", Value::of_record (fault) } }).c_str ());
  }
  // One bracketed addition at most: the detail if there is one, else the subcode.
  std::string line = std::string ("ilmctl: ") + command.operation + ": " + error.text;
  if (!error.detail.empty ())
    line += " [" + error.detail + "]";
  else if (!error.subcode.empty ())
    line += " [" + error.subcode + "]";
  fprintf (stderr, "%s\n", line.c_str ());
  // Either sign of a refusal will do, the unauthorized flag or a NotAuthorized subcode. The hint
  // is left out when credentials were given, since it would mislead there.
  bool refused = error.unauthorized || error.subcode.find ("NotAuthorized") != std::string::npos;
  if (refused && !signed_request)
    fprintf (stderr, "ilmctl: no credentials were given: --credentials FILE, or ILMCTL_USER and "
                     "ILMCTL_PASSWORD\n");
}

}  // namespace

int
main (int argc, char **argv)
{
  // Comes before option parsing, which has no entry for a version option and would reject it as
  // unknown.
  if (ilm_version_requested (argc, argv))
    return ilm_print_version ("ilmctl");
  Options options;
  const char *env_endpoint = getenv ("ILMCTL_ENDPOINT");
  // An ILMCTL_ENDPOINT that is set but empty counts as unset. --endpoint, read later, overrides
  // both.
  options.endpoint = env_endpoint && *env_endpoint ? env_endpoint : kDefaultEndpoint;

  // Starting at 256 keeps these values clear of character codes, among them the '?' that
  // getopt_long returns for an error.
  enum { kEndpoint = 256, kCredentials, kUser, kJson, kSoap12, kHttpDigest, kTimeout, kHelp, kPassword, kCaCert };
  static const struct option long_options[] = {
    { "endpoint", required_argument, nullptr, kEndpoint },
    { "credentials", required_argument, nullptr, kCredentials },
    { "user", required_argument, nullptr, kUser },
    { "json", no_argument, nullptr, kJson },
    { "soap12", no_argument, nullptr, kSoap12 },
    { "http-digest", no_argument, nullptr, kHttpDigest },
    { "timeout", required_argument, nullptr, kTimeout },
    { "help", no_argument, nullptr, kHelp },
    { "password", optional_argument, nullptr, kPassword },
    { "cacert", required_argument, nullptr, kCaCert },
    { nullptr, 0, nullptr, 0 },
  };
  // Silences getopt's own messages; the default case below reports the error in this program's
  // form.
  opterr = 0;
  int option;
  // "+": options end at the command, so that its arguments may start with '-'.
  while ((option = getopt_long (argc, argv, "+", long_options, nullptr)) != -1) {
    switch (option) {
    case kEndpoint:
      options.endpoint = optarg;
      break;
    case kCredentials:
      options.credentials_path = optarg;
      break;
    case kUser:
      options.user = optarg;
      break;
    case kJson:
      options.json = true;
      break;
    case kSoap12:
      options.soap12 = true;
      break;
    case kHttpDigest:
      options.http_digest = true;
      break;
    case kCaCert:
      options.ca_file = optarg;
      break;
    case kTimeout: {
      char *end = nullptr;
      long value = strtol (optarg, &end, 10);
      // "10s" fails because end stops at the "s". A number too large for long comes back as
      // LONG_MAX and fails the upper limit.
      if (!*optarg || *end || value < 1 || value > 3600)
        return usage_error ("--timeout takes 1 to 3600 seconds");
      options.timeout_seconds = static_cast<int> (value);
      break;
    }
    case kHelp:
      print_usage ();
      return kOk;
    // The option is in the table only to be refused with an explanation. Its value is optional
    // there, so both --password and --password=x end up here.
    case kPassword:
      return usage_error ("ilmctl takes no password on the command line (others can read it there): "
                          "use --credentials FILE, or ILMCTL_PASSWORD");
    default:
      return usage_error (std::string ("unknown option or missing value: ") + argv[optind - 1]);
    }
  }
  if (optind >= argc)
    return usage_error ("no command given");
  const Command *command = find_command (argv[optind]);
  if (!command)
    return usage_error (std::string ("unknown command: ") + argv[optind]);
  // Everything after the command belongs to it, even words starting with '-', so a negative number
  // such as -5 arrives as an argument.
  std::vector<std::string> texts (argv + optind + 1, argv + argc);
  Arguments arguments;
  std::string error;
  if (!parse_arguments (*command, texts, arguments, error))
    return usage_error (error);

  std::optional<Login> login;
  if (!find_login (options, login, error)) {
    fprintf (stderr, "ilmctl: %s\n", error.c_str ());
    return kUsage;
  }

  // The retry below dereferences login whenever http_digest is set, so this check must stay ahead
  // of it.
  if (options.http_digest && !login) {
    fprintf (stderr, "ilmctl: --http-digest needs credentials: --credentials FILE, or ILMCTL_USER and "
                     "ILMCTL_PASSWORD\n");
    return kUsage;
  }
  if (!options.ca_file.empty () && !is_https (options.endpoint))
    return usage_error ("--cacert is for an https:// endpoint, and " + options.endpoint + " is not one");

  Client client (options.endpoint, options.soap12, options.timeout_seconds);
  // An empty ca_file means that --cacert was not given.
  if (is_https (options.endpoint) && !client.use_tls (options.ca_file, error)) {
    fprintf (stderr, "ilmctl: %s\n", error.c_str ());
    return kUsage;
  }
  if (options.http_digest && !client.use_http_digest ()) {
    fprintf (stderr, "ilmctl: could not set up HTTP Digest\n");
    return kFailure;
  }
  // The token and HTTP Digest exclude each other: with --http-digest the request is not signed,
  // and the login is used only to answer the challenge.
  if (login && !options.http_digest && !client.sign (*login)) {
    fprintf (stderr, "ilmctl: could not make a random nonce for the token\n");
    return kFailure;
  }
  Object answer;
  // May run a second time below, but no more than that. Each run builds its request anew and sets
  // the answer again, so nothing is left over from the first try.
  int result = command->run (client, arguments, answer);
  // The first Digest request goes without credentials: the host's challenge
  // brings the nonce they are computed with.
  if (result != SOAP_OK && options.http_digest && client.answer_challenge (*login))
    result = command->run (client, arguments, answer);
  if (result != SOAP_OK) {
    CallError call_error = describe_error (client.soap (), options.endpoint);
    // No fault means that no usable answer came back, such as a failed connection. That gets its
    // own exit status and, even with --json, prints nothing on standard output.
    if (!call_error.is_fault) {
      fprintf (stderr, "ilmctl: %s: %s\n", command->operation, call_error.text.c_str ());
      return kFailure;
    }
    print_fault (*command, call_error, options.json, login.has_value ());
    return kFault;
  }
  // to_text ends its own lines, while to_json needs the newline added. The temporary strings live
  // until printf returns, so their c_str pointers stay valid.
  printf ("%s", options.json ? (to_json (answer) + "\n").c_str () : to_text (answer).c_str ());
  return kOk;
}
