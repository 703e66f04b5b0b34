/* The IR-cut backend against the camera stand-in: which service the probe
 * picks and that it picks once, how the mode parameter reads per backend,
 * and the exact exchange the setter makes per backend and filter state,
 * also when the service fails or is not on the bus. */
#include <functional>

#include "daynight_fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

namespace daynight_test {
namespace {

const char kBusy[] = "com.vorq.Error.Busy";

/* ---- The probe ---------------------------------------------------------- */

class Probe : public DayNightBusTest {
 protected:
  /* Writes DayNightEnabled as any peer could, before the module probes. */
  void set_day_night_enabled (bool enabled)
  {
    // Goes over the test's own bus connection and not through the module, so it cannot set off the
    // probe. The assertion below returns only from this helper, which is why the caller wraps it
    // in ASSERT_NO_FATAL_FAILURE.
    g_autoptr (GError) error = nullptr;
    g_autoptr (GVariant) reply = g_dbus_connection_call_sync (
        bus ().connection (), ilm_test::kImageControl, "/com/vorq/ImageControl/0/0",
        "org.freedesktop.DBus.Properties", "Set",
        g_variant_new ("(ssv)", "com.vorq.Configuration.Legacy", "DayNightEnabled",
                       g_variant_new_boolean (enabled)),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    // The message is evaluated only when the assertion fails. A null reply means that error has
    // been set, so reading it is valid then.
    ASSERT_NE (reply, nullptr) << error->message;
  }
};

// The parameter is the value written to DayNightEnabled before the probe runs.
class ProbeAnswered : public Probe, public ::testing::WithParamInterface<bool> {};

/* Only the answer counts, not the value: false selects the service too. */
TEST_P (ProbeAnswered, SelectsImageControlWhateverDayNightEnabledHolds)
{
  ASSERT_NO_FATAL_FAILURE (start_camera ({}));
  ASSERT_NO_FATAL_FAILURE (set_day_night_enabled (GetParam ()));
  // Comes after the property write, so that the timeline holds only what the module itself does.
  ASSERT_NO_FATAL_FAILURE (clear_timeline ());

  probe_ir_cut_backend ();

  EXPECT_EQ (get_ir_cut_backend (), IR_CUT_BACKEND_IMAGE_CONTROL);
  // Image control's numbers for the filter states. The -1 for automatic is not a state to send:
  // with it the setter only logs and makes no call, as the States table shows.
  EXPECT_EQ (get_ir_cut_state_value (IR_CUT_OFF), 0);
  EXPECT_EQ (get_ir_cut_state_value (IR_CUT_ON), 1);
  EXPECT_EQ (get_ir_cut_state_value (IR_CUT_AUTO), -1);
  // The Get has to come before the choice, because its outcome decides which backend is logged.
  EXPECT_THAT (timeline (), ElementsAre (probe_get (), backend_chosen (Backend::kImageControl)));
}

INSTANTIATE_TEST_SUITE_P (DayNightEnabled, ProbeAnswered, ::testing::Bool (),
                          [] (const ::testing::TestParamInfo<bool> &info) {
                            return info.param ? "True" : "False";
                          });

// With the service missing, the probe's Get reaches nobody and leaves no line; the failed call is
// not logged as an error either.
TEST_F (Probe, ImageControlOffTheBusSelectsThePtzCoordinatorSilently)
{
  ASSERT_NO_FATAL_FAILURE (start_camera ({ "--without-image-control" }));
  ASSERT_NO_FATAL_FAILURE (clear_timeline ());

  probe_ir_cut_backend ();

  EXPECT_EQ (get_ir_cut_backend (), IR_CUT_BACKEND_PTZ_COORDINATOR);
  // The PTZ coordinator numbers the states differently: off is 2 here but 0 for image control,
  // while on is 1 for both. It does have an automatic state, 3. A value must therefore be looked
  // up after the backend is chosen.
  EXPECT_EQ (get_ir_cut_state_value (IR_CUT_OFF), 2);
  EXPECT_EQ (get_ir_cut_state_value (IR_CUT_ON), 1);
  EXPECT_EQ (get_ir_cut_state_value (IR_CUT_AUTO), 3);
  EXPECT_THAT (timeline (), ElementsAre (backend_chosen (Backend::kPtzCoordinator)))
      << "only the choice is logged, nothing reaches a service";
}

TEST_F (Probe, AnErrorFromImageControlSelectsThePtzCoordinatorSilently)
{
  ASSERT_NO_FATAL_FAILURE (start_camera ({}));
  // Here the service is present but refuses the one property the probe reads, so unlike in the
  // test above the Get does appear in the timeline.
  ASSERT_TRUE (control ().fail_method (ilm_test::kImageControl, "Get", "DayNightEnabled", kBusy,
                                       "not now"));
  ASSERT_NO_FATAL_FAILURE (clear_timeline ());

  probe_ir_cut_backend ();

  EXPECT_EQ (get_ir_cut_backend (), IR_CUT_BACKEND_PTZ_COORDINATOR);
  EXPECT_THAT (timeline (), ElementsAre (probe_get (), backend_chosen (Backend::kPtzCoordinator)));
  auto calls = control ().explicit_calls ();
  // Must be fatal, as the next line indexes the first call.
  ASSERT_EQ (calls.size (), 1u);
  EXPECT_EQ (calls[0].reply, "error com.vorq.Error.Busy: not now");
}

/* The choice holds for the life of the process, whichever service comes or
 * goes afterwards. */
TEST_F (Probe, RunsOnceThoughImageControlLeavesTheBusLater)
{
  // Returns with the choice already made. The timeline is not cleared again before the check at
  // the end, so this must leave it empty.
  ASSERT_NO_FATAL_FAILURE (start_with_backend (Backend::kImageControl));
  ASSERT_TRUE (control ().set_service_on_bus (ilm_test::kImageControl, false));

  // A probe that ran again would find no image control now and would switch to the PTZ
  // coordinator.
  probe_ir_cut_backend ();
  EXPECT_EQ (get_ir_cut_backend (), IR_CUT_BACKEND_IMAGE_CONTROL);
  GError *error = nullptr;
  set_ir_cut_filter_state (IR_CUT_OFF, &error);

  /* The service is absent now: the Set reaches nobody and fails. */
  ASSERT_NE (error, nullptr);
  // The name is a copy with its own lifetime, so it outlives the error freed below.
  g_autofree char *remote = g_dbus_error_get_remote_error (error);
  EXPECT_STREQ (remote, "org.freedesktop.DBus.Error.ServiceUnknown");
  g_error_free (error);
  // A pattern is used because the bus daemon words part of the message itself. The whole line has
  // to match, and it ends in a backslash and an n because the timeline spells out the newline. A
  // lone error line also shows that no second probe and no filter call reached a service.
  EXPECT_THAT (timeline (),
               ElementsAre (MatchesRegex (R"(syslog\(LOG_ERR, "Error GDBus\.Error:org\.freedesktop\.DBus\.Error\.ServiceUnknown: .*com\.vorq\.ImageControl.* making a dbus call\\n"\))")));
}

TEST_F (Probe, RunsOnceThoughImageControlJoinsTheBusLater)
{
  ASSERT_NO_FATAL_FAILURE (start_camera ({}));
  // The service is taken off the bus after the start, and not left out by an option, so that it
  // can come back later in the test.
  ASSERT_TRUE (control ().set_service_on_bus (ilm_test::kImageControl, false));
  probe_ir_cut_backend ();
  ASSERT_EQ (get_ir_cut_backend (), IR_CUT_BACKEND_PTZ_COORDINATOR);
  ASSERT_TRUE (control ().set_service_on_bus (ilm_test::kImageControl, true));
  ASSERT_NO_FATAL_FAILURE (clear_timeline ());

  // Leaves no line at all: the final check expects the filter call and nothing else.
  probe_ir_cut_backend ();
  EXPECT_EQ (get_ir_cut_backend (), IR_CUT_BACKEND_PTZ_COORDINATOR);
  GError *error = nullptr;
  set_ir_cut_filter_state (IR_CUT_ON, &error);

  EXPECT_EQ (error, nullptr);
  EXPECT_THAT (timeline (), ElementsAre (ptz_image (1)));
}

/* ---- The lazy probe: the first caller of any entry point probes --------- */

struct FirstCall {
  // Also becomes part of the test's name, so it must be unique in the table and made of letters
  // and digits.
  const char *name;
  // Run twice by the test, so any check inside it has to hold both before and after the backend is
  // chosen.
  std::function<void ()> call;
  Lines expected;  /* under the image-control service */
};

// GoogleTest finds this by the argument's type and uses it in failure messages; otherwise it would
// print the struct's raw bytes.
void
PrintTo (const FirstCall &c, std::ostream *os)
{
  *os << c.name;
}

class LazyProbe : public DayNightBusTest, public ::testing::WithParamInterface<FirstCall> {};

TEST_P (LazyProbe, FirstCallProbesAndLaterCallsDoNot)
{
  ASSERT_NO_FATAL_FAILURE (start_camera ({}));
  ASSERT_NO_FATAL_FAILURE (clear_timeline ());
  // Only the ModeReader row reads this; under image control "no" gives IR_CUT_OFF. Setting a
  // parameter adds no line to the timeline, so the other rows are not affected.
  fake::set_param ("root.ImageSource.I0.DayNight.IrCutFilter", "no");

  GetParam ().call ();
  EXPECT_THAT (timeline (), ElementsAreArray (GetParam ().expected));

  ASSERT_NO_FATAL_FAILURE (clear_timeline ());
  // Set again so that the mode reader's own check finds the same text on its second run.
  fake::set_param ("root.ImageSource.I0.DayNight.IrCutFilter", "no");
  GetParam ().call ();
  EXPECT_EQ (get_ir_cut_backend (), IR_CUT_BACKEND_IMAGE_CONTROL);
  // Looks only for the probe's Get and not for an exact list, since the entry points leave
  // different lines the second time: the setter sends its state again, for example, while the
  // getter has nothing to send.
  for (const std::string &line : timeline ())
    EXPECT_NE (line, probe_get ()) << "probed a second time";
}

// In the ModeReader row the options are reset before the probe, and the parameter is read after it
// because its name depends on the chosen backend.
INSTANTIATE_TEST_SUITE_P (
    EntryPoints, LazyProbe,
    ::testing::Values (
        FirstCall { "Getter", [] { get_ir_cut_backend (); },
                    { probe_get (), backend_chosen (Backend::kImageControl) } },
        FirstCall { "ModeReader",
                    [] { EXPECT_EQ (get_ir_cut_mode (), IR_CUT_OFF); },
                    { "cli_resetOptions()", probe_get (), backend_chosen (Backend::kImageControl),
                      parameter_read (Backend::kImageControl) } },
        FirstCall { "Setter",
                    [] {
                      // GLib requires the error pointer to be null before the call. The check
                      // below does not end the function, so an unexpected error is still freed.
                      GError *error = nullptr;
                      set_ir_cut_filter_state (IR_CUT_ON, &error);
                      EXPECT_EQ (error, nullptr);
                      if (error)
                        g_error_free (error);
                    },
                    { probe_get (), backend_chosen (Backend::kImageControl), image_control_set (1) } },
        FirstCall { "ExplicitProbe", [] { probe_ir_cut_backend (); },
                    { probe_get (), backend_chosen (Backend::kImageControl) } }),
    [] (const ::testing::TestParamInfo<FirstCall> &info) { return std::string (info.param.name); });

/* ---- The mode parameter, per backend ------------------------------------ */

class ModeReader : public DayNightBusTest, public ::testing::WithParamInterface<Backend> {};

// Changes the parameter between reads within one process, so a reader that kept its first result
// would fail on a later row.
TEST_P (ModeReader, ReadsTheBackendsParameterAfresh)
{
  const Backend backend = GetParam ();
  ASSERT_NO_FATAL_FAILURE (start_with_backend (backend));
  const bool image_control = backend == Backend::kImageControl;
  const std::string own = ir_cut_parameter (backend);
  const std::string other =
      ir_cut_parameter (image_control ? Backend::kPtzCoordinator : Backend::kImageControl);
  struct Row {
    const char *text;  /* nullptr: the parameter is absent */
    int mode;
  };
  // Texts are compared whole and with case: "Auto", "autumn" and "offset" all count as on,
  // although they resemble known words. "no" means off only for image control and "off" only for
  // the PTZ coordinator; each is on for the other. Any other text, the empty one included, is on,
  // and only an absent parameter is unreadable.
  const Row rows[] = {
    { "auto", IR_CUT_AUTO },
    { "automatic", IR_CUT_AUTO },
    { "Auto", IR_CUT_ON },
    { "autumn", IR_CUT_ON },
    { "no", image_control ? IR_CUT_OFF : IR_CUT_ON },
    { "off", image_control ? IR_CUT_ON : IR_CUT_OFF },
    { "nothing", IR_CUT_ON },
    { "offset", IR_CUT_ON },
    { "", IR_CUT_ON },
    { nullptr, IR_CUT_MODE_UNREADABLE },
  };
  for (const Row &row : rows) {
    // Names the row in failure messages, as all rows share the same check lines. A null text is
    // replaced before a string is built from it.
    SCOPED_TRACE (row.text ? std::string ("\"") + row.text + "\"" : "absent");
    ASSERT_NO_FATAL_FAILURE (clear_timeline ());
    /* The other backend's parameter says something else, so reading the
     * wrong one shows. */
    fake::set_param (other.c_str (), "auto");
    if (row.text)
      fake::set_param (own.c_str (), row.text);
    else
      fake::remove_param (own.c_str ());

    EXPECT_EQ (get_ir_cut_mode (), row.mode);
    // The same lines are expected for each text and for an absent parameter, so the reader logs
    // nothing about a value it does not know.
    EXPECT_THAT (timeline (), ElementsAreArray (mode_read (backend)));
  }
}

INSTANTIATE_TEST_SUITE_P (Backends, ModeReader,
                          ::testing::Values (Backend::kImageControl, Backend::kPtzCoordinator),
                          [] (const ::testing::TestParamInfo<Backend> &info) {
                            return std::string (backend_name (info.param));
                          });

/* ---- The setter, per backend and filter state --------------------------- */

struct SetterCase {
  Backend backend;
  // One of the IR_CUT constants, not the number sent. IR_CUT_OFF goes out as 0 to image control
  // and as 2 to the PTZ coordinator, and held uses the service's number too.
  int state;
  Lines expected;
  int held;  /* the filter state the stand-in holds afterwards */
};

void
PrintTo (const SetterCase &c, std::ostream *os)
{
  *os << backend_name (c.backend) << " state " << c.state;
}

class Setter : public DayNightBusTest, public ::testing::WithParamInterface<SetterCase> {};

TEST_P (Setter, SendsTheTableValueToTheBackend)
{
  const SetterCase &c = GetParam ();
  ASSERT_NO_FATAL_FAILURE (start_with_backend (c.backend));

  GError *error = nullptr;
  set_ir_cut_filter_state (c.state, &error);

  // The message is read only if the check fails, when the error is not null.
  EXPECT_EQ (error, nullptr) << error->message;
  EXPECT_THAT (timeline (), ElementsAreArray (c.expected));
  const ilm_test::IrCutStates held = control ().ir_cut_states ();
  // The timeline shows what was sent; this shows that the service took it. Only the state of the
  // row's own backend is compared.
  EXPECT_EQ (c.backend == Backend::kImageControl ? held.image_control : held.ptz_coordinator, c.held);
}

// Has to match the setter's log text word for word.
const char kNoAutoMode[] = "No Auto mode for ImageControl IrCutFilterState, do nothing";

// For image control the filter starts at 1, so a held value of 1 in the IR_CUT_ON row would not
// prove a call on its own; the expected Set line does that.
INSTANTIATE_TEST_SUITE_P (
    States, Setter,
    ::testing::Values (SetterCase { Backend::kImageControl, IR_CUT_OFF, { image_control_set (0) }, 0 },
                       SetterCase { Backend::kImageControl, IR_CUT_ON, { image_control_set (1) }, 1 },
                       /* No automatic state: nothing is sent and the filter stays as it was
                        * (on, the stand-in's state at start). */
                       SetterCase { Backend::kImageControl, IR_CUT_AUTO, { log_info (kNoAutoMode) }, 1 },
                       SetterCase { Backend::kPtzCoordinator, IR_CUT_OFF, { ptz_image (2) }, 2 },
                       SetterCase { Backend::kPtzCoordinator, IR_CUT_ON, { ptz_image (1) }, 1 },
                       SetterCase { Backend::kPtzCoordinator, IR_CUT_AUTO, { ptz_image (3) }, 3 }),
    [] (const ::testing::TestParamInfo<SetterCase> &info) {
      return std::string (backend_name (info.param.backend)) + "State" + std::to_string (info.param.state);
    });

/* ---- The setter when the backend fails ---------------------------------- */

class SetterFailure : public DayNightBusTest, public ::testing::WithParamInterface<Backend> {};

TEST_P (SetterFailure, HandsTheDBusErrorOnAndLogsIt)
{
  const Backend backend = GetParam ();
  ASSERT_NO_FATAL_FAILURE (start_with_backend (backend));
  const bool image_control = backend == Backend::kImageControl;
  // Refuses the call that changes the filter, which each backend receives under a different method
  // name.
  ASSERT_TRUE (control ().fail_method (image_control ? ilm_test::kImageControl : ilm_test::kPtzCoordinator,
                                       image_control ? "Set" : "Image", "", kBusy, "filter stuck"));

  GError *error = nullptr;
  set_ir_cut_filter_state (IR_CUT_ON, &error);

  ASSERT_NE (error, nullptr);
  // Confirms that the service's own answer was handed on, and not an error raised locally such as
  // a timeout.
  EXPECT_TRUE (g_dbus_error_is_remote_error (error)) << error->message;
  g_autofree char *remote = g_dbus_error_get_remote_error (error);
  EXPECT_STREQ (remote, kBusy);
  g_error_free (error);
  // The refused call still comes first, since it did reach the service.
  EXPECT_THAT (timeline (), ElementsAre (image_control ? image_control_set (1) : ptz_image (1),
                                         dbus_call_failed (kBusy, "filter stuck")));
}

/* With the image-control service absent the PTZ coordinator is chosen; if
 * it is absent too, the filter change fails with the bus's own error. */
TEST_P (SetterFailure, ServiceAbsentFromTheBusIsAnError)
{
  const Backend backend = GetParam ();
  ASSERT_NO_FATAL_FAILURE (start_with_backend (backend));
  const char *service =
      backend == Backend::kImageControl ? ilm_test::kImageControl : ilm_test::kPtzCoordinator;
  // Done after the backend is chosen; before that, a missing image control would only have moved
  // the choice to the PTZ coordinator.
  ASSERT_TRUE (control ().set_service_on_bus (service, false));

  GError *error = nullptr;
  set_ir_cut_filter_state (IR_CUT_OFF, &error);

  ASSERT_NE (error, nullptr);
  g_autofree char *remote = g_dbus_error_get_remote_error (error);
  EXPECT_STREQ (remote, "org.freedesktop.DBus.Error.ServiceUnknown");
  g_error_free (error);
  // The service name goes into a pattern, where a bare dot would match any character.
  const std::string escaped = escape_dots (service);
  // No call line is expected before the log line, because the call never reached a service.
  EXPECT_THAT (timeline (),
               ElementsAre (MatchesRegex (R"(syslog\(LOG_ERR, "Error GDBus\.Error:org\.freedesktop\.DBus\.Error\.ServiceUnknown: .*)" +
                                          escaped + R"(.* making a dbus call\\n"\))")));
}

INSTANTIATE_TEST_SUITE_P (Backends, SetterFailure,
                          ::testing::Values (Backend::kImageControl, Backend::kPtzCoordinator),
                          [] (const ::testing::TestParamInfo<Backend> &info) {
                            return std::string (backend_name (info.param));
                          });

}  // namespace
}  // namespace daynight_test
