/* The request head (its end, request line, Content-Length and
 * Transfer-Encoding) and the end of a chunked body. */
#include "http_framing.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <optional>

#include "fixed_answer.h"
#include "host_faults.h"
#include "stdsoap2.h"

namespace wsd {

namespace {

constexpr size_t kMaxChunkLine = 1024;  // a chunk-size line or a trailer line
// gSOAP reads each line of a head into SOAP_HDRLEN bytes, its line end and
// terminating zero among them, and answers a longer one 500 "Header line
// too long": within the head's bound, such a header line is the head's
// fault.
constexpr size_t kMaxHeadLine = SOAP_HDRLEN - 2;  // before its line end

RequestFrame
refused (const char *status, const char *text)
{
  RequestFrame frame;
  frame.status = FrameStatus::Refused;
  frame.refusal_status = status;
  frame.refusal_text = text;
  return frame;
}

RequestFrame
malformed ()
{
  return refused ("400 Bad Request", kMalformedHeadText);
}

// The end of the head (after its blank line), 0 when not there yet,
// searching from `from`. Lines may end with a bare LF, as gSOAP accepts.
size_t
head_end (std::string_view data, size_t from)
{
  for (size_t i = from; i < data.size (); i++) {
    if (data[i] != '\n')
      continue;
    if (i + 1 < data.size () && data[i + 1] == '\n')
      return i + 2;
    if (i + 2 < data.size () && data[i + 1] == '\r' && data[i + 2] == '\n')
      return i + 3;
  }
  return 0;
}

std::string_view
trimmed (std::string_view text)
{
  while (!text.empty () && (text.front () == ' ' || text.front () == '\t'))
    text.remove_prefix (1);
  while (!text.empty () && (text.back () == ' ' || text.back () == '\t' || text.back () == '\r'))
    text.remove_suffix (1);
  return text;
}

bool
is_named (std::string_view name, const char *wanted)
{
  return name.size () == strlen (wanted) && strncasecmp (name.data (), wanted, name.size ()) == 0;
}

// Digits only, no sign, no overflow.
bool
parse_length (std::string_view text, size_t &length)
{
  if (text.empty () || text.size () > 18)
    return false;
  size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return false;
    value = value * 10 + static_cast<size_t> (c - '0');
  }
  length = value;
  return true;
}

// "METHOD target HTTP/1.x".
bool
is_token (std::string_view text)
{
  if (text.empty ())
    return false;
  for (char c : text)
    if (!isalnum (static_cast<unsigned char> (c)) && !strchr ("!#$%&'*+-.^_`|~", c))
      return false;
  return true;
}

// A path ("/...") or an absolute URL, of visible characters only: gSOAP
// reads anything else after the method as a status line, and would answer
// with that status (a redirect to the Host header among them).
bool
is_request_target (std::string_view target)
{
  if (target.empty ())
    return false;
  bool is_path = target.front () == '/';
  bool is_url = target.compare (0, 7, "http://") == 0 || target.compare (0, 8, "https://") == 0;
  if (!is_path && !is_url)
    return false;
  for (char c : target)
    if (c <= ' ' || c > '~')
      return false;
  return true;
}

// "METHOD TARGET VERSION", one space apart.
bool
parse_request_line (std::string_view line, std::string_view &method)
{
  size_t first = line.find (' ');
  if (first == std::string_view::npos)
    return false;
  size_t second = line.find (' ', first + 1);
  if (second == std::string_view::npos || line.find (' ', second + 1) != std::string_view::npos)
    return false;
  std::string_view version = line.substr (second + 1);
  if (version != "HTTP/1.1" && version != "HTTP/1.0")
    return false;
  if (!is_token (line.substr (0, first)) ||
      !is_request_target (line.substr (first + 1, second - first - 1)))
    return false;
  method = line.substr (0, first);
  return true;
}

// The head, once complete: its fields into `scan`, or the refusal.
// The request line's own bound is gSOAP's answer, 414.
bool
has_overlong_header_line (std::string_view head)
{
  for (size_t at = head.find ('\n') + 1; at > 0 && at < head.size ();) {
    size_t next = head.find ('\n', at);
    if (next == std::string_view::npos)
      next = head.size ();
    size_t length = next - at;
    if (length > 0 && head[next - 1] == '\r')
      length--;
    if (length > kMaxHeadLine)
      return true;
    at = next + 1;
  }
  return false;
}

std::optional<RequestFrame>
parse_head (std::string_view head, const FramingLimits &limits, FrameScan &scan)
{
  if (has_overlong_header_line (head))
    return refused ("431 Request Header Fields Too Large", kHeadTooLargeText);
  size_t line_end = head.find ('\n');
  std::string_view method;
  if (!parse_request_line (trimmed (head.substr (0, line_end)), method))
    return malformed ();
  bool has_length = false;
  for (size_t at = line_end + 1; at < head.size ();) {
    size_t next = head.find ('\n', at);
    std::string_view line = trimmed (head.substr (at, next - at));
    at = next + 1;
    if (line.empty ())
      break;
    size_t colon = line.find (':');
    if (colon == std::string_view::npos || colon == 0)
      return malformed ();
    std::string_view name = line.substr (0, colon);
    std::string_view value = trimmed (line.substr (colon + 1));
    if (is_named (name, "Transfer-Encoding")) {
      if (!is_named (value, "chunked"))
        return refused ("501 Not Implemented", kUnknownEncodingText);
      scan.chunked = true;
    }
    if (is_named (name, "Content-Length")) {
      size_t length;
      if (!parse_length (value, length) || (has_length && length != scan.length))
        return malformed ();
      has_length = true;
      scan.length = length;
    }
  }
  if (scan.chunked && has_length)
    return malformed ();
  if (!has_length && !scan.chunked && method == "POST")
    return refused ("411 Length Required", kLengthRequiredText);
  if (scan.length > limits.max_body_bytes)
    return refused ("413 Request Entity Too Large", kRequestTooLargeText);
  return std::nullopt;
}

// Chunk after chunk from scan.next_chunk; the end of the body (after the
// last chunk and any trailer lines), 0 while it has not all arrived.
std::optional<RequestFrame>
scan_chunks (std::string_view data, const FramingLimits &limits, FrameScan &scan, size_t &end)
{
  end = 0;
  for (;;) {
    size_t line_end = data.find ('\n', scan.next_chunk);
    if (line_end == std::string_view::npos) {
      if (data.size () - scan.next_chunk > kMaxChunkLine)
        return malformed ();
      return std::nullopt;
    }
    std::string_view line = trimmed (data.substr (scan.next_chunk, line_end - scan.next_chunk));
    line = line.substr (0, line.find (';'));
    size_t size = 0;
    if (line.empty () || line.size () > 8)
      return malformed ();
    for (char c : line) {
      int digit = isdigit (static_cast<unsigned char> (c)) ? c - '0'
                  : isxdigit (static_cast<unsigned char> (c)) ? (tolower (c) - 'a' + 10) : -1;
      if (digit < 0)
        return malformed ();
      size = size * 16 + static_cast<size_t> (digit);
    }
    // Tiny chunks must not make the body as sent unbounded either.
    size_t declared = scan.chunk_data + size;
    if (declared > limits.max_body_bytes || line_end - scan.head_bytes > 2 * limits.max_body_bytes + 4096)
      return refused ("413 Request Entity Too Large", kRequestTooLargeText);
    if (size == 0) {
      // Trailer lines up to a blank one.
      for (size_t at = line_end + 1;;) {
        size_t next = data.find ('\n', at);
        if (next == std::string_view::npos) {
          if (data.size () - at > kMaxChunkLine)
            return malformed ();
          return std::nullopt;
        }
        if (trimmed (data.substr (at, next - at)).empty ()) {
          end = next + 1;
          return std::nullopt;
        }
        at = next + 1;
      }
    }
    size_t data_end = line_end + 1 + size;
    size_t after = data_end + (data.size () > data_end && data[data_end] == '\r' ? 1 : 0);
    if (data.size () <= after)
      return std::nullopt;
    if (data[after] != '\n')
      return malformed ();
    scan.chunk_data = declared;
    scan.next_chunk = after + 1;
  }
}

}  // namespace

RequestFrame
frame_request (std::string_view data, const FramingLimits &limits, FrameScan &scan)
{
  if (scan.head_bytes == 0) {
    size_t end = head_end (data, scan.searched > 2 ? scan.searched - 2 : 0);
    if (end == 0 || end > limits.max_head_bytes) {
      if (end > limits.max_head_bytes || data.size () > limits.max_head_bytes)
        return refused ("431 Request Header Fields Too Large", kHeadTooLargeText);
      scan.searched = data.size ();
      return RequestFrame {};
    }
    if (std::optional<RequestFrame> refusal = parse_head (data.substr (0, end), limits, scan))
      return *refusal;
    scan.head_bytes = end;
    scan.next_chunk = end;
  }
  RequestFrame frame;
  frame.head_bytes = scan.head_bytes;
  size_t end = scan.head_bytes + scan.length;
  if (scan.chunked) {
    if (std::optional<RequestFrame> refusal = scan_chunks (data, limits, scan, end))
      return *refusal;
    if (end == 0)
      return frame;
  }
  if (data.size () < end)
    return frame;
  frame.body_bytes = end - scan.head_bytes;
  frame.status = FrameStatus::Complete;
  return frame;
}

bool
starts_like_tls (std::string_view data)
{
  // Content type 22 (handshake), then the record's version, 3.x.
  constexpr char kHandshakeRecord = 0x16;
  constexpr char kVersionMajor = 0x03;
  return !data.empty () && data[0] == kHandshakeRecord && (data.size () < 2 || data[1] == kVersionMajor);
}

std::string
refusal_answer (const RequestFrame &frame)
{
  return fixed_fault_answer (frame.refusal_status, frame.refusal_text);
}

}  // namespace wsd
