/* Light-control errors to SOAP faults.
 *
 * Each fault is a sender fault with a fixed text and a SOAP 1.2 detail that
 * carries exactly one empty element naming the kind of error. The error's own
 * message never reaches the client.
 */
#include "frame/frame.h"

#include <syslog.h>

#include "platform/soap_records.h"
#include "platform/wsd_host.h"

// Turns a GError into a SOAP sender fault on the soap context. light_call_failed and
// fail_with_light_error take ownership of the error and free it once report_light_error has read
// it. That function picks a raiser by domain and code, and the raiser hands raise_fault its text
// and a lambda that sets one member of the detail.
GQuark
light_control_error_domain (void)
{
  return g_quark_from_static_string ("light-control-error-quark");
}

static void
raise_fault (struct soap *soap, const char *text,
             void (*set_element) (struct SOAP_ENV__Detail *, void *))
{
  // Zeroed because the callback sets a single pointer; the others must stay NULL for the detail to
  // hold just one element.
  struct SOAP_ENV__Detail *detail =
      static_cast<struct SOAP_ENV__Detail *> (xsoap_malloc0 (soap, sizeof *detail));
  if (!detail) {
    syslog (LOG_ERR, "Memory allocation failed\n");
    return;
  }
  set_element (detail, xsoap_malloc (soap, 0));
  // This call creates the fault record, so the detail can only be attached afterwards, and only if
  // the record exists.
  soap_sender_fault (soap, text, NULL);
  if (soap->fault)
    soap->fault->SOAP_ENV__Detail = detail;
}

void
raise_invalid_light_id_fault (struct soap *soap)
{
  raise_fault (soap, "Invalid light ID", [] (struct SOAP_ENV__Detail *d, void *element) {
    d->ilm__InvalidLightIDFault = static_cast<struct _ilm__InvalidLightIDFault *> (element);
  });
}

void
raise_invalid_intensity_fault (struct soap *soap)
{
  raise_fault (soap, "Invalid intensity", [] (struct SOAP_ENV__Detail *d, void *element) {
    d->ilm__InvalidIntensityFault = static_cast<struct _ilm__InvalidIntensityFault *> (element);
  });
}

void
raise_invalid_angle_fault (struct soap *soap)
{
  raise_fault (soap, "Invalid angle of illumination", [] (struct SOAP_ENV__Detail *d, void *element) {
    d->ilm__InvalidAngleOfIlluminationFault =
        static_cast<struct _ilm__InvalidAngleOfIlluminationFault *> (element);
  });
}

void
raise_not_supported_fault (struct soap *soap)
{
  raise_fault (soap, "This method is not supported", [] (struct SOAP_ENV__Detail *d, void *element) {
    d->ilm__NotSupportedFault = static_cast<struct _ilm__NotSupportedFault *> (element);
  });
}

void
raise_no_card_found_fault (struct soap *soap)
{
  raise_fault (soap, "No card found", [] (struct SOAP_ENV__Detail *d, void *element) {
    d->ilm__NoCardFoundFault = static_cast<struct _ilm__NoCardFoundFault *> (element);
  });
}

/* The service has no element of its own for an unknown fault; it carries the
 * invalid-light-ID element, as the camera's clients expect. */
void
raise_unknown_fault (struct soap *soap)
{
  raise_fault (soap, "An unknown fault has occurred", [] (struct SOAP_ENV__Detail *d, void *element) {
    d->ilm__InvalidLightIDFault = static_cast<struct _ilm__InvalidLightIDFault *> (element);
  });
}

void
report_light_error (struct soap *soap, const GError *error)
{
  // Codes count only within the light-control domain: code 4 there gives the invalid-light-ID
  // fault, just as 1 does, while code 7, or code 1 from G_IO_ERROR, matches no row and falls
  // through to the unknown fault.
  static const struct {
    int code;
    void (*raise) (struct soap *);
  } faults[] = {
    { 1, raise_invalid_light_id_fault },
    { 2, raise_invalid_intensity_fault },
    { 3, raise_invalid_angle_fault },
    { 4, raise_invalid_light_id_fault },
    { 5, raise_not_supported_fault },
    { 6, raise_no_card_found_fault },
  };
  GQuark domain = light_control_error_domain ();
  for (const auto &fault : faults) {
    if (g_error_matches (error, domain, fault.code)) {
      fault.raise (soap);
      return;
    }
  }
  raise_unknown_fault (soap);
}

// The error must not be NULL, since it is freed unconditionally.
int
fail_with_light_error (struct soap *soap, GError *error)
{
  report_light_error (soap, error);
  g_error_free (error);
  return SOAP_FAULT;
}

// The pointer is passed by value, so after true the caller's copy dangles and must not be used or
// freed again. The SOAP_FAULT result is dropped here, leaving the caller to return it.
bool
light_call_failed (struct soap *soap, GError *error)
{
  if (!error)
    return false;
  fail_with_light_error (soap, error);
  return true;
}
