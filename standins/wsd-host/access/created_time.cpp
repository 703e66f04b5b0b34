/* Parsing and writing the Created time of a UsernameToken. */
#include "access/created_time.h"

#include <cctype>
#include <cstdio>

namespace wsd {

// Reads exactly `digits` decimal digits at text[pos].
static bool
read_number (const std::string &text, size_t &pos, int digits, int &value)
{
  value = 0;
  for (int i = 0; i < digits; i++, pos++) {
    // The bounds test has to come first, and the cast keeps isdigit defined for bytes above 127.
    // On failure pos may already have moved, so callers give up rather than retry.
    if (pos >= text.size () || !std::isdigit (static_cast<unsigned char> (text[pos])))
      return false;
    value = value * 10 + (text[pos] - '0');
  }
  return true;
}

// Moves pos past c only on a match, which lets the parser chain reads and separators with || and
// stop at the first mismatch.
static bool
expect (const std::string &text, size_t &pos, char c)
{
  if (pos >= text.size () || text[pos] != c)
    return false;
  pos++;
  return true;
}

static bool
is_leap_year (int year)
{
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Indexes the table with month - 1, so month must already be 1 to 12; the parser's range test
// checks that earlier in the same || chain.
static int
days_in_month (int year, int month)
{
  static const int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
  return month == 2 && is_leap_year (year) ? 29 : days[month - 1];
}

std::optional<time_t>
parse_created_time (const std::string &text)
{
  size_t pos = 0;
  int year, month, day, hour, minute, second;
  if (!read_number (text, pos, 4, year) || !expect (text, pos, '-') ||
      !read_number (text, pos, 2, month) || !expect (text, pos, '-') ||
      !read_number (text, pos, 2, day) || !expect (text, pos, 'T') ||
      !read_number (text, pos, 2, hour) || !expect (text, pos, ':') ||
      !read_number (text, pos, 2, minute) || !expect (text, pos, ':') ||
      !read_number (text, pos, 2, second))
    return std::nullopt;
  // A leap second written as 60 is refused. February 29 passes in 2024 and 2000 but not in 2023 or
  // 2100.
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > days_in_month (year, month) ||
      hour > 23 || minute > 59 || second > 59)
    return std::nullopt;
  if (pos < text.size () && text[pos] == '.') {
    pos++;
    size_t digits = 0;
    while (pos < text.size () && std::isdigit (static_cast<unsigned char> (text[pos])))
      pos++, digits++;
    // A dot must be followed by at least one digit, so "10:00:00.Z" is refused.
    if (digits == 0)
      return std::nullopt;
  }
  long offset = 0;
  if (pos < text.size () && text[pos] == 'Z') {
    pos++;
  } else if (pos < text.size () && (text[pos] == '+' || text[pos] == '-')) {
    int sign = text[pos] == '-' ? -1 : 1;
    int zone_hour, zone_minute;
    pos++;
    if (!read_number (text, pos, 2, zone_hour) || !expect (text, pos, ':') ||
        !read_number (text, pos, 2, zone_minute) || zone_hour > 14 || zone_minute > 59)
      return std::nullopt;
    // The offset is local time minus UTC, hence the subtraction at the end: 10:00:00+02:00 gives
    // 7200 and becomes 08:00:00Z.
    offset = sign * (zone_hour * 3600L + zone_minute * 60L);
  }
  if (pos != text.size ())
    return std::nullopt;

  struct tm fields = {};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  time_t utc = timegm (&fields);
  // Since the year is at least 1970, -1 here can only be timegm's error value. The offset is
  // applied afterwards, so the returned time itself may be negative.
  if (utc == static_cast<time_t> (-1))
    return std::nullopt;
  return utc - offset;
}

std::string
format_created_time (time_t when)
{
  struct tm fields;
  gmtime_r (&when, &fields);
  char text[32];
  strftime (text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &fields);
  return text;
}

}  // namespace wsd
