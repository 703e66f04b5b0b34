/* VersionMismatch and MustUnderstand with their SOAP 1.2 header blocks (see
 * the header). */
#include "envelope_faults.h"

#include <cstring>
#include <string>

#include "namespace_table.h"
#include "soapH.h"

namespace wsd {

namespace {

constexpr const char *kSoap11Envelope = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char *kSoap12Envelope = "http://www.w3.org/2003/05/soap-envelope";

const char *
local_name (const char *tag)
{
  const char *colon = strchr (tag, ':');
  return colon ? colon + 1 : tag;
}

// The root element just read is an Envelope, whatever its namespace.
bool
root_is_an_envelope (struct soap *soap)
{
  return soap->level <= 1 && strcmp (local_name (soap->tag), "Envelope") == 0;
}

// A QName in gSOAP's "URI":name form: written with a prefix bound to the URI
// (the table's, or a new xmlns attribute on the element).
char *
qualified (struct soap *soap, const char *uri, const char *name)
{
  if (!uri || !*uri)
    return soap_strdup (soap, name);
  return soap_strdup (soap, ("\"" + std::string (uri) + "\":" + name).c_str ());
}

// gSOAP's fault for soap->error, with `header` beside it: soap_send_fault
// drops the header of any fault but a SOAP_FAULT, so the fault's code and
// text are set first and it is sent as one.
void
send_fault_with_header (struct soap *soap, struct SOAP_ENV__Header *header)
{
  soap_set_fault (soap);
  soap->header = header;
  soap->error = SOAP_FAULT;
  soap_send_fault (soap);
  soap->header = nullptr;
}

// In SOAP 1.2 to a client that sent SOAP 1.2's content type, else in 1.1.
void
send_version_mismatch (struct soap *soap)
{
  bool soap12 = soap->http_content &&
                soap_http_header_attribute (soap, soap->http_content, "application/soap+xml");
  // A fresh table without the request's bindings: soap_set_namespaces
  // applies those in scope again, and one that looks like SOAP 1.2's would
  // put its namespace back as the envelope's.
  soap->level = 0;
  soap_pop_namespace (soap);
  soap_set_namespaces (soap, service_namespace_table (namespaces, soap12));
  soap_set_version (soap, soap12 ? 2 : 1);
  soap->error = SOAP_VERSIONMISMATCH;
  if (!soap12) {
    soap_send_fault (soap);
    return;
  }
  struct SOAP_ENV__Header *header = soap_new_SOAP_ENV__Header (soap);
  struct SOAP_ENV__Upgrade *upgrade = soap_new_SOAP_ENV__Upgrade (soap);
  struct SOAP_ENV__SupportedEnvelope *supported = soap_new_SOAP_ENV__SupportedEnvelope (soap, 2);
  if (!header || !upgrade || !supported) {
    soap_send_fault (soap);
    return;
  }
  supported[0].qname = qualified (soap, kSoap12Envelope, "Envelope");
  supported[1].qname = qualified (soap, kSoap11Envelope, "Envelope");
  upgrade->__sizeSupportedEnvelope = 2;
  upgrade->SOAP_ENV__SupportedEnvelope = supported;
  header->SOAP_ENV__Upgrade = upgrade;
  send_fault_with_header (soap, header);
}

// soap->tag is the block gSOAP stopped at; its namespace is still in scope.
void
send_must_understand (struct soap *soap)
{
  if (soap->version != 2) {
    soap_send_fault (soap);
    return;
  }
  const char *uri = soap_current_namespace_tag (soap, soap->tag);
  soap->error = SOAP_MUSTUNDERSTAND;  // the lookup sets it for an unbound prefix
  struct SOAP_ENV__Header *header = soap_new_SOAP_ENV__Header (soap);
  struct SOAP_ENV__NotUnderstood *block = soap_new_SOAP_ENV__NotUnderstood (soap);
  if (!header || !block) {
    soap_send_fault (soap);
    return;
  }
  block->qname = qualified (soap, uri, local_name (soap->tag));
  header->SOAP_ENV__NotUnderstood = block;
  send_fault_with_header (soap, header);
}

}  // namespace

int
read_request_start (struct soap *soap)
{
  soap_begin (soap);
  if (soap_begin_recv (soap))
    return soap->error;
  int error = soap_envelope_begin_in (soap);
  if ((error == SOAP_POST || (error == SOAP_OK && soap->version == 0)) && root_is_an_envelope (soap))
    return soap->error = SOAP_VERSIONMISMATCH;
  if (error || soap_recv_header (soap) || soap_body_begin_in (soap))
    return soap->error;
  return SOAP_OK;
}

void
answer_request_start_failure (struct soap *soap)
{
  if (soap->error == SOAP_VERSIONMISMATCH)
    send_version_mismatch (soap);
  else if (soap->error == SOAP_MUSTUNDERSTAND)
    send_must_understand (soap);
  else if (soap->error < SOAP_STOP)
    soap_send_fault (soap);
  else
    soap_closesock (soap);
}

}  // namespace wsd
