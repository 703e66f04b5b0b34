/* Fuzzes get_tlv_tag. Input: one byte choosing the buffer size (1 to 256),
 * three bytes of requested tag (a NUL in them makes it shorter), then the
 * text. Text and buffer are exact-size heap blocks, so that AddressSanitizer
 * sees any access past either; the result, the buffer and the log lines are
 * checked against what the reader promises. */
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "fuzz_check.h"
#include "ops/inventory.h"

static bool
starts_with (const std::string &text, const char *prefix)
{
  return text.compare (0, strlen (prefix), prefix) == 0;
}

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  if (size < 4)
    return 0;
  const int out_size = 1 + data[0];
  char tag[4] = { char (data[1]), char (data[2]), char (data[3]), '\0' };
  const size_t text_length = size - 4;
  char *text = static_cast<char *> (malloc (text_length + 1));
  memcpy (text, data + 4, text_length);
  text[text_length] = '\0';
  char *out = static_cast<char *> (malloc (size_t (out_size)));
  memset (out, 0x5a, size_t (out_size));
  fake::reset ();

  const int result = get_tlv_tag (text, tag, out, out_size);

  std::vector<fake::LogLine> logs = fake::logs ();
  FUZZ_CHECK (result >= -3 && result <= 1, "result %d", result);
  FUZZ_CHECK ((result == -1) == (strlen (tag) != 3), "result %d for a tag of %zu characters", result, strlen (tag));
  if (result == -1) {
    for (int i = 0; i < out_size; i++)
      FUZZ_CHECK (out[i] == 0x5a, "byte %d of out written for an invalid tag", i);
  } else {
    const size_t kept = strnlen (out, size_t (out_size));
    FUZZ_CHECK (kept < size_t (out_size), "out not NUL-terminated");
    for (int i = int (kept); i < out_size; i++)
      FUZZ_CHECK (out[i] == 0, "byte %d after the value not cleared", i);
    if (result != 0)
      FUZZ_CHECK (kept == 0, "out not empty for result %d", result);
    else {
      /* The value follows the tag and a three-digit length in the text. */
      std::string entry = std::string (tag) + "000" + out;
      bool located = false;
      for (size_t at = 0; !located && at + entry.size () <= text_length; at++)
        located = memcmp (text + at, tag, 3) == 0 && memcmp (text + at + 6, out, kept) == 0 &&
                  text[at + 3] >= '0' && text[at + 3] <= '9' && text[at + 4] >= '0' && text[at + 4] <= '9' &&
                  text[at + 5] >= '0' && text[at + 5] <= '9';
      FUZZ_CHECK (located, "found value '%s' is not in the text after tag '%s'", out, tag);
    }
  }
  const char *expected_log = result == -1   ? "get_tlv_tag: Invalid tag requested: '"
                             : result == -2 ? "Malformed TLV data length for tag "
                             : result == -3 ? "get_tlv_tag: tag length must be numeric ("
                                            : nullptr;
  if (expected_log)
    FUZZ_CHECK (logs.size () == 1 && starts_with (logs[0].text, expected_log), "log lines for result %d", result);
  else
    FUZZ_CHECK (logs.empty (), "%zu log lines for result %d", logs.size (), result);

  free (out);
  free (text);
  return 0;
}
