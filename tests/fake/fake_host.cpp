/* Fake web-service host: request memory, the access check, the generic
 * fault, registration and capabilities serialisation (a test can make either
 * fail). soap_sender_fault is defined here to journal each fault before
 * gSOAP's own runs. */
#include <dlfcn.h>
#include <string.h>

#include <sstream>

#include "fake_state.h"
#include "platform/soap_records.h"
#include "LightBinding.nsmap"

using namespace fake::internal;

namespace fake {

// A null action refuses every later access check; a named one joins the set of refused actions, so
// several calls add up.
void
refuse_access (const char *action)
{
  std::lock_guard<std::mutex> lock (state ().mutex);
  if (action)
    state ().refused.insert (action);
  else
    state ().refuse_all = true;
}

// Counts from the calls already made: after 3 calls, n = 1 stores 4 and the next xsoap_malloc0
// returns null. Only the call with that exact number fails and later ones allocate again; n = 0
// names a call already past, so nothing fails.
void
fail_malloc0_call (int n)
{
  std::lock_guard<std::mutex> lock (state ().mutex);
  state ().malloc0_fail_at = state ().malloc0_count + n;
}

int
malloc0_calls ()
{
  std::lock_guard<std::mutex> lock (state ().mutex);
  return state ().malloc0_count;
}

// Knows an element by its address alone: true when xsoap_malloc returned that pointer for a size
// of 0, false for null.
bool
is_empty_element (const void *p)
{
  std::lock_guard<std::mutex> lock (state ().mutex);
  return p && state ().empty_elements.count (p);
}

void
fail_capabilities_serialization ()
{
  std::lock_guard<std::mutex> lock (state ().mutex);
  state ().serialization_fails = true;
}

void
set_register_service_result (int result)
{
  std::lock_guard<std::mutex> lock (state ().mutex);
  state ().register_service_result = result;
}

// A copy taken under the lock, which later registrations do not change.
std::optional<Registration>
registration ()
{
  std::lock_guard<std::mutex> lock (state ().mutex);
  return state ().registration;
}

wsd_service_init_fn
registered_init ()
{
  std::lock_guard<std::mutex> lock (state ().mutex);
  return state ().init;
}

void
call_init_in_registration (bool on)
{
  std::lock_guard<std::mutex> lock (state ().mutex);
  state ().init_in_registration = on;
}

Context::Context () : soap_ (soap_new ())
{
  soap_set_namespaces (soap_, namespaces);
  soap_set_version (soap_, 2);  /* the module fills the SOAP 1.2 detail */
}

Context::~Context ()
{
  // The order is gSOAP's: C++ objects first, then soap_malloc memory, then the context itself.
  // Pointers the module got from xsoap_malloc or xsoap_malloc0 for this context end here.
  soap_destroy (soap_);
  soap_end (soap_);
  soap_free (soap_);
}

std::string
Context::fault_text () const
{
  if (!soap_->fault)
    return "";
  // A SOAP 1.2 fault keeps its text under Reason, a SOAP 1.1 fault in faultstring.
  const char *text = soap_->fault->SOAP_ENV__Reason ? soap_->fault->SOAP_ENV__Reason->SOAP_ENV__Text
                                                     : soap_->fault->faultstring;
  return text ? text : "";
}

// Names come in the fixed order of the checks below. No fault, a fault without a SOAP 1.2 Detail
// and a Detail with nothing set all give an empty list.
std::vector<std::string>
Context::detail_elements () const
{
  std::vector<std::string> set;
  if (!soap_->fault || !soap_->fault->SOAP_ENV__Detail)
    return set;
  const struct SOAP_ENV__Detail *d = soap_->fault->SOAP_ENV__Detail;
  if (d->ilm__NoCardFoundFault)
    set.push_back ("NoCardFoundFault");
  if (d->ilm__InvalidLightIDFault)
    set.push_back ("InvalidLightIDFault");
  if (d->ilm__InvalidIntensityFault)
    set.push_back ("InvalidIntensityFault");
  if (d->ilm__NotSupportedFault)
    set.push_back ("NotSupportedFault");
  if (d->ilm__InvalidAngleOfIlluminationFault)
    set.push_back ("InvalidAngleOfIlluminationFault");
  if (d->__any || d->fault)
    set.push_back ("(other content)");
  return set;
}

}  // namespace fake

extern "C" {

void *
xsoap_malloc0 (struct soap *soap, size_t size)
{
  {
    std::lock_guard<std::mutex> lock (state ().mutex);
    State &s = state ();
    // The failing call is counted too, so malloc0_calls includes it.
    if (++s.malloc0_count == s.malloc0_fail_at)
      return nullptr;
  }
  void *p = soap_malloc (soap, size);
  if (p)
    memset (p, 0, size);
  return p;
}

void *
xsoap_malloc (struct soap *soap, size_t size)
{
  void *p = soap_malloc (soap, size);
  // A zero-size block has no content to inspect, so its address is kept for is_empty_element.
  if (p && size == 0) {
    std::lock_guard<std::mutex> lock (state ().mutex);
    state ().empty_elements.insert (p);
  }
  return p;
}

int
wssecurity_uh_allowed_access (struct soap *soap, const char *action)
{
  std::lock_guard<std::mutex> lock (state ().mutex);
  State &s = state ();
  // Journalled before the decision, so refused checks show up as well.
  record_locked ("wssecurity_uh_allowed_access(" + printable (action) + ")");
  // After refuse_access ("ilm:EnableLight") that action gives 0 and others still give 1. A null
  // action is refused only by refuse_all.
  return !(s.refuse_all || (action && s.refused.count (action)));
}

// Only journals the call: soap->fault stays as it was, so Context::fault_text shows nothing of
// this fault.
void
soap_fault_generic (struct soap *soap, int fault_number, const char *detail)
{
  std::lock_guard<std::mutex> lock (state ().mutex);
  record_locked ("soap_fault_generic(" + std::to_string (fault_number) + ", " +
                 (detail ? printable (detail) : std::string ("NULL")) + ")");
}

void
wsd_services_register_init (wsd_service_init_fn init)
{
  bool call_now;
  {
    std::lock_guard<std::mutex> lock (state ().mutex);
    state ().init = init;
    record_locked ("wsd_services_register_init");
    call_now = state ().init_in_registration;
  }
  if (call_now && init)
    init ();
}

int
wsd_services_register_service (struct wsd_service_description d, const char *config_file)
{
  std::lock_guard<std::mutex> lock (state ().mutex);
  fake::Registration r;
  r.namespace_uri = printable (d.namespace_uri);
  r.service_path = printable (d.service_path);
  r.onvif_service_path = printable (d.onvif_service_path);
  r.capabilities_xml = printable (d.capabilities_xml);
  // Keeps a null text distinguishable from whatever printable makes of it.
  r.capabilities_xml_null = d.capabilities_xml == NULL;
  r.enabled = d.enabled;
  r.secure_only = d.secure_only;
  r.config_file = printable (config_file);
  // Stored even when the result set by the test reports a failure.
  state ().registration = r;
  record_locked ("wsd_services_register_service(" + r.namespace_uri + ", " + r.service_path + ", " +
                 r.onvif_service_path + ", <capabilities>, " + std::to_string (d.enabled) + ", " +
                 std::to_string (d.secure_only) + ", " + r.config_file + ")");
  return state ().register_service_result;
}

char *
wsd_serialize_capabilities (const char *prefix, const char *namespace_uri,
                            const struct ilm__Capabilities *record, const char *element,
                            wsd_capabilities_serialize_fn serialize, wsd_capabilities_put_fn put)
{
  {
    std::lock_guard<std::mutex> lock (state ().mutex);
    record_locked ("wsd_serialize_capabilities(" + printable (prefix) + ", " + printable (namespace_uri) +
                   ", " + printable (element) + ")");
    if (state ().serialization_fails)
      return NULL;
  }
  std::ostringstream out;
  struct soap *ctx = soap_new1 (SOAP_XML_NOTYPE);
  // The context refers to this local table, so it has to last until soap_free; the null entry
  // marks its end.
  struct Namespace ns[] = { { prefix, namespace_uri, NULL, NULL }, { NULL, NULL, NULL, NULL } };
  soap_set_namespaces (ctx, ns);
  ctx->os = &out;
  char *xml = NULL;
  if (soap_begin_send (ctx) == SOAP_OK) {
    serialize (ctx, record);
    // The text is copied only once soap_end_send has finished the output; if any step fails, xml
    // stays null.
    if (put (ctx, record, element, NULL) == SOAP_OK && soap_end_send (ctx) == SOAP_OK)
      xml = g_strdup (out.str ().c_str ());
  }
  // Lets the fake's g_free recognise this text and journal its release; null is ignored.
  track_capabilities_text (xml);
  soap_end (ctx);
  soap_free (ctx);
  return xml;
}

/* Journals the fault, then lets gSOAP set it. */
int
soap_sender_fault (struct soap *soap, const char *text, const char *detail)
{
  using fault_fn = int (*) (struct soap *, const char *, const char *);
  // RTLD_NEXT skips this definition and finds the next one in the search order, gSOAP's own; a
  // plain call would recurse.
  static fault_fn real_fault = reinterpret_cast<fault_fn> (dlsym (RTLD_NEXT, "soap_sender_fault"));
  {
    // The lock covers only the journal entry and is released before gSOAP's function runs.
    std::lock_guard<std::mutex> lock (state ().mutex);
    record_locked ("soap_sender_fault(" + printable (text) +
                   (detail ? ", " + printable (detail) : std::string ()) + ")");
  }
  return real_fault (soap, text, detail);
}

}  // extern "C"
