/* get_tlv_tag, the inventory reader: results, what it leaves in the
 * caller's buffer (never a byte past it) and the lines it logs. */
#include <syslog.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_fixture.h"
#include "ops/inventory.h"

using ::testing::ElementsAreArray;

namespace {

// Feeds get_tlv_tag a table of texts and compares the return value, the whole output buffer and
// the logged lines. An entry is a three-character tag, three decimal digits of length, then the
// value. Results are 0 for found, 1 for not found, -1 for a requested tag that is not three
// characters, -2 for a length that runs past the text, and -3 for a length that is not all digits.
// A last test repeats lookups on one buffer to show that they are independent.
struct TlvCase {
  const char *name;
  std::string text;
  std::string tag;
  int out_size;
  int result;
  // The text "(untouched)" is a marker, not a value: it means the buffer must still hold its '#'
  // fill.
  std::string out;                /* what out holds afterwards */
  std::vector<std::string> logs;  /* LOG_ERR lines */
};

void
PrintTo (const TlvCase &c, std::ostream *os)
{
  *os << c.name;
}

// Entries are walked from the start, so damage before the wanted tag decides the result. In
// "ABC0011LED01" the walk takes ABC, length 1, value "1"; the five characters left cannot hold a
// six-character header, so the result is 1. In "ABC0011LED0x1" six are left, so the length "0x1"
// is read and gives -3.
const TlvCase tlv_cases[] = {
  { "FirstEntry", "LED0011L00003abc", "LED", 256, 0, "1", {} },
  { "AfterOtherEntries", "L00003abcXYZ000LED0012", "LED", 256, 0, "2", {} },
  { "EntryEndingExactlyAtTheEnd", "ABC002xyLED0013", "LED", 256, 0, "3", {} },
  { "EmptyValue", "TYP000LID0010", "TYP", 64, 0, "", {} },
  { "FirstOfTwoEqualTagsWins", "LED0011LED0012", "LED", 256, 0, "1", {} },
  { "TagCharactersAreNotChecked", "1 \x01" "003a-bLED0011", "1 \x01", 64, 0, "a-b", {} },
  { "TagsCompareCaseSensitively", "led0011", "LED", 256, 1, "", {} },
  { "InnerTagsAreNotSeenFromOutside", "L00007TYP001ALED0011", "TYP", 64, 1, "", {} },
  { "ValueKeptToOutSizeMinusOne", "TYP010ABCDEFGHIJ", "TYP", 4, 0, "ABC", {} },
  { "ValueOfOutSizeLengthIsCut", "TYP004ABCD", "TYP", 4, 0, "ABC", {} },
  { "ValueOneShorterThanOutSizeFits", "TYP003ABC", "TYP", 4, 0, "ABC", {} },
  { "OutSizeOneKeepsNothing", "TYP003ABC", "TYP", 1, 0, "", {} },
  { "NotFound", "ABC0011DEF0012", "LED", 256, 1, "", {} },
  { "EmptyText", "", "LED", 256, 1, "", {} },
  { "FiveCharacters", "LED00", "LED", 256, 1, "", {} },
  { "SixCharactersEmptyEntry", "LED000", "LED", 256, 0, "", {} },
  { "TailShorterThanAHeaderIsIgnored", "ABC0011LED01", "LED", 256, 1, "", {} },
  { "SixCharacterTailIsRead", "ABC0011LED0x1", "LED", 256, -3, "", { "get_tlv_tag: tag length must be numeric (LED 0x1)!" } },
  { "LengthWithLetter", "LED01x1", "LED", 256, -3, "", { "get_tlv_tag: tag length must be numeric (LED 01x)!" } },
  { "LengthWithSign", "LED-011", "LED", 256, -3, "", { "get_tlv_tag: tag length must be numeric (LED -01)!" } },
  { "LengthWithBlank", "LED 011", "LED", 256, -3, "", { "get_tlv_tag: tag length must be numeric (LED  01)!" } },
  { "DamagedEntryBeforeTheWantedOne", "ABC0y1aLED0011", "LED", 256, -3, "",
    { "get_tlv_tag: tag length must be numeric (ABC 0y1)!" } },
  { "LengthOneTooLong", "LED0021", "LED", 256, -2, "", { "Malformed TLV data length for tag LED!" } },
  { "OverrunBeforeTheWantedOne", "ABC050abcLED0011", "LED", 256, -2, "",
    { "Malformed TLV data length for tag ABC!" } },
  { "LongestLengthOverruns", "TYP999abc", "TYP", 64, -2, "", { "Malformed TLV data length for tag TYP!" } },
  { "TagTooLong", "L10000112", "L100", 64, -1, "(untouched)", { "get_tlv_tag: Invalid tag requested: 'L100'" } },
  { "TagTooShort", "LE0011", "LE", 64, -1, "(untouched)", { "get_tlv_tag: Invalid tag requested: 'LE'" } },
  { "EmptyTag", "LED0011", "", 64, -1, "(untouched)", { "get_tlv_tag: Invalid tag requested: ''" } },
};

class TlvTag : public HandlerTest, public ::testing::WithParamInterface<TlvCase> {};

TEST_P (TlvTag, ResultBufferAndLog)
{
  const TlvCase &c = GetParam ();
  /* Exact-size heap copies, so that a read past the text or a write past
   * out is caught under AddressSanitizer; guard bytes catch it elsewhere. */
  std::vector<char> text (c.text.begin (), c.text.end ());
  // The reader is given no text length, so the terminator is what marks the end.
  text.push_back ('\0');
  const int guard = 16;
  // The '#' fill is non-zero so that both a byte not cleared and a byte written past out_size show
  // up.
  std::vector<char> out (size_t (c.out_size + guard), '#');

  int result = get_tlv_tag (text.data (), c.tag.c_str (), out.data (), c.out_size);

  EXPECT_EQ (result, c.result);
  // A rejected tag must return before the buffer is cleared; the other results, errors included,
  // leave it zeroed after the value.
  if (c.out == "(untouched)") {
    EXPECT_EQ (std::string (out.data (), size_t (c.out_size)), std::string (size_t (c.out_size), '#'));
  } else {
    EXPECT_EQ (std::string (out.data ()), c.out);
    // Covers the terminator and the rest: with out_size 4 and "ABC" it checks byte 3, with
    // out_size 256 and "1" bytes 1 to 255.
    for (int i = int (c.out.size ()); i < c.out_size; i++)
      EXPECT_EQ (out[size_t (i)], '\0') << "byte " << i << " of out was not cleared";
  }
  for (int i = c.out_size; i < c.out_size + guard; i++)
    EXPECT_EQ (out[size_t (i)], '#') << "byte " << i << " past out was written";
  std::vector<std::string> logs;
  for (const fake::LogLine &line : fake::logs ()) {
    EXPECT_EQ (line.priority, LOG_ERR);
    logs.push_back (line.text);
  }
  // The complete list is compared, so a row with no expected lines also requires silence.
  EXPECT_THAT (logs, ElementsAreArray (c.logs));
}

// The row's name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P (Reader, TlvTag, ::testing::ValuesIn (tlv_cases),
                          [] (const ::testing::TestParamInfo<TlvCase> &info) { return std::string (info.param.name); });

/* The reader keeps no state: the same lookup gives the same answer, and a
 * failed lookup does not disturb the next one. */
TEST_F (HandlerTest, TlvTagKeepsNothingBetweenLookups)
{
  const char text[] = "LED0012L00003abc";
  char out[64];
  EXPECT_EQ (get_tlv_tag (text, "L00", out, sizeof out), 0);
  EXPECT_STREQ (out, "abc");
  // This failure clears out, so the "abc" expected next has to be written again and cannot be left
  // over from the first lookup.
  EXPECT_EQ (get_tlv_tag ("LED0x12", "LED", out, sizeof out), -3);
  EXPECT_EQ (get_tlv_tag (text, "L00", out, sizeof out), 0);
  EXPECT_STREQ (out, "abc");
  // LED stands before L00 in the text, so finding it now shows that the search restarts at the
  // beginning.
  EXPECT_EQ (get_tlv_tag (text, "LED", out, sizeof out), 0);
  EXPECT_STREQ (out, "2");
}

}  // namespace
