/* The frame every operation handler follows: the access check, and the one
 * mapping from a light-control (or any other) error to a SOAP fault. */
#pragma once

#include <glib.h>

struct soap;

/* Runs the access check for `action` ("ilm:" + operation name). On refusal it
 * raises the host's generic fault 13 and returns false; the handler then
 * returns SOAP_FAULT without any further call. */
bool access_allowed (struct soap *soap, const char *action);

/* Sets on the context the sender fault for `error` (fixed text, one empty
 * detail element). Does not free the error. */
void report_light_error (struct soap *soap, const GError *error);

/* Raises the fault for `error`, frees it, and gives the handler's result:
 * SOAP_FAULT. */
int fail_with_light_error (struct soap *soap, GError *error);

/* When `error` is set: raises its fault, frees it and returns true. */
bool light_call_failed (struct soap *soap, GError *error);

/* The fault builders, one per fault text. */
void raise_invalid_light_id_fault (struct soap *soap);
void raise_invalid_intensity_fault (struct soap *soap);
void raise_invalid_angle_fault (struct soap *soap);
void raise_not_supported_fault (struct soap *soap);
void raise_no_card_found_fault (struct soap *soap);
void raise_unknown_fault (struct soap *soap);

/* The domain of errors handed out by the light-control client. */
GQuark light_control_error_domain (void);
