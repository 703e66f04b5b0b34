/* The parts of a UsernameToken: strict Base64, the Created time, and the
 * password digest against a vector computed independently (Python's
 * hashlib: Base64(SHA-1(nonce + created + password))). */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "access/base64.h"
#include "access/created_time.h"
#include "access/password_digest.h"

namespace {

using wsd::base64_decode;
using wsd::base64_encode;
using wsd::parse_created_time;

struct Base64Case {
  const char *text;
  // No value means the text is refused. An empty string is a successful result, as for the empty
  // text, so the two must not be merged.
  std::optional<std::string> bytes;
};

TEST (Base64, DecodesOnlyCanonicalPaddedText)
{
  // White space is dropped at the ends only. For example, the eight characters Zm9vYg== are two
  // groups of four; the first gives three bytes and the second, with two padding characters, one,
  // so the result is the four bytes of foob. The binary case gives its length because its first
  // byte is zero and would end a plain C string.
  const Base64Case cases[] = {
    { "", std::string () },
    { "Zg==", std::string ("f") },
    { "Zm8=", std::string ("fo") },
    { "Zm9v", std::string ("foo") },
    { "  Zm9vYg==\n", std::string ("foob") },  // XML text often carries white space
    { "AAECAw==", std::string ("\x00\x01\x02\x03", 4) },
    { "Zm9", std::nullopt },        // length not a multiple of 4
    { "Zm9v=", std::nullopt },
    { "Z===", std::nullopt },       // three padding characters
    { "Zm$v", std::nullopt },       // not of the alphabet
    { "=Zm9", std::nullopt },       // padding first
    { "Zm9v Zm9v", std::nullopt },  // space inside
  };
  for (const Base64Case &c : cases)
    EXPECT_EQ (base64_decode (c.text), c.bytes) << "text: \"" << c.text << "\"";
}

TEST (Base64, RoundTripsEveryLengthAndByte)
{
  std::string bytes;
  for (int i = 0; i < 256; i++) {
    // Checked before the string grows, so the lengths run from 0 to 255. Lengths of 3n, 3n+1 and
    // 3n+2 need no, two and one padding characters, so each form of ending occurs.
    ASSERT_EQ (base64_decode (base64_encode (bytes)), bytes) << "length " << bytes.size ();
    bytes.push_back (static_cast<char> (255 - i));
  }
}

struct CreatedCase {
  const char *text;
  std::optional<time_t> utc;
};

TEST (CreatedTime, ParsesXsdDateTimeInUtc)
{
  const time_t may_first = 1714557600;  // 2024-05-01T10:00:00Z
  // A zone offset is subtracted to get UTC: 12:00 at +02:00 is 10:00, and 04:30 at -05:30 is 04:30
  // plus 5:30, again 10:00. Days are checked against the month and the leap year, and times before
  // 1970 are refused.
  const CreatedCase cases[] = {
    { "2024-05-01T10:00:00Z", may_first },
    { "2024-05-01T10:00:00.123456Z", may_first },  // fraction dropped
    { "2024-05-01T12:00:00+02:00", may_first },
    { "2024-05-01T04:30:00-05:30", may_first },
    { "2024-05-01T10:00:00", may_first },  // no zone: UTC
    { "2024-02-29T23:59:59Z", 1709251199 },  // leap day
    { "2023-02-29T10:00:00Z", std::nullopt },
    { "2024-13-01T10:00:00Z", std::nullopt },
    { "2024-04-31T10:00:00Z", std::nullopt },
    { "2024-05-01T24:00:00Z", std::nullopt },
    { "2024-05-01 10:00:00Z", std::nullopt },
    { "2024-05-01T10:00Z", std::nullopt },
    { "2024-05-01T10:00:00.Z", std::nullopt },
    { "2024-05-01T10:00:00ZZ", std::nullopt },
    { "2024-05-01T10:00:00+0200", std::nullopt },
    { "1969-12-31T23:59:59Z", std::nullopt },
    { "", std::nullopt },
  };
  for (const CreatedCase &c : cases)
    EXPECT_EQ (parse_created_time (c.text), c.utc) << "text: \"" << c.text << "\"";
}

TEST (CreatedTime, FormatsWhatItParses)
{
  EXPECT_EQ (wsd::format_created_time (1714557600), "2024-05-01T10:00:00Z");
  // The current time is in whole seconds, so nothing is lost in the text and the result must be
  // exactly equal.
  time_t now = time (nullptr);
  EXPECT_EQ (parse_created_time (wsd::format_created_time (now)), now);
}

TEST (PasswordDigest, MatchesTheIndependentVector)
{
  std::string nonce;
  // The nonce holds the raw bytes 0 to 15, starting with a zero byte, so the digest must use its
  // size and not stop at a terminator.
  for (int i = 0; i < 16; i++)
    nonce.push_back (static_cast<char> (i));
  ASSERT_EQ (base64_encode (nonce), "AAECAwQFBgcICQoLDA0ODw==");
  // The digest takes the decoded nonce, but the created time as the text that was sent.
  EXPECT_EQ (wsd::password_digest (nonce, "2024-05-01T10:00:00Z", "s3cret:pass"),
             "r1NxA5ned8rYzZ3EP9EZywVjFRs=");
  // Each part counts.
  EXPECT_NE (wsd::password_digest (nonce, "2024-05-01T10:00:01Z", "s3cret:pass"),
             "r1NxA5ned8rYzZ3EP9EZywVjFRs=");
  // The byte left out is the zero at the front, which must count like the others.
  EXPECT_NE (wsd::password_digest (nonce.substr (1), "2024-05-01T10:00:00Z", "s3cret:pass"),
             "r1NxA5ned8rYzZ3EP9EZywVjFRs=");
}

TEST (ConstantTimeCompare, ComparesContentsAndSizes)
{
  EXPECT_TRUE (wsd::equal_in_constant_time ("abc", "abc"));
  EXPECT_FALSE (wsd::equal_in_constant_time ("abc", "abd"));
  // A shorter text that matches as far as it goes is still different.
  EXPECT_FALSE (wsd::equal_in_constant_time ("abc", "ab"));
  EXPECT_TRUE (wsd::equal_in_constant_time ("", ""));
}

TEST (RandomBytes, GivesFreshBytesOfTheSize)
{
  std::optional<std::string> a = wsd::random_bytes (16), b = wsd::random_bytes (16);
  // Both must hold a value before they are dereferenced below.
  ASSERT_TRUE (a && b);
  EXPECT_EQ (a->size (), 16u);
  // Two random strings of 16 bytes agree by chance once in 2^128, so equality means the source
  // repeats itself.
  EXPECT_NE (*a, *b);
}

}  // namespace
