/* ActivateLight and DeactivateLight on the bus: by IR-cut mode and backend,
 * which filter state goes to the camera and in which order with the
 * light-control calls, and how each failure ends the operation. */
#include "handler_case.h"

namespace daynight_test {
namespace {

// Sends ActivateLight and DeactivateLight requests to the handlers and checks the result code, the
// fault text and a single timeline that mixes light-control calls, D-Bus calls, faults and log
// lines in the order they happen. A table row names the backend, the text of the mode parameter
// (null when it cannot be read), the scripted light-control replies, an optional D-Bus setup and
// the expected outcome. The expected timelines are joined from shared prefixes, so a changed call
// order in a handler shows in many rows at once. The last tests start without a chosen backend and
// check where the probe falls within a request.
constexpr Backend IC = Backend::kImageControl;
constexpr Backend PTZ = Backend::kPtzCoordinator;
// Fault text the rows expect when a D-Bus call fails, and also when switching the light off
// returns error code 7. The other scripted codes come with texts of their own, such as 2 with
// "Invalid intensity" and 6 with "No card found".
const char kUnknown[] = "An unknown fault has occurred";
const char kBusy[] = "com.vorq.Error.Busy";

// Calls the handler directly, as a plain function, with no HTTP request around it. The response is
// dropped on return, so a test judges the call by its result code and by the traces it leaves.
int
activate (struct soap *soap)
{
  struct _ilm__ActivateLight request;
  // The request's field is a plain char pointer, hence the cast. The string is a literal, so the
  // handler may read it but must not write to it.
  request.LightID = const_cast<char *> ("led0");
  struct _ilm__ActivateLightResponse response;
  return __ilm1__ActivateLight (soap, &request, &response);
}

// Has the same signature as activate, so that run_row can take either one. The light is again
// led0, the name that the expected light-control lines spell out.
int
deactivate (struct soap *soap)
{
  struct _ilm__DeactivateLight request;
  request.LightID = const_cast<char *> ("led0");
  struct _ilm__DeactivateLightResponse response;
  return __ilm1__DeactivateLight (soap, &request, &response);
}

// The usual answer to lc_get_enabled. The rows are evaluated when GoogleTest is initialised, after
// the constants at namespace scope have been set up, so they can use this one and kSwitchOn.
const fake::Reply kEnabled = fake::value (1);

/* ---- ActivateLight ------------------------------------------------------ */

Lines
activation_start (Backend backend)
{
  // The prefix ends with the enabled query because the handler asks it in every readable mode,
  // even with the filter configured on, where the light then stays off. Rows with an unreadable
  // mode use start_of alone, since the handler gives up before this query.
  return join ({ start_of ("ActivateLight", backend), { "lc_get_enabled(led0)" } });
}

// The order matters: the light is activated first and manual mode is set after it, the reverse of
// what deactivation_start expects. A call that fails still leaves its line, so the row
// ManualOnFails lists both calls before its fault.
const Lines kSwitchOn = { "lc_activate_light(led0, 1)", "lc_set_manual_on(led0, 1)" };

// Adds nothing to the base. It gives the ActivateLight rows a suite of their own, so that the
// instantiation names Modes and Failures can be used again for DeactivateLight.
class Activate : public HandlerTable {};

TEST_P (Activate, Row)
{
  // Only the handler is passed; the row itself comes from the test parameter.
  run_row (activate);
}

// Two conditions decide here: the mode must not be "on", and the light must be enabled. With
// "auto" on image control and an enabled flag of 1, the filter is set to 0 and then the light is
// switched on; with a flag of 0 the timeline ends at the query. The text for "off" differs by
// backend, "no" for image control and "off" for the PTZ coordinator. Only image control skips the
// filter call when the mode is off.
INSTANTIATE_TEST_SUITE_P (
    Modes, Activate,
    ::testing::Values (
        /* Filter off by configuration: the image-control service needs no
         * change, the PTZ coordinator is sent filter off first. */
        HandlerCase { "ImageControlOff", IC, "no", { { "lc_get_enabled", kEnabled } }, nullptr, SOAP_OK, "",
                      join ({ activation_start (IC), kSwitchOn }) },
        HandlerCase { "PtzOff", PTZ, "off", { { "lc_get_enabled", kEnabled } }, nullptr, SOAP_OK, "",
                      join ({ activation_start (PTZ), { ptz_image (2) }, kSwitchOn }) },
        /* Filter on by configuration: the light stays off. */
        HandlerCase { "ImageControlOn", IC, "yes", { { "lc_get_enabled", kEnabled } }, nullptr, SOAP_OK, "",
                      activation_start (IC) },
        HandlerCase { "PtzOn", PTZ, "on", { { "lc_get_enabled", kEnabled } }, nullptr, SOAP_OK, "",
                      activation_start (PTZ) },
        HandlerCase { "ImageControlAuto", IC, "auto", { { "lc_get_enabled", kEnabled } }, nullptr, SOAP_OK, "",
                      join ({ activation_start (IC), { image_control_set (0) }, kSwitchOn }) },
        HandlerCase { "PtzAuto", PTZ, "automatic", { { "lc_get_enabled", kEnabled } }, nullptr, SOAP_OK, "",
                      join ({ activation_start (PTZ), { ptz_image (2) }, kSwitchOn }) },
        /* Any non-zero enabled flag is true, not only 1. */
        HandlerCase { "ImageControlAutoEnabledAsTwo", IC, "auto", { { "lc_get_enabled", fake::value (2) } }, nullptr,
                      SOAP_OK, "", join ({ activation_start (IC), { image_control_set (0) }, kSwitchOn }) },
        HandlerCase { "PtzOffEnabledAsMinusOne", PTZ, "off", { { "lc_get_enabled", fake::value (-1) } }, nullptr,
                      SOAP_OK, "", join ({ activation_start (PTZ), { ptz_image (2) }, kSwitchOn }) },
        /* A light that is not enabled is left alone, the filter too. */
        HandlerCase { "ImageControlNotEnabled", IC, "auto", { { "lc_get_enabled", fake::value (0) } }, nullptr,
                      SOAP_OK, "", activation_start (IC) },
        HandlerCase { "PtzNotEnabled", PTZ, "off", { { "lc_get_enabled", fake::value (0) } }, nullptr, SOAP_OK,
                      "", activation_start (PTZ) }),
    handler_case_name);

// Each timeline stops at the step that failed, which proves that later steps were not tried. In
// PtzFilterFails, state 2 is sent, the refusal is logged, the fault is set and the handler logs
// the message once more; no line of kSwitchOn follows. The failed switch rows expect a fault but
// no log line. In ActivateFails the filter has already been sent state 2, and no call puts it
// back.
INSTANTIATE_TEST_SUITE_P (
    Failures, Activate,
    ::testing::Values (
        /* Unreadable mode: failure without a fault, a log or any other call. */
        HandlerCase { "ImageControlModeUnreadable", IC, nullptr, {}, nullptr, SOAP_FAULT, "",
                      start_of ("ActivateLight", IC) },
        HandlerCase { "PtzModeUnreadable", PTZ, nullptr, {}, nullptr, SOAP_FAULT, "",
                      start_of ("ActivateLight", PTZ) },
        HandlerCase { "EnabledUnreadable", IC, "auto", { { "lc_get_enabled", fake::error (1, "who is led0") } },
                      nullptr, SOAP_FAULT, "Invalid light ID",
                      join ({ activation_start (IC),
                              { fault ("Invalid light ID"), log_err ("error->message who is led0\\n") } }) },
        /* A failed filter change leaves the light off. */
        HandlerCase { "ImageControlFilterFails", IC, "auto", { { "lc_get_enabled", kEnabled } },
                      failing (ilm_test::kImageControl, "Set", "IrCutFilterState", "filter stuck"), SOAP_FAULT,
                      kUnknown,
                      join ({ activation_start (IC),
                              { image_control_set (0), dbus_call_failed (kBusy, "filter stuck"), fault (kUnknown),
                                error_message_logged (kBusy, "filter stuck") } }) },
        HandlerCase { "PtzFilterFails", PTZ, "off", { { "lc_get_enabled", kEnabled } },
                      failing (ilm_test::kPtzCoordinator, "Image", "", "motor jammed"), SOAP_FAULT, kUnknown,
                      join ({ activation_start (PTZ),
                              { ptz_image (2), dbus_call_failed (kBusy, "motor jammed"), fault (kUnknown),
                                error_message_logged (kBusy, "motor jammed") } }) },
        /* A failed switch ends the operation; nothing is undone. */
        HandlerCase { "ActivateFails", PTZ, "off",
                      { { "lc_get_enabled", kEnabled }, { "lc_activate_light", fake::error (4, "busy light") } },
                      nullptr, SOAP_FAULT, "Invalid light ID",
                      join ({ activation_start (PTZ),
                              { ptz_image (2), "lc_activate_light(led0, 1)", fault ("Invalid light ID") } }) },
        HandlerCase { "ManualOnFails", IC, "no",
                      { { "lc_get_enabled", kEnabled }, { "lc_set_manual_on", fake::error (5, "no manual") } },
                      nullptr, SOAP_FAULT, "This method is not supported",
                      join ({ activation_start (IC), kSwitchOn, { fault ("This method is not supported") } }) }),
    handler_case_name);

/* ---- DeactivateLight ---------------------------------------------------- */

Lines
deactivation_start (Backend backend)
{
  // Both calls come before the filter is touched and are expected in every readable mode, so the
  // light goes off even if the filter part fails afterwards. Manual mode is cleared first and the
  // light switched off second.
  return join ({ start_of ("DeactivateLight", backend),
                 { "lc_set_manual_on(led0, 0)", "lc_activate_light(led0, 0)" } });
}

// Makes the handler go on to read the illuminance before it picks the filter state.
const fake::Reply kUseDayNight = fake::value (1);
// Makes the handler set the filter on without reading the illuminance. Its row in Modes still sets
// up a dark scene (0), so a handler that read the scene anyway would send 0 instead of 1 and fail.
const fake::Reply kNoDayNight = fake::value (0);

// Keeps these rows apart from those of Activate, whose instantiations carry the same names.
class Deactivate : public HandlerTable {};

TEST_P (Deactivate, Row)
{
  run_row (deactivate);
}

// The threshold for darkness lies at zero: levels 0 and -2 give filter state 0, while level 1
// gives state 1. These values matter only for image control in automatic mode; the PTZ coordinator
// is sent state 3 without a day/night query or an illuminance read. The texts "" for image control
// and "no" for the PTZ coordinator count as on, since neither is that backend's word for off or
// automatic.
INSTANTIATE_TEST_SUITE_P (
    Modes, Deactivate,
    ::testing::Values (
        /* Modes off and on: the light is switched off and the filter left. */
        HandlerCase { "ImageControlOff", IC, "no", {}, nullptr, SOAP_OK, "", deactivation_start (IC) },
        HandlerCase { "ImageControlOn", IC, "", {}, nullptr, SOAP_OK, "", deactivation_start (IC) },
        HandlerCase { "PtzOff", PTZ, "off", {}, nullptr, SOAP_OK, "", deactivation_start (PTZ) },
        HandlerCase { "PtzOn", PTZ, "no", {}, nullptr, SOAP_OK, "", deactivation_start (PTZ) },
        /* Automatic: the PTZ coordinator takes its automatic state. */
        HandlerCase { "PtzAuto", PTZ, "auto", {}, nullptr, SOAP_OK, "",
                      join ({ deactivation_start (PTZ), { ptz_image (3) } }) },
        /* The image-control service: filter on unless day/night is used
         * and the scene is dark. */
        HandlerCase { "ImageControlAutoNoDayNight", IC, "auto", { { "lc_get_use_day_night", kNoDayNight } },
                      illuminance (0), SOAP_OK, "",
                      join ({ deactivation_start (IC), { "lc_get_use_day_night(led0)", image_control_set (1) } }) },
        HandlerCase { "ImageControlAutoDark", IC, "auto", { { "lc_get_use_day_night", kUseDayNight } },
                      illuminance (0), SOAP_OK, "",
                      join ({ deactivation_start (IC),
                              { "lc_get_use_day_night(led0)", illuminance_get (), image_control_set (0) } }) },
        HandlerCase { "ImageControlAutoBelowZero", IC, "auto", { { "lc_get_use_day_night", kUseDayNight } },
                      illuminance (-2), SOAP_OK, "",
                      join ({ deactivation_start (IC),
                              { "lc_get_use_day_night(led0)", illuminance_get (), image_control_set (0) } }) },
        HandlerCase { "ImageControlAutoBright", IC, "auto", { { "lc_get_use_day_night", kUseDayNight } },
                      illuminance (1), SOAP_OK, "",
                      join ({ deactivation_start (IC),
                              { "lc_get_use_day_night(led0)", illuminance_get (), image_control_set (1) } }) },
        /* Any non-zero day/night flag is true, not only 1: the scene is read
         * and, dark, opens the filter. */
        HandlerCase { "ImageControlAutoDarkDayNightAsTwo", IC, "auto", { { "lc_get_use_day_night", fake::value (2) } },
                      illuminance (0), SOAP_OK, "",
                      join ({ deactivation_start (IC),
                              { "lc_get_use_day_night(led0)", illuminance_get (), image_control_set (0) } }) },
        HandlerCase { "ImageControlAutoDarkDayNightAsMinusOne", IC, "auto",
                      { { "lc_get_use_day_night", fake::value (-1) } }, illuminance (0), SOAP_OK, "",
                      join ({ deactivation_start (IC),
                              { "lc_get_use_day_night(led0)", illuminance_get (), image_control_set (0) } }) }),
    handler_case_name);

// ManualOffFails ends after its first call, so its row starts from start_of instead of
// deactivation_start, which would also expect lc_activate_light. The other light-control and D-Bus
// failures come when that call has already been made, and no row expects the light to be switched
// on again. A refused filter change is logged twice, by the setter and by the handler, but a
// refused illuminance read only once.
INSTANTIATE_TEST_SUITE_P (
    Failures, Deactivate,
    ::testing::Values (
        HandlerCase { "ModeUnreadable", IC, nullptr, {}, nullptr, SOAP_FAULT, "", start_of ("DeactivateLight", IC) },
        HandlerCase { "ManualOffFails", PTZ, "auto", { { "lc_set_manual_on", fake::error (6, "no card") } },
                      nullptr, SOAP_FAULT, "No card found",
                      join ({ start_of ("DeactivateLight", PTZ),
                              { "lc_set_manual_on(led0, 0)", fault ("No card found") } }) },
        HandlerCase { "SwitchOffFails", PTZ, "auto", { { "lc_activate_light", fake::error (7, "stuck") } },
                      nullptr, SOAP_FAULT, kUnknown, join ({ deactivation_start (PTZ), { fault (kUnknown) } }) },
        HandlerCase { "UseDayNightUnreadable", IC, "auto", { { "lc_get_use_day_night", fake::error (2) } },
                      nullptr, SOAP_FAULT, "Invalid intensity",
                      join ({ deactivation_start (IC),
                              { "lc_get_use_day_night(led0)", fault ("Invalid intensity") } }) },
        /* The reader has logged; the handler adds no line of its own. */
        HandlerCase { "IlluminanceFails", IC, "auto", { { "lc_get_use_day_night", kUseDayNight } },
                      failing (ilm_test::kImageControl, "Get", "IsAboveIlluminanceLevel", "sensor off"),
                      SOAP_FAULT, kUnknown,
                      join ({ deactivation_start (IC),
                              { "lc_get_use_day_night(led0)", illuminance_get (),
                                dbus_call_failed (kBusy, "sensor off"), fault (kUnknown) } }) },
        HandlerCase { "ImageControlFilterFails", IC, "auto", { { "lc_get_use_day_night", kNoDayNight } },
                      failing (ilm_test::kImageControl, "Set", "IrCutFilterState", "filter stuck"), SOAP_FAULT,
                      kUnknown,
                      join ({ deactivation_start (IC),
                              { "lc_get_use_day_night(led0)", image_control_set (1),
                                dbus_call_failed (kBusy, "filter stuck"), fault (kUnknown),
                                error_message_logged (kBusy, "filter stuck") } }) },
        HandlerCase { "PtzFilterFails", PTZ, "auto", {},
                      failing (ilm_test::kPtzCoordinator, "Image", "", "motor jammed"), SOAP_FAULT, kUnknown,
                      join ({ deactivation_start (PTZ),
                              { ptz_image (3), dbus_call_failed (kBusy, "motor jammed"), fault (kUnknown),
                                error_message_logged (kBusy, "motor jammed") } }) }),
    handler_case_name);

/* ---- The first request probes ------------------------------------------- */

class FirstRequest : public DayNightBusTest {};

// Nothing has chosen a backend when the request arrives, so the handler's own mode read has to
// trigger the probe.
TEST_F (FirstRequest, ProbesBetweenTheOptionsResetAndTheParameterRead)
{
  ASSERT_NO_FATAL_FAILURE (start_camera ({ "--without-image-control" }));
  ASSERT_NO_FATAL_FAILURE (clear_timeline ());
  // "off" means filter off only for the PTZ coordinator; image control would read it as on and
  // leave the light alone. The expected state 2 therefore also confirms which backend was used.
  fake::set_param (ir_cut_parameter (PTZ).c_str (), "off");
  fake::script ("lc_get_enabled", kEnabled);

  EXPECT_EQ (activate (soap), SOAP_OK);

  /* The probe's Get reaches no service (there is no image control); the
   * PTZ coordinator's parameter is read and its filter set off. */
  Lines start = activation_start (PTZ);
  // The prefix begins with the access line and cli_resetOptions (), so index 2 is the place just
  // before the parameter read. If the handler gains or loses a line ahead of that, this index must
  // move with it.
  start.insert (start.begin () + 2, backend_chosen (PTZ));  // after cli_resetOptions()
  EXPECT_THAT (timeline (), ::testing::ElementsAreArray (join ({ start, { ptz_image (2) }, kSwitchOn })));
}

// Sends two requests in a row and compares them as one timeline, so a second probe would show up
// as extra lines.
TEST_F (FirstRequest, ProbesOnceOnTheImageControlService)
{
  ASSERT_NO_FATAL_FAILURE (start_camera ({}));
  ASSERT_NO_FATAL_FAILURE (clear_timeline ());
  fake::set_param (ir_cut_parameter (IC).c_str (), "auto");
  // Set as the default reply because both requests ask for it.
  fake::set_default ("lc_get_enabled", kEnabled);

  EXPECT_EQ (activate (soap), SOAP_OK);
  EXPECT_EQ (activate (soap), SOAP_OK);

  // Written out in full because the probe lines fall in the middle of what activation_start
  // covers.
  const Lines once = join ({ { access ("ActivateLight"), "cli_resetOptions()", probe_get (),
                               backend_chosen (IC), parameter_read (IC), "lc_get_enabled(led0)",
                               image_control_set (0) },
                             kSwitchOn });
  // The second request lacks the probe's Get and the choice line but is otherwise the same. Filter
  // state 0 is sent again although the camera was given it a moment ago: the handler does not
  // remember what it sent.
  const Lines again = join ({ activation_start (IC), { image_control_set (0) }, kSwitchOn });
  EXPECT_THAT (timeline (), ::testing::ElementsAreArray (join ({ once, again })));
}

}  // namespace
}  // namespace daynight_test
