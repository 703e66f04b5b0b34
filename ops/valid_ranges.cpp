/* The valid range of a light (intensity or angle of illumination): only the
 * first range the light-control client lists is reported, and the whole
 * list is freed (after a failed read too, should the client leave one).
 *
 * An empty list (or a first element without data) is not an error of the
 * light-control client, so it raises no fault: the answer is an empty range
 * list, Count 0 and no Ranges element. */
#include "ops/valid_ranges.h"

#include "frame/frame.h"
#include "platform/wsd_host.h"

int
answer_valid_ranges (struct soap *soap, const char *light_id, range_list_reader read,
                     ValidRangeList **ranges_out)
{
  ValidRangeList *list = static_cast<ValidRangeList *> (xsoap_malloc0 (soap, sizeof *list));
  if (!list)
    return SOAP_FAULT;
  *ranges_out = list;
  ValidRange *range = static_cast<ValidRange *> (xsoap_malloc0 (soap, sizeof *range));
  if (!range)
    return SOAP_FAULT;
  list->Count = 1;
  list->Ranges = range;

  GError *error = NULL;
  GList *ranges = NULL;
  read (light_id, &ranges, &error);
  if (error) {
    /* A list left behind with the error is released unread. */
    g_list_free_full (ranges, g_free);
    return fail_with_light_error (soap, error);
  }
  const gint32 *first = static_cast<const gint32 *> (g_list_nth_data (ranges, 0));
  if (first) {
    range->Min = first[0];
    range->Max = first[1];
  } else {
    list->Count = 0;
    list->Ranges = NULL;
  }
  g_list_free_full (ranges, g_free);
  return SOAP_OK;
}
