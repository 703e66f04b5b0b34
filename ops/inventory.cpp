/* GetLightInformation: the list of every light, read from the inventory text
 * that lc_get_all_leds hands over with the reader get_tlv_tag
 * (ops/tlv_reader.cpp).
 *
 * The text holds "LED" (the number of lights) and one entry per light, L00 to
 * L99, whose value holds the light's own entries TYP, LID, EBL, DNM, STT, AIN
 * and AIL. Every failure after the access check is logged and answered with
 * SOAP_FAULT without a fault of the module's own; the inventory text is freed
 * on every path.
 *
 * The reader works in its caller's fixed buffers (256 bytes for "LED", 64
 * for a light's text and for an inner value), so a light's text is examined
 * only within its first 63 characters.
 */
#include "ops/inventory.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include "frame/frame.h"
#include "frame/log_text.h"
#include "ops/handlers.h"
#include "platform/light_control.h"
#include "platform/wsd_host.h"

enum {
  COUNT_BUFFER_SIZE = 256,
  LIGHT_TEXT_BUFFER_SIZE = 64,
  INNER_VALUE_BUFFER_SIZE = 64,
  /* Two-digit light tags: L00 to L99. */
  MAX_LIGHTS = 100,
};

/* Response texts live in the request's memory: the host serialises them
 * after the handler has returned. */
static char *
request_text (struct soap *soap, const char *prefix, const char *value)
{
  size_t prefix_length = strlen (prefix);
  size_t value_length = strlen (value);
  char *text = static_cast<char *> (xsoap_malloc0 (soap, prefix_length + value_length + 1));
  if (text) {
    memcpy (text, prefix, prefix_length);
    memcpy (text + prefix_length, value, value_length);
  }
  return text;
}

/* A flag reads as a decimal number the way strtol does: leading blanks and
 * a sign are allowed, no digits reads as 0. Nonzero is on. */
static int
flag_value (const char *value)
{
  return strtol (value, NULL, 10) != 0 ? 1 : 0;
}

struct inner_entry {
  const char *tag;
  const char *missing_message;
  /* Stores the value; false when a text for it could not be allocated. */
  bool (*store) (struct soap *soap, led_info *light, const char *value);
};

static const struct inner_entry inner_entries[] = {
  { "TYP", "Tag TYP invalid or not found in %s!",
    [] (struct soap *soap, led_info *light, const char *value) {
      return (light->LightType = request_text (soap, "", value)) != NULL;
    } },
  { "LID", "Tag LID invalid or not found in %s!",
    [] (struct soap *soap, led_info *light, const char *value) {
      return (light->LightID = request_text (soap, "led", value)) != NULL;
    } },
  { "EBL", "Tag EBL invalid or not found in %s!",
    [] (struct soap *, led_info *light, const char *value) {
      light->Enabled = flag_value (value);
      return true;
    } },
  { "DNM", "Tag DNM invalid or not found in %s!",
    [] (struct soap *, led_info *light, const char *value) {
      light->SynchronizeDayNightMode = flag_value (value);
      return true;
    } },
  { "STT", "Tag STT invalid or not found in %s!",
    [] (struct soap *, led_info *light, const char *value) {
      light->Status = flag_value (value);
      return true;
    } },
  { "AIN", "Tag AIN invalid or not found in %s!",
    [] (struct soap *, led_info *light, const char *value) {
      light->AutomaticIntensityMode = flag_value (value);
      return true;
    } },
  { "AIL", "Tag AIL invalid or not found in %s!",
    [] (struct soap *, led_info *light, const char *value) {
      light->AutomaticAngleOfIlluminationMode = flag_value (value);
      return true;
    } },
};

/* Fills one light record from the inventory's entry `light_tag`. */
static bool
fill_light (struct soap *soap, const char *inventory, const char *light_tag, led_info *light)
{
  char light_text[LIGHT_TEXT_BUFFER_SIZE];
  if (get_tlv_tag (inventory, light_tag, light_text, sizeof light_text) != TLV_FOUND) {
    syslog (LOG_ERR, "Tag %s invalid or not found!", light_tag);
    return false;
  }
  for (const struct inner_entry &entry : inner_entries) {
    char value[INNER_VALUE_BUFFER_SIZE];
    if (get_tlv_tag (light_text, entry.tag, value, sizeof value) != TLV_FOUND) {
      syslog (LOG_ERR, entry.missing_message, light_tag);
      return false;
    }
    if (!entry.store (soap, light, value)) {
      syslog (LOG_ERR, "Failed to allocate the texts of %s!", light_tag);
      return false;
    }
  }
  light->Code = 0;
  light->Message = request_text (soap, "", "Nothing");
  if (!light->Message) {
    syslog (LOG_ERR, "Failed to allocate the texts of %s!", light_tag);
    return false;
  }
  return true;
}

/* Builds the list from the inventory text; logs and returns NULL on any
 * failure. */
static light_list *
read_light_list (struct soap *soap, const char *inventory)
{
  char count_text[COUNT_BUFFER_SIZE];
  if (get_tlv_tag (inventory, "LED", count_text, sizeof count_text) != TLV_FOUND) {
    syslog (LOG_ERR, "Incomplete / Invalid data received!");
    return NULL;
  }
  /* Read whole, into a long: a huge count saturates (ERANGE) instead of
   * wrapping into a small or negative one. */
  const long count = strtol (count_text, NULL, 10);

  if (count <= 0) {
    light_list *list = static_cast<light_list *> (xsoap_malloc0 (soap, sizeof *list));
    if (!list) {
      syslog (LOG_ERR, "Failed to allocate light_list memory!");
      return NULL;
    }
    list->Count = 0;
    list->Lights = NULL;
    return list;
  }

  /* No inventory can name more than MAX_LIGHTS lights: the lookup of the
   * first tag past L99 ("L100") is always rejected, before its record would
   * be written. So the array never needs more than MAX_LIGHTS records, and a
   * huge count read from the daemon cannot make the handler ask for (and
   * zero-fill) a huge block of request memory. */
  const size_t records = size_t (count < long (MAX_LIGHTS) ? count : long (MAX_LIGHTS));
  led_info *lights = static_cast<led_info *> (xsoap_malloc0 (soap, records * sizeof *lights));
  if (!lights) {
    syslog (LOG_ERR, "Failed to allocate led_info memory!");
    return NULL;
  }
  light_list *list = static_cast<light_list *> (xsoap_malloc0 (soap, sizeof *list));
  if (!list) {
    syslog (LOG_ERR, "Failed to allocate light_list memory!");
    return NULL;
  }
  for (long i = 0; i < count; i++) {
    char light_tag[16];
    snprintf (light_tag, sizeof light_tag, "L%2.2i", int (i));
    /* For i >= MAX_LIGHTS the tag has four characters and fill_light fails
     * at its lookup, so lights[i] is only touched for i < records. */
    if (!fill_light (soap, inventory, light_tag, &lights[i]))
      return NULL;
  }
  list->Count = int (count);
  list->Lights = lights;
  return list;
}

int
__ilm1__GetLightInformation (struct soap *soap, struct _ilm__GetLightInformation *request,
                             struct _ilm__GetLightInformationResponse *response)
{
  if (!access_allowed (soap, "ilm:GetLightInformation"))
    return SOAP_FAULT;

  g_autofree gchar *inventory = NULL;
  GError *error = NULL;
  gboolean received = lc_get_all_leds (&inventory, &error);
  if (!received) {
    if (!error) {
      syslog (LOG_ERR, "Failed to get LED info, but no error returned!");
    } else {
      g_autofree char *message = log_text (error->message);
      syslog (LOG_ERR, "Failed to get LED info: %s", message);
      g_error_free (error);
    }
    return SOAP_FAULT;
  }
  /* The result decides; an error handed over beside a success is only
   * released. */
  if (error)
    g_error_free (error);
  if (!inventory) {
    syslog (LOG_ERR, "No data returned from lc_get_all_leds!");
    return SOAP_FAULT;
  }

  light_list *list = read_light_list (soap, inventory);
  if (!list)
    return SOAP_FAULT;
  response->LightList = list;
  return SOAP_OK;
}
