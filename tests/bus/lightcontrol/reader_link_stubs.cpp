/* Link-only stand-ins for what the GetLightInformation handler, compiled into
 * the inventory test beside the reader it tests, calls: the host's memory and
 * access functions and the operation frame. The test runs only the reader;
 * each stand-in aborts the test if anything ever calls it. Weak, so a real
 * definition, where one is linked, wins. */
#include <glib.h>

#include "frame/frame.h"
#include "platform/wsd_host.h"

#define NEVER_CALLED(name) g_error ("%s called: the inventory test runs only get_tlv_tag", name)

extern "C" {

__attribute__ ((weak)) void *xsoap_malloc0 (struct soap *, size_t)
{
  NEVER_CALLED ("xsoap_malloc0");
}

__attribute__ ((weak)) void *xsoap_malloc (struct soap *, size_t)
{
  NEVER_CALLED ("xsoap_malloc");
}

__attribute__ ((weak)) int wssecurity_uh_allowed_access (struct soap *, const char *)
{
  NEVER_CALLED ("wssecurity_uh_allowed_access");
}

__attribute__ ((weak)) void soap_fault_generic (struct soap *, int, const char *)
{
  NEVER_CALLED ("soap_fault_generic");
}

}  // extern "C"

__attribute__ ((weak)) bool access_allowed (struct soap *, const char *)
{
  NEVER_CALLED ("access_allowed");
}

__attribute__ ((weak)) void report_light_error (struct soap *, const GError *)
{
  NEVER_CALLED ("report_light_error");
}
