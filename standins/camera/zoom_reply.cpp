/* Building GetZoomValue replies of any supported tuple type. */
#include "zoom_reply.h"

#include <math.h>
#include <stdint.h>

#include <limits>

namespace {

// Builds the body of a zoom reply from a type string and one number. zoom_reply_body checks the
// string, then walks the characters between its parentheses and asks member for one value each, so
// "(di)" carries the same zoom twice in two forms. Integer members pass through saturate, text
// ones through shortest_text.
template <typename Int>
Int saturate(double value) {
  if (isnan(value)) return 0;
  // The comparison includes equality because the int64 maximum rounds up to 2^63 as a double, a
  // value the cast below could not hold.
  if (value >= double(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
  if (value <= double(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
  return Int(value);
}

// The shortest text that reads back as the same double ("40.7", not
// "40.700000000000003"), in the C locale.
std::string shortest_text(double value) {
  char text[G_ASCII_DTOSTR_BUF_SIZE];
  // Tries rising precision until the text reads back equal: 40.7 gives "4e+01", "41", then "40.7".
  // NaN equals nothing, so it falls through to g_ascii_dtostr.
  for (int precision = 1; precision < 17; ++precision) {
    char format[8];
    g_snprintf(format, sizeof format, "%%.%dg", precision);
    g_ascii_formatd(text, sizeof text, format, value);
    if (g_ascii_strtod(text, nullptr) == value) return text;
  }
  return g_ascii_dtostr(text, sizeof text, value);
}

GVariant *member(char code, double zoom) {
  switch (code) {
    case 'd': return g_variant_new_double(zoom);
    case 'y': return g_variant_new_byte(saturate<uint8_t>(zoom));
    case 'n': return g_variant_new_int16(saturate<int16_t>(zoom));
    case 'q': return g_variant_new_uint16(saturate<uint16_t>(zoom));
    case 'i': return g_variant_new_int32(saturate<int32_t>(zoom));
    case 'u': return g_variant_new_uint32(saturate<uint32_t>(zoom));
    case 'x': return g_variant_new_int64(saturate<int64_t>(zoom));
    case 't': return g_variant_new_uint64(saturate<uint64_t>(zoom));
    case 'b': return g_variant_new_boolean(zoom != 0);
    case 's': return g_variant_new_string(shortest_text(zoom).c_str());
    case 'v': return g_variant_new_variant(g_variant_new_double(zoom));
    default: return nullptr;
  }
}

}  // namespace

GVariant *zoom_reply_body(const std::string &type, double zoom, std::string *why) {
  if (type.size() < 2 || type.front() != '(' || type.back() != ')' ||
      !g_variant_type_string_is_valid(type.c_str())) {
    *why = "'" + type + "' is not a tuple type such as (d)";
    return nullptr;
  }
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_TUPLE);
  // One character is one member, so a valid type such as "(ad)" still stops at 'a'. "()" skips the
  // loop and yields an empty tuple.
  for (size_t i = 1; i + 1 < type.size(); ++i) {
    GVariant *value = member(type[i], zoom);
    if (value == nullptr) {
      g_variant_builder_clear(&builder);
      *why = "'" + type + "' has a member of type '" + type[i] +
             "'; the members may be d, y, n, q, i, u, x, t, b, s, v";
      return nullptr;
    }
    g_variant_builder_add_value(&builder, value);
  }
  return g_variant_builder_end(&builder);
}
