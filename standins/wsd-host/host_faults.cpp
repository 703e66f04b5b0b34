/* Request memory and the generic fault for modules: xsoap_malloc0,
 * xsoap_malloc and soap_fault_generic. */
#include <syslog.h>

#include <cstring>

#include "host_faults.h"
#include "platform/wsd_host.h"
#include "soapH.h"

namespace wsd {

void
raise_generic_receiver_fault (struct soap *soap)
{
  soap_receiver_fault (soap, kGenericFaultText, nullptr);
}

}  // namespace wsd

extern "C" void *
xsoap_malloc0 (struct soap *soap, size_t size)
{
  void *block = soap_malloc (soap, size);
  if (block)
    memset (block, 0, size);
  return block;
}

extern "C" void *
xsoap_malloc (struct soap *soap, size_t size)
{
  return soap_malloc (soap, size);
}

extern "C" void
soap_fault_generic (struct soap *soap, int fault_number, const char *detail)
{
  // The detail is not sent: every refusal must look the same to a client.
  (void) detail;
  if (fault_number == wsd::kFaultNotAuthorized) {
    soap_sender_fault_subcode (soap, "ter:NotAuthorized", wsd::kNotAuthorizedText, nullptr);
    return;
  }
  syslog (LOG_ERR, "module raised unknown generic fault %d; answering with a receiver fault",
          fault_number);
  wsd::raise_generic_receiver_fault (soap);
}
