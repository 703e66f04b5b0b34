/* Escaping for log lines (log_text.h). */
#include "frame/log_text.h"

#include <glib.h>

char *
log_text (const char *text)
{
  if (!text)
    return g_strdup ("(null)");
  GString *shown = g_string_sized_new (strlen (text));
  for (const unsigned char *c = reinterpret_cast<const unsigned char *> (text); *c; c++) {
    switch (*c) {
    case '\n': g_string_append (shown, "\\n"); break;
    case '\r': g_string_append (shown, "\\r"); break;
    case '\t': g_string_append (shown, "\\t"); break;
    default:
      if (*c < 0x20 || *c == 0x7f)
        g_string_append_printf (shown, "\\x%02x", *c);
      else
        g_string_append_c (shown, char (*c));
    }
  }
  return g_string_free (shown, FALSE);
}
