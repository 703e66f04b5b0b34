/* The body of a GetZoomValue reply of a chosen tuple type, built from the
 * zoom: "d" members carry it as it is, integer members converted (NaN 0,
 * out of range saturated), "b" whether it is non-zero, "s" it as text,
 * "v" it boxed as a double. */
#pragma once

#include <gio/gio.h>

#include <string>

// A floating tuple, or nullptr with *why set when the type is not a tuple of
// the members above.
GVariant *zoom_reply_body(const std::string &type, double zoom, std::string *why);
