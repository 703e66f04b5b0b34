/* Access check of every operation: "ilm:<Operation>" through the host. */
#include "frame/frame.h"

#include "platform/wsd_host.h"

enum { FAULT_NOT_AUTHORIZED = 13 };

bool
access_allowed (struct soap *soap, const char *action)
{
  if (wssecurity_uh_allowed_access (soap, action))
    return true;
  soap_fault_generic (soap, FAULT_NOT_AUTHORIZED, NULL);
  return false;
}
