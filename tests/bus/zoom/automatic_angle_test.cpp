/* SetAutomaticAngleOfIlluminationMode switched on, with the zoom read from
 * the optics stand-in: the beam moves to the zoom unless the manual angle
 * already equals it, a failed move is the light-control fault, and a failed
 * read is a fault that leaves the flag on. */
#include "ops/handlers.h"
#include "zoom_fixture.h"

#include <cmath>
#include <optional>

using ::testing::ElementsAreArray;

namespace {

// Runs the handler against two substitutes: a scripted light-control library that journals each
// call, and an optics service on a real private bus. A test sets the zoom or a failure on the bus
// side, scripts the manual angle, calls the handler once, and then compares the whole journal in
// order, so an extra, absent or reordered call fails. The D-Bus side is checked separately. These
// three lines are the start of the journal whenever the mode is switched on.
const char access_line[] = "wssecurity_uh_allowed_access(ilm:SetAutomaticAngleOfIlluminationMode)";
const char switch_on[] = "lc_set_automatic_angle_of_illumination(led0, 1)";
const char manual_read[] = "lc_get_manual_angle_of_illumination(led0)";

// The defaults from change_reply onwards describe success, so a case without a fault gives only
// the first four fields.
struct FollowCase {
  const char *name;
  gint32 manual_angle;
  double zoom;
  std::vector<std::string> after_manual_read;  /* journal lines after the manual read */
  std::optional<fake::Reply> change_reply = std::nullopt;  /* none: the move succeeds */
  int result = SOAP_OK;
  std::string fault = "";  /* the fault text; "" when none is raised */
  std::vector<std::string> detail = {};
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void
PrintTo (const FollowCase &c, std::ostream *os)
{
  *os << c.name;
}

class FollowZoom : public ZoomBusTest, public ::testing::WithParamInterface<FollowCase> {};

TEST_P (FollowZoom, MovesTheBeamOnlyWhenTheZoomDiffersFromTheManualAngle)
{
  const FollowCase &c = GetParam ();
  ASSERT_TRUE (control ().set_zoom (c.zoom));
  fake::script ("lc_get_manual_angle_of_illumination", fake::value (c.manual_angle));
  if (c.change_reply)
    fake::script ("lc_change_angle_of_illumination", *c.change_reply);
  fake::Context soap;
  struct _ilm__SetAutomaticAngleOfIlluminationMode request;
  request.LightID = const_cast<char *> ("led0");
  request.Enabled = true_;
  struct _ilm__SetAutomaticAngleOfIlluminationModeResponse response;

  EXPECT_EQ (__ilm3__SetAutomaticAngleOfIlluminationMode (soap, &request, &response), c.result);

  std::vector<std::string> expected = { access_line, switch_on, manual_read };
  expected.insert (expected.end (), c.after_manual_read.begin (), c.after_manual_read.end ());
  // ElementsAreArray is strict about order and length: when no move is expected, the journal has
  // to end at the manual read.
  EXPECT_THAT (fake::journal (), ElementsAreArray (expected));
  EXPECT_EQ (soap.fault_text (), c.fault);
  EXPECT_THAT (soap.detail_elements (), ElementsAreArray (c.detail));
  /* The fixture checks that the error was freed. */
  EXPECT_EQ (fake::errors_handed_out (), c.change_reply ? 1 : 0);
  // One zoom read in every case, also when no move follows, since the comparison needs it.
  EXPECT_THAT (zoom_calls (), ::testing::ElementsAre (get_zoom_call ()));
}

// The zoom is cut to a whole number before the comparison. 40.7 becomes 40, equals the manual
// angle and moves nothing; 55.2 becomes 55 and moves. -3.7 gives -3, where rounding down would
// give -4. NaN and 3.0e9 have no defined plain conversion to gint32 in C++, so their results are
// pinned: NaN counts as 0, which the manual angle of 0 turns into no move, and 3.0e9 stops at
// 2147483647. Case names become part of the test names, so they must be unique and contain only
// letters and digits.
INSTANTIATE_TEST_SUITE_P (
    Zoom, FollowZoom,
    ::testing::Values (FollowCase{ "ZoomEqualsManualAngle", 40, 40.7, {} },
                       FollowCase{ "ZoomDiffers", 40, 55.2, { "lc_change_angle_of_illumination(led0, 55)" } },
                       FollowCase{ "NegativeZoom", 0, -3.7, { "lc_change_angle_of_illumination(led0, -3)" } },
                       FollowCase{ "NaNReadsAsZero", 0, std::nan (""), {} },
                       FollowCase{ "HugeZoomSaturates", 40, 3.0e9,
                                   { "lc_change_angle_of_illumination(led0, 2147483647)" } },
                       FollowCase{ "MoveRefused", 40, 55.2,
                                   { "lc_change_angle_of_illumination(led0, 55)",
                                     "soap_sender_fault(Invalid angle of illumination)" },
                                   fake::error (3, "angle out of range"), SOAP_FAULT, "Invalid angle of illumination",
                                   { "InvalidAngleOfIlluminationFault" } }),
    [] (const ::testing::TestParamInfo<FollowCase> &info) { return std::string (info.param.name); });

TEST_F (ZoomBusTest, FailedZoomReadIsAnUnknownFaultAndTheFlagStaysOn)
{
  ASSERT_TRUE (control ().fail_method (ilm_test::kOptics, "GetZoomValue", "", "com.vorq.Error.Busy", "lens busy"));
  // The manual angle is read before the zoom, so it needs a reply even though the comparison is
  // never reached.
  fake::script ("lc_get_manual_angle_of_illumination", fake::value (40));
  fake::Context soap;
  struct _ilm__SetAutomaticAngleOfIlluminationMode request;
  request.LightID = const_cast<char *> ("led0");
  request.Enabled = true_;
  struct _ilm__SetAutomaticAngleOfIlluminationModeResponse response;

  EXPECT_EQ (__ilm3__SetAutomaticAngleOfIlluminationMode (soap, &request, &response), SOAP_FAULT);

  EXPECT_EQ (soap.fault_text (), "An unknown fault has occurred");
  EXPECT_THAT (soap.detail_elements (), ::testing::ElementsAre ("InvalidLightIDFault"));
  /* Switched on by the first call and not switched back; no angle applied. */
  EXPECT_THAT (fake::journal (),
               ElementsAreArray ({ std::string (access_line), std::string (switch_on), std::string (manual_read),
                                   std::string ("syslog(LOG_ERR, \"Error GDBus.Error:com.vorq.Error.Busy: lens busy "
                                                "making a dbus call\\n\")"),
                                   std::string ("soap_sender_fault(An unknown fault has occurred)") }));
}

/* Switching off reads no zoom. */
TEST_F (ZoomBusTest, SwitchingOffMakesNoDbusCall)
{
  fake::Context soap;
  struct _ilm__SetAutomaticAngleOfIlluminationMode request;
  request.LightID = const_cast<char *> ("led0");
  request.Enabled = false_;
  struct _ilm__SetAutomaticAngleOfIlluminationModeResponse response;

  EXPECT_EQ (__ilm3__SetAutomaticAngleOfIlluminationMode (soap, &request, &response), SOAP_OK);

  // Neither the manual angle nor the zoom is read: the journal ends with the switch itself.
  EXPECT_THAT (fake::journal (),
               ElementsAreArray ({ std::string (access_line), std::string ("lc_set_automatic_angle_of_illumination(led0, 0)") }));
  EXPECT_THAT (control ().calls (), ::testing::IsEmpty ()) << "not even a proxy was made";
}

}  // namespace
