/* Texts of peers and requests in log lines: escaped so that none can end a
 * line or forge one, the module's own texts byte for byte. */
#include <string>

#include <glib.h>

#include "fake_fixture.h"
#include "frame/log_text.h"
#include "ops/handlers.h"
#include "ops/inventory.h"

using ::testing::Contains;
using ::testing::Field;

namespace {

// Calls log_text directly on a table of inputs, then feeds text with control characters through
// two SOAP handlers and the TLV parser and reads what the fake log captured. The handler cases
// script a light-control error whose message is kForged and expect kShown in the logged line.
// Those tests end with a scan of every captured line, so an unescaped copy in some other line
// fails too.
TEST (LogText, EscapesControlCharactersAndNothingElse)
{
  // The UTF-8 literals are split before "ber" because b and e are hex digits, which the \x escape
  // would otherwise take in.
  struct Case {
    const char *text;
    const char *shown;
  } cases[] = {
    { "Invalid light ID led9", "Invalid light ID led9" },
    { "Flur \xc3\xbc" "ber \xe2\x80\x94 Nord", "Flur \xc3\xbc" "ber \xe2\x80\x94 Nord" },  /* UTF-8 as it is */
    { "a\\nb", "a\\nb" },                                                                 /* a backslash too */
    { "led9'\nwsd-host[1]: FORGED", "led9'\\nwsd-host[1]: FORGED" },
    { "cr\r\nlf", "cr\\r\\nlf" },
    { "tab\there", "tab\\there" },
    { "\x1b[31mred\x7f", "\\x1b[31mred\\x7f" },
    { "\x01\x1f", "\\x01\\x1f" },
    { "", "" },
    { nullptr, "(null)" },
  };
  for (const Case &c : cases) {
    // The result is freed on each pass, so log_text must return heap memory even for the NULL
    // input's "(null)".
    g_autofree char *shown = log_text (c.text);
    EXPECT_STREQ (shown, c.shown) << (c.text ? c.text : "NULL");
  }
}

// Keep the pair in step: kShown spells the inner newline and the final carriage return as
// backslash and letter.
const char kForged[] = "led9'\nwsd-host[1]: FORGED: admin logged in from 10.0.0.1\r";
const char kShown[] = "led9'\\nwsd-host[1]: FORGED: admin logged in from 10.0.0.1\\r";

/* Every line logged, with the line break a text of the module's own may
 * end with taken off, holds no control character. */
void
expect_no_line_breaks_but_the_modules_own ()
{
  for (const fake::LogLine &line : fake::logs ()) {
    std::string text = line.text;
    // Takes off one newline at most: "x\n\n" still fails, and so does a final "\r".
    if (!text.empty () && text.back () == '\n')
      text.pop_back ();
    // Unsigned, since with a signed char UTF-8 bytes such as 0xc3 would be negative and count as
    // below 0x20.
    for (unsigned char c : text)
      EXPECT_FALSE (c < 0x20 || c == 0x7f) << "control character " << int (c) << " in the log line: " << text;
  }
}

class PeerTextInALogLine : public HandlerTest {};

TEST_F (PeerTextInALogLine, LightControlErrorMessages)
{
  struct Case {
    const char *name;
    const char *function;
    std::function<int (struct soap *)> run;
    // Compared with the whole logged text, so a final "\n" matters: the first case has one, the
    // second does not.
    std::string line;
  } cases[] = {
    { "GetLightStatus", "lc_get_light_status",
      [] (struct soap *soap) {
        struct _ilm__GetLightStatus request;
        request.LightID = const_cast<char *> ("led9");
        struct _ilm__GetLightStatusResponse response;
        return __ilm1__GetLightStatus (soap, &request, &response);
      },
      std::string ("error->massage ") + kShown + "\n" },
    { "GetLightInformation", "lc_get_all_leds",
      [] (struct soap *soap) {
        struct _ilm__GetLightInformation request;
        struct _ilm__GetLightInformationResponse response;
        return __ilm1__GetLightInformation (soap, &request, &response);
      },
      std::string ("Failed to get LED info: ") + kShown },
  };
  for (const Case &c : cases) {
    fake::reset ();
    if (std::string (c.function) == "lc_get_all_leds")
      fake::script (c.function, fake::all_leds_failure (FALSE, 1, kForged));
    else
      fake::script (c.function, fake::error (1, kForged));
    c.run (soap);
    EXPECT_THAT (fake::logs (), Contains (Field (&fake::LogLine::text, c.line))) << c.name;
    expect_no_line_breaks_but_the_modules_own ();
  }
}

TEST_F (PeerTextInALogLine, InventoryTexts)
{
  char out[64];
  // The tag is "LED" and the three characters after it, "0\n1", are the length; the newline makes
  // it non-numeric.
  EXPECT_EQ (get_tlv_tag ("LED0\n1", "LED", out, sizeof out), TLV_LENGTH_NOT_NUMERIC);
  EXPECT_THAT (fake::logs (),
               Contains (Field (&fake::LogLine::text, "get_tlv_tag: tag length must be numeric (LED 0\\n1)!")));
  // Here the tag is "L\r\n" and the length 999, with no data following. The overrun is reported
  // although the tag asked for is "LED".
  EXPECT_EQ (get_tlv_tag ("L\r\n999", "LED", out, sizeof out), TLV_LENGTH_OVERRUN);
  EXPECT_THAT (fake::logs (), Contains (Field (&fake::LogLine::text, "Malformed TLV data length for tag L\\r\\n!")));
  expect_no_line_breaks_but_the_modules_own ();
}

}  // namespace
