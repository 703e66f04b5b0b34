/* GetLightInformation: the list built from the inventory text, every way it
 * fails (a log line, SOAP_FAULT, no fault, the response left alone), and the
 * inventory text freed on every path. */
#include <cstdio>
#include <string>
#include <vector>

#include "fake_fixture.h"
#include "ops/handlers.h"

using ::testing::ElementsAreArray;

namespace {

// One entry is the tag, the value's length as three zero-padded decimal digits, then the value:
// tlv ("LED", "1") gives "LED0011" and an empty value gives "LED000". The value must stay under
// 1000 characters, since a longer one widens the length field to four digits and shifts what
// follows.
std::string
tlv (const std::string &tag, const std::string &value)
{
  char length[8];
  std::snprintf (length, sizeof length, "%03zu", value.size ());
  return tag + length + value;
}

// The fields are strings, put into the text unchanged, so that a case can hold values no integer
// field could carry, such as "", "on" or "4294967296".
struct Light {
  std::string type, lid;
  std::string enabled, sync, status, automatic_intensity, automatic_angle;
};

/* A light's own text, its entries in the daemon's order. */
std::string
light_text (const Light &l)
{
  // Seven entries cost 42 characters of tags and lengths before any value. With one-character
  // values the text is 49 long, which is the L00049 of the Illustration row; the boundary rows
  // below lengthen the type to reach 63 and 64.
  return tlv ("TYP", l.type) + tlv ("LID", l.lid) + tlv ("EBL", l.enabled) + tlv ("DNM", l.sync) +
         tlv ("STT", l.status) + tlv ("AIN", l.automatic_intensity) + tlv ("AIL", l.automatic_angle);
}

// Two digits at least: 0 gives "L00" and 99 gives "L99". An index of 100 would give the
// four-character "L100", which no longer fits the three-character tag layout, so lists passed to
// inventory () stop at a hundred lights.
std::string
light_tag (int i)
{
  char tag[8];
  std::snprintf (tag, sizeof tag, "L%02d", i);
  return tag;
}

/* "LED" with `count`, then L00... for each light. */
std::string
inventory (const std::string &count, const std::vector<Light> &lights)
{
  // The count is free text and is not checked against the number of lights. That lets a case claim
  // more than it holds: inventory ("2", { plain }) says two but carries only L00.
  std::string text = tlv ("LED", count);
  for (size_t i = 0; i < lights.size (); i++)
    text += tlv (light_tag (int (i)), light_text (lights[i]));
  return text;
}

// Every copy has LID "0", so an inventory may name the same light repeatedly and each copy still
// yields its own record.
std::vector<Light>
copies (int n)
{
  return std::vector<Light> (size_t (n), Light{ "IR", "0", "1", "0", "1", "0", "1" });
}

/* An expected light record. */
struct Record {
  // light_id is "led" followed by the LID text as it stands: "12" becomes "led12" and an empty LID
  // becomes just "led". The flags below are the normalised 0 or 1, not the number read.
  std::string light_id, type;
  int enabled, sync, status, automatic_intensity, automatic_angle;
};

// Must stay in step with copies (): LID "0" gives "led0", and the flag texts 1, 0, 1, 0, 1 keep
// their order of enabled, sync, status, intensity, angle.
std::vector<Record>
copies_of_record (int n)
{
  return std::vector<Record> (size_t (n), Record{ "led0", "IR", 1, 0, 1, 0, 1 });
}

// Its flags alternate after the first, so mixing up neighbouring fields such as status and
// intensity shows. The record expected from it is { "led0", "A", 1, 1, 0, 1, 0 }.
const Light plain{ "A", "0", "1", "1", "0", "1", "0" };

// A failing row leaves records empty, but so does a successful row without lights; result tells
// the two apart. The name also becomes part of the test's name, so it must be unique in the table
// and made of letters and digits.
struct InventoryCase {
  const char *name;
  std::string text;
  int result;
  std::vector<Record> records;    /* on success */
  // Message text alone; journal_with_logs () adds the syslog wrapping and the two calls that come
  // before.
  std::vector<std::string> logs;  /* LOG_ERR lines, in order */
};

// gtest finds this through the argument's namespace, so it has to stay beside the struct. It keeps
// a failure readable when the text holds a hundred lights.
void
PrintTo (const InventoryCase &c, std::ostream *os)
{
  *os << c.name;
}

// A function rather than an array, because many rows are assembled from the helpers above.
std::vector<InventoryCase>
inventory_cases ()
{
  // 42 characters of tags and lengths, 16 of type and 6 one-character values make 64. The value of
  // AIL is the 64th, one past the 63 characters that are read of a light's text, so AIL's declared
  // length of 1 overruns and the row expects a malformed AIL.
  std::string sixty_four_long = light_text ({ "ABCDEFGHIJKLMNOP", "0", "1", "1", "1", "1", "1" });
  // One type character fewer gives 42 + 15 + 6 = 63, the longest light text that is still read
  // whole.
  std::string sixty_three_long = light_text ({ "ABCDEFGHIJKLMNO", "0", "1", "1", "1", "1", "1" });
  // Claims 101 lights but holds L00 to L99. The hundred are found, then the next tag asked for is
  // "L100", which is refused for its form before any search.
  std::string inventory_101 = inventory ("101", copies (100));
  // Two kinds of malformed length appear in these rows. In "LED01x1" the length field is "01x",
  // not a number; in "LED0051" it is 5 with one character left. Either way the tag lookup logs its
  // own line first and the caller adds a second one, so both are expected, in that order. In the
  // leak row, a count taken from inside L00 would be 1 and end in a missing TYP; the outer 0 gives
  // an empty list.
  return {
    { "Illustration", "LED0011L00049TYP001ALID0010EBL0011DNM0011STT0010AIN0011AIL0010", SOAP_OK,
      { { "led0", "A", 1, 1, 0, 1, 0 } }, {} },
    { "TwoLightsInAnyOrderWithOtherEntries",
      tlv ("L01", light_text ({ "B", "7", "0", "0", "1", "1", "1" })) + tlv ("XYZ", "ignored") + tlv ("LED", "2") +
          tlv ("L00", light_text (plain)),
      SOAP_OK, { { "led0", "A", 1, 1, 0, 1, 0 }, { "led7", "B", 0, 0, 1, 1, 1 } }, {} },
    { "InnerEntriesInAnyOrder",
      tlv ("LED", "1") + tlv ("L00", tlv ("AIL", "1") + tlv ("STT", "1") + tlv ("LID", "3") + tlv ("AIN", "0") +
                                         tlv ("TYP", "W") + tlv ("DNM", "1") + tlv ("EBL", "0")),
      SOAP_OK, { { "led3", "W", 0, 1, 1, 0, 1 } }, {} },
    { "HundredLights", inventory ("100", copies (100)), SOAP_OK, copies_of_record (100), {} },
    { "CountZero", tlv ("LED", "0") + tlv ("L00", light_text (plain)), SOAP_OK, {}, {} },
    { "CountNegative", tlv ("LED", "-3") + tlv ("L00", light_text (plain)), SOAP_OK, {}, {} },
    { "CountWithoutDigits", tlv ("LED", "many") + tlv ("L00", light_text (plain)), SOAP_OK, {}, {} },
    { "CountEmpty", tlv ("LED", ""), SOAP_OK, {}, {} },
    { "CountHugeNegative", tlv ("LED", "-99999999999999999999999"), SOAP_OK, {}, {} },
    { "CountWithBlankAndSign", tlv ("LED", " +1") + tlv ("L00", light_text (plain)), SOAP_OK,
      { { "led0", "A", 1, 1, 0, 1, 0 } }, {} },
    /* The count is decimal whatever its first digits: "010" is ten lights,
     * not eight, and "0x2" reads as 0 (no lights) although two follow. */
    { "CountWithLeadingZeroIsDecimal", inventory ("010", copies (10)), SOAP_OK, copies_of_record (10), {} },
    { "CountWithLeadingZeroNeedsTenLights", inventory ("010", copies (8)), SOAP_FAULT, {},
      { "Tag L08 invalid or not found!" } },
    { "HexCountReadsAsZero", inventory ("0x2", copies (2)), SOAP_OK, {}, {} },
    { "NoLedEntry", tlv ("L00", light_text (plain)), SOAP_FAULT, {}, { "Incomplete / Invalid data received!" } },
    { "ShorterThanSixCharacters", "LED01", SOAP_FAULT, {}, { "Incomplete / Invalid data received!" } },
    { "EmptyText", "", SOAP_FAULT, {}, { "Incomplete / Invalid data received!" } },
    { "LengthFieldNotNumeric", "LED01x1", SOAP_FAULT, {},
      { "get_tlv_tag: tag length must be numeric (LED 01x)!", "Incomplete / Invalid data received!" } },
    { "LedLengthOverruns", "LED0051", SOAP_FAULT, {},
      { "Malformed TLV data length for tag LED!", "Incomplete / Invalid data received!" } },
    { "LightLengthNotNumeric", tlv ("LED", "1") + "L000x9" + light_text (plain), SOAP_FAULT, {},
      { "get_tlv_tag: tag length must be numeric (L00 0x9)!", "Tag L00 invalid or not found!" } },
    { "LightLengthOverruns", tlv ("LED", "1") + "L00900" + light_text (plain), SOAP_FAULT, {},
      { "Malformed TLV data length for tag L00!", "Tag L00 invalid or not found!" } },
    { "SecondLightMissing", inventory ("2", { plain }), SOAP_FAULT, {}, { "Tag L01 invalid or not found!" } },
    { "Count101", inventory_101, SOAP_FAULT, {},
      { "get_tlv_tag: Invalid tag requested: 'L100'", "Tag L100 invalid or not found!" } },
    /* A count read into a narrower integer would come out as 1 or as a
     * negative number and give a wrong list. */
    { "Count2Pow32Plus1", inventory ("4294967297", copies (100)), SOAP_FAULT, {},
      { "get_tlv_tag: Invalid tag requested: 'L100'", "Tag L100 invalid or not found!" } },
    { "Count2Pow31", inventory ("2147483648", copies (100)), SOAP_FAULT, {},
      { "get_tlv_tag: Invalid tag requested: 'L100'", "Tag L100 invalid or not found!" } },
    { "CountBeyondLong", inventory ("99999999999999999999999999", copies (100)), SOAP_FAULT, {},
      { "get_tlv_tag: Invalid tag requested: 'L100'", "Tag L100 invalid or not found!" } },
    { "CountHugeWithFewLights", inventory ("9223372036854775807", copies (3)), SOAP_FAULT, {},
      { "Tag L03 invalid or not found!" } },
    { "LightTextOf63CharactersIsReadWhole", tlv ("LED", "1") + tlv ("L00", sixty_three_long), SOAP_OK,
      { { "led0", "ABCDEFGHIJKLMNO", 1, 1, 1, 1, 1 } }, {} },
    { "AilEndingAfterCharacter63", tlv ("LED", "1") + tlv ("L00", sixty_four_long), SOAP_FAULT, {},
      { "Malformed TLV data length for tag AIL!", "Tag AIL invalid or not found in L00!" } },
    { "LongTypeCutByTheWindow",
      tlv ("LED", "1") + tlv ("L00", tlv ("TYP", std::string (70, 'T'))), SOAP_FAULT, {},
      { "Malformed TLV data length for tag TYP!", "Tag TYP invalid or not found in L00!" } },
    /* 2^32: read into an int it would come out as 0. */
    { "FlagBeyondInt", inventory ("1", { { "A", "0", "4294967296", "0", "0", "0", "0" } }), SOAP_OK,
      { { "led0", "A", 1, 0, 0, 0, 0 } }, {} },
    { "LidTwelve", inventory ("1", { { "A", "12", "1", "1", "0", "1", "0" } }), SOAP_OK,
      { { "led12", "A", 1, 1, 0, 1, 0 } }, {} },
    { "LidEmpty", inventory ("1", { { "A", "", "1", "1", "0", "1", "0" } }), SOAP_OK,
      { { "led", "A", 1, 1, 0, 1, 0 } }, {} },
    { "TypeEmpty", inventory ("1", { { "", "0", "1", "1", "0", "1", "0" } }), SOAP_OK,
      { { "led0", "", 1, 1, 0, 1, 0 } }, {} },
    { "FirstOfDuplicateTopLevelTagsWins",
      tlv ("LED", "1") + tlv ("LED", "2") + tlv ("L00", light_text (plain)) +
          tlv ("L00", light_text ({ "B", "9", "0", "0", "1", "0", "1" })),
      SOAP_OK, { { "led0", "A", 1, 1, 0, 1, 0 } }, {} },
    { "FirstOfDuplicateInnerTagsWins",
      tlv ("LED", "1") + tlv ("L00", tlv ("TYP", "A") + tlv ("TYP", "B") + tlv ("LID", "1") + tlv ("EBL", "1") +
                                         tlv ("DNM", "0") + tlv ("STT", "0") + tlv ("AIN", "0") + tlv ("AIL", "0")),
      SOAP_OK, { { "led1", "A", 1, 0, 0, 0, 0 } }, {} },
    { "InnerTagsDoNotLeakToTopLevel",
      tlv ("L00", tlv ("LED", "1")) + tlv ("LED", "0"), SOAP_OK, {}, {} },
  };
}

// The prefix Inventory is used again for the suites below; gtest needs it to be unique only within
// one suite.
INSTANTIATE_TEST_SUITE_P (Inventory, Refusal, ::testing::Values (REFUSAL_CASE (1, GetLightInformation)),
                          refusal_case_name);

// Adds to the handler fixture a call with a marked response and a check that the inventory text is
// released. The tests script the client's reply, run call () and then compare the journal and the
// response.
class LightInformation : public HandlerTest {
 protected:
  // The count is read before the base class tears down. It covers success and failure alike, so a
  // test needs no check of its own unless it runs several rounds.
  void TearDown () override
  {
    EXPECT_EQ (fake::client_allocations_outstanding (), 0) << "the inventory text was not freed";
    HandlerTest::TearDown ();
  }

  // Plants the sentinel before each call. Starting from NULL would not show whether the handler
  // left the response alone or wrote NULL into it.
  int call ()
  {
    response.LightList = untouched ();
    return __ilm1__GetLightInformation (soap, &request, &response);
  }

  // Only the address matters: the tests compare it and do not read the contents. Being static, it
  // is the same address in every call.
  static struct ilm__LightList *untouched ()
  {
    static struct ilm__LightList sentinel;
    return &sentinel;
  }

  // Gives the complete journal: the access check, the client call, then the LOG_ERR lines. The
  // callers compare it whole and in order, so an extra call or an unexpected log line fails the
  // test too. With no logs, exactly two lines are expected.
  std::vector<std::string> journal_with_logs (const std::vector<std::string> &logs)
  {
    std::vector<std::string> lines = { "wssecurity_uh_allowed_access(ilm:GetLightInformation)", "lc_get_all_leds()" };
    for (const std::string &log : logs)
      lines.push_back ("syslog(LOG_ERR, \"" + log + "\")");
    return lines;
  }

  struct _ilm__GetLightInformation request;
  struct _ilm__GetLightInformationResponse response;
};

// The second base supplies GetParam (); the fixture's checks apply to every row.
class InventoryTable : public LightInformation, public ::testing::WithParamInterface<InventoryCase> {};

TEST_P (InventoryTable, ListOrLoggedFailure)
{
  const InventoryCase &c = GetParam ();
  fake::script ("lc_get_all_leds", fake::inventory (c.text.c_str ()));

  // Stops here on a mismatch, because the result decides which of the checks below make sense.
  ASSERT_EQ (call (), c.result);

  EXPECT_THAT (fake::journal (), ElementsAreArray (journal_with_logs (c.logs)));
  // Holds for failing rows as well: the handler returns SOAP_FAULT without setting fault details
  // on the context.
  EXPECT_EQ (soap.get ()->fault, nullptr);
  if (c.result != SOAP_OK) {
    EXPECT_EQ (response.LightList, untouched ()) << "the response was written on failure";
    return;
  }
  ASSERT_NE (response.LightList, nullptr);
  // A success that forgot to write the response would leave the sentinel here, and the reads below
  // would examine that instead of a list.
  ASSERT_NE (response.LightList, untouched ());
  const struct ilm__LightList *list = response.LightList;
  // Must be an ASSERT: the loop below indexes Lights by the expected number of records and would
  // read past a shorter array.
  ASSERT_EQ (list->Count, int (c.records.size ()));
  // An empty list is a Count of 0 with no array at all, not an array of length zero.
  if (c.records.empty ()) {
    EXPECT_EQ (list->Lights, nullptr);
    return;
  }
  ASSERT_NE (list->Lights, nullptr);
  for (size_t i = 0; i < c.records.size (); i++) {
    const struct ilm__LightInfo &got = list->Lights[i];
    const Record &want = c.records[i];
    // Names the record in a failure message, which matters in the rows with a hundred identical
    // lights.
    SCOPED_TRACE ("record " + std::to_string (i));
    // The texts must exist even when they are empty: the TypeEmpty row expects "", not NULL.
    ASSERT_NE (got.LightID, nullptr);
    ASSERT_NE (got.LightType, nullptr);
    ASSERT_NE (got.Message, nullptr);
    EXPECT_STREQ (got.LightID, want.light_id.c_str ());
    EXPECT_STREQ (got.LightType, want.type.c_str ());
    EXPECT_EQ (got.Enabled, want.enabled);
    EXPECT_EQ (got.SynchronizeDayNightMode, want.sync);
    EXPECT_EQ (got.Status, want.status);
    EXPECT_EQ (got.AutomaticIntensityMode, want.automatic_intensity);
    EXPECT_EQ (got.AutomaticAngleOfIlluminationMode, want.automatic_angle);
    // Code and Message do not come from the inventory, so they are the same for every record and
    // have no column in the table.
    EXPECT_EQ (got.Code, 0);
    EXPECT_STREQ (got.Message, "Nothing");
  }
}

INSTANTIATE_TEST_SUITE_P (Inventory, InventoryTable, ::testing::ValuesIn (inventory_cases ()),
                          [] (const ::testing::TestParamInfo<InventoryCase> &info) {
                            // The row's name becomes the suffix, as in
                            // Inventory/InventoryTable.ListOrLoggedFailure/CountZero, which makes
                            // a single row easy to select with a filter.
                            return std::string (info.param.name);
                          });

/* How each of the five flags reads its value: as strtol does, nonzero on. */
struct FlagCase {
  // One text is tried on all five flags; flag is the 0 or 1 that each must then give.
  const char *name;
  const char *value;
  int flag;
};

// The quotes make an empty value and a leading blank visible in the output.
void
PrintTo (const FlagCase &c, std::ostream *os)
{
  *os << '"' << c.value << '"';
}

// Reading is decimal and stops at the first character that does not fit: "1x" gives 1, while "0x1"
// stops at the x and gives 0. Texts without digits also give 0. Nonzero numbers, negative ones
// included, come out as 1, so "2" must not appear as 2.
const FlagCase flag_cases[] = {
  { "One", "1", 1 },          { "Two", "2", 1 },       { "MinusOne", "-1", 1 },
  { "Zero", "0", 0 },         { "Empty", "", 0 },      { "Letters", "on", 0 },
  { "LeadingBlank", " 7", 1 }, { "Plus", "+3", 1 },    { "DigitsThenLetters", "1x", 1 },
  { "HexIsNotRead", "0x1", 0 }, { "MinusZero", "-0", 0 },
};

class InventoryFlags : public LightInformation, public ::testing::WithParamInterface<FlagCase> {};

TEST_P (InventoryFlags, EveryFlagReadsTheSameWay)
{
  const FlagCase &c = GetParam ();
  // The same text goes into EBL, DNM, STT, AIN and AIL of one light, so a flag with a reading of
  // its own fails alone, by name.
  fake::script ("lc_get_all_leds", fake::inventory (inventory ("1", { { "A", "0", c.value, c.value, c.value,
                                                                         c.value, c.value } }).c_str ()));
  ASSERT_EQ (call (), SOAP_OK);
  // Guards the access to Lights[0] below.
  ASSERT_EQ (response.LightList->Count, 1);
  const struct ilm__LightInfo &light = response.LightList->Lights[0];
  EXPECT_EQ (light.Enabled, c.flag);
  EXPECT_EQ (light.SynchronizeDayNightMode, c.flag);
  EXPECT_EQ (light.Status, c.flag);
  EXPECT_EQ (light.AutomaticIntensityMode, c.flag);
  EXPECT_EQ (light.AutomaticAngleOfIlluminationMode, c.flag);
}

INSTANTIATE_TEST_SUITE_P (Inventory, InventoryFlags, ::testing::ValuesIn (flag_cases),
                          [] (const ::testing::TestParamInfo<FlagCase> &info) { return std::string (info.param.name); });

/* Each inner entry missing in turn: its own line, after the light tag. */
const char *const inner_tags[] = { "TYP", "LID", "EBL", "DNM", "STT", "AIN", "AIL" };

// The parameter is the index in inner_tags of the entry to leave out.
class MissingInnerTag : public LightInformation, public ::testing::WithParamInterface<int> {};

TEST_P (MissingInnerTag, LogsItsOwnLine)
{
  const char *const *tags = inner_tags;
  // Runs parallel to inner_tags, so the two must keep the same order and length.
  const char *values[] = { "A", "0", "1", "1", "1", "1", "1" };
  const int missing = GetParam ();
  // Holds the six remaining entries in their usual order. With missing = 2 it goes from LID
  // straight to DNM, and the expected line is "Tag EBL invalid or not found in L01!".
  std::string light;
  for (int i = 0; i < 7; i++)
    if (i != missing)
      light += tlv (tags[i], values[i]);
  // The incomplete light comes second, after a whole one. The log must therefore name L01, and a
  // lookup that strayed into L00's text would find the entry and wrongly succeed.
  fake::script ("lc_get_all_leds",
                fake::inventory ((tlv ("LED", "2") + tlv ("L00", light_text (plain)) + tlv ("L01", light)).c_str ()));

  EXPECT_EQ (call (), SOAP_FAULT);

  EXPECT_THAT (fake::journal (),
               ElementsAreArray (journal_with_logs ({ std::string ("Tag ") + tags[missing] + " invalid or not found in L01!" })));
  // The record already filled for L00 is not handed over as a partial list.
  EXPECT_EQ (response.LightList, untouched ());
}

// Range excludes its end, so this gives 0 to 6, one for each entry of inner_tags; a new tag needs
// a larger end here and in the loop above.
INSTANTIATE_TEST_SUITE_P (Inventory, MissingInnerTag, ::testing::Range (0, 7),
                          [] (const ::testing::TestParamInfo<int> &info) {
                            return std::string (inner_tags[info.param]);
                          });

/* `failure` that also leaves a whole, readable inventory behind: read, it
 * would give a list of one light. */
fake::Reply
leaving_a_text (fake::Reply failure)
{
  failure.text = inventory ("1", { plain });
  // Without this the fake withholds the text from a failing call, and the rows would not show that
  // a leftover text is freed.
  failure.output_on_failure = true;
  return failure;
}

/* A failed call's text, if the client leaves one, is freed unread. */
TEST_F (LightInformation, ClientFailuresAreLoggedNeverFaulted)
{
  // errors is the number of error objects the reply hands over: 0 when the call returns FALSE
  // alone or succeeds without a text, 1 when it carries a code and message.
  struct ClientFailure {
    fake::Reply reply;
    std::string log;
    int errors;
  } failures[] = {
    { fake::all_leds_failure (FALSE), "Failed to get LED info, but no error returned!", 0 },
    { fake::all_leds_failure (FALSE, 6, "no card in slot"), "Failed to get LED info: no card in slot", 1 },
    { fake::all_leds_failure (FALSE, 1, "anything"), "Failed to get LED info: anything", 1 },
    { fake::Reply{}, "No data returned from lc_get_all_leds!", 0 },  /* TRUE, NULL text */
    { leaving_a_text (fake::all_leds_failure (FALSE)), "Failed to get LED info, but no error returned!", 0 },
    { leaving_a_text (fake::all_leds_failure (FALSE, 6, "no card in slot")), "Failed to get LED info: no card in slot", 1 },
    { leaving_a_text (fake::all_leds_failure (FALSE, 7, "daemon gone")), "Failed to get LED info: daemon gone", 1 },
  };
  for (const ClientFailure &f : failures) {
    // Each round starts from an empty journal and zeroed counters, since the checks below expect
    // this round's calls alone.
    fake::reset ();
    fake::script ("lc_get_all_leds", f.reply);
    EXPECT_EQ (call (), SOAP_FAULT) << f.log;
    EXPECT_EQ (soap.get ()->fault, nullptr) << f.log;
    EXPECT_EQ (response.LightList, untouched ()) << f.log;
    // Building a list takes at least one malloc0 call, so a count of zero shows that no list was
    // begun from the leftover text.
    EXPECT_EQ (fake::malloc0_calls (), 0) << f.log << ": the text was read";
    EXPECT_THAT (fake::journal (), ElementsAreArray (journal_with_logs ({ f.log })));
    // Together with the next check this shows that an error was really handed over and then freed,
    // not merely that none is left.
    EXPECT_EQ (fake::errors_handed_out (), f.errors);
    EXPECT_EQ (fake::errors_outstanding (), 0) << f.log;
    // Checked in every round, because TearDown runs once, after the last.
    EXPECT_EQ (fake::client_allocations_outstanding (), 0) << f.log << ": the text was not freed";
  }
}

/* The result decides what follows; an error handed over beside a success
 * is freed all the same. */
TEST_F (LightInformation, ErrorBesideSuccessIsOnlyFreed)
{
  // Starts as a failure and is turned into a success by setting result to TRUE. output_on_failure
  // stays unset, so the text does not reach the handler and it fails for want of data; "stray"
  // must not appear in the log.
  fake::Reply reply = fake::error (7, "stray");
  reply.text = "LED0010";
  reply.result = TRUE;
  fake::script ("lc_get_all_leds", reply);

  EXPECT_EQ (call (), SOAP_FAULT) << "the fake hands no text out with an error";
  EXPECT_THAT (fake::journal (), ElementsAreArray (journal_with_logs ({ "No data returned from lc_get_all_leds!" })));
  // Makes sure the fake did pass the error along; otherwise the test would pass without covering
  // that case.
  EXPECT_EQ (fake::errors_handed_out (), 1);
}

// The order of allocation fixes the numbers: for one light, the record array is 1, the list 2,
// then TYP, LID and Message are 3 to 5. A second light takes 6 to 8, so 8 is the Message of L01.
// With no lights there is no array and the list is allocation 1.
TEST_F (LightInformation, MemoryShortagesAreLogged)
{
  struct Shortage {
    std::string text;
    // Counted from 1, over the malloc0 calls made since the reset.
    int failing_allocation;
    std::string log;
  } shortages[] = {
    { tlv ("LED", "0"), 1, "Failed to allocate light_list memory!" },
    { inventory ("1", { plain }), 1, "Failed to allocate led_info memory!" },
    { inventory ("1", { plain }), 2, "Failed to allocate light_list memory!" },
    { inventory ("1", { plain }), 3, "Failed to allocate the texts of L00!" },  /* TYP */
    { inventory ("1", { plain }), 4, "Failed to allocate the texts of L00!" },  /* LID */
    { inventory ("1", { plain }), 5, "Failed to allocate the texts of L00!" },  /* Message */
    { inventory ("2", { plain, plain }), 8, "Failed to allocate the texts of L01!" },
  };
  for (const Shortage &s : shortages) {
    fake::reset ();
    fake::script ("lc_get_all_leds", fake::inventory (s.text.c_str ()));
    // Set after the reset and before the call, so that the handler's own first allocation is
    // number 1.
    fake::fail_malloc0_call (s.failing_allocation);
    EXPECT_EQ (call (), SOAP_FAULT) << s.log;
    // Holds even when the list itself was allocated and only a later text failed: the response is
    // written last.
    EXPECT_EQ (response.LightList, untouched ());
    EXPECT_THAT (fake::journal (), ElementsAreArray (journal_with_logs ({ s.log })));
    EXPECT_EQ (fake::client_allocations_outstanding (), 0) << s.log;
  }
}

/* Whatever count the inventory claims, a failed array allocation is the
 * one line; the array never asks for more than the hundred records an
 * inventory can name (the Count2Pow31 and CountBeyondLong rows would
 * otherwise end in this line too). */
TEST_F (LightInformation, NoMemoryForTheArrayWhateverTheCount)
{
  // The count is the largest signed 64-bit number; multiplied by the size of a record it would not
  // fit in 64 bits. A hundred lights follow, so the single expected line comes from the array and
  // not from a missing light.
  fake::script ("lc_get_all_leds", fake::inventory (inventory ("9223372036854775807", copies (100)).c_str ()));
  fake::fail_malloc0_call (1);
  EXPECT_EQ (call (), SOAP_FAULT);
  EXPECT_THAT (fake::journal (), ElementsAreArray (journal_with_logs ({ "Failed to allocate led_info memory!" })));
}

/* Record 0 is filled (its texts allocated) before L01 is found missing. */
TEST_F (LightInformation, FillsRecordsUntilTheFirstMissingLight)
{
  fake::script ("lc_get_all_leds", fake::inventory (inventory ("2", { plain }).c_str ()));
  EXPECT_EQ (call (), SOAP_FAULT);
  // The array and the list make two, the TYP, LID and Message texts of L00 make three. L01 is
  // looked up before anything is allocated for it, so the total stays at 5.
  EXPECT_EQ (fake::malloc0_calls (), 2 + 3);
  EXPECT_THAT (fake::journal (), ElementsAreArray (journal_with_logs ({ "Tag L01 invalid or not found!" })));
}

TEST_F (LightInformation, EachRequestReadsTheInventoryAfresh)
{
  // The two replies are used up in order, one for each call. An inventory kept from the first
  // request would give a Count of 1 again in the second.
  fake::script ("lc_get_all_leds", fake::inventory (inventory ("1", { plain }).c_str ()));
  fake::script ("lc_get_all_leds", fake::inventory (inventory ("2", { plain, plain }).c_str ()));
  EXPECT_EQ (call (), SOAP_OK);
  EXPECT_EQ (response.LightList->Count, 1);
  EXPECT_EQ (call (), SOAP_OK);
  EXPECT_EQ (response.LightList->Count, 2);
}

}  // namespace
