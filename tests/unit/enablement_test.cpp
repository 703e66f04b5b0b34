/* EnableLight, DisableLight, GetLightStatus, GetNumberOfLeds; and the access
 * refusal of the handlers. */
#include "fake_fixture.h"
#include "ops/handlers.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

TEST_P (Refusal, EndsWithFault13AndNothingElse)
{
  fake::refuse_access ();
  bool untouched = false;
  EXPECT_EQ (GetParam ().run (soap, &untouched), SOAP_FAULT);
  EXPECT_TRUE (untouched) << "the response record was written";
  EXPECT_THAT (fake::journal (), ::testing::ElementsAreArray (refused_journal (GetParam ().action)));
  EXPECT_THAT (fake::logs (), IsEmpty ());
  EXPECT_EQ (soap.get ()->fault, nullptr);
}

INSTANTIATE_TEST_SUITE_P (General, Refusal,
                          ::testing::Values (REFUSAL_CASE (1, EnableLight), REFUSAL_CASE (1, DisableLight),
                                             REFUSAL_CASE (1, GetLightStatus),
                                             REFUSAL_CASE (1, GetNumberOfLeds),
                                             REFUSAL_CASE (1, GetServiceCapabilities)),
                          refusal_case_name);

class Enablement : public HandlerTest {};

TEST_F (Enablement, EnableAndDisableSetTheFlagWhateverTheLightsState)
{
  struct _ilm__EnableLight enable;
  enable.LightID = const_cast<char *> ("led1");
  struct _ilm__EnableLightResponse enabled;
  struct _ilm__DisableLight disable;
  disable.LightID = const_cast<char *> ("led1");
  struct _ilm__DisableLightResponse disabled;

  EXPECT_EQ (__ilm1__EnableLight (soap, &enable, &enabled), SOAP_OK);
  EXPECT_EQ (__ilm1__EnableLight (soap, &enable, &enabled), SOAP_OK);
  EXPECT_EQ (__ilm1__DisableLight (soap, &disable, &disabled), SOAP_OK);

  EXPECT_THAT (fake::journal (),
               ElementsAre ("wssecurity_uh_allowed_access(ilm:EnableLight)", "lc_set_enabled(led1, 1)",
                            "wssecurity_uh_allowed_access(ilm:EnableLight)", "lc_set_enabled(led1, 1)",
                            "wssecurity_uh_allowed_access(ilm:DisableLight)", "lc_set_enabled(led1, 0)"));
  EXPECT_EQ (soap.get ()->fault, nullptr);
}

TEST_F (Enablement, ClientErrorBecomesItsFaultAndIsFreed)
{
  fake::script ("lc_set_enabled", fake::error (5, "no such switch"));
  struct _ilm__DisableLight request;
  request.LightID = const_cast<char *> ("led0");
  struct _ilm__DisableLightResponse response;

  EXPECT_EQ (__ilm1__DisableLight (soap, &request, &response), SOAP_FAULT);

  EXPECT_EQ (soap.fault_text (), "This method is not supported");
  EXPECT_THAT (fake::journal (),
               ElementsAre ("wssecurity_uh_allowed_access(ilm:DisableLight)", "lc_set_enabled(led0, 0)",
                            "soap_sender_fault(This method is not supported)"));
  EXPECT_EQ (fake::errors_handed_out (), 1);
}

TEST_F (Enablement, LightIdPassesThroughUnchecked)
{
  struct _ilm__EnableLight request;
  request.LightID = nullptr;
  struct _ilm__EnableLightResponse response;
  fake::script ("lc_set_enabled", fake::error (1));

  EXPECT_EQ (__ilm1__EnableLight (soap, &request, &response), SOAP_FAULT);
  EXPECT_THAT (fake::journal (), ::testing::Contains ("lc_set_enabled((null), 1)"));
  EXPECT_EQ (soap.fault_text (), "Invalid light ID");
}

class LightStatus : public HandlerTest {
 protected:
  int call (const char *light_id)
  {
    request.LightID = const_cast<char *> (light_id);
    response.Status = -12345;
    return __ilm1__GetLightStatus (soap, &request, &response);
  }
  struct _ilm__GetLightStatus request;
  struct _ilm__GetLightStatusResponse response;
};

TEST_F (LightStatus, PassesAnyStatusValueThrough)
{
  for (gint32 status : { 0, 1, 2, -7, G_MAXINT32 }) {
    fake::script ("lc_get_light_status", fake::value (status));
    EXPECT_EQ (call ("led0"), SOAP_OK);
    EXPECT_EQ (response.Status, status);
  }
}

TEST_F (LightStatus, ErrorRaisesFaultThenLogsTheMessage)
{
  fake::script ("lc_get_light_status", fake::error (1, "led9 unknown"));

  EXPECT_EQ (call ("led9"), SOAP_FAULT);

  EXPECT_EQ (response.Status, -12345) << "the response was written on failure";
  EXPECT_EQ (soap.fault_text (), "Invalid light ID");
  EXPECT_THAT (fake::journal (),
               ElementsAre ("wssecurity_uh_allowed_access(ilm:GetLightStatus)", "lc_get_light_status(led9)",
                            "soap_sender_fault(Invalid light ID)",
                            "syslog(LOG_ERR, \"error->massage led9 unknown\\n\")"));
}

class NumberOfLeds : public HandlerTest {
 protected:
  int call ()
  {
    request.LightID = const_cast<char *> ("led0");
    response.NumberOfLeds = -12345;
    return __ilm1__GetNumberOfLeds (soap, &request, &response);
  }
  struct _ilm__GetNumberOfLeds request;
  struct _ilm__GetNumberOfLedsResponse response;
};

TEST_F (NumberOfLeds, PassesTheCountThroughIncludingZero)
{
  for (gint32 count : { 0, 8, 1000 }) {
    fake::script ("lc_get_number_of_leds", fake::value (count));
    EXPECT_EQ (call (), SOAP_OK);
    EXPECT_EQ (response.NumberOfLeds, count);
  }
}

TEST_F (NumberOfLeds, AnyErrorIsLoggedWithoutAFault)
{
  for (int code : { 1, 2, 5, 7, 99 }) {
    fake::reset ();
    fake::script ("lc_get_number_of_leds", fake::error (code, "detail that stays private"));
    EXPECT_EQ (call (), SOAP_FAULT) << "code " << code;
    EXPECT_EQ (response.NumberOfLeds, -12345);
    EXPECT_EQ (soap.get ()->fault, nullptr) << "code " << code;
    EXPECT_THAT (fake::journal (),
                 ElementsAre ("wssecurity_uh_allowed_access(ilm:GetNumberOfLeds)",
                              "lc_get_number_of_leds(led0)", "syslog(LOG_ERR, \"Failed to get nbr of LEDs\\n\")"));
    EXPECT_EQ (fake::errors_outstanding (), 0);
  }
}

}  // namespace
