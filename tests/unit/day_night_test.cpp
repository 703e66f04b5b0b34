/* Day/night without a reachable bus: the refusal of the four day/night
 * handlers, how the IR-cut parameter text reads per backend, and what the
 * module does when the proxy factory yields no proxy at all.
 *
 * This program points the system bus at a socket that does not exist before
 * any test runs, so no code in it can reach the machine's own system bus:
 * every proxy the module asks for fails, and the IR-cut probe selects the
 * PTZ coordinator. */
#include <gio/gio.h>
#include <stdlib.h>

#include <sstream>

#include "daynight/ir_cut.h"
#include "daynight/ir_cut_backend_reset.h"
#include "fake_fixture.h"
#include "ops/activation.h"
#include "ops/handlers.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

namespace {

const bool system_bus_unreachable =
    setenv ("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/ilm-unit-tests/no-bus", 1) == 0;

INSTANTIATE_TEST_SUITE_P (DayNight, Refusal,
                          ::testing::Values (REFUSAL_CASE (1, ActivateLight), REFUSAL_CASE (1, DeactivateLight),
                                             REFUSAL_CASE (4, SetLightSynchronizeDayNightMode),
                                             REFUSAL_CASE (4, GetLightSynchronizeDayNightMode)),
                          refusal_case_name);

/* ---- Parameter text to IR-cut mode -------------------------------------- */

struct ModeText {
  const char *text;
  int image_control;
  int ptz_coordinator;
};

void
PrintTo (const ModeText &row, std::ostream *os)
{
  *os << '"' << row.text << '"';
}

class IrCutModeText : public ::testing::TestWithParam<ModeText> {};

TEST_P (IrCutModeText, ReadsPerBackend)
{
  const ModeText &row = GetParam ();
  EXPECT_EQ (parse_ir_cut_mode (row.text, IR_CUT_BACKEND_IMAGE_CONTROL), row.image_control)
      << "image control, \"" << row.text << "\"";
  EXPECT_EQ (parse_ir_cut_mode (row.text, IR_CUT_BACKEND_PTZ_COORDINATOR), row.ptz_coordinator)
      << "PTZ coordinator, \"" << row.text << "\"";
}

/* Only a four-character "auto" prefix means automatic; each backend has its
 * own exact word for off; everything else, the empty text too, means on. */
INSTANTIATE_TEST_SUITE_P (Rules, IrCutModeText,
                          ::testing::Values (ModeText { "auto", 2, 2 }, ModeText { "automatic", 2, 2 },
                                             ModeText { "auto-day", 2, 2 }, ModeText { "aut", 1, 1 }, ModeText { "autumn", 1, 1 },
                                             ModeText { "Auto", 1, 1 }, ModeText { "AUTO", 1, 1 },
                                             ModeText { " auto", 1, 1 }, ModeText { "no", 0, 1 },
                                             ModeText { "No", 1, 1 }, ModeText { "none", 1, 1 },
                                             ModeText { "no ", 1, 1 }, ModeText { "n", 1, 1 },
                                             ModeText { "off", 1, 0 }, ModeText { "Off", 1, 1 },
                                             ModeText { "offline", 1, 1 }, ModeText { "of", 1, 1 },
                                             ModeText { "yes", 1, 1 }, ModeText { "on", 1, 1 },
                                             ModeText { "", 1, 1 }));

/* ---- No proxy ----------------------------------------------------------- */

const char ptz_parameter[] = "root.PTZ.Various.V1.IrCutFilter";
const char proxy_failure_log[] = R"(syslog\(LOG_ERR, "Error \(.+\) when creating proxy object"\))";

/* The backend is decided afresh before each test, so that the journal holds
 * only what the test itself caused, whatever ran before it. */
class NoProxy : public HandlerTest {
 protected:
  void SetUp () override
  {
    ASSERT_TRUE (system_bus_unreachable);
    reset_ir_cut_backend ();
    probe_ir_cut_backend ();
    HandlerTest::SetUp ();
  }
};

TEST_F (NoProxy, ProbeSelectsThePtzCoordinatorAndItsParameter)
{
  EXPECT_EQ (get_ir_cut_backend (), IR_CUT_BACKEND_PTZ_COORDINATOR);
  fake::set_param (ptz_parameter, "off");
  fake::set_param ("root.ImageSource.I0.DayNight.IrCutFilter", "auto");
  EXPECT_EQ (get_ir_cut_mode (), IR_CUT_OFF);
  probe_ir_cut_backend ();
  EXPECT_THAT (fake::journal (),
               ElementsAre ("cli_resetOptions()", std::string ("cli_getCustomParam(") + ptz_parameter + ", -1)"));
}

TEST_F (NoProxy, SetterAndReaderReportAnErrorOfTheirOwn)
{
  for (int state : { IR_CUT_OFF, IR_CUT_ON, IR_CUT_AUTO }) {
    GError *error = NULL;
    set_ir_cut_filter_state (state, &error);
    ASSERT_NE (error, nullptr) << "state " << state;
    EXPECT_TRUE (g_error_matches (error, G_IO_ERROR, G_IO_ERROR_FAILED)) << error->message;
    EXPECT_THAT (error->message, HasSubstr ("com.vorq.PTZ.Coordinator"));
    g_error_free (error);
  }
  GError *error = NULL;
  gint32 above = 77;
  get_above_illuminance_level (&above, &error);
  ASSERT_NE (error, nullptr);
  EXPECT_TRUE (g_error_matches (error, G_IO_ERROR, G_IO_ERROR_FAILED)) << error->message;
  EXPECT_THAT (error->message, HasSubstr ("com.vorq.ImageControl"));
  EXPECT_EQ (above, 77) << "the reader wrote a value it never read";
  g_error_free (error);

  /* Only the factory logs: once per proxy it could not make. */
  EXPECT_THAT (fake::journal (), ElementsAre (MatchesRegex (proxy_failure_log), MatchesRegex (proxy_failure_log),
                                              MatchesRegex (proxy_failure_log), MatchesRegex (proxy_failure_log)));
}

TEST_F (NoProxy, SetterRefusesAStateOutsideTheTable)
{
  GError *error = NULL;
  set_ir_cut_filter_state (3, &error);
  ASSERT_NE (error, nullptr);
  EXPECT_TRUE (g_error_matches (error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT)) << error->message;
  g_error_free (error);
  EXPECT_THAT (fake::journal (), IsEmpty ()) << "no proxy may be asked for";
}

/* The missing proxy fails the filter change, which fails the operation the
 * way a D-Bus error does, and the light is not switched on after it. */
TEST_F (NoProxy, ActivateLightFailsBeforeSwitchingOn)
{
  fake::set_param (ptz_parameter, "off");
  fake::script ("lc_get_enabled", fake::value (1));
  struct _ilm__ActivateLight request;
  request.LightID = const_cast<char *> ("led0");
  struct _ilm__ActivateLightResponse response;

  EXPECT_EQ (__ilm1__ActivateLight (soap, &request, &response), SOAP_FAULT);

  EXPECT_EQ (soap.fault_text (), "An unknown fault has occurred");
  EXPECT_THAT (fake::journal (),
               ElementsAre ("wssecurity_uh_allowed_access(ilm:ActivateLight)", "cli_resetOptions()",
                            std::string ("cli_getCustomParam(") + ptz_parameter + ", -1)", "lc_get_enabled(led0)",
                            MatchesRegex (proxy_failure_log), "soap_sender_fault(An unknown fault has occurred)",
                            MatchesRegex (R"(syslog\(LOG_ERR, "error->message no D-Bus proxy for com\.vorq\.PTZ\.Coordinator.*\\n"\))")));
}

TEST_F (NoProxy, SynchronisationFailsBeforeSwitchingOnAndKeepsTheFlag)
{
  fake::set_param (ptz_parameter, "off");
  fake::script ("lc_get_sync_day_night", fake::value (0));
  struct _ilm__SetLightSynchronizeDayNightMode request;
  request.LightID = const_cast<char *> ("led2");
  request.Enabled = true_;
  struct _ilm__SetLightSynchronizeDayNightModeResponse response;

  EXPECT_EQ (__ilm4__SetLightSynchronizeDayNightMode (soap, &request, &response), SOAP_FAULT);

  EXPECT_EQ (soap.fault_text (), "An unknown fault has occurred");
  EXPECT_THAT (fake::journal (),
               ElementsAre ("wssecurity_uh_allowed_access(ilm:SetLightSynchronizeDayNightMode)",
                            "lc_get_sync_day_night(led2)", "lc_set_sync_day_night(led2, 1)", "cli_resetOptions()",
                            std::string ("cli_getCustomParam(") + ptz_parameter + ", -1)",
                            MatchesRegex (proxy_failure_log), "soap_sender_fault(An unknown fault has occurred)",
                            MatchesRegex (R"(syslog\(LOG_ERR, "error->message no D-Bus proxy.*\\n"\))")));
}

/* ---- GetLightSynchronizeDayNightMode (no bus involved) ------------------ */

class GetSynchronisation : public HandlerTest {
 protected:
  int get (struct _ilm__GetLightSynchronizeDayNightModeResponse *response)
  {
    struct _ilm__GetLightSynchronizeDayNightMode request;
    request.LightID = const_cast<char *> ("led1");
    return __ilm4__GetLightSynchronizeDayNightMode (soap, &request, response);
  }
};

/* The response element as gSOAP writes it on the wire. */
std::string
enabled_on_the_wire (const struct _ilm__GetLightSynchronizeDayNightModeResponse &response)
{
  std::ostringstream out;
  struct soap *writer = soap_new1 (SOAP_XML_NOTYPE);
  soap_set_namespaces (writer, namespaces);
  writer->os = &out;
  int written = soap_write__ilm__GetLightSynchronizeDayNightModeResponse (writer, &response);
  soap_destroy (writer);
  soap_end (writer);
  soap_free (writer);
  return written == SOAP_OK ? out.str () : "(not written)";
}

/* The flag is answered as it is read; any non-zero one is "true" on the wire. */
TEST_F (GetSynchronisation, AnswersTheStoredFlagAsReadAndAnyNonZeroAsTrue)
{
  const std::pair<gint32, const char *> rows[] = {
    { 0, "<ilm:Enabled>false</ilm:Enabled>" }, { 1, "<ilm:Enabled>true</ilm:Enabled>" },
    { 2, "<ilm:Enabled>true</ilm:Enabled>" },  { 5, "<ilm:Enabled>true</ilm:Enabled>" },
    { -1, "<ilm:Enabled>true</ilm:Enabled>" }, { G_MININT32, "<ilm:Enabled>true</ilm:Enabled>" },
  };
  for (const auto &row : rows) {
    SCOPED_TRACE (row.first);
    fake::reset ();
    fake::script ("lc_get_sync_day_night", fake::value (row.first));
    struct _ilm__GetLightSynchronizeDayNightModeResponse response;
    response.Enabled = static_cast<enum xsd__boolean> (row.first + 1);

    EXPECT_EQ (get (&response), SOAP_OK);
    EXPECT_EQ (static_cast<gint32> (response.Enabled), row.first);
    EXPECT_THAT (enabled_on_the_wire (response), HasSubstr (row.second));
    EXPECT_THAT (fake::journal (), ElementsAre ("wssecurity_uh_allowed_access(ilm:GetLightSynchronizeDayNightMode)",
                                                "lc_get_sync_day_night(led1)"));
  }
  EXPECT_EQ (soap.get ()->fault, nullptr);
}

TEST_F (GetSynchronisation, ClientErrorBecomesItsFaultAndLeavesTheResponse)
{
  fake::script ("lc_get_sync_day_night", fake::error (4, "light busy"));
  struct _ilm__GetLightSynchronizeDayNightModeResponse response;
  response.Enabled = true_;

  EXPECT_EQ (get (&response), SOAP_FAULT);

  EXPECT_EQ (response.Enabled, true_);
  EXPECT_EQ (soap.fault_text (), "Invalid light ID");
  EXPECT_THAT (fake::journal (), ElementsAre ("wssecurity_uh_allowed_access(ilm:GetLightSynchronizeDayNightMode)",
                                              "lc_get_sync_day_night(led1)", "soap_sender_fault(Invalid light ID)"));
  EXPECT_THAT (fake::logs (), IsEmpty ());
}

/* ---- Light-control failures (before any filter change) ------------------ */

class Wrappers : public HandlerTest {};

TEST_F (Wrappers, EachMakesOneCallAndTurnsItsErrorIntoTheFault)
{
  struct Row {
    const char *name;
    bool (*wrapper) (const char *, struct soap *);
    const char *call;
    const char *function;
  };
  const Row rows[] = {
    { "try_activate_light", try_activate_light, "lc_activate_light(led3, 1)", "lc_activate_light" },
    { "try_deactivate_light", try_deactivate_light, "lc_activate_light(led3, 0)", "lc_activate_light" },
    { "try_set_manual_on", try_set_manual_on, "lc_set_manual_on(led3, 1)", "lc_set_manual_on" },
  };
  for (const Row &row : rows) {
    SCOPED_TRACE (row.name);
    fake::reset ();
    fake::Context ok_soap;
    EXPECT_TRUE (row.wrapper ("led3", ok_soap));
    EXPECT_EQ (ok_soap.get ()->fault, nullptr);

    fake::Context failed_soap;
    fake::script (row.function, fake::error (6, "card gone"));
    EXPECT_FALSE (row.wrapper ("led3", failed_soap));
    EXPECT_EQ (failed_soap.fault_text (), "No card found");
    EXPECT_THAT (fake::journal (), ElementsAre (row.call, row.call, "soap_sender_fault(No card found)"));
    EXPECT_EQ (fake::errors_outstanding (), 0);
  }
}

}  // namespace
