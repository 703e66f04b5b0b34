/* The handlers and requests of the host's in-process tests. */
#include "host_server_fixture.h"

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "access/base64.h"
#include "access/created_time.h"
#include "access/password_digest.h"
#include "host_registry.h"
#include "platform/wsd_host.h"
#include "soapH.h"

namespace wsd::test {

namespace {

// Supplies in-process hosts with handlers that record their calls, and builds the request texts
// sent to them. The handlers are free functions reached through a HandlerTable, so what they note
// lives in variables shared by all hosts of the process, kept as atomics or under a mutex for
// requests on several threads. A test resets these records, sends requests, then reads them back.
// post() wraps a finished envelope, while post_with_header() writes its own to declare the token's
// prefixes.
std::atomic<int> calls { 0 };
std::atomic<int> slow_entered { 0 };
std::mutex cpus_mutex;
std::vector<std::vector<int>> status_cpus;  // of the threads that answered GetLightStatus

template <typename Request, typename Response>
int
counting_handler (struct soap *, Request *, Response *)
{
  calls++;
  return SOAP_OK;
}

int
light_status (struct soap *, struct _ilm__GetLightStatus *request, struct _ilm__GetLightStatusResponse *response)
{
  calls++;
  {
    // The lock covers the push alone. Held through the sleeps below, it would make slow requests
    // wait for one another and block light_status_cpus().
    std::lock_guard<std::mutex> lock (cpus_mutex);
    status_cpus.push_back (cpus_of_this_thread ());
  }
  if (request->LightID && strcmp (request->LightID, "slow") == 0) {
    // Counted before the sleep, so a test can tell that the request has begun while it is still
    // being answered.
    slow_entered++;
    usleep (300000);
  } else if (request->LightID && strcmp (request->LightID, "slower") == 0) {
    slow_entered++;
    usleep (1000000);
  }
  // A request without LightID gives -1, which no string length can be; "led0" gives 4.
  response->Status = request->LightID ? static_cast<int> (strlen (request->LightID)) : -1;
  return SOAP_OK;
}

int
enable_light (struct soap *soap, struct _ilm__EnableLight *, struct _ilm__EnableLightResponse *)
{
  calls++;
  if (!wssecurity_uh_allowed_access (soap, "ilm:EnableLight")) {
    soap_fault_generic (soap, 13, nullptr);
    return SOAP_FAULT;
  }
  return SOAP_OK;
}

HandlerTable
make_handlers ()
{
  HandlerTable table;
// The assignment lets the compiler deduce Request and Response from each field's type. It sets
// every operation that ILM_OPERATIONS lists, so the two special handlers must come after it or
// they would be overwritten.
#define ILM_COUNTING_HANDLER(binding, operation) table.operation = counting_handler;
  ILM_OPERATIONS (ILM_COUNTING_HANDLER)
#undef ILM_COUNTING_HANDLER
  table.GetLightStatus = light_status;
  table.EnableLight = enable_light;
  return table;
}

ServiceRegistration
light_service (bool tls_only)
{
  ServiceRegistration service;
  service.secure_only = tls_only;
  service.namespace_uri = "http://www.example.com/pelzo/ws/light";
  service.service_path = "pelzo/services";
  service.onvif_service_path = "onvif/services";
  service.enabled = true;
  return service;
}

AccessControl
access_for (const std::string &users, const AccessSettings &settings)
{
  std::string error;
  // The result is dereferenced directly, so `users` must be well formed; the empty text gives a
  // host without users.
  return AccessControl (*Credentials::parse (users, "test", error),
                        AccessPolicy::for_operations (operation_names ()), settings);
}

}  // namespace

int
handler_calls ()
{
  return calls;
}

void
reset_handler_calls ()
{
  calls = 0;
  slow_entered = 0;
  std::lock_guard<std::mutex> lock (cpus_mutex);
  status_cpus.clear ();
}

std::vector<int>
cpus_of_this_thread ()
{
  return cpus_of_thread (0);
}

std::vector<int>
cpus_of_thread (pid_t tid)
{
  std::vector<int> cpus;
  cpu_set_t set;
  // On failure, for example when the thread has ended, the list is empty.
  if (sched_getaffinity (tid, sizeof set, &set) != 0)
    return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; cpu++)
    if (CPU_ISSET (cpu, &set))
      cpus.push_back (cpu);
  return cpus;
}

std::vector<std::vector<int>>
light_status_cpus ()
{
  std::lock_guard<std::mutex> lock (cpus_mutex);
  return status_cpus;
}

bool
slow_request_entered ()
{
  return slow_entered > 0;
}

int
slow_requests_entered ()
{
  return slow_entered;
}

const HandlerTable &
counting_handlers ()
{
  static const HandlerTable table = make_handlers ();
  return table;
}

// `access` is declared before `server` and thus built first, as the server's constructor takes it.
HostUnderTest::HostUnderTest (ServerSettings settings, const std::string &users,
                              AccessSettings access_settings, bool tls_only)
    : access (access_for (users, access_settings)),
      server (std::move (settings), counting_handlers (), { light_service (tls_only) },
              WsdlDocuments { "<definitions><soap:address location=\"http://x/\"/></definitions>",
                              "<schema/>" },
              access)
{
}

std::string
envelope (const std::string &body, const char *soap, const std::string &header)
{
  return std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><env:Envelope xmlns:env=\"") + soap +
         "\" xmlns:ilm=\"http://www.example.com/pelzo/ws/light\">" +
         (header.empty () ? "" : "<env:Header>" + header + "</env:Header>") + "<env:Body>" + body +
         "</env:Body></env:Envelope>";
}

// Each line of `extra_headers` must end with CR LF, because the next CR LF closes the header part.
// A `content_length` other than the body's size lets a test announce more or less than it sends.
std::string
post (const std::string &body, long content_length, const std::string &extra_headers,
      const std::string &content_type)
{
  size_t length = content_length < 0 ? body.size () : static_cast<size_t> (content_length);
  return "POST /onvif/services HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + content_type +
         "\r\nContent-Length: " + std::to_string (length) + "\r\n" + extra_headers + "\r\n" + body;
}

std::string
username_token (const std::string &user, const std::string &password, const std::string &nonce)
{
  // One text serves the digest and the Created element; formatting the time twice could cross a
  // second and break the digest. The digest takes the raw nonce, the element its base64 form.
  std::string created = format_created_time (time (nullptr));
  return "<wsse:UsernameToken><wsse:Username>" + user + "</wsse:Username><wsse:Password Type=\"" +
         kPasswordDigestType + "\">" + password_digest (nonce, created, password) +
         "</wsse:Password><wsse:Nonce>" + base64_encode (nonce) + "</wsse:Nonce><wsu:Created>" + created +
         "</wsu:Created></wsse:UsernameToken>";
}

std::string
post_with_header (const std::string &header, const std::string &body, const std::string &extra_http_headers)
{
  std::string envelope = std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><env:Envelope xmlns:env=\"") +
                         kSoap11 + "\" xmlns:ilm=\"http://www.example.com/pelzo/ws/light\" xmlns:wsse=\"" +
                         kWsse + "\" xmlns:wsu=\"" + kWsu + "\"><env:Header>" + header +
                         "</env:Header><env:Body>" + body + "</env:Body></env:Envelope>";
  return post (envelope, -1, extra_http_headers);
}

int
status_of (const std::string &answer)
{
  // 9 is the length of the version with its blank, so "HTTP/1.1 200 OK" gives 200.
  if (answer.compare (0, 9, "HTTP/1.1 ") != 0 && answer.compare (0, 9, "HTTP/1.0 ") != 0)
    return 0;
  return atoi (answer.c_str () + 9);
}

}  // namespace wsd::test
