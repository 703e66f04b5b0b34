/* The intensity operations: the single-call ones, SetManualIntensity's
 * sequence, SetAutomaticIntensityMode, GetValidIntensity (shared with
 * GetValidAngleOfIllumination), and their access refusal. */
#include "ops/handlers.h"
#include "single_call.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// An array and not a literal, because the requests hold a pointer to non-const char. It has static
// lifetime, so the pointer stays good when the request functions run later.
char led3[] = "led3";

// Each case pairs a handler with the one client call it should make, written as the journal shows
// it, and a function that fills the request. Getters also name the response field that receives
// the value. The setter case with -1 and 2147483647 shows that the handler passes extreme numbers
// on without a range check of its own, and true_ must reach the client as 1.
INSTANTIATE_TEST_SUITE_P (
    Intensity, SingleCall,
    ::testing::Values (
        getter_case<struct _ilm__GetIndividualIntensity, struct _ilm__GetIndividualIntensityResponse> (
            "GetIndividualIntensity", "lc_get_individual_led_intensity", "lc_get_individual_led_intensity(led3, 6)",
            __ilm2__GetIndividualIntensity, &_ilm__GetIndividualIntensityResponse::Intensity,
            [] (auto &r) { r.LightID = led3; r.LedIndex = 6; }),
        getter_case<struct _ilm__GetManualIntensity, struct _ilm__GetManualIntensityResponse> (
            "GetManualIntensity", "lc_get_manual_intensity", "lc_get_manual_intensity(led3)",
            __ilm2__GetManualIntensity, &_ilm__GetManualIntensityResponse::Intensity,
            [] (auto &r) { r.LightID = led3; }),
        getter_case<struct _ilm__GetCurrentIntensity, struct _ilm__GetCurrentIntensityResponse> (
            "GetCurrentIntensity", "lc_get_intensity", "lc_get_intensity(led3)", __ilm2__GetCurrentIntensity,
            &_ilm__GetCurrentIntensityResponse::Intensity, [] (auto &r) { r.LightID = led3; }),
        setter_case<struct _ilm__SetIndividualIntensity, struct _ilm__SetIndividualIntensityResponse> (
            "SetIndividualIntensity", "lc_set_individual_led_intensity",
            "lc_set_individual_led_intensity(led3, -1, 2147483647)", __ilm2__SetIndividualIntensity,
            [] (auto &r) { r.LightID = led3; r.LedIndex = -1; r.Intensity = G_MAXINT32; }),
        setter_case<struct _ilm__SetAutomaticIntensityMode, struct _ilm__SetAutomaticIntensityModeResponse> (
            "SetAutomaticIntensityMode", "lc_set_automatic_intensity", "lc_set_automatic_intensity(led3, 1)",
            __ilm2__SetAutomaticIntensityMode, [] (auto &r) { r.LightID = led3; r.Enabled = true_; })),
    single_call_name);

/* The refusal test itself is in enablement_test.cpp. */
INSTANTIATE_TEST_SUITE_P (Intensity, Refusal,
                          ::testing::Values (REFUSAL_CASE (2, SetIndividualIntensity),
                                             REFUSAL_CASE (2, GetIndividualIntensity),
                                             REFUSAL_CASE (2, GetValidIntensity),
                                             REFUSAL_CASE (2, GetManualIntensity),
                                             REFUSAL_CASE (2, SetManualIntensity),
                                             REFUSAL_CASE (2, SetAutomaticIntensityMode),
                                             REFUSAL_CASE (2, GetCurrentIntensity)),
                          refusal_case_name);

class ManualIntensity : public HandlerTest {
 protected:
  // Fills the request anew on each call, so a test may call it repeatedly with different values.
  int call (gint32 intensity)
  {
    request.LightID = const_cast<char *> ("led0");
    request.Intensity = intensity;
    return __ilm2__SetManualIntensity (soap, &request, &response);
  }
  struct _ilm__SetManualIntensity request;
  struct _ilm__SetManualIntensityResponse response;
};

TEST_F (ManualIntensity, WhileAutomaticIsOnTheValueIsStoredNotApplied)
{
  // Any flag other than 0 counts as on, not just 1. The journal must then end with the flag read,
  // with no lc_set_intensity after it.
  for (gint32 automatic : { 1, 2, -1 }) {
    // Starts each turn with an empty journal, as the exact match below would otherwise include the
    // calls of the turn before.
    fake::reset ();
    fake::script ("lc_get_automatic_intensity", fake::value (automatic));
    EXPECT_EQ (call (40), SOAP_OK);
    EXPECT_THAT (fake::journal (),
                 ElementsAre ("wssecurity_uh_allowed_access(ilm:SetManualIntensity)", "lc_set_manual_intensity(led0, 40)",
                              "lc_get_automatic_intensity(led0)"))
        << "automatic flag " << automatic;
  }
}

TEST_F (ManualIntensity, WhileAutomaticIsOffTheSameValueIsApplied)
{
  fake::script ("lc_get_automatic_intensity", fake::value (0));
  EXPECT_EQ (call (-8), SOAP_OK);
  // The order is part of the contract: store the value, read the flag, then apply. The negative
  // value reaches both setters unchanged, leaving the judgement of its range to the client
  // library.
  EXPECT_THAT (fake::journal (),
               ElementsAre ("wssecurity_uh_allowed_access(ilm:SetManualIntensity)", "lc_set_manual_intensity(led0, -8)",
                            "lc_get_automatic_intensity(led0)", "lc_set_intensity(led0, -8)"));
  EXPECT_EQ (soap.get ()->fault, nullptr);
}

/* Each call may fail; the failing one is the last made, and the value the
 * first call stored stays stored. "Not supported" from the flag read is
 * not tolerated here (the angle setter tolerates it). */
TEST_F (ManualIntensity, FirstFailingCallEndsWithItsFault)
{
  struct Failure {
    const char *function;
    int code;
    const char *fault;
    // The client calls expected after the access check, up to and including the one that fails.
    std::vector<std::string> calls;
  } failures[] = {
    { "lc_set_manual_intensity", 2, "Invalid intensity", { "lc_set_manual_intensity(led0, 40)" } },
    { "lc_get_automatic_intensity", 5, "This method is not supported",
      { "lc_set_manual_intensity(led0, 40)", "lc_get_automatic_intensity(led0)" } },
    { "lc_get_automatic_intensity", 1, "Invalid light ID",
      { "lc_set_manual_intensity(led0, 40)", "lc_get_automatic_intensity(led0)" } },
    { "lc_set_intensity", 2, "Invalid intensity",
      { "lc_set_manual_intensity(led0, 40)", "lc_get_automatic_intensity(led0)", "lc_set_intensity(led0, 40)" } },
  };
  for (const Failure &f : failures) {
    fake::reset ();
    // A new context for each failure, so a fault set in one turn cannot be taken for the result of
    // the next.
    fake::Context context;
    // Only the failing function is scripted. The last case depends on an unscripted flag read
    // giving 0, since lc_set_intensity is reached only while automatic is off.
    fake::script (f.function, fake::error (f.code));
    request.LightID = const_cast<char *> ("led0");
    request.Intensity = 40;
    EXPECT_EQ (__ilm2__SetManualIntensity (context, &request, &response), SOAP_FAULT) << f.function;
    // The expected journal is the access check, the calls of the case and then the fault. For the
    // flag read failing with code 1 that makes four entries: access, store, flag read and "Invalid
    // light ID".
    std::vector<std::string> expected = { "wssecurity_uh_allowed_access(ilm:SetManualIntensity)" };
    expected.insert (expected.end (), f.calls.begin (), f.calls.end ());
    expected.push_back (std::string ("soap_sender_fault(") + f.fault + ")");
    EXPECT_THAT (fake::journal (), ElementsAreArray (expected)) << f.function << " code " << f.code;
    // The handler must release the client's error after turning it into a fault.
    EXPECT_EQ (fake::errors_outstanding (), 0);
  }
}

TEST_F (HandlerTest, AutomaticIntensityOffChangesOnlyTheFlag)
{
  struct _ilm__SetAutomaticIntensityMode request;
  request.LightID = const_cast<char *> ("led2");
  request.Enabled = false_;
  struct _ilm__SetAutomaticIntensityModeResponse response;

  EXPECT_EQ (__ilm2__SetAutomaticIntensityMode (soap, &request, &response), SOAP_OK);

  // Turning the mode off does not apply the stored manual intensity: the exact match allows no
  // further call.
  EXPECT_THAT (fake::journal (), ElementsAre ("wssecurity_uh_allowed_access(ilm:SetAutomaticIntensityMode)",
                                              "lc_set_automatic_intensity(led2, 0)"));
}

/* ---- GetValidIntensity and GetValidAngleOfIllumination ----------------- */

struct ValidRangeOperation {
  // Also the name in the access check and the suffix of the test's name, so it must be a valid
  // test name and unique in the list.
  const char *operation;
  // The client function the handler calls; the tests script it and expect it in the journal under
  // this name.
  const char *function;
  /* Runs the handler for led1; the response's ValidRanges starts as
   * `initial`. */
  std::function<int (struct soap *, ValidRangeList *initial, ValidRangeList **out)> run;
};

// Hides the request and response types of an operation behind one function type, so that the same
// tests can run for both. It needs a LightID in the request and a ValidRanges pointer in the
// response.
template <typename Request, typename Response>
ValidRangeOperation
valid_range_operation (const char *operation, const char *function,
                       int (*handler) (struct soap *, Request *, Response *))
{
  return { operation, function, [handler] (struct soap *soap, ValidRangeList *initial, ValidRangeList **out) {
            Request request;
            request.LightID = const_cast<char *> ("led1");
            Response response;
            // Set beforehand, so that a test can tell a list the handler put there from a response
            // it left alone.
            response.ValidRanges = initial;
            // The list is handed out whatever the result, because the failure tests look at it
            // too.
            int result = handler (soap, &request, &response);
            *out = response.ValidRanges;
            return result;
          } };
}

void
PrintTo (const ValidRangeOperation &o, std::ostream *os)
{
  *os << o.operation;
}

class ValidRanges : public HandlerTest, public ::testing::WithParamInterface<ValidRangeOperation> {
 protected:
  void TearDown () override
  {
    // Checked after every test of this fixture, so the paths that end in a fault must free the
    // client's list just as the successful ones do.
    EXPECT_EQ (fake::client_allocations_outstanding (), 0) << "a range element was not freed";
    HandlerTest::TearDown ();
  }
  std::string access () const { return std::string ("wssecurity_uh_allowed_access(ilm:") + GetParam ().operation + ")"; }
  std::string call () const { return std::string (GetParam ().function) + "(led1)"; }
  // Serves as a marker: a response still pointing here was not written by the handler.
  ValidRangeList initial{};
};

TEST_P (ValidRanges, OnlyTheFirstRangeIsReportedAndAllAreFreed)
{
  // With three ranges, -20 to 20 is reported and 5 to 6 and 7 to 8 are dropped, but all three
  // elements must be freed. The list with the integer limits shows that the values are not
  // narrowed on the way.
  const std::vector<std::vector<std::pair<gint32, gint32>>> lists = {
    { { 0, 100 } },
    { { -20, 20 }, { 5, 6 }, { 7, 8 } },
    { { G_MININT32, G_MAXINT32 }, { 1, 2 } },
    { { 9, 3 } },  /* passed on as given, not ordered */
  };
  for (const auto &list : lists) {
    fake::reset ();
    fake::script (GetParam ().function, fake::ranges (list));
    ValidRangeList *answer = nullptr;
    EXPECT_EQ (GetParam ().run (soap, &initial, &answer), SOAP_OK);
    // These are assertions and not expectations because the lines after them follow the pointers.
    ASSERT_NE (answer, nullptr);
    ASSERT_NE (answer, &initial);
    ASSERT_EQ (answer->Count, 1);
    ASSERT_NE (answer->Ranges, nullptr);
    EXPECT_EQ (answer->Ranges[0].Min, list[0].first);
    EXPECT_EQ (answer->Ranges[0].Max, list[0].second);
    // Checked inside the loop as well, so that a leak is reported with the length of the list that
    // caused it.
    EXPECT_EQ (fake::client_allocations_outstanding (), 0) << list.size () << " ranges";
    EXPECT_THAT (fake::journal (), ElementsAre (access (), call ()));
  }
}

/* No range to report is an empty answer, not a fault. */
TEST_P (ValidRanges, EmptyListAnswersCountZero)
{
  fake::script (GetParam ().function, fake::ranges ({}));
  ValidRangeList *answer = nullptr;
  EXPECT_EQ (GetParam ().run (soap, &initial, &answer), SOAP_OK);
  ASSERT_NE (answer, nullptr);
  // Even without a range the handler must supply a list of its own, so that a caller finds a count
  // of 0 and no elements.
  ASSERT_NE (answer, &initial);
  EXPECT_EQ (answer->Count, 0);
  EXPECT_EQ (answer->Ranges, nullptr);
  EXPECT_EQ (soap.get ()->fault, nullptr);
  EXPECT_THAT (fake::journal (), ElementsAre (access (), call ()));
}

TEST_P (ValidRanges, ClientErrorBecomesItsFault)
{
  // The code alone selects the text of the fault; the angle message is therefore expected from the
  // intensity operation too.
  fake::script (GetParam ().function, fake::error (3));
  ValidRangeList *answer = nullptr;
  EXPECT_EQ (GetParam ().run (soap, &initial, &answer), SOAP_FAULT);
  EXPECT_EQ (soap.fault_text (), "Invalid angle of illumination");
  EXPECT_THAT (fake::journal (), ElementsAre (access (), call (), "soap_sender_fault(Invalid angle of illumination)"));
}

/* A list the client leaves behind with its error is freed, and its first
 * range is not reported. */
TEST_P (ValidRanges, ListLeftWithAnErrorIsFreedUnread)
{
  fake::Reply reply = fake::error (5);
  reply.ranges = { { 1, 2 }, { 3, 4 } };
  // Makes the fake hand over the two ranges together with the error, which a plain error reply
  // does not do.
  reply.output_on_failure = true;
  fake::script (GetParam ().function, reply);
  ValidRangeList *answer = nullptr;
  EXPECT_EQ (GetParam ().run (soap, &initial, &answer), SOAP_FAULT);
  EXPECT_EQ (soap.fault_text (), "This method is not supported");
  EXPECT_THAT (fake::journal (), ElementsAre (access (), call (), "soap_sender_fault(This method is not supported)"));
  EXPECT_EQ (fake::client_allocations_outstanding (), 0) << "the list was not freed";
  ASSERT_NE (answer, nullptr);
  // The answer's list and its range record are made before the client call, so they exist even
  // after the failure. The zeros below are the record's initial state; 1 and 2 would mean the
  // client's first range had been copied.
  ASSERT_NE (answer->Ranges, nullptr);
  EXPECT_EQ (answer->Ranges[0].Min, 0) << "a range of the failed call was reported";
  EXPECT_EQ (answer->Ranges[0].Max, 0) << "a range of the failed call was reported";
}

/* Either record missing: SOAP_FAULT before any call, without fault or log. */
TEST_P (ValidRanges, NoMemoryFailsSilentlyBeforeTheCall)
{
  // The first allocation is the list and the second its range record. Both come after the access
  // check and before the client call, so the journal holds the access check alone in either case.
  for (int failing : { 1, 2 }) {
    fake::reset ();
    fake::Context context;
    fake::fail_malloc0_call (failing);
    ValidRangeList *answer = nullptr;
    EXPECT_EQ (GetParam ().run (context, &initial, &answer), SOAP_FAULT) << "allocation " << failing;
    EXPECT_EQ (context.get ()->fault, nullptr);
    EXPECT_THAT (fake::journal (), ElementsAre (access ())) << "allocation " << failing;
    EXPECT_THAT (fake::logs (), IsEmpty ());
    // Only a failure of the first allocation fixes what the response holds: without a list to put
    // there, it must be left as it was.
    if (failing == 1) {
      EXPECT_EQ (answer, &initial) << "the response was written without a list";
    }
  }
}

// The two handlers belong to different services and call differently named client functions, but
// have to treat the list alike. A change in one must keep the tests passing for both.
INSTANTIATE_TEST_SUITE_P (
    Ranges, ValidRanges,
    ::testing::Values (
        valid_range_operation<struct _ilm__GetValidIntensity, struct _ilm__GetValidIntensityResponse> (
            "GetValidIntensity", "lc_get_valid_intensity", __ilm2__GetValidIntensity),
        valid_range_operation<struct _ilm__GetValidAngleOfIllumination,
                              struct _ilm__GetValidAngleOfIlluminationResponse> (
            "GetValidAngleOfIllumination", "lc_get_valid_angle_of_views", __ilm3__GetValidAngleOfIllumination)),
    [] (const ::testing::TestParamInfo<ValidRangeOperation> &info) { return std::string (info.param.operation); });

}  // namespace
