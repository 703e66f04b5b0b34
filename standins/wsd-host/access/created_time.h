/* The xsd:dateTime of a UsernameToken's Created element. */
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace wsd {

// "2024-05-01T10:00:00Z", optionally with a fraction of a second and with a
// zone offset instead of Z; without a zone the time is taken as UTC.
// Fractions are dropped. Nothing when the text is not such a time.
std::optional<time_t> parse_created_time (const std::string &text);

// UTC, seconds, with Z: the form clients send.
std::string format_created_time (time_t when);

}  // namespace wsd
