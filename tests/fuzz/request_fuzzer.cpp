/* Fuzzes the whole request path in one process: the input is the bytes a
 * client sends on one connection (HTTP requests and their SOAP envelopes),
 * answered by the development host's own request handling (HTTP, gSOAP
 * dispatch, the UsernameToken check, wsd_* and xsoap_*) with the module's
 * handlers linked in, on the fake light-control and parameter clients.
 *
 * Everything an input could leave behind is made afresh for each one: the
 * fake's state, and the access control with its replay cache, so that a
 * signed seed is accepted on every run. The users and the Created window are
 * fixed here; tests/fuzz/make_request_seeds.py signs its seeds with the same.
 *
 * Checked after each input: the answer is a sequence of well-formed HTTP
 * responses (status line, headers, a body that matches its Content-Length or
 * chunking), none of them a redirect, that never echoes the client's
 * security header; and the module freed every error and every text the
 * light-control client handed it. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <optional>
#include <string>
#include <vector>

#include "access/access_control.h"
#include "fake_platform.h"
#include "fuzz_check.h"
#include "handler_table.h"
#include "host_registry.h"
#include "http_server.h"
#include "ops/handlers.h"
#include "wsdl_documents.h"

using namespace wsd;

namespace {

const char kUsers[] = "admin:Administrator:fuzz-admin-secret\n"
                      "operator:Operator:fuzz-operator-secret\n"
                      "viewer:User:fuzz-viewer-secret\n";
// Fifty years either side of now: the seeds' Created time (2026-01-01) passes.
constexpr int kWindowSeconds = 50 * 365 * 24 * 3600;

const char kTwoLights[] = "LED0012L00049TYP001ALID0010EBL0011DNM0011STT0010AIN0011AIL0010"
                          "L01050TYP002IRLID0011EBL0010DNM0010STT0011AIN0010AIL0011";

// One server for the whole run (its master context is costly to make),
// answering through an access control that each input gets afresh: the
// server holds a reference to `access`, which is destroyed and made again in
// the same place, of the same type, so the reference reaches the new one.
struct Host {
  HandlerTable handlers;
  std::optional<Credentials> credentials;
  std::optional<AccessPolicy> policy;
  std::optional<AccessControl> access;
  std::optional<HttpServer> server;
};

Host *host;

// REQUEST_FUZZER_SHOW_ANSWERS=1 writes each answer to stderr between these
// lines: for a look at what a finding got, and for the seed check of
// make_request_seeds.py.
bool show_answers;
const char kAnswerBegins[] = "request_fuzzer: answer begins";
const char kAnswerEnds[] = "request_fuzzer: answer ends";

void
renew_access_control ()
{
  host->access.emplace (*host->credentials, *host->policy, AccessSettings { kWindowSeconds, 10000 });
}

HandlerTable
linked_handlers ()
{
  HandlerTable table;
#define ILM_LINKED_HANDLER(binding, operation) table.operation = __ilm##binding##__##operation;
  ILM_OPERATIONS (ILM_LINKED_HANDLER)
#undef ILM_LINKED_HANDLER
  return table;
}

// A camera with two lights, valid ranges and the IR-cut filter on "auto".
void
reset_platform ()
{
  fake::reset ();
  fake::set_default ("lc_get_all_leds", fake::inventory (kTwoLights));
  fake::set_default ("lc_get_number_of_leds", fake::value (2));
  fake::set_default ("lc_get_valid_intensity", fake::ranges ({ { 0, 100 } }));
  fake::set_default ("lc_get_valid_angle_of_views", fake::ranges ({ { 10, 60 } }));
  fake::set_param ("root.ImageSource.I0.DayNight.IrCutFilter", "auto");
  fake::set_param ("root.PTZ.Various.V1.IrCutFilter", "auto");
}

bool
starts_with (const std::string &text, size_t at, const char *prefix)
{
  return text.compare (at, strlen (prefix), prefix) == 0;
}

bool
parse_size (const std::string &text, int base, size_t &value)
{
  if (text.empty () || text.size () > 12)
    return false;
  char *end = nullptr;
  value = strtoull (text.c_str (), &end, base);
  return *end == '\0';
}

// Checks the HTTP response at `at` and returns where the next one starts.
size_t
check_response (const std::string &answer, size_t at)
{
  FUZZ_CHECK (starts_with (answer, at, "HTTP/1.1 ") || starts_with (answer, at, "HTTP/1.0 "),
              "no status line at byte %zu of the answer", at);
  const char *status = answer.c_str () + at + 9;
  FUZZ_CHECK (status[0] >= '1' && status[0] <= '5' && isdigit (status[1]) && isdigit (status[2]) &&
                  status[3] == ' ',
              "malformed status code at byte %zu", at);
  // The host redirects nowhere: a 3xx answer is a status taken from the request.
  FUZZ_CHECK (status[0] != '3', "a %.3s answer", status);
  const size_t head_end = answer.find ("\r\n\r\n", at);
  FUZZ_CHECK (head_end != std::string::npos, "response at byte %zu has no end of headers", at);

  std::optional<size_t> content_length;
  bool chunked = false;
  for (size_t line = answer.find ("\r\n", at) + 2; line < head_end + 2;) {
    size_t line_end = answer.find ("\r\n", line);
    std::string header = answer.substr (line, line_end - line);
    size_t colon = header.find (':');
    FUZZ_CHECK (colon != std::string::npos && colon > 0, "header line without a name: %s", header.c_str ());
    std::string name = header.substr (0, colon);
    size_t value_start = header.find_first_not_of (' ', colon + 1);
    std::string value = value_start == std::string::npos ? "" : header.substr (value_start);
    if (strcasecmp (name.c_str (), "Content-Length") == 0) {
      size_t length;
      FUZZ_CHECK (parse_size (value, 10, length), "Content-Length '%s'", value.c_str ());
      content_length = length;
    } else if (strcasecmp (name.c_str (), "Transfer-Encoding") == 0) {
      chunked = strcasecmp (value.c_str (), "chunked") == 0;
    }
    line = line_end + 2;
  }

  size_t body = head_end + 4;
  if (status[0] == '1')
    return body;
  if (chunked) {
    for (;;) {
      size_t size_end = answer.find ("\r\n", body);
      FUZZ_CHECK (size_end != std::string::npos, "chunk size line cut short");
      size_t size;
      FUZZ_CHECK (parse_size (answer.substr (body, size_end - body), 16, size), "malformed chunk size");
      body = size_end + 2 + size;
      FUZZ_CHECK (body + 2 <= answer.size () && starts_with (answer, body, "\r\n"), "chunk cut short");
      body += 2;
      if (size == 0)
        return body;
    }
  }
  if (content_length) {
    FUZZ_CHECK (body + *content_length <= answer.size (), "body shorter than its Content-Length %zu",
                *content_length);
    return body + *content_length;
  }
  // Without a length the body runs to the end of the connection.
  return answer.size ();
}

void
check_answer (const std::string &answer, size_t request_size)
{
  FUZZ_CHECK (request_size == 0 || !answer.empty (), "%zu bytes of request got no answer", request_size);
  for (size_t at = 0; at < answer.size ();)
    at = check_response (answer, at);
  FUZZ_CHECK (answer.find ("<wsse:") == std::string::npos, "the answer echoes a security header");
}

}  // namespace

extern "C" int
LLVMFuzzerInitialize (int *, char ***)
{
  // Proxies the module makes must fail, never reach the machine's bus.
  setenv ("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/request-fuzzer/no-bus", 1);
  show_answers = getenv ("REQUEST_FUZZER_SHOW_ANSWERS") != nullptr;
  std::string error;
  host = new Host;
  host->handlers = linked_handlers ();
  host->credentials = Credentials::parse (kUsers, "request_fuzzer", error);
  FUZZ_CHECK (host->credentials, "users: %s", error.c_str ());
  host->policy = AccessPolicy::for_operations (operation_names ());
  std::optional<WsdlDocuments> documents = load_wsdl_documents (REQUEST_FUZZER_WSDL, error);
  FUZZ_CHECK (documents, "WSDL: %s", error.c_str ());

  // The module's constructor has handed its init to the host's registry.
  reset_platform ();
  wsd_service_init_fn init = registered_init ();
  FUZZ_CHECK (init, "the module registered no init function");
  init ();
  std::vector<ServiceRegistration> services = registrations ();
  FUZZ_CHECK (services.size () == 1 && services[0].enabled, "the module registered %zu services",
              services.size ());
  renew_access_control ();
  host->server.emplace (ServerSettings (), host->handlers, std::move (services), std::move (*documents),
                        *host->access);
  return 0;
}

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  reset_platform ();
  renew_access_control ();
  std::string answer = host->server->answer_request (std::string (reinterpret_cast<const char *> (data), size));
  if (show_answers) {
    fprintf (stderr, "%s\n", kAnswerBegins);
    fwrite (answer.data (), 1, answer.size (), stderr);
    fprintf (stderr, "\n%s\n", kAnswerEnds);
  }
  check_answer (answer, size);
  FUZZ_CHECK (fake::errors_outstanding () == 0, "an error was not freed");
  FUZZ_CHECK (fake::client_allocations_outstanding () == 0, "a light-control text was not freed");
  FUZZ_CHECK (fake::violations ().empty (), "light-control call misused: %s", fake::violations ()[0].c_str ());
  return 0;
}
