/* SetLightSynchronizeDayNightMode on the bus: only switching
 * synchronisation from off to on brings the light and the filter into step,
 * by backend, IR-cut mode and illuminance; a failed filter change fails the
 * operation and nothing follows it, while the new flag stays stored. */
#include "handler_case.h"

namespace daynight_test {
namespace {

constexpr Backend IC = Backend::kImageControl;
// The backends word the mode differently: image-control rows use "no", "yes" and "auto", PTZ rows
// "off", "on" and "auto". The PTZ filter request is a number that follows the mode: "off" gives
// ptz_image (2), "on" gives 1 and "auto" gives 3.
constexpr Backend PTZ = Backend::kPtzCoordinator;
// The client gets this general text whenever a D-Bus call fails. The cause, such as "motor
// jammed", shows up only in the log lines that the rows expect.
const char kUnknown[] = "An unknown fault has occurred";
// Rows give failing () only a message and no error name; this is the name they then expect in the
// log lines.
const char kBusy[] = "com.vorq.Error.Busy";

// Builds the call that run_row makes for each row. The flag is captured by value because the
// callable outlives this function; the request and response live only for one call. The light is
// "led1", which the expected journal lines repeat.
std::function<int (struct soap *)>
set_sync (enum xsd__boolean enabled)
{
  return [enabled] (struct soap *soap) {
    struct _ilm__SetLightSynchronizeDayNightMode request;
    request.LightID = const_cast<char *> ("led1");
    request.Enabled = enabled;
    struct _ilm__SetLightSynchronizeDayNightModeResponse response;
    return __ilm4__SetLightSynchronizeDayNightMode (soap, &request, &response);
  };
}

// Only a stored flag of 0 counts as off, so rows that should bring light and filter into step
// start from this reply.
const fake::Reply kWasOff = fake::value (0);
// The old flag is read before the new one is stored, since afterwards the change from off to on
// could not be seen. The journal notes the attempt to store even when it fails, so the StoreFails
// row expects these lines too.
const Lines kStoreOn = { access ("SetLightSynchronizeDayNightMode"), "lc_get_sync_day_night(led1)",
                         "lc_set_sync_day_night(led1, 1)" };

/* The flag goes from off to on, then the mode is read. */
Lines
switched_on (Backend backend)
{
  // The mode is read after the store, so any failure from here on leaves the new flag in place.
  return join ({ kStoreOn, mode_read (backend) });
}

// With the PTZ coordinator the place of these lines matters. In mode "off" the filter request
// comes before kLightOn; in "on" and "auto" kLightOff comes before the filter request. With image
// control the light comes first in either direction.
const std::string kLightOn = "lc_activate_light(led1, 1)";
const std::string kLightOff = "lc_activate_light(led1, 0)";

/* ---- Storing the flag --------------------------------------------------- */

class StoreOnly : public HandlerTable {};

// Every row asks for synchronisation on, yet none touches the light or the filter: each ends at
// the store or earlier, or at the mode read.
TEST_P (StoreOnly, Row)
{
  run_row (set_sync (true_));
}

// A row gives its name, backend, IR-cut mode (nullptr when unreadable), scripted light replies,
// camera set-up, return code, fault text and expected journal. AlreadyOnAsTwo shows that a flag of
// 2 is on: 1 is stored over it and the mode is not read. OldFlagUnreadable stops before the store,
// as the change cannot be judged without the old value.
INSTANTIATE_TEST_SUITE_P (
    Flag, StoreOnly,
    ::testing::Values (
        /* Already on (any non-zero flag counts): stored again, nothing else. */
        HandlerCase { "AlreadyOn", IC, "auto", { { "lc_get_sync_day_night", fake::value (1) } }, illuminance (0),
                      SOAP_OK, "", kStoreOn },
        HandlerCase { "AlreadyOnAsTwo", PTZ, "off", { { "lc_get_sync_day_night", fake::value (2) } }, nullptr,
                      SOAP_OK, "", kStoreOn },
        /* Unreadable mode: failure without a fault; the flag is stored. */
        HandlerCase { "ModeUnreadable", PTZ, nullptr, { { "lc_get_sync_day_night", kWasOff } }, nullptr,
                      SOAP_FAULT, "", switched_on (PTZ) },
        HandlerCase { "OldFlagUnreadable", IC, "auto", { { "lc_get_sync_day_night", fake::error (1) } }, nullptr,
                      SOAP_FAULT, "Invalid light ID",
                      { access ("SetLightSynchronizeDayNightMode"), "lc_get_sync_day_night(led1)",
                        fault ("Invalid light ID") } },
        HandlerCase { "StoreFails", IC, "auto",
                      { { "lc_get_sync_day_night", kWasOff }, { "lc_set_sync_day_night", fake::error (6) } },
                      nullptr, SOAP_FAULT, "No card found", join ({ kStoreOn, { fault ("No card found") } }) }),
    handler_case_name);

class SwitchOff : public HandlerTable {};

// Switching off stores 0 and does no more, so light and filter stay as they were.
TEST_P (SwitchOff, Row)
{
  run_row (set_sync (false_));
}

// Both rows expect the same journal, because the old flag makes no difference here. WasOff uses a
// dark scene in automatic mode, where switching on would have lit the light and moved the filter.
INSTANTIATE_TEST_SUITE_P (
    Flag, SwitchOff,
    ::testing::Values (HandlerCase { "WasOn", PTZ, "off", { { "lc_get_sync_day_night", fake::value (1) } },
                                     nullptr, SOAP_OK, "",
                                     { access ("SetLightSynchronizeDayNightMode"), "lc_get_sync_day_night(led1)",
                                       "lc_set_sync_day_night(led1, 0)" } },
                       HandlerCase { "WasOff", IC, "auto", { { "lc_get_sync_day_night", kWasOff } }, illuminance (0),
                                     SOAP_OK, "",
                                     { access ("SetLightSynchronizeDayNightMode"), "lc_get_sync_day_night(led1)",
                                       "lc_set_sync_day_night(led1, 0)" } }),
    handler_case_name);

/* ---- Switching synchronisation on --------------------------------------- */

class SwitchOn : public HandlerTable {};

// Shared by the four groups below; every row starts from kWasOff. With image control a level above
// zero is bright (1 and 3), while 0 and -1 are dark. Bright switches the light off in each mode.
// Dark switches it on in "no" and "auto", but in "yes" no light call follows the reading. In
// "auto" the filter state then follows the scene: 1 when bright, 0 when dark. The PTZ row Auto has
// a dark scene and still switches the light off, since there the mode alone decides.
TEST_P (SwitchOn, Row)
{
  run_row (set_sync (true_));
}

/* The image-control service: the light follows the scene, then the filter
 * (automatic mode only). */
INSTANTIATE_TEST_SUITE_P (
    ImageControl, SwitchOn,
    ::testing::Values (
        HandlerCase { "OffBright", IC, "no", { { "lc_get_sync_day_night", kWasOff } }, illuminance (1), SOAP_OK, "",
                      join ({ switched_on (IC), { illuminance_get (), kLightOff } }) },
        HandlerCase { "OffDark", IC, "no", { { "lc_get_sync_day_night", kWasOff } }, illuminance (0), SOAP_OK, "",
                      join ({ switched_on (IC), { illuminance_get (), kLightOn } }) },
        HandlerCase { "OnBright", IC, "yes", { { "lc_get_sync_day_night", kWasOff } }, illuminance (3), SOAP_OK, "",
                      join ({ switched_on (IC), { illuminance_get (), kLightOff } }) },
        HandlerCase { "OnDark", IC, "yes", { { "lc_get_sync_day_night", kWasOff } }, illuminance (-1), SOAP_OK, "",
                      join ({ switched_on (IC), { illuminance_get () } }) },
        HandlerCase { "AutoBright", IC, "auto", { { "lc_get_sync_day_night", kWasOff } }, illuminance (1), SOAP_OK,
                      "", join ({ switched_on (IC), { illuminance_get (), kLightOff, image_control_set (1) } }) },
        HandlerCase { "AutoDark", IC, "auto", { { "lc_get_sync_day_night", kWasOff } }, illuminance (0), SOAP_OK,
                      "", join ({ switched_on (IC), { illuminance_get (), kLightOn, image_control_set (0) } }) }),
    handler_case_name);

/* The PTZ coordinator: the filter first when the light goes on, the light
 * first when it goes off; the illuminance is not read. */
INSTANTIATE_TEST_SUITE_P (
    Ptz, SwitchOn,
    ::testing::Values (HandlerCase { "Off", PTZ, "off", { { "lc_get_sync_day_night", kWasOff } }, illuminance (1),
                                     SOAP_OK, "", join ({ switched_on (PTZ), { ptz_image (2), kLightOn } }) },
                       HandlerCase { "On", PTZ, "on", { { "lc_get_sync_day_night", kWasOff } }, illuminance (0),
                                     SOAP_OK, "", join ({ switched_on (PTZ), { kLightOff, ptz_image (1) } }) },
                       HandlerCase { "Auto", PTZ, "auto", { { "lc_get_sync_day_night", kWasOff } }, illuminance (0),
                                     SOAP_OK, "", join ({ switched_on (PTZ), { kLightOff, ptz_image (3) } }) }),
    handler_case_name);

/* A failed filter change fails the operation as ActivateLight's does (the
 * unknown fault, the D-Bus message logged) and nothing follows it: the PTZ
 * coordinator's light is not switched on behind a filter that did not move. */
INSTANTIATE_TEST_SUITE_P (
    FilterFails, SwitchOn,
    ::testing::Values (
        HandlerCase { "PtzOff", PTZ, "off", { { "lc_get_sync_day_night", kWasOff } },
                      failing (ilm_test::kPtzCoordinator, "Image", "", "motor jammed"), SOAP_FAULT, kUnknown,
                      join ({ switched_on (PTZ),
                              { ptz_image (2), dbus_call_failed (kBusy, "motor jammed"), fault (kUnknown),
                                error_message_logged (kBusy, "motor jammed") } }) },
        HandlerCase { "PtzOn", PTZ, "on", { { "lc_get_sync_day_night", kWasOff } },
                      failing (ilm_test::kPtzCoordinator, "Image", "", "motor jammed"), SOAP_FAULT, kUnknown,
                      join ({ switched_on (PTZ),
                              { kLightOff, ptz_image (1), dbus_call_failed (kBusy, "motor jammed"), fault (kUnknown),
                                error_message_logged (kBusy, "motor jammed") } }) },
        HandlerCase { "ImageControlAutoDark", IC, "auto", { { "lc_get_sync_day_night", kWasOff } },
                      failing (ilm_test::kImageControl, "Set", "IrCutFilterState", "filter stuck", 0), SOAP_FAULT,
                      kUnknown,
                      join ({ switched_on (IC),
                              { illuminance_get (), kLightOn, image_control_set (0),
                                dbus_call_failed (kBusy, "filter stuck"), fault (kUnknown),
                                error_message_logged (kBusy, "filter stuck") } }) }),
    handler_case_name);

// In all three rows the flag is already stored when the failure comes, and the journal ends with
// the fault. IlluminanceFails touches neither light nor filter, as there is no level to act on,
// and unlike the filter failures it expects no separate log line after the fault.
// PtzSwitchOffFails never reaches ptz_image (3), nor ImageControlSwitchOnFails image_control_set
// (0). Light error 6 gives "No card found"; error 4 gives "Invalid light ID", the same text as
// error 1 in OldFlagUnreadable.
INSTANTIATE_TEST_SUITE_P (
    OtherFailures, SwitchOn,
    ::testing::Values (
        HandlerCase { "IlluminanceFails", IC, "auto", { { "lc_get_sync_day_night", kWasOff } },
                      failing (ilm_test::kImageControl, "Get", "IsAboveIlluminanceLevel", "sensor off"),
                      SOAP_FAULT, kUnknown,
                      join ({ switched_on (IC),
                              { illuminance_get (), dbus_call_failed (kBusy, "sensor off"), fault (kUnknown) } }) },
        /* A failed switch skips the filter change after it. */
        HandlerCase { "PtzSwitchOffFails", PTZ, "auto",
                      { { "lc_get_sync_day_night", kWasOff }, { "lc_activate_light", fake::error (6) } }, nullptr,
                      SOAP_FAULT, "No card found",
                      join ({ switched_on (PTZ), { kLightOff, fault ("No card found") } }) },
        HandlerCase { "ImageControlSwitchOnFails", IC, "auto",
                      { { "lc_get_sync_day_night", kWasOff }, { "lc_activate_light", fake::error (4) } },
                      illuminance (0), SOAP_FAULT, "Invalid light ID",
                      join ({ switched_on (IC), { illuminance_get (), kLightOn, fault ("Invalid light ID") } }) }),
    handler_case_name);

}  // namespace
}  // namespace daynight_test
