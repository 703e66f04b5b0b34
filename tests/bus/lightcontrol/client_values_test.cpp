/* Every lc_ function against lightcontrold: what it reads and writes, and the
 * behaviour a user of the lights expects (an unenabled light stays off, the
 * current intensity and angle follow the manual ones while automatic mode is
 * off, values outside the valid ranges are refused and change nothing). */
#include <functional>

#include "lightcontrol_fixture.h"
#include "platform/light_control.h"

namespace lightcontrol_test {
namespace {

// Starts a new daemon with the default lights for every test, so each begins from the configured
// values and no change carries over into the next.
class ClientValuesTest : public LightControlTest {
 protected:
  void SetUp () override
  {
    LightControlTest::SetUp ();
    ASSERT_TRUE (start_daemon ());
  }
};

using FlagSetter = gboolean (*) (const gchar *, gboolean, GError **);
using FlagGetter = gboolean (*) (const gchar *, gboolean *, GError **);

// Ties a setter to the getter that must report its effect, so that one loop can test flags that
// differ only in their functions.
struct FlagPair {
  const char *name;
  FlagSetter set;
  FlagGetter get;
  bool configured;  // value on led0 after start
};

TEST_F (ClientValuesTest, EachFlagReadsBackWhatWasSet)
{
  const FlagPair pairs[] = {
      {"enabled", lc_set_enabled, lc_get_enabled, true},
      {"sync day/night", lc_set_sync_day_night, lc_get_sync_day_night, false},
      {"automatic intensity", lc_set_automatic_intensity, lc_get_automatic_intensity, false},
      {"automatic angle", lc_set_automatic_angle_of_illumination,
       lc_get_automatic_angle_of_illumination, false},
  };
  for (const auto &pair : pairs) {
    SCOPED_TRACE (pair.name);
    // Neither TRUE nor FALSE, so a later exact comparison cannot pass on a value that was never
    // written.
    gboolean value = 7;
    GError *error = nullptr;
    ASSERT_TRUE (pair.get ("led0", &value, &error));
    ASSERT_EQ (nullptr, error);
    EXPECT_EQ (pair.configured, value != FALSE);
    // Covers a change in both directions from either start. A flag that starts on stays on, goes
    // off and comes on again; one that starts off changes three times.
    const gboolean sequence[] = {TRUE, FALSE, TRUE};
    for (gboolean wanted : sequence) {
      ASSERT_TRUE (pair.set ("led0", wanted, &error));
      ASSERT_EQ (nullptr, error);
      ASSERT_TRUE (pair.get ("led0", &value, &error));
      // Compared as ints, so TRUE must come back as exactly 1 and not as some other nonzero value.
      EXPECT_EQ (wanted, value);
    }
  }
}

TEST_F (ClientValuesTest, UseDayNightComesFromTheConfiguration)
{
  // led0 and led1 are configured differently, so a getter with a fixed answer would fail one of
  // the two checks.
  gboolean use = 7;
  GError *error = nullptr;
  ASSERT_TRUE (lc_get_use_day_night ("led0", &use, &error));
  EXPECT_EQ (TRUE, use);
  ASSERT_TRUE (lc_get_use_day_night ("led1", &use, &error));
  EXPECT_EQ (FALSE, use);
  EXPECT_EQ (nullptr, error);
}

TEST_F (ClientValuesTest, ActivationAndManualOnShowInTheStateAndStatus)
{
  GError *error = nullptr;
  // Not a status these lights report, so the 0 expected next has to come from the daemon.
  gint32 status = -5;
  ASSERT_TRUE (lc_get_light_status ("led0", &status, &error));
  EXPECT_EQ (0, status);

  ASSERT_TRUE (lc_activate_light ("led0", TRUE, &error));
  ASSERT_TRUE (lc_set_manual_on ("led0", TRUE, &error));
  ASSERT_EQ (nullptr, error);
  // Read from the daemon's own state through the fixture; the status getter alone could not tell
  // activation from manual on.
  EXPECT_TRUE (state_flag ("led0", "activated"));
  EXPECT_TRUE (state_flag ("led0", "manual_on"));
  ASSERT_TRUE (lc_get_light_status ("led0", &status, &error));
  EXPECT_EQ (1, status);

  // With manual on cleared first, the light is still activated; the status drops to 0 only after
  // the deactivation below.
  ASSERT_TRUE (lc_set_manual_on ("led0", FALSE, &error));
  EXPECT_FALSE (state_flag ("led0", "manual_on"));
  EXPECT_TRUE (state_flag ("led0", "activated")) << "manual on is a flag of its own";

  ASSERT_TRUE (lc_activate_light ("led0", FALSE, &error));
  ASSERT_TRUE (lc_get_light_status ("led0", &status, &error));
  EXPECT_EQ (0, status);
  EXPECT_EQ (nullptr, error);
}

TEST_F (ClientValuesTest, SwitchingOnALightThatIsNotEnabledDoesNothing)
{
  GError *error = nullptr;
  gint32 status = -5;
  // led1 is enabled in the default configuration, so it has to be disabled first.
  ASSERT_TRUE (lc_set_enabled ("led1", FALSE, &error));
  ASSERT_TRUE (lc_activate_light ("led1", TRUE, &error)) << "not an error, just no effect";
  ASSERT_EQ (nullptr, error);
  ASSERT_TRUE (lc_get_light_status ("led1", &status, &error));
  EXPECT_EQ (0, status);
  // The request is dropped, not kept for later, which is why the light stays off when it is
  // enabled below.
  EXPECT_FALSE (state_flag ("led1", "activated"));

  // Enabling later does not switch it on by itself.
  ASSERT_TRUE (lc_set_enabled ("led1", TRUE, &error));
  ASSERT_TRUE (lc_get_light_status ("led1", &status, &error));
  EXPECT_EQ (0, status);

  // Disabling a light that is on switches it off.
  ASSERT_TRUE (lc_activate_light ("led1", TRUE, &error));
  ASSERT_TRUE (lc_get_light_status ("led1", &status, &error));
  EXPECT_EQ (1, status);
  ASSERT_TRUE (lc_set_enabled ("led1", FALSE, &error));
  ASSERT_TRUE (lc_get_light_status ("led1", &status, &error));
  EXPECT_EQ (0, status);
  EXPECT_FALSE (state_flag ("led1", "activated"));
}

TEST_F (ClientValuesTest, StatusPassesAnyValueThrough)
{
  // Written straight into the daemon's state, since the client has no call that sets a status. The
  // 2 must not be reduced to on or off.
  set_light_state ("led1", "{'status': <2>}");
  gint32 status = 0;
  GError *error = nullptr;
  ASSERT_TRUE (lc_get_light_status ("led1", &status, &error));
  EXPECT_EQ (2, status);
}

TEST_F (ClientValuesTest, LedCountsComeFromTheConfiguration)
{
  GError *error = nullptr;
  const std::pair<const char *, gint32> expected[] = {{"led0", 4}, {"led1", 2}, {"led2", 1}};
  for (const auto &[light, count] : expected) {
    gint32 value = -1;
    ASSERT_TRUE (lc_get_number_of_leds (light, &value, &error)) << light;
    EXPECT_EQ (count, value) << light;
  }
  // Zero is a valid count and must arrive as a success; the -1 below tells it from an output left
  // alone.
  set_light_state ("led1", "{'number_of_leds': <0>}");
  gint32 value = -1;
  ASSERT_TRUE (lc_get_number_of_leds ("led1", &value, &error));
  EXPECT_EQ (0, value);
}

TEST_F (ClientValuesTest, CurrentIntensityFollowsTheManualOneWhileAutomaticIsOff)
{
  GError *error = nullptr;
  // Two values are followed side by side: the manual setting and the intensity in effect. The
  // steps use different numbers, so each read shows which of the two it returned.
  gint32 current = -1, manual = -1;
  ASSERT_TRUE (lc_get_intensity ("led0", &current, &error));
  ASSERT_TRUE (lc_get_manual_intensity ("led0", &manual, &error));
  EXPECT_EQ (50, current);
  EXPECT_EQ (50, manual);

  ASSERT_TRUE (lc_set_manual_intensity ("led0", 80, &error));
  ASSERT_TRUE (lc_get_intensity ("led0", &current, &error));
  EXPECT_EQ (80, current);

  // Automatic on: the manual value is stored, not applied.
  ASSERT_TRUE (lc_set_automatic_intensity ("led0", TRUE, &error));
  ASSERT_TRUE (lc_set_manual_intensity ("led0", 20, &error));
  ASSERT_TRUE (lc_get_manual_intensity ("led0", &manual, &error));
  ASSERT_TRUE (lc_get_intensity ("led0", &current, &error));
  EXPECT_EQ (20, manual);
  EXPECT_EQ (80, current);

  // The current intensity can still be set directly.
  ASSERT_TRUE (lc_set_intensity ("led0", 160, &error));
  ASSERT_TRUE (lc_get_intensity ("led0", &current, &error));
  EXPECT_EQ (160, current);
  ASSERT_TRUE (lc_get_manual_intensity ("led0", &manual, &error));
  EXPECT_EQ (20, manual);

  // Automatic off again: back to the manual value.
  ASSERT_TRUE (lc_set_automatic_intensity ("led0", FALSE, &error));
  // Switching automatic off copies the stored 20 over the 160 set directly, without a new call to
  // the manual setter.
  ASSERT_TRUE (lc_get_intensity ("led0", &current, &error));
  EXPECT_EQ (20, current);
  EXPECT_EQ (nullptr, error);
}

TEST_F (ClientValuesTest, IntensitySetsEveryLedAndEachLedCanDiffer)
{
  GError *error = nullptr;
  // Sets all four LEDs to 90. The order matters: done after the two single LED calls, it would
  // overwrite them.
  ASSERT_TRUE (lc_set_intensity ("led0", 90, &error));
  ASSERT_TRUE (lc_set_individual_led_intensity ("led0", 2, 155, &error));
  ASSERT_TRUE (lc_set_individual_led_intensity ("led0", 3, 0, &error));
  ASSERT_EQ (nullptr, error);
  // LEDs 0 and 1 keep the common 90, while 2 and 3 hold their own values. Both 155 and 0 lie
  // within led0's ranges.
  const gint32 expected[] = {90, 90, 155, 0};
  for (gint32 index = 0; index < 4; index++) {
    gint32 value = -1;
    ASSERT_TRUE (lc_get_individual_led_intensity ("led0", index, &value, &error));
    EXPECT_EQ (expected[index], value) << "LED " << index;
  }
  // The light keeps an intensity of its own instead of working it out from its LEDs, whose values
  // are now 90, 90, 155 and 0.
  gint32 current = -1;
  ASSERT_TRUE (lc_get_intensity ("led0", &current, &error));
  EXPECT_EQ (90, current) << "one LED does not change the light's intensity";
}

TEST_F (ClientValuesTest, AngleFollowsTheManualOneWhileAutomaticIsOff)
{
  GError *error = nullptr;
  // The same pair of values as for intensity: 30 for both at the start, then different numbers for
  // each step.
  gint32 current = -1, manual = -1;
  ASSERT_TRUE (lc_get_current_angle_of_illumination ("led0", &current, &error));
  ASSERT_TRUE (lc_get_manual_angle_of_illumination ("led0", &manual, &error));
  EXPECT_EQ (30, current);
  EXPECT_EQ (30, manual);

  ASSERT_TRUE (lc_set_manual_angle_of_illumination ("led0", 45, &error));
  ASSERT_TRUE (lc_get_current_angle_of_illumination ("led0", &current, &error));
  EXPECT_EQ (45, current);

  // Changes only the angle in effect, even with automatic off, so the current angle can differ
  // from the manual one until the manual one is applied again.
  ASSERT_TRUE (lc_change_angle_of_illumination ("led0", 12, &error));
  ASSERT_TRUE (lc_get_current_angle_of_illumination ("led0", &current, &error));
  ASSERT_TRUE (lc_get_manual_angle_of_illumination ("led0", &manual, &error));
  EXPECT_EQ (12, current);
  EXPECT_EQ (45, manual) << "changing the angle keeps the manual setting";

  ASSERT_TRUE (lc_set_automatic_angle_of_illumination ("led0", TRUE, &error));
  // Accepted and stored while automatic is on; the current angle stays at 12 until automatic is
  // switched off, and then becomes 50.
  ASSERT_TRUE (lc_set_manual_angle_of_illumination ("led0", 50, &error));
  ASSERT_TRUE (lc_get_current_angle_of_illumination ("led0", &current, &error));
  EXPECT_EQ (12, current) << "stored, not applied, while automatic";

  ASSERT_TRUE (lc_set_automatic_angle_of_illumination ("led0", FALSE, &error));
  ASSERT_TRUE (lc_get_current_angle_of_illumination ("led0", &current, &error));
  EXPECT_EQ (50, current);
  EXPECT_EQ (nullptr, error);
}

// Copies the ranges into values that can be compared, so the list can be freed afterwards. A null
// list, which is GLib's empty list, gives an empty vector.
std::vector<std::pair<gint32, gint32>> to_pairs (GList *ranges)
{
  std::vector<std::pair<gint32, gint32>> pairs;
  for (GList *item = ranges; item; item = item->next) {
    // Each item points to two ints in a row, the lower and the upper bound.
    auto *range = static_cast<gint32 *> (item->data);
    pairs.emplace_back (range[0], range[1]);
  }
  return pairs;
}

using RangeGetter = gboolean (*) (const gchar *, GList **, GError **);

TEST_F (ClientValuesTest, RangeListsHoldEveryRangeInOrder)
{
  using Pairs = std::vector<std::pair<gint32, gint32>>;
  // led0 has a gap between two ranges, so its row also shows that they are neither merged nor
  // reordered. The single ranges of the other rows check the smallest list that is not empty.
  const struct {
    RangeGetter get;
    const char *light;
    Pairs expected;
  } rows[] = {
      {lc_get_valid_intensity, "led0", {{0, 100}, {150, 200}}},
      {lc_get_valid_intensity, "led1", {{0, 255}}},
      {lc_get_valid_angle_of_views, "led0", {{10, 60}}},
  };
  for (const auto &row : rows) {
    GError *error = nullptr;
    GList *ranges = nullptr;
    ASSERT_TRUE (row.get (row.light, &ranges, &error)) << row.light;
    ASSERT_EQ (nullptr, error);
    EXPECT_EQ (row.expected, to_pairs (ranges)) << row.light;
    // The caller owns both the list and each pair in it, so g_free has to run on every item as
    // well.
    g_list_free_full (ranges, g_free);
  }
}

TEST_F (ClientValuesTest, NoRangesGiveAnEmptyListAndRefuseEveryValue)
{
  // The @a(ii) is needed because an empty array in GVariant text does not tell its element type.
  set_light_state ("led1", "{'intensity_ranges': <@a(ii) []>}");
  GError *error = nullptr;
  // Not null on purpose: an empty list is null, so the getter has to write that null for the check
  // to pass.
  GList *ranges = reinterpret_cast<GList *> (0x1);
  ASSERT_TRUE (lc_get_valid_intensity ("led1", &ranges, &error));
  EXPECT_EQ (nullptr, ranges);
  // Even 0 is refused: no ranges means that no value is valid, not that every value is.
  EXPECT_FALSE (lc_set_intensity ("led1", 0, &error));
  EXPECT_TRUE (IsLightControlError (error, LIGHT_CONTROL_ERROR_INVALID_INTENSITY));
  g_clear_error (&error);
}

TEST_F (ClientValuesTest, ValuesOnTheRangeBoundsAreAccepted)
{
  // Both ends of a range belong to it. For led0 that gives 0, 100, 150 and 200 for the intensity
  // and 10 and 60 for the angle; the values just outside are tested as errors elsewhere.
  const struct {
    gboolean (*set) (const gchar *, gint32, GError **);
    gint32 value;
  } rows[] = {
      {lc_set_intensity, 0},   {lc_set_intensity, 100},  {lc_set_intensity, 150},
      {lc_set_intensity, 200}, {lc_set_manual_intensity, 0}, {lc_set_manual_intensity, 200},
      {lc_set_manual_angle_of_illumination, 10}, {lc_set_manual_angle_of_illumination, 60},
      {lc_change_angle_of_illumination, 10},     {lc_change_angle_of_illumination, 60},
  };
  for (const auto &row : rows) {
    // A new error for each row, so that one refused value does not disturb the rows after it.
    GError *error = nullptr;
    EXPECT_TRUE (row.set ("led0", row.value, &error)) << row.value;
    EXPECT_EQ (nullptr, error) << row.value << ": " << (error ? error->message : "");
    g_clear_error (&error);
  }
}

TEST_F (ClientValuesTest, InventoryTextDescribesTheLights)
{
  GError *error = nullptr;
  ASSERT_TRUE (lc_activate_light ("led0", TRUE, &error));
  ASSERT_TRUE (lc_set_sync_day_night ("led0", TRUE, &error));
  ASSERT_TRUE (lc_set_automatic_angle_of_illumination ("led0", TRUE, &error));
  // Switched on and off again, so the text must show the present value and not that the flag was
  // ever set.
  ASSERT_TRUE (lc_set_automatic_intensity ("led0", TRUE, &error));
  ASSERT_TRUE (lc_set_automatic_intensity ("led0", FALSE, &error));
  gchar *inventory = nullptr;
  ASSERT_TRUE (lc_get_all_leds (&inventory, &error));
  ASSERT_EQ (nullptr, error);
  // The pieces join into one text without separators. Each field is a three-character tag, a
  // three-digit length and a value of that length, as in TYP005IR850. The length after a light's
  // tag covers all its fields: for L00, 11 characters of TYP and six fields of 7 make 053; the
  // shorter WL of L02 makes 050.
  EXPECT_STREQ ("LED0013"
                "L00053TYP005IR850LID0010EBL0011DNM0011STT0011AIN0010AIL0011"
                "L01053TYP005IR940LID0011EBL0011DNM0010STT0010AIN0010AIL0010"
                "L02050TYP002WLLID0012EBL0010DNM0010STT0010AIN0010AIL0010",
                inventory);
  // The text belongs to the caller, as the range lists do.
  g_free (inventory);
}

}  // namespace
}  // namespace lightcontrol_test
