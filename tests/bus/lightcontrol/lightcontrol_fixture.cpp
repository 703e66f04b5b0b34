/* The light-control bus tests' fixture: private bus, daemon, test interface. */
#include "lightcontrol_fixture.h"

#include <glib/gstdio.h>

#include "platform/light_control.h"

namespace lightcontrol_test {

// Gives each test its own temporary directory and private bus, and runs lightcontrold there on
// request. SetUp makes the directory and the bus, start_daemon writes the configuration and
// launches the program, and TearDown undoes this in reverse. The helpers that inspect or change
// the daemon go through control, which calls its test interface over the same bus, so start_daemon
// has to succeed before any of them is used. Those helpers report a failed call as a test failure
// themselves, and the ones that return something then hand back a harmless placeholder.
const char kTestConfig[] = R"(
[light led0]
type=IR850
leds=4
supports=intensity;autointensity;individual;angle;autoangle;daynight
intensity_ranges=0..100;150..200
angle_ranges=10..60
manual_intensity=50
manual_angle=30
use_day_night=true

[light led1]
type=IR940
leds=2
supports=intensity;individual;daynight
intensity_ranges=0..255
manual_intensity=128

[light led2]
type=WL
leds=1
enabled=false
available=false
)";

::testing::AssertionResult IsLightControlError (const GError *error, int code)
{
  if (error == nullptr)
    return ::testing::AssertionFailure () << "no error, expected light-control code " << code;
  // Codes are only unique within a domain, so a D-Bus error with the same number must not pass.
  if (error->domain != LIGHT_CONTROL_ERROR || error->code != code)
    return ::testing::AssertionFailure ()
           << "error " << g_quark_to_string (error->domain) << " code " << error->code << " ("
           << error->message << "), expected light-control code " << code;
  return ::testing::AssertionSuccess ();
}

void LightControlTest::SetUp ()
{
  g_autofree char *dir = g_dir_make_tmp ("lightcontrol-test-XXXXXX", nullptr);
  ASSERT_NE (nullptr, dir);
  // Stored only once the directory exists; an empty dir_ tells TearDown that there is nothing to
  // remove.
  dir_ = dir;
  bus_ = std::make_unique<ilm_test::PrivateBus> ();
  ASSERT_TRUE (bus_->started ());
}

void LightControlTest::TearDown ()
{
  // The daemon is a client of the bus and was given a file in the directory, so it goes first,
  // then the bus, then the files.
  daemon_.reset ();
  bus_.reset ();
  if (!dir_.empty ()) {
    g_autoptr (GDir) dir = g_dir_open (dir_.c_str (), 0, nullptr);
    // Removes plain files only. A subdirectory would survive g_unlink and make g_rmdir fail, so
    // tests should keep their files flat.
    for (const char *name; dir && (name = g_dir_read_name (dir));) {
      g_autofree char *path = g_build_filename (dir_.c_str (), name, nullptr);
      g_unlink (path);
    }
    g_rmdir (dir_.c_str ());
  }
}

std::string LightControlTest::write_file (const std::string &name, const std::string &text)
{
  g_autofree char *path = g_build_filename (dir_.c_str (), name.c_str (), nullptr);
  g_autoptr (GError) error = nullptr;
  // The length -1 means that the text ends at its first NUL byte.
  EXPECT_TRUE (g_file_set_contents (path, text.c_str (), -1, &error))
      << (error ? error->message : "");
  return path;
}

::testing::AssertionResult LightControlTest::start_daemon (const char *config,
                                                          std::vector<std::string> extra_args)
{
  std::vector<std::string> args = extra_args;
  if (config) {
    args.push_back ("--config");
    args.push_back (write_file ("lights.conf", config));
  }
  ilm_test::StandInOptions options;
  options.capture_output = true;
  // A second call in one test replaces the daemon: the old object is destroyed by this assignment,
  // before start runs on the new one.
  daemon_ = std::make_unique<ilm_test::StandIn> (ilm_test::program_path ("lightcontrold"), args,
                                                 "com.vorq.LightControl", ilm_test::Environment{},
                                                 options);
  return daemon_->start ();
}

// The caller owns the reply. GDBus compares it with reply_type and turns a mismatch into an error,
// so a returned reply can be unpacked without further type checks. The call gives up after 5000
// ms.
GVariant *LightControlTest::control (const char *method, GVariant *params, const char *reply_type,
                                     GError **error)
{
  g_autoptr (GError) local = nullptr;
  GVariant *reply = g_dbus_connection_call_sync (
      bus_->connection (), "com.vorq.LightControl", "/com/vorq/LightControl",
      "com.vorq.LightControl.Test", method, params, G_VARIANT_TYPE (reply_type),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &local);
  if (!reply) {
    if (error)
      *error = g_steal_pointer (&local);
    else
      ADD_FAILURE () << "test interface " << method << " failed: " << local->message;
  }
  return reply;
}

void LightControlTest::control_call (const char *method, GVariant *params)
{
  GVariant *reply = control (method, params, "()");
  if (reply)
    g_variant_unref (reply);
}

std::vector<RecordedCall> LightControlTest::recorded_calls ()
{
  std::vector<RecordedCall> calls;
  g_autoptr (GVariant) reply = control ("GetCalls", nullptr, "(a(tsavi))");
  if (!reply)
    return calls;
  g_autoptr (GVariantIter) iter = nullptr;
  g_variant_get (reply, "(a(tsavi))", &iter);
  guint64 time_ns;
  const char *function;
  GVariant *args;
  gint32 result;
  // "&s" borrows the string from the message, and push_back copies it; "@av" hands out a new
  // reference, which g_variant_iter_next leaves to the loop to drop.
  while (g_variant_iter_next (iter, "(t&s@avi)", &time_ns, &function, &args, &result)) {
    g_autofree char *printed = g_variant_print (args, FALSE);
    calls.push_back ({time_ns, function, printed, result});
    g_variant_unref (args);
  }
  return calls;
}

void LightControlTest::clear_calls ()
{
  control_call ("ClearCalls");
}

void LightControlTest::inject_error (const char *function, int code, const char *message,
                                     guint32 count)
{
  control_call ("InjectError", g_variant_new ("(sisu)", function, code, message, count));
}

void LightControlTest::set_light_state (const char *light_id, const char *state)
{
  g_autoptr (GError) error = nullptr;
  g_autoptr (GVariant) parsed = g_variant_parse (G_VARIANT_TYPE_VARDICT, state, nullptr, nullptr,
                                                 &error);
  // A failed ASSERT leaves only this helper; the calling test carries on with the light's state
  // unchanged.
  ASSERT_NE (nullptr, parsed) << state << ": " << error->message;
  control_call ("SetLightState", g_variant_new ("(s@a{sv})", light_id, parsed));
}

// On failure the caller gets an empty dictionary, not nullptr, so lookups stay valid. It is sunk
// because a new variant is floating, while callers release a full reference.
GVariant *LightControlTest::light_state (const char *light_id)
{
  g_autoptr (GVariant) reply =
      control ("GetLightState", g_variant_new ("(s)", light_id), "(a{sv})");
  if (!reply)
    return g_variant_ref_sink (g_variant_new_array (G_VARIANT_TYPE ("{sv}"), nullptr, 0));
  return g_variant_get_child_value (reply, 0);
}

gint32 LightControlTest::state_int (const char *light_id, const char *key)
{
  g_autoptr (GVariant) state = light_state (light_id);
  gint32 value = G_MININT32;
  // The lookup also fails when the key exists with another type. The test then fails and
  // G_MININT32 is returned.
  EXPECT_TRUE (g_variant_lookup (state, key, "i", &value)) << key;
  return value;
}

bool LightControlTest::state_flag (const char *light_id, const char *key)
{
  g_autoptr (GVariant) state = light_state (light_id);
  gboolean value = FALSE;
  EXPECT_TRUE (g_variant_lookup (state, key, "b", &value)) << key;
  return value;
}

}  // namespace lightcontrol_test
