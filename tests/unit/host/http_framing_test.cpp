/* Framing of requests: where a request ends, and what is refused from the
 * head alone; the same answers when the bytes arrive one at a time. */
#include <gtest/gtest.h>

#include <string>

#include "http_framing.h"

namespace wsd {
namespace {

// Runs one table of raw requests through frame_request in two ways: whole in a single call, and as
// a prefix that grows a byte at a time over one FrameScan. A FrameCase pairs the bytes with the
// expected status; total_bytes is compared only for Complete and refusal_status only for Refused.
// Both tests take their bounds from limits (), and the sizes in the table are chosen around those
// bounds, so changing one means changing the other.
struct FrameCase {
  const char *name;
  std::string data;
  FrameStatus status;
  // Counts head, body, chunk size lines and trailers, but nothing of a following request; 0
  // elsewhere, where no test reads it.
  size_t total_bytes;           // when Complete
  const char *refusal_status;   // when Refused
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FrameCase; without it a failure would print the struct's raw bytes.
void
PrintTo (const FrameCase &c, std::ostream *out)
{
  *out << c.name;
}

// Small enough for short data to cross: 300 header bytes pass the 256 allowed, and a length of 101
// is one over the body's 100.
FramingLimits
limits ()
{
  FramingLimits limits;
  limits.max_head_bytes = 256;
  limits.max_body_bytes = 100;
  return limits;
}

// Leaves out the blank line, so that a case can add headers before ending the head. It is 40 bytes
// long, so post_with_length totals 40 + 21 + 5 = 66.
const std::string kPost = "POST /onvif/services HTTP/1.1\r\nHost: h\r\n";

class Framing : public testing::TestWithParam<FrameCase> {};

TEST_P (Framing, WholeRequest)
{
  const FrameCase &c = GetParam ();
  FrameScan scan;
  RequestFrame frame = frame_request (c.data, limits (), scan);
  ASSERT_EQ (frame.status, c.status);
  if (c.status == FrameStatus::Complete)
    EXPECT_EQ (frame.total_bytes (), c.total_bytes);
  if (c.status == FrameStatus::Refused)
    EXPECT_STREQ (frame.refusal_status, c.refusal_status);
}

// Fed a byte at a time on one scan: incomplete until the request is whole
// (or refused as soon as the refusal shows), then the same frame.
TEST_P (Framing, ByteAtATime)
{
  const FrameCase &c = GetParam ();
  FrameScan scan;
  RequestFrame frame;
  size_t fed = 0;
  while (fed < c.data.size ()) {
    // The prefix starts at byte 0 in each call, while scan carries over from the call before.
    frame = frame_request (std::string_view (c.data).substr (0, ++fed), limits (), scan);
    if (frame.status != FrameStatus::Incomplete)
      break;
  }
  ASSERT_EQ (frame.status, c.status) << "after " << fed << " bytes";
  if (c.status == FrameStatus::Complete) {
    // Shows that the frame completes on its last byte: next_request_follows stops at 40 + 21 + 2 =
    // 63, before the second request is fed. A refusal has no such check, since it may come before
    // the data ends.
    EXPECT_EQ (fed, c.total_bytes);
    EXPECT_EQ (frame.total_bytes (), c.total_bytes);
  }
  if (c.status == FrameStatus::Refused)
    EXPECT_STREQ (frame.refusal_status, c.refusal_status);
}

// Must stay below kPost, since globals in one file are initialised in order of definition.
const std::string kChunked = kPost + "Transfer-Encoding: chunked\r\n\r\n";

// Sizes added to kPost and kChunked are counted by hand: in "chunked", 10 bytes of first chunk, 17
// of second with its extension and 5 of ending make 32. Chunk sizes are hexadecimal, so the two
// 40s in chunks_over_the_bound mean 64 bytes each, 128 together and over 100; the refusal is due
// at the second size line, before its data. The lambda's names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (
    Requests, Framing,
    testing::Values (
        FrameCase { "get_without_body", "GET /x?wsdl HTTP/1.1\r\nHost: h\r\n\r\n", FrameStatus::Complete, 33,
                    nullptr },
        FrameCase { "bare_line_feeds", "GET /x HTTP/1.0\nHost: h\n\n", FrameStatus::Complete, 25, nullptr },
        FrameCase { "post_with_length", kPost + "Content-Length: 5\r\n\r\nhello", FrameStatus::Complete,
                    kPost.size () + 21 + 5, nullptr },
        FrameCase { "next_request_follows", kPost + "content-length: 2\r\n\r\nhiGET / HTTP/1.1\r\n\r\n",
                    FrameStatus::Complete, kPost.size () + 21 + 2, nullptr },
        FrameCase { "body_cut_short", kPost + "Content-Length: 50\r\n\r\nhello", FrameStatus::Incomplete, 0,
                    nullptr },
        FrameCase { "head_cut_short", kPost + "Content-Len", FrameStatus::Incomplete, 0, nullptr },
        FrameCase { "length_at_the_bound", kPost + "Content-Length: 100\r\n\r\n" + std::string (100, 'x'),
                    FrameStatus::Complete, kPost.size () + 23 + 100, nullptr },
        // Refused from the head, before any of the body.
        FrameCase { "length_over_the_bound", kPost + "Content-Length: 101\r\n\r\n", FrameStatus::Refused, 0,
                    "413 Request Entity Too Large" },
        FrameCase { "huge_length", kPost + "Content-Length: 99999999999999999999\r\n\r\n",
                    FrameStatus::Refused, 0, "400 Bad Request" },
        FrameCase { "negative_length", kPost + "Content-Length: -1\r\n\r\n", FrameStatus::Refused, 0,
                    "400 Bad Request" },
        FrameCase { "two_different_lengths", kPost + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nxx",
                    FrameStatus::Refused, 0, "400 Bad Request" },
        FrameCase { "post_without_length", kPost + "\r\n", FrameStatus::Refused, 0, "411 Length Required" },
        FrameCase { "head_over_the_bound", kPost + "X: " + std::string (300, 'a'), FrameStatus::Refused, 0,
                    "431 Request Header Fields Too Large" },
        FrameCase { "not_http", "hello there\r\n\r\n", FrameStatus::Refused, 0, "400 Bad Request" },
        FrameCase { "status_as_target", "POST 303 HTTP/1.1\r\nContent-Length: 0\r\n\r\n", FrameStatus::Refused,
                    0, "400 Bad Request" },
        FrameCase { "status_as_target_smallest", "l 303 HTTP/1.1\n\n", FrameStatus::Refused, 0,
                    "400 Bad Request" },
        FrameCase { "absolute_target", "GET http://h/x?wsdl HTTP/1.1\r\n\r\n", FrameStatus::Complete, 32,
                    nullptr },
        FrameCase { "carriage_return_in_target", "GET /x\ry HTTP/1.1\r\n\r\n", FrameStatus::Refused, 0,
                    "400 Bad Request" },
        FrameCase { "two_spaces", "GET  /x HTTP/1.1\r\n\r\n", FrameStatus::Refused, 0, "400 Bad Request" },
        FrameCase { "method_not_a_token", "G(T /x HTTP/1.1\r\n\r\n", FrameStatus::Refused, 0,
                    "400 Bad Request" },
        FrameCase { "header_without_colon", kPost + "nonsense\r\n\r\n", FrameStatus::Refused, 0,
                    "400 Bad Request" },
        FrameCase { "other_encoding", kPost + "Transfer-Encoding: gzip\r\n\r\n", FrameStatus::Refused, 0,
                    "501 Not Implemented" },
        FrameCase { "chunked_and_length", kPost + "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n",
                    FrameStatus::Refused, 0, "400 Bad Request" },
        // Chunked bodies.
        FrameCase { "chunked", kChunked + "5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\n\r\n", FrameStatus::Complete,
                    kChunked.size () + 32, nullptr },
        FrameCase { "chunked_with_trailer", kChunked + "2\r\nhi\r\n0\r\nX-Check: 1\r\n\r\n",
                    FrameStatus::Complete, kChunked.size () + 24, nullptr },
        FrameCase { "chunked_cut_short", kChunked + "5\r\nhel", FrameStatus::Incomplete, 0, nullptr },
        FrameCase { "chunks_over_the_bound", kChunked + "40\r\n" + std::string (64, 'x') + "\r\n40\r\n",
                    FrameStatus::Refused, 0, "413 Request Entity Too Large" },
        FrameCase { "chunk_size_not_hex", kChunked + "zz\r\n", FrameStatus::Refused, 0, "400 Bad Request" },
        FrameCase { "chunk_without_line_end", kChunked + "2\r\nhiX", FrameStatus::Refused, 0,
                    "400 Bad Request" }),
    [] (const testing::TestParamInfo<FrameCase> &info) { return std::string (info.param.name); });

}  // namespace
}  // namespace wsd
