/* The reader of the light-control daemon's inventory text (nested
 * tag-length-value entries: a 3-character tag, a 3-digit length, then that
 * many characters of value), used by GetLightInformation. */
#pragma once

/* Results of get_tlv_tag. */
enum {
  TLV_FOUND = 0,
  TLV_NOT_FOUND = 1,          /* also: a text shorter than one entry header */
  TLV_INVALID_TAG = -1,       /* the requested tag is not 3 characters long */
  TLV_LENGTH_OVERRUN = -2,    /* an entry's length runs past the end of the text */
  TLV_LENGTH_NOT_NUMERIC = -3 /* an entry's length field is not 3 decimal digits */
};

/* Looks up the first entry tagged `tag` among the entries of `text` (one
 * level: values are stepped over whole) and copies its value into `out`,
 * keeping at most out_size - 1 characters, NUL-terminated. `out` is zeroed
 * first, so it holds the empty text on every result but TLV_FOUND and
 * TLV_INVALID_TAG (which leaves it untouched). out_size must be at least 1.
 * Every entry passed on the way is checked, so a damaged entry before the
 * wanted one fails the lookup. Logs at LOG_ERR for results -1, -2 and -3. */
int get_tlv_tag (const char *text, const char *tag, char *out, int out_size);
