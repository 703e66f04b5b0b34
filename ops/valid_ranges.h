/* The valid-range answer shared by GetValidIntensity and
 * GetValidAngleOfIllumination. */
#pragma once

#include <glib.h>

#include "platform/soap_records.h"

/* A light-control range reader: lc_get_valid_intensity or
 * lc_get_valid_angle_of_views. */
typedef gboolean (*range_list_reader) (const gchar *light_id, GList **ranges, GError **error);

/* Takes the ValidRangeList and its one ValidRange from the request's memory,
 * points *ranges_out at the list, reads the light's ranges with `read` and
 * reports the first one. Returns SOAP_OK; SOAP_FAULT with a fault for a
 * light-control error, or without fault or log line when memory runs out.
 * A list without a first range is answered with Count 0 and no Ranges. */
int answer_valid_ranges (struct soap *soap, const char *light_id, range_list_reader read,
                         ValidRangeList **ranges_out);
