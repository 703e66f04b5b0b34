/* The daemon's test interface: injected errors seen by exactly N calls, the
 * record of received calls in order with their times, the inventory text
 * override, reading and setting a light's state, and Reset. */
#include <time.h>

#include "lightcontrol_fixture.h"
#include "platform/light_control.h"

namespace lightcontrol_test {
namespace {

// Each test starts its own daemon and works it from two sides: the client library's lc_ functions
// and the control interface behind the fixture's helpers. What one side sets or causes is checked
// on the other, so an injected error must come back from a client call and a client call must turn
// up in the record. get_enabled_result is the usual probe; it boils a client call down to a code,
// with 0 for success. Order matters within a test, because client calls use up injections and add
// to the record.
guint64 now_ns ()
{
  struct timespec now;
  clock_gettime (CLOCK_MONOTONIC, &now);
  // The cast comes before the multiplication so that the product is computed in 64 bits: 5 s and
  // 20 ns give 5000000020, which would not fit in 32.
  return guint64 (now.tv_sec) * 1000000000u + guint64 (now.tv_nsec);
}

class ControlInterfaceTest : public LightControlTest {
 protected:
  void SetUp () override
  {
    LightControlTest::SetUp ();
    // A fatal failure in SetUp makes googletest skip the test body, so no test makes its calls
    // without a running daemon.
    ASSERT_TRUE (start_daemon ());
  }

  // The code of lc_get_enabled("led0"), 0 when it succeeds.
  int get_enabled_result (std::string *message = nullptr)
  {
    // The error pointer decides the code, and the return value must agree with it: FALSE with an
    // error, TRUE without one.
    GError *error = nullptr;
    gboolean enabled = FALSE;
    gboolean ok = lc_get_enabled ("led0", &enabled, &error);
    int code = 0;
    if (error) {
      EXPECT_EQ (LIGHT_CONTROL_ERROR, error->domain) << g_quark_to_string (error->domain);
      EXPECT_FALSE (ok);
      code = error->code;
      // The text is copied out because the error that owns it is freed just below.
      if (message)
        *message = error->message;
      g_error_free (error);
    } else {
      EXPECT_TRUE (ok);
    }
    return code;
  }
};

TEST_F (ControlInterfaceTest, AnInjectedErrorIsSeenByExactlyTheNextNCalls)
{
  // The loop steps through the error codes by adding one, so it relies on the enum having no gaps
  // between its first and last value.
  for (int code = LIGHT_CONTROL_ERROR_INVALID_LIGHT_ID; code <= LIGHT_CONTROL_ERROR_FAILED; code++) {
    SCOPED_TRACE ("code " + std::to_string (code));
    inject_error ("lc_get_enabled", code, "injected trouble", 3);
    for (int call = 1; call <= 3; call++) {
      std::string message;
      EXPECT_EQ (code, get_enabled_result (&message)) << "call " << call;
      EXPECT_EQ ("injected trouble", message);
      // Other functions are not affected meanwhile.
      GError *error = nullptr;
      gint32 count = 0;
      EXPECT_TRUE (lc_get_number_of_leds ("led0", &count, &error));
      g_clear_error (&error);
    }
    // With the count of 3 used up the light answers normally again. This also means that the next
    // code starts with no injection left over.
    EXPECT_EQ (0, get_enabled_result ()) << "the fourth call";
  }
}

TEST_F (ControlInterfaceTest, CodesOutsideTheListReachTheClientInTheSameDomain)
{
  // get_enabled_result checks the error domain itself, so comparing the code is enough here to
  // show that an unlisted number keeps the domain.
  for (int code : {8, 42, 100000}) {
    inject_error ("lc_get_enabled", code, "odd", 1);
    EXPECT_EQ (code, get_enabled_result ());
  }
}

TEST_F (ControlInterfaceTest, AnInjectedErrorHitsEvenValidCallsAndTheInventory)
{
  inject_error ("lc_get_all_leds", LIGHT_CONTROL_ERROR_NO_CARD, "no card", 1);
  GError *error = nullptr;
  gchar *inventory = nullptr;
  EXPECT_FALSE (lc_get_all_leds (&inventory, &error));
  EXPECT_TRUE (IsLightControlError (error, LIGHT_CONTROL_ERROR_NO_CARD));
  // A refused call must leave the output alone, so there is nothing to free before the pointer is
  // used again.
  EXPECT_EQ (nullptr, inventory);
  g_clear_error (&error);
  EXPECT_TRUE (lc_get_all_leds (&inventory, &error));
  EXPECT_NE (nullptr, inventory);
  g_free (inventory);
}

TEST_F (ControlInterfaceTest, AWildcardInjectionHitsEveryFunctionUnlessOneIsNamed)
{
  // The named injection wins while it has calls left, then the wildcard takes over: the first call
  // gives FAILED, the next five give NO_CARD.
  inject_error ("*", LIGHT_CONTROL_ERROR_NO_CARD, "no card", kForever);
  inject_error ("lc_get_enabled", LIGHT_CONTROL_ERROR_FAILED, "named", 1);
  EXPECT_EQ (LIGHT_CONTROL_ERROR_FAILED, get_enabled_result ());
  for (int call = 0; call < 5; call++)
    EXPECT_EQ (LIGHT_CONTROL_ERROR_NO_CARD, get_enabled_result ());
  GError *error = nullptr;
  // A second function, which has no injection of its own, shows that the wildcard is not tied to
  // lc_get_enabled.
  EXPECT_FALSE (lc_set_intensity ("led0", 10, &error));
  EXPECT_TRUE (IsLightControlError (error, LIGHT_CONTROL_ERROR_NO_CARD));
  g_clear_error (&error);

  control_call ("ClearInjectedErrors");
  EXPECT_EQ (0, get_enabled_result ());
}

TEST_F (ControlInterfaceTest, CountZeroRemovesAnInjection)
{
  inject_error ("lc_get_enabled", LIGHT_CONTROL_ERROR_FAILED, "x", 5);
  g_autoptr (GVariant) listed = control ("GetInjectedErrors", nullptr, "(a(sisu))");
  g_autofree char *text = g_variant_print (listed, FALSE);
  // The reply is a tuple holding one array, hence the comma before the last bracket. Each entry
  // reads function, code, message, count.
  EXPECT_STREQ ("([('lc_get_enabled', 7, 'x', 5)],)", text);
  // None of the 5 calls has been used, so the success that follows can only come from the removal.
  inject_error ("lc_get_enabled", LIGHT_CONTROL_ERROR_FAILED, "x", 0);
  EXPECT_EQ (0, get_enabled_result ());
}

TEST_F (ControlInterfaceTest, InjectionsForUnknownFunctionsOrWithoutACodeAreRefused)
{
  // Functions go by their C names, so the D-Bus method name GetEnabled is refused too. Code 0 is
  // refused as it would mean success in the record of calls.
  const struct {
    const char *function;
    int code;
  } rows[] = {{"lc_no_such_function", 7}, {"GetEnabled", 7}, {"", 7}, {"lc_get_enabled", 0},
                {"lc_get_enabled", -3}};
  for (const auto &row : rows) {
    GError *error = nullptr;
    g_autoptr (GVariant) reply = control (
        "InjectError", g_variant_new ("(sisu)", row.function, row.code, "m", 1u), "()", &error);
    EXPECT_EQ (nullptr, reply) << row.function;
    EXPECT_TRUE (g_error_matches (error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS)) << row.function;
    g_clear_error (&error);
  }
  // The last two rows name lc_get_enabled with a count of 1, so a refused row that had been stored
  // after all would show up in this call.
  EXPECT_EQ (0, get_enabled_result ());
}

TEST_F (ControlInterfaceTest, CallsAreRecordedInOrderWithArgumentsTimesAndResults)
{
  // The record is emptied first because the entries are compared by index from 0.
  clear_calls ();
  const guint64 before = now_ns ();
  GError *error = nullptr;
  gint32 value = 0;
  gchar *inventory = nullptr;
  lc_set_manual_on ("led0", TRUE, &error);
  lc_activate_light ("led0", TRUE, &error);
  lc_set_individual_led_intensity ("led1", 1, 7, &error);
  lc_get_all_leds (&inventory, &error);
  g_free (inventory);
  // One error variable serves four calls in a row, which works only while they all succeed: GLib
  // wants it null before each call. From here on it is cleared after each refusal.
  EXPECT_EQ (nullptr, error);
  lc_set_intensity ("led0", 101, &error);  // refused: code 2
  g_clear_error (&error);
  lc_get_manual_angle_of_illumination ("led1", &value, &error);  // unsupported: code 5
  g_clear_error (&error);
  const guint64 after = now_ns ();

  const auto calls = recorded_calls ();
  const struct {
    const char *function;
    const char *args;
    int result;
  } expected[] = {
      {"lc_set_manual_on", "[<'led0'>, <true>]", 0},
      {"lc_activate_light", "[<'led0'>, <true>]", 0},
      {"lc_set_individual_led_intensity", "[<'led1'>, <1>, <7>]", 0},
      {"lc_get_all_leds", "[]", 0},
      {"lc_set_intensity", "[<'led0'>, <101>]", LIGHT_CONTROL_ERROR_INVALID_INTENSITY},
      {"lc_get_manual_angle_of_illumination", "[<'led1'>]", LIGHT_CONTROL_ERROR_NOT_SUPPORTED},
  };
  // This must be fatal, since the loop runs to calls.size () and would read past the end of
  // expected if there were more calls than rows.
  ASSERT_EQ (G_N_ELEMENTS (expected), calls.size ());
  // Each time becomes the lower bound for the next, so the loop proves before <= first <= second
  // and so on up to after. Equal times are allowed, as two calls may read the same clock value.
  guint64 previous = before;
  for (size_t i = 0; i < calls.size (); i++) {
    SCOPED_TRACE (expected[i].function);
    EXPECT_EQ (expected[i].function, calls[i].function);
    EXPECT_EQ (expected[i].args, calls[i].args);
    EXPECT_EQ (expected[i].result, calls[i].result);
    // The daemon's clock is CLOCK_MONOTONIC, the same as this process's.
    EXPECT_LE (previous, calls[i].time_ns);
    EXPECT_LE (calls[i].time_ns, after);
    previous = calls[i].time_ns;
  }

  clear_calls ();
  EXPECT_TRUE (recorded_calls ().empty ());
}

TEST_F (ControlInterfaceTest, TheInventoryTextCanBeReplacedAndRestored)
{
  GError *error = nullptr;
  gchar *built = nullptr;
  ASSERT_TRUE (lc_get_all_leds (&built, &error));

  // The texts need not look like an inventory; they must arrive unchanged, as "any text at all"
  // shows.
  for (const char *text : {"LED0010", "", "LED0012L00003xyz", "any text at all"}) {
    control_call ("SetInventoryText", g_variant_new ("(s)", text));
    gchar *inventory = nullptr;
    ASSERT_TRUE (lc_get_all_leds (&inventory, &error));
    EXPECT_STREQ (text, inventory);
    g_free (inventory);
  }
  control_call ("ClearInventoryText");
  gchar *inventory = nullptr;
  ASSERT_TRUE (lc_get_all_leds (&inventory, &error));
  // The text built before the overrides is the yardstick, so the test does not depend on the
  // format.
  EXPECT_STREQ (built, inventory);
  g_free (inventory);
  g_free (built);
}

TEST_F (ControlInterfaceTest, LightStateCanBeReadAndSetField)
{
  g_autoptr (GVariant) state = light_state ("led0");
  // "&s" borrows the string from state instead of copying it, so type is valid only as long as
  // state is and must not be freed.
  const char *type = nullptr;
  g_autoptr (GVariant) leds = nullptr;
  ASSERT_TRUE (g_variant_lookup (state, "type", "&s", &type));
  EXPECT_STREQ ("IR850", type);
  leds = g_variant_lookup_value (state, "led_intensities", G_VARIANT_TYPE ("ai"));
  ASSERT_NE (nullptr, leds);
  EXPECT_EQ (4u, g_variant_n_children (leds));

  // The angle brackets wrap each value in a variant, as the a{sv} dictionary needs. Giving three
  // intensities also changes the number of LEDs, from 4 to 3, without a number_of_leds key.
  set_light_state ("led0", "{'manual_intensity': <-7>, 'automatic_angle': <true>, "
                           "'led_intensities': <[1, 2, 3]>, 'supports': <['intensity']>}");
  GError *error = nullptr;
  gint32 manual = 0, count = 0, led = 0;
  ASSERT_TRUE (lc_get_manual_intensity ("led0", &manual, &error));
  ASSERT_TRUE (lc_get_number_of_leds ("led0", &count, &error));
  EXPECT_EQ (-7, manual) << "set as given, without a range check";
  EXPECT_EQ (3, count);
  // LED 2 exists among three whether they count from 0 or 1, so the refusal comes from the missing
  // feature and not from the number.
  EXPECT_FALSE (lc_get_individual_led_intensity ("led0", 2, &led, &error));
  EXPECT_TRUE (IsLightControlError (error, LIGHT_CONTROL_ERROR_NOT_SUPPORTED))
      << "the light supports only intensity now";
  g_clear_error (&error);
  EXPECT_TRUE (state_flag ("led0", "automatic_angle"));
}

TEST_F (ControlInterfaceTest, ABadStateChangesNothing)
{
  g_autoptr (GVariant) before = light_state ("led0");
  // Two rows put a valid status beside the bad entry, so the comparison at the end also covers a
  // state applied halfway. The last row contradicts itself: three intensities for two LEDs.
  const char *bad_states[] = {
      "{'status': <2>, 'no_such_key': <1>}",
      "{'status': <true>}",
      "{'status': <2>, 'supports': <['teleport']>}",
      "{'number_of_leds': <-1>}",
      "{'number_of_leds': <2>, 'led_intensities': <[1, 2, 3]>}",
  };
  for (const char *text : bad_states) {
    // g_variant_parse returns a full reference, not a floating one, and "@a{sv}" below takes its
    // own, so parsed is still released here.
    g_autoptr (GVariant) parsed = g_variant_parse (G_VARIANT_TYPE_VARDICT, text, nullptr, nullptr, nullptr);
    ASSERT_NE (nullptr, parsed) << text;
    GError *error = nullptr;
    g_autoptr (GVariant) reply = control (
        "SetLightState", g_variant_new ("(s@a{sv})", "led0", parsed), "()", &error);
    EXPECT_EQ (nullptr, reply) << text;
    EXPECT_TRUE (g_error_matches (error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS)) << text;
    g_clear_error (&error);
  }
  g_autoptr (GVariant) after = light_state ("led0");
  EXPECT_TRUE (g_variant_equal (before, after));

  GError *error = nullptr;
  g_autoptr (GVariant) reply = control ("GetLightState", g_variant_new ("(s)", "led9"), "(a{sv})", &error);
  EXPECT_EQ (nullptr, reply);
  EXPECT_TRUE (g_error_matches (error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS));
  g_clear_error (&error);
}

TEST_F (ControlInterfaceTest, ResetGoesBackToTheConfiguredLights)
{
  // This snapshot is taken before any change and is what Reset must bring back.
  g_autoptr (GVariant) configured = light_state ("led0");
  GError *error = nullptr;
  ASSERT_TRUE (lc_set_manual_intensity ("led0", 10, &error));
  set_light_state ("led0", "{'type': <'changed'>}");
  inject_error ("lc_get_enabled", LIGHT_CONTROL_ERROR_FAILED, "x", 10);
  control_call ("SetInventoryText", g_variant_new ("(s)", "LED0010"));

  control_call ("Reset");
  g_autoptr (GVariant) after = light_state ("led0");
  EXPECT_TRUE (g_variant_equal (configured, after));
  // This has to come before the lc_ calls below, which would be recorded again. Reading the
  // light's state just above adds no entry.
  EXPECT_TRUE (recorded_calls ().empty ());
  // None of the 10 injected errors has been used, so success here means that Reset dropped them.
  EXPECT_EQ (0, get_enabled_result ());
  gchar *inventory = nullptr;
  ASSERT_TRUE (lc_get_all_leds (&inventory, &error));
  // The replaced text began with LED0010, so this prefix shows that the daemon builds the
  // inventory itself again.
  EXPECT_TRUE (g_str_has_prefix (inventory, "LED0013")) << inventory;
  g_free (inventory);

  g_autoptr (GVariant) lights = control ("ListLights", nullptr, "(as)");
  g_autofree char *listed = g_variant_print (lights, FALSE);
  EXPECT_STREQ ("(['led0', 'led1', 'led2'],)", listed);
}

}  // namespace
}  // namespace lightcontrol_test
