/* Where one HTTP request ends in the bytes a client sent, and whether the
 * host takes it at all: the head must end within its bound, a POST must
 * have a body of a declared Content-Length or a chunked one, and the body
 * must stay within the body bound. A declared length over the bound is
 * refused from the head alone, before any body is read; a chunked body as
 * soon as its chunk sizes outgrow the bound. gSOAP parses the request itself
 * (and decodes the chunks) once it is complete.
 *
 * The scan keeps what is known of the request so far, so that a request
 * arriving a byte at a time is not searched again from its start for each
 * byte. */
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wsd {

struct FramingLimits {
  size_t max_head_bytes = 16384;
  size_t max_body_bytes = 65536;
};

enum class FrameStatus { Incomplete, Complete, Refused };

struct RequestFrame {
  FrameStatus status = FrameStatus::Incomplete;
  size_t head_bytes = 0;  // known once the head is complete
  size_t body_bytes = 0;  // as sent (with chunk sizes), known once complete
  // When Refused: the answer's status line and fault text.
  const char *refusal_status = nullptr;
  const char *refusal_text = nullptr;

  bool head_complete () const { return head_bytes > 0; }
  size_t total_bytes () const { return head_bytes + body_bytes; }
};

// What is known of the request being received; a fresh one per request.
struct FrameScan {
  size_t searched = 0;    // bytes searched for the end of the head
  size_t head_bytes = 0;  // 0 until the head is complete
  bool chunked = false;
  size_t length = 0;      // the declared Content-Length
  size_t next_chunk = 0;  // where the next chunk-size line starts
  size_t chunk_data = 0;  // chunk bytes declared so far
};

// The first request in `data` (which may hold more after it); `scan` holds
// what earlier calls learnt of the same request, for the same data grown.
RequestFrame frame_request (std::string_view data, const FramingLimits &limits, FrameScan &scan);

// Whether `data` begins as a TLS handshake record (a ClientHello) does:
// no HTTP request begins so.
bool starts_like_tls (std::string_view data);

// The whole HTTP answer to a refused frame.
std::string refusal_answer (const RequestFrame &frame);

}  // namespace wsd
