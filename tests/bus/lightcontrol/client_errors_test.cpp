/* Each light-control error code as the daemon gives it and the client hands
 * it over: values out of range (2, 3), unsupported functions (5), unavailable
 * lights (4). A refused call writes no output and changes no state. */
#include <functional>
#include <type_traits>

#include "lightcontrol_fixture.h"
#include "platform/light_control.h"

namespace lightcontrol_test {
namespace {

// Put into each output before the call. It lies outside every value these lights hold, so any
// write by a refused call shows.
constexpr gint32 kUntouched = -424242;
// Only compared, never followed or freed: it points to no list.
GList *const kUntouchedList = reinterpret_cast<GList *> (0x5a5a);

using Call = std::function<gboolean (GError **)>;

// One row of a table: a label for the failure message, a call with its arguments already bound,
// and the error code it must give.
struct RefusedCall {
  const char *what;
  Call call;
  int code;
};

// Wraps a getter so that it can stand in a table of calls, and checks the output as part of the
// call. The closure keeps the light's pointer, not its text, so pass a string literal or something
// else that outlives the table.
Call int_getter (gboolean (*get) (const gchar *, gint32 *, GError **), const char *light)
{
  return [=] (GError **error) {
    gint32 value = kUntouched;
    gboolean result = get (light, &value, error);
    EXPECT_EQ (kUntouched, value) << "output written on failure";
    return result;
  };
}

Call flag_getter (gboolean (*get) (const gchar *, gboolean *, GError **), const char *light)
{
  return [=] (GError **error) {
    // gboolean is a plain int in GLib, so it can hold this value, which is neither TRUE nor FALSE;
    // a write of either is noticed.
    gboolean value = kUntouched;
    gboolean result = get (light, &value, error);
    EXPECT_EQ (kUntouched, value) << "output written on failure";
    return result;
  };
}

// As int_getter, with the LED index bound as well, since this getter takes one argument more.
Call led_getter (const char *light, gint32 index)
{
  return [=] (GError **error) {
    gint32 value = kUntouched;
    gboolean result = lc_get_individual_led_intensity (light, index, &value, error);
    EXPECT_EQ (kUntouched, value) << "output written on failure";
    return result;
  };
}

Call range_getter (gboolean (*get) (const gchar *, GList **, GError **), const char *light)
{
  return [=] (GError **error) {
    // The marker is not null, so a getter that cleared the list on failure would be caught as
    // well.
    GList *ranges = kUntouchedList;
    gboolean result = get (light, &ranges, error);
    EXPECT_EQ (kUntouchedList, ranges) << "output written on failure";
    return result;
  };
}

// The value's type comes from the setter alone (TRUE is an int, not a gboolean).
template <typename Value>
Call setter (gboolean (*set) (const gchar *, Value, GError **), const char *light,
             typename std::common_type<Value>::type value)
{
  // common_type keeps the value out of template deduction, so a literal is converted to the
  // setter's type. There is no output to check here; expect_refused compares the lights' states
  // instead.
  return [=] (GError **error) { return set (light, value, error); };
}

Call led_setter (const char *light, gint32 index, gint32 value)
{
  return [=] (GError **error) { return lc_set_individual_led_intensity (light, index, value, error); };
}

// Runs tables of calls that must be refused against a daemon with the fixture's default lights:
// led0 with every function, led1 with fewer, led2 with none and unavailable.
class ClientErrorsTest : public LightControlTest {
 protected:
  void SetUp () override
  {
    // The base fixture has to be set up before start_daemon can use it.
    LightControlTest::SetUp ();
    ASSERT_TRUE (start_daemon ());
  }

  // Prints the state of the three default lights as text, so that two moments can be compared with
  // one string comparison and a difference can be read in the failure message. A light not listed
  // here would not be watched.
  std::string all_states ()
  {
    std::string text;
    for (const char *light : {"led0", "led1", "led2"}) {
      g_autoptr (GVariant) state = light_state (light);
      g_autofree char *printed = g_variant_print (state, FALSE);
      text += std::string (light) + ": " + printed + "\n";
    }
    return text;
  }

  // Runs each row and checks its result, code and message. The states are compared once, after the
  // last row, so a change is blamed on the table and not on a single row.
  void expect_refused (const std::vector<RefusedCall> &rows)
  {
    const std::string before = all_states ();
    for (const auto &row : rows) {
      SCOPED_TRACE (row.what);
      // GLib wants a null error before each call; a new one for each row keeps a failure in one
      // from spoiling the next.
      GError *error = nullptr;
      EXPECT_FALSE (row.call (&error));
      EXPECT_TRUE (IsLightControlError (error, row.code));
      // The check above does not stop the test, so the error may still be null here.
      if (error) {
        EXPECT_NE ('\0', error->message[0]);
        // GDBus puts "GDBus.Error:" and the error name in front of a remote message; the client
        // must hand over the message without them.
        EXPECT_EQ (nullptr, strstr (error->message, "GDBus.Error")) << error->message;
      }
      g_clear_error (&error);
    }
    EXPECT_EQ (before, all_states ()) << "a refused call changed a light";
  }
};

TEST_F (ClientErrorsTest, IntensityOrLedIndexOutOfRangeIsCode2)
{
  const int code = LIGHT_CONTROL_ERROR_INVALID_INTENSITY;
  // led0 accepts 0 to 100 and 150 to 200, so 101 and 149 fall in the gap and 201 lies just above.
  // It has four LEDs, so index 4 is the first one past the end; for led1, with two, that is index
  // 2.
  expect_refused ({
      {"current intensity below every range", setter (lc_set_intensity, "led0", -1), code},
      {"current intensity between two ranges", setter (lc_set_intensity, "led0", 101), code},
      {"current intensity above every range", setter (lc_set_intensity, "led0", 201), code},
      {"manual intensity between two ranges", setter (lc_set_manual_intensity, "led0", 149), code},
      {"manual intensity far out", setter (lc_set_manual_intensity, "led1", G_MAXINT32), code},
      {"LED intensity out of range", led_setter ("led0", 0, 300), code},
      {"LED index past the last LED", led_setter ("led0", 4, 10), code},
      {"negative LED index", led_setter ("led0", -1, 10), code},
      {"reading past the last LED", led_getter ("led1", 2), code},
      {"reading a negative LED index", led_getter ("led1", -1), code},
  });
}

TEST_F (ClientErrorsTest, AngleOutOfRangeIsCode3)
{
  const int code = LIGHT_CONTROL_ERROR_INVALID_ANGLE;
  // led0 accepts 10 to 60, so 9 and 61 are the nearest refused values. The two extreme ints show
  // that the comparison does not wrap.
  expect_refused ({
      {"manual angle below the range", setter (lc_set_manual_angle_of_illumination, "led0", 9), code},
      {"manual angle above the range", setter (lc_set_manual_angle_of_illumination, "led0", 61), code},
      {"angle change to the smallest int", setter (lc_change_angle_of_illumination, "led0", G_MININT32), code},
      {"angle change to the largest int", setter (lc_change_angle_of_illumination, "led0", G_MAXINT32), code},
  });
}

TEST_F (ClientErrorsTest, FunctionsALightDoesNotSupportAreCode5)
{
  const int code = LIGHT_CONTROL_ERROR_NOT_SUPPORTED;
  // The values used are harmless ones, such as 30 or 0, so that the missing function and not the
  // value is what gets refused.
  expect_refused ({
      // led1: no angle, no automatic intensity or angle.
      {"manual angle read", int_getter (lc_get_manual_angle_of_illumination, "led1"), code},
      {"current angle read", int_getter (lc_get_current_angle_of_illumination, "led1"), code},
      {"manual angle set", setter (lc_set_manual_angle_of_illumination, "led1", 30), code},
      {"angle change", setter (lc_change_angle_of_illumination, "led1", 30), code},
      {"angle ranges", range_getter (lc_get_valid_angle_of_views, "led1"), code},
      {"automatic angle read", flag_getter (lc_get_automatic_angle_of_illumination, "led1"), code},
      {"automatic angle set", setter (lc_set_automatic_angle_of_illumination, "led1", TRUE), code},
      {"automatic intensity read", flag_getter (lc_get_automatic_intensity, "led1"), code},
      {"automatic intensity set", setter (lc_set_automatic_intensity, "led1", TRUE), code},
      // led2: no features at all (checked before its unavailability).
      {"sync read", flag_getter (lc_get_sync_day_night, "led2"), code},
      {"sync set", setter (lc_set_sync_day_night, "led2", TRUE), code},
      {"use day/night read", flag_getter (lc_get_use_day_night, "led2"), code},
      {"intensity read", int_getter (lc_get_intensity, "led2"), code},
      {"manual intensity read", int_getter (lc_get_manual_intensity, "led2"), code},
      {"intensity set", setter (lc_set_intensity, "led2", 0), code},
      {"manual intensity set", setter (lc_set_manual_intensity, "led2", 0), code},
      {"LED read", led_getter ("led2", 0), code},
      {"LED set", led_setter ("led2", 0, 0), code},
      {"intensity ranges", range_getter (lc_get_valid_intensity, "led2"), code},
  });
}

TEST_F (ClientErrorsTest, DrivingAnUnavailableLightIsCode4ButItCanBeRead)
{
  const int code = LIGHT_CONTROL_ERROR_LIGHT_UNAVAILABLE;
  expect_refused ({
      {"enable", setter (lc_set_enabled, "led2", TRUE), code},
      {"activate", setter (lc_activate_light, "led2", TRUE), code},
      {"manual on", setter (lc_set_manual_on, "led2", TRUE), code},
  });
  GError *error = nullptr;
  // Starts as TRUE because FALSE is expected: the getter must really write it. The -1 in the two
  // numbers below serves the same end.
  gboolean enabled = TRUE;
  gint32 status = -1, count = -1;
  EXPECT_TRUE (lc_get_enabled ("led2", &enabled, &error));
  EXPECT_TRUE (lc_get_light_status ("led2", &status, &error));
  EXPECT_TRUE (lc_get_number_of_leds ("led2", &count, &error));
  EXPECT_EQ (nullptr, error);
  EXPECT_EQ (FALSE, enabled);
  EXPECT_EQ (0, status);
  EXPECT_EQ (1, count);

  // Once available, the same light can be driven.
  set_light_state ("led2", "{'available': <true>}");
  // led2 still supports none of the optional functions, so this also shows that enabling is not
  // one of them.
  EXPECT_TRUE (lc_set_enabled ("led2", TRUE, &error));
  EXPECT_EQ (nullptr, error);
}

// The calls that hand memory over write none when they fail, whatever the
// cause: a daemon error (named or not), or no daemon at all.
TEST_F (ClientErrorsTest, CallsThatHandMemoryOverLeaveNoneBehindOnFailure)
{
  gchar *const kUntouchedText = reinterpret_cast<gchar *> (0x5a5b);
  // Makes all three calls that return allocated memory and expects the same code from each. On
  // failure the caller has nothing to free, so each marker must come back as it was.
  auto expect_nothing_written = [&] (int code) {
    GError *error = nullptr;
    gchar *inventory = kUntouchedText;
    EXPECT_FALSE (lc_get_all_leds (&inventory, &error));
    EXPECT_TRUE (IsLightControlError (error, code));
    EXPECT_EQ (kUntouchedText, inventory) << "inventory written on failure";
    g_clear_error (&error);
    for (auto get : {lc_get_valid_intensity, lc_get_valid_angle_of_views}) {
      GList *ranges = kUntouchedList;
      EXPECT_FALSE (get ("led0", &ranges, &error));
      EXPECT_TRUE (IsLightControlError (error, code));
      EXPECT_EQ (kUntouchedList, ranges) << "ranges written on failure";
      g_clear_error (&error);
    }
  };
  for (int code : {int (LIGHT_CONTROL_ERROR_NO_CARD), 42}) {
    SCOPED_TRACE ("injected code " + std::to_string (code));
    // The injection has to outlast one call, since the lambda makes three; it is cleared before
    // the next code is tried.
    inject_error ("*", code, "injected", kForever);
    expect_nothing_written (code);
    control_call ("ClearInjectedErrors");
  }
  SCOPED_TRACE ("no daemon");
  // Kept for the end, as nothing after it could reach a daemon. The client has to make up the
  // error itself here, and gives the general code.
  daemon_->stop ();
  expect_nothing_written (LIGHT_CONTROL_ERROR_FAILED);
}

}  // namespace
}  // namespace lightcontrol_test
