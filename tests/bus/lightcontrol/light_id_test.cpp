/* Light IDs that name no light: unknown, empty, missing (NULL) and not UTF-8.
 * Every function with a light ID answers code 1 and writes no output; a
 * missing or non-UTF-8 ID is refused by the client before anything is sent,
 * and neither the caller nor the daemon crashes. */
#include <functional>

#include "lightcontrol_fixture.h"
#include "platform/light_control.h"

namespace lightcontrol_test {
namespace {

// Each client function that takes a light ID is wrapped into one call shape, an ID and an error
// holder, and run against a table of bad IDs. The wrappers of getters also check that their output
// kept its starting value. For an ID the client lets through, the daemon's record of calls is then
// compared entry by entry with the table, so the table's order and its name strings are part of
// the test. The remaining tests pass null for the error holder or for the result. All of them rely
// on the daemon that the fixture class below starts before each test.
constexpr gint32 kUntouched = -424242;

struct ClientFunction {
  const char *name;
  std::function<gboolean (const char *light_id, GError **error)> call;
};

// The sentinel is neither 0 nor 1, so a getter that stores FALSE, TRUE or a zero on its way to
// failing is noticed. The cast lets one check serve both output types.
template <typename Out>
void expect_untouched (const Out &value)
{
  EXPECT_EQ ((Out) kUntouched, value) << "output written on failure";
}

std::vector<ClientFunction> every_function_with_a_light_id ()
{
  // The inner lambda outlives this helper's call, so it has to capture the function pointer by
  // value; a reference would dangle by the time the test runs it.
  auto flag_setter = [] (const char *name, gboolean (*set) (const gchar *, gboolean, GError **)) {
    return ClientFunction{name, [=] (const char *id, GError **e) { return set (id, TRUE, e); }};
  };
  auto int_setter = [] (const char *name, gboolean (*set) (const gchar *, gint32, GError **)) {
    // 20 lies inside led0's intensity range 0..100 and its angle range 10..60, which leaves the ID
    // as the only ground for refusal.
    return ClientFunction{name, [=] (const char *id, GError **e) { return set (id, 20, e); }};
  };
  auto flag_getter = [] (const char *name, gboolean (*get) (const gchar *, gboolean *, GError **)) {
    return ClientFunction{name, [=] (const char *id, GError **e) {
                            // gboolean is an integer type, so it holds the whole sentinel; a C++
                            // bool would turn it into true.
                            gboolean value = kUntouched;
                            gboolean result = get (id, &value, e);
                            expect_untouched (value);
                            return result;
                          }};
  };
  auto int_getter = [] (const char *name, gboolean (*get) (const gchar *, gint32 *, GError **)) {
    return ClientFunction{name, [=] (const char *id, GError **e) {
                            gint32 value = kUntouched;
                            gboolean result = get (id, &value, e);
                            expect_untouched (value);
                            return result;
                          }};
  };
  auto range_getter = [] (const char *name, gboolean (*get) (const gchar *, GList **, GError **)) {
    return ClientFunction{name, [=] (const char *id, GError **e) {
                            // A list has no sentinel: it starts as nullptr and must still be
                            // nullptr, which also means there is nothing to free.
                            GList *ranges = nullptr;
                            gboolean result = get (id, &ranges, e);
                            EXPECT_EQ (nullptr, ranges);
                            return result;
                          }};
  };
  // Entry i is matched with the i-th call the daemon records, and each name must equal the one the
  // daemon records. A new function needs an entry here and a higher count in the test.
  return {
      flag_setter ("lc_set_enabled", lc_set_enabled),
      flag_setter ("lc_activate_light", lc_activate_light),
      flag_setter ("lc_set_manual_on", lc_set_manual_on),
      flag_setter ("lc_set_sync_day_night", lc_set_sync_day_night),
      flag_setter ("lc_set_automatic_intensity", lc_set_automatic_intensity),
      flag_setter ("lc_set_automatic_angle_of_illumination", lc_set_automatic_angle_of_illumination),
      int_setter ("lc_set_intensity", lc_set_intensity),
      int_setter ("lc_set_manual_intensity", lc_set_manual_intensity),
      int_setter ("lc_set_manual_angle_of_illumination", lc_set_manual_angle_of_illumination),
      int_setter ("lc_change_angle_of_illumination", lc_change_angle_of_illumination),
      {"lc_set_individual_led_intensity",
       [] (const char *id, GError **e) { return lc_set_individual_led_intensity (id, 0, 20, e); }},
      flag_getter ("lc_get_enabled", lc_get_enabled),
      flag_getter ("lc_get_use_day_night", lc_get_use_day_night),
      flag_getter ("lc_get_sync_day_night", lc_get_sync_day_night),
      flag_getter ("lc_get_automatic_intensity", lc_get_automatic_intensity),
      flag_getter ("lc_get_automatic_angle_of_illumination", lc_get_automatic_angle_of_illumination),
      int_getter ("lc_get_light_status", lc_get_light_status),
      int_getter ("lc_get_number_of_leds", lc_get_number_of_leds),
      int_getter ("lc_get_intensity", lc_get_intensity),
      int_getter ("lc_get_manual_intensity", lc_get_manual_intensity),
      int_getter ("lc_get_current_angle_of_illumination", lc_get_current_angle_of_illumination),
      int_getter ("lc_get_manual_angle_of_illumination", lc_get_manual_angle_of_illumination),
      {"lc_get_individual_led_intensity",
       [] (const char *id, GError **e) {
         gint32 value = kUntouched;
         gboolean result = lc_get_individual_led_intensity (id, 0, &value, e);
         expect_untouched (value);
         return result;
       }},
      range_getter ("lc_get_valid_intensity", lc_get_valid_intensity),
      range_getter ("lc_get_valid_angle_of_views", lc_get_valid_angle_of_views),
  };
}

struct BadId {
  const char *what;
  const char *id;
  // Selects the expectation: true means one recorded call for each function, false means an empty
  // record.
  bool reaches_daemon;
};

// The last three break UTF-8 in different ways: 0xff occurs in no sequence, 0xc3 announces a
// second byte that never comes, and 0xc0 0xb0 spells "0" (0x30) in two bytes where one is
// required.
const BadId kBadIds[] = {
    {"unknown", "led9", true},
    {"empty", "", true},
    {"wrong case", "LED0", true},
    {"trailing space", "led0 ", true},
    {"missing (NULL)", nullptr, false},
    {"invalid UTF-8 byte", "led\xff", false},
    {"truncated UTF-8 sequence", "led0\xc3", false},
    {"overlong UTF-8 encoding", "\xc0\xb0", false},
};

class LightIdTest : public LightControlTest {
 protected:
  void SetUp () override
  {
    // The base class goes first because start_daemon writes its configuration into the directory
    // made there. The default configuration defines led0 to led2, so "led9" is unknown.
    LightControlTest::SetUp ();
    ASSERT_TRUE (start_daemon ());
  }
};

TEST_F (LightIdTest, EveryFunctionAnswersCode1ForABadLightId)
{
  const auto functions = every_function_with_a_light_id ();
  // Guards against an entry dropped from the table, which the loops below would not notice.
  ASSERT_EQ (25u, functions.size ());
  for (const auto &bad : kBadIds) {
    // Emptied for each ID, so that index i in the record belongs to function i again.
    clear_calls ();
    for (const auto &function : functions) {
      SCOPED_TRACE (std::string (function.name) + " with a light ID that is " + bad.what);
      GError *error = nullptr;
      EXPECT_FALSE (function.call (bad.id, &error));
      EXPECT_TRUE (IsLightControlError (error, LIGHT_CONTROL_ERROR_INVALID_LIGHT_ID));
      g_clear_error (&error);
    }
    // Refused in the client, or by the daemon (which records the call and its code).
    const auto calls = recorded_calls ();
    if (!bad.reaches_daemon) {
      EXPECT_TRUE (calls.empty ()) << bad.what << ": " << calls.size () << " calls reached the daemon";
      continue;
    }
    // Fatal on purpose: the loop runs to calls.size () and indexes functions with it, so a longer
    // record would read past the table.
    ASSERT_EQ (functions.size (), calls.size ()) << bad.what;
    for (size_t i = 0; i < calls.size (); i++) {
      EXPECT_EQ (functions[i].name, calls[i].function);
      EXPECT_EQ (LIGHT_CONTROL_ERROR_INVALID_LIGHT_ID, calls[i].result) << calls[i].function;
    }
  }
  EXPECT_TRUE (daemon_->running ()) << daemon_->output ();

  // The daemon still serves the lights it has.
  GError *error = nullptr;
  // Starts as FALSE, so the TRUE expected below can only come from the getter.
  gboolean enabled = FALSE;
  EXPECT_TRUE (lc_get_enabled ("led0", &enabled, &error));
  EXPECT_TRUE (enabled);
}

// Covers the three ways out with no error holder: refused in the client, refused by the daemon,
// and success.
TEST_F (LightIdTest, TheErrorHolderMayBeNull)
{
  EXPECT_FALSE (lc_set_enabled (nullptr, TRUE, nullptr));
  EXPECT_FALSE (lc_set_enabled ("led9", TRUE, nullptr));
  EXPECT_TRUE (lc_set_enabled ("led0", TRUE, nullptr));
}

// The ID is valid or not needed here, so the expected code is the general failure, not the one for
// a bad light ID.
TEST_F (LightIdTest, AMissingPlaceForTheResultIsAnErrorNotACrash)
{
  GError *error = nullptr;
  EXPECT_FALSE (lc_get_enabled ("led0", nullptr, &error));
  EXPECT_TRUE (IsLightControlError (error, LIGHT_CONTROL_ERROR_FAILED));
  g_clear_error (&error);
  EXPECT_FALSE (lc_get_all_leds (nullptr, &error));
  EXPECT_TRUE (IsLightControlError (error, LIGHT_CONTROL_ERROR_FAILED));
  g_clear_error (&error);
}

}  // namespace
}  // namespace lightcontrol_test
