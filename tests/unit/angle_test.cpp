/* The angle-of-illumination operations: the single-call ones, the two
 * setters' sequences, the automatic angle up to the zoom read (the read
 * itself is tested against the optics stand-in in tests/bus/zoom), and their
 * access refusal. */
#include "no_system_bus.h"
#include "ops/handlers.h"
#include "single_call.h"

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::StartsWith;

namespace {

// An array rather than a string literal because LightID is a non-const char pointer. At namespace
// scope it outlives each request, and the lambdas below can use it without capturing anything.
char led3[] = "led3";

// Each case ties a handler to the one light-control call it should make, written out with its
// arguments. Enabled = false_ must therefore show up as the 0 in
// "lc_set_automatic_angle_of_illumination(led3, 0)".
INSTANTIATE_TEST_SUITE_P (
    Angle, SingleCall,
    ::testing::Values (
        getter_case<struct _ilm__GetCurrentAngleOfIllumination, struct _ilm__GetCurrentAngleOfIlluminationResponse> (
            "GetCurrentAngleOfIllumination", "lc_get_current_angle_of_illumination",
            "lc_get_current_angle_of_illumination(led3)", __ilm3__GetCurrentAngleOfIllumination,
            &_ilm__GetCurrentAngleOfIlluminationResponse::Angle, [] (auto &r) { r.LightID = led3; }),
        getter_case<struct _ilm__GetManualAngleOfIllumination, struct _ilm__GetManualAngleOfIlluminationResponse> (
            "GetManualAngleOfIllumination", "lc_get_manual_angle_of_illumination",
            "lc_get_manual_angle_of_illumination(led3)", __ilm3__GetManualAngleOfIllumination,
            &_ilm__GetManualAngleOfIlluminationResponse::Angle, [] (auto &r) { r.LightID = led3; }),
        /* Switched off, the automatic angle is one call and no zoom read. */
        setter_case<struct _ilm__SetAutomaticAngleOfIlluminationMode,
                    struct _ilm__SetAutomaticAngleOfIlluminationModeResponse> (
            "SetAutomaticAngleOfIlluminationMode", "lc_set_automatic_angle_of_illumination",
            "lc_set_automatic_angle_of_illumination(led3, 0)", __ilm3__SetAutomaticAngleOfIlluminationMode,
            [] (auto &r) { r.LightID = led3; r.Enabled = false_; })),
    single_call_name);

// Refusal is checked for both setters as well as the getters, since the multi-step operations also
// have to ask for access first.
INSTANTIATE_TEST_SUITE_P (Angle, Refusal,
                          ::testing::Values (REFUSAL_CASE (3, GetValidAngleOfIllumination),
                                             REFUSAL_CASE (3, SetAutomaticAngleOfIlluminationMode),
                                             REFUSAL_CASE (3, GetCurrentAngleOfIllumination),
                                             REFUSAL_CASE (3, SetManualAngleOfIllumination),
                                             REFUSAL_CASE (3, GetManualAngleOfIllumination)),
                          refusal_case_name);

// Runs the manual setter on led1. Its sequence is store the angle, read the automatic flag, then
// apply the angle if the flag allows it. The tests script one of these steps and compare the whole
// journal.
class ManualAngle : public HandlerTest {
 protected:
  // The context is a parameter so that a test looping over failures can pass a fresh one per row
  // instead of the fixture's soap.
  int call (struct soap *context, gint32 angle)
  {
    // The cast only satisfies the field's type: the text is a literal, so a handler that wrote
    // through LightID would be undefined behaviour.
    request.LightID = const_cast<char *> ("led1");
    request.Angle = angle;
    return __ilm3__SetManualAngleOfIllumination (context, &request, &response);
  }
  struct _ilm__SetManualAngleOfIllumination request;
  struct _ilm__SetManualAngleOfIlluminationResponse response;
};

// Expected as the first journal entry in each manual angle test: access is checked before any
// light-control call.
const char manual_access[] = "wssecurity_uh_allowed_access(ilm:SetManualAngleOfIllumination)";

TEST_F (ManualAngle, WhileAutomaticIsOnTheAngleIsStoredNotApplied)
{
  fake::script ("lc_get_automatic_angle_of_illumination", fake::value (1));
  EXPECT_EQ (call (soap, 30), SOAP_OK);
  // ElementsAre matches the entire journal in order, so an extra lc_change_angle_of_illumination
  // call would fail here.
  EXPECT_THAT (fake::journal (), ElementsAre (manual_access, "lc_set_manual_angle_of_illumination(led1, 30)",
                                              "lc_get_automatic_angle_of_illumination(led1)"));
}

TEST_F (ManualAngle, WhileAutomaticIsOffTheAngleIsApplied)
{
  fake::script ("lc_get_automatic_angle_of_illumination", fake::value (0));
  EXPECT_EQ (call (soap, 30), SOAP_OK);
  // The angle is stored before the flag is read, and the same 30 is then passed on to be applied.
  EXPECT_THAT (fake::journal (),
               ElementsAre (manual_access, "lc_set_manual_angle_of_illumination(led1, 30)",
                            "lc_get_automatic_angle_of_illumination(led1)", "lc_change_angle_of_illumination(led1, 30)"));
}

/* A light without an automatic angle has its manual angle applied: only
 * "not supported" from the flag read is taken as off. */
TEST_F (ManualAngle, NotSupportedFlagReadCountsAsOff)
{
  fake::script ("lc_get_automatic_angle_of_illumination", fake::error (5, "no automatic angle"));
  EXPECT_EQ (call (soap, 12), SOAP_OK);
  EXPECT_EQ (soap.get ()->fault, nullptr);
  EXPECT_THAT (fake::journal (),
               ElementsAre (manual_access, "lc_set_manual_angle_of_illumination(led1, 12)",
                            "lc_get_automatic_angle_of_illumination(led1)", "lc_change_angle_of_illumination(led1, 12)"));
  // A flag read that simply returned 0 would leave the same journal, so this count shows that the
  // error path was really taken.
  EXPECT_EQ (fake::errors_handed_out (), 1);
}

/* Every other failure ends the request with its fault; the stored manual
 * angle stays stored. Code 5 of another domain is not "not supported". */
TEST_F (ManualAngle, OtherFailuresEndWithTheirFault)
{
  // The calls field counts the light-control calls made, including the failing one: 1 when storing
  // fails, 2 for the flag read, 3 for applying.
  struct Failure {
    const char *function;
    fake::Reply error;
    const char *fault;
    int calls;
  } failures[] = {
    { "lc_set_manual_angle_of_illumination", fake::error (3), "Invalid angle of illumination", 1 },
    { "lc_get_automatic_angle_of_illumination", fake::error (1), "Invalid light ID", 2 },
    { "lc_get_automatic_angle_of_illumination", fake::error (7), "An unknown fault has occurred", 2 },
    { "lc_get_automatic_angle_of_illumination",
      fake::error_in (g_quark_from_static_string ("elsewhere"), 5, "x"), "An unknown fault has occurred", 2 },
    { "lc_change_angle_of_illumination", fake::error (3), "Invalid angle of illumination", 3 },
  };
  // The full sequence of a successful request while automatic is off. Each row expects a prefix of
  // it, so the order here matters.
  const std::vector<std::string> calls = { "lc_set_manual_angle_of_illumination(led1, 99)",
                                           "lc_get_automatic_angle_of_illumination(led1)",
                                           "lc_change_angle_of_illumination(led1, 99)" };
  for (const Failure &f : failures) {
    // The journal is compared whole, so entries and scripts from the previous row must not carry
    // over.
    fake::reset ();
    fake::Context context;
    fake::script (f.function, f.error);
    EXPECT_EQ (call (context, 99), SOAP_FAULT) << f.function;
    EXPECT_EQ (context.fault_text (), f.fault);
    // For a failed flag read (calls = 2) this gives the access check, the store, the flag read and
    // then the fault, with no apply call.
    std::vector<std::string> expected = { manual_access };
    expected.insert (expected.end (), calls.begin (), calls.begin () + f.calls);
    expected.push_back (std::string ("soap_sender_fault(") + f.fault + ")");
    EXPECT_THAT (fake::journal (), ElementsAreArray (expected)) << f.function;
    // The handler must have released the error by the time it returns, also for codes it has no
    // specific fault for.
    EXPECT_EQ (fake::errors_outstanding (), 0);
  }
}

// Covers only switching the automatic angle on. Switching it off is a single call and is tested
// with the SingleCall cases above.
class AutomaticAngle : public HandlerTest {
 protected:
  int call (struct soap *context)
  {
    request.LightID = const_cast<char *> ("led1");
    request.Enabled = true_;
    return __ilm3__SetAutomaticAngleOfIlluminationMode (context, &request, &response);
  }
  struct _ilm__SetAutomaticAngleOfIlluminationMode request;
  struct _ilm__SetAutomaticAngleOfIlluminationModeResponse response;
};

const char automatic_access[] = "wssecurity_uh_allowed_access(ilm:SetAutomaticAngleOfIlluminationMode)";

// Two calls come before the zoom read: switching the flag on, then reading the manual angle. One
// row fails each of them.
TEST_F (AutomaticAngle, LightControlFailureStopsBeforeTheZoomRead)
{
  NoSystemBus no_bus;  /* a zoom read would log its proxy failure */
  struct Failure {
    const char *function;
    int code;
    const char *fault;
    std::vector<std::string> calls;
  } failures[] = {
    { "lc_set_automatic_angle_of_illumination", 5, "This method is not supported",
      { "lc_set_automatic_angle_of_illumination(led1, 1)" } },
    { "lc_get_manual_angle_of_illumination", 1, "Invalid light ID",
      { "lc_set_automatic_angle_of_illumination(led1, 1)", "lc_get_manual_angle_of_illumination(led1)" } },
  };
  for (const Failure &f : failures) {
    fake::reset ();
    fake::Context context;
    // Only the code is scripted, as the fault text depends on it: 5 gives "This method is not
    // supported", 1 gives "Invalid light ID".
    fake::script (f.function, fake::error (f.code));
    EXPECT_EQ (call (context), SOAP_FAULT);
    std::vector<std::string> expected = { automatic_access };
    expected.insert (expected.end (), f.calls.begin (), f.calls.end ());
    expected.push_back (std::string ("soap_sender_fault(") + f.fault + ")");
    // No syslog entry is expected, so a handler that went on to create the optics proxy after a
    // failure would not match.
    EXPECT_THAT (fake::journal (), ElementsAreArray (expected)) << f.function;
  }
}

/* Without a proxy there is no zoom: the request fails with the fault for
 * errors outside the light-control codes, no angle is applied, and the flag
 * switched by the first call stays on. */
TEST_F (AutomaticAngle, NoOpticsProxyFailsWithoutMovingTheBeam)
{
  NoSystemBus no_bus;
  // The manual angle read has to succeed for the handler to get as far as the proxy. The 40 must
  // not appear in any later call.
  fake::script ("lc_get_manual_angle_of_illumination", fake::value (40));

  EXPECT_EQ (call (soap), SOAP_FAULT);

  EXPECT_EQ (soap.fault_text (), "An unknown fault has occurred");
  // The text inside the parentheses comes from the failed proxy creation, so only the fixed parts
  // around it are matched. The log line must come before the fault.
  EXPECT_THAT (fake::journal (),
               ElementsAre (automatic_access, "lc_set_automatic_angle_of_illumination(led1, 1)",
                            "lc_get_manual_angle_of_illumination(led1)",
                            AllOf (StartsWith ("syslog(LOG_ERR, \"Error ("), EndsWith (") when creating proxy object\")")),
                            "soap_sender_fault(An unknown fault has occurred)"));
}

}  // namespace
