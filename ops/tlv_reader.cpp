/* get_tlv_tag: the reader of the light-control daemon's inventory text, used
 * by GetLightInformation (ops/inventory.cpp). It keeps no state, allocates
 * nothing and works only in its caller's buffer. */
#include "ops/inventory.h"

#include <string.h>
#include <syslog.h>

#include <glib.h>

#include "frame/log_text.h"

// Walks the text from offset 0, one entry per pass: copy out the header, check its digits, check
// that the value fits, then compare the tag or step on. The length checks before the loop and at
// its end ensure that six characters remain for each header copy. Entries after the match are not
// examined.
enum {
  TLV_TAG_SIZE = 3,
  TLV_LENGTH_SIZE = 3,
  TLV_HEADER_SIZE = TLV_TAG_SIZE + TLV_LENGTH_SIZE,
};

static bool
is_decimal_digit (char c)
{
  return c >= '0' && c <= '9';
}

int
get_tlv_tag (const char *text, const char *tag, char *out, int out_size)
{
  if (!tag || strlen (tag) != TLV_TAG_SIZE) {
    syslog (LOG_ERR, "get_tlv_tag: Invalid tag requested: '%s'", tag ? tag : "(null)");
    return TLV_INVALID_TAG;
  }
  // The value copy below adds no terminator; it relies on this zeroing.
  memset (out, 0, size_t (out_size));

  const size_t text_length = strlen (text);
  if (text_length < TLV_HEADER_SIZE)
    return TLV_NOT_FOUND;

  size_t position = 0;
  for (;;) {
    // The spare zero byte terminates each field for log_text.
    char entry_tag[TLV_TAG_SIZE + 1] = { 0 };
    char length_field[TLV_LENGTH_SIZE + 1] = { 0 };
    memcpy (entry_tag, text + position, TLV_TAG_SIZE);
    memcpy (length_field, text + position + TLV_TAG_SIZE, TLV_LENGTH_SIZE);

    size_t length = 0;
    for (int i = 0; i < TLV_LENGTH_SIZE; i++) {
      if (!is_decimal_digit (length_field[i])) {
        g_autofree char *shown_tag = log_text (entry_tag);
        g_autofree char *shown_length = log_text (length_field);
        syslog (LOG_ERR, "get_tlv_tag: tag length must be numeric (%s %s)!", shown_tag, shown_length);
        return TLV_LENGTH_NOT_NUMERIC;
      }
      length = length * 10 + size_t (length_field[i] - '0');
    }
    /* An entry that ends exactly at the end of the text is whole. */
    if (position + TLV_HEADER_SIZE + length > text_length) {
      g_autofree char *shown_tag = log_text (entry_tag);
      syslog (LOG_ERR, "Malformed TLV data length for tag %s!", shown_tag);
      return TLV_LENGTH_OVERRUN;
    }
    if (memcmp (entry_tag, tag, TLV_TAG_SIZE) == 0) {
      // With out_size 4, a 10-character value keeps 3.
      size_t kept = length < size_t (out_size) ? length : size_t (out_size) - 1;
      memcpy (out, text + position + TLV_HEADER_SIZE, kept);
      return TLV_FOUND;
    }
    // In "ABC002hiXYZ001q", seeking XYZ moves position from 0 to 8.
    position += TLV_HEADER_SIZE + length;
    // Cannot wrap, since the overrun check keeps position within text_length. One to five leftover
    // characters count as not found.
    if (text_length - position < TLV_HEADER_SIZE)
      return TLV_NOT_FOUND;
  }
}
