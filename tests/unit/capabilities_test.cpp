/* The capability probes and GetServiceCapabilities. */
#include "fake_fixture.h"
#include "ops/capabilities.h"
#include "ops/handlers.h"

using ::testing::ElementsAre;

namespace {

/* The probes, in the order they must be made, with the flag each sets. */
struct Probe {
  const char *function;
  const char *journal;
  int LightCapabilities::*flag;
};

const Probe probes[] = {
  { "lc_get_automatic_intensity", "lc_get_automatic_intensity(led0)", &LightCapabilities::AutomaticIntensitySupport },
  { "lc_get_manual_intensity", "lc_get_manual_intensity(led0)", &LightCapabilities::ManualIntensitySupport },
  { "lc_get_intensity", "lc_get_intensity(led0)", &LightCapabilities::CurrentIntensitySupport },
  { "lc_get_individual_led_intensity", "lc_get_individual_led_intensity(led0, 0)",
    &LightCapabilities::IndividualIntensitySupport },
  { "lc_get_manual_angle_of_illumination", "lc_get_manual_angle_of_illumination(led0)",
    &LightCapabilities::ManualAngleOfIlluminationSupport },
  { "lc_get_automatic_angle_of_illumination", "lc_get_automatic_angle_of_illumination(led0)",
    &LightCapabilities::AutomaticAngleOfIlluminationSupport },
  { "lc_get_sync_day_night", "lc_get_sync_day_night(led0)", &LightCapabilities::SynchronizeDayNightSupport },
};
const int individual_led_probe = 3;

std::vector<std::string>
probe_journal ()
{
  std::vector<std::string> lines;
  for (const Probe &p : probes)
    lines.push_back (p.journal);
  return lines;
}

struct ErrorCase {
  const char *name;
  bool light_control_domain;
  int code;
  int flag;                 /* what every probe but the per-LED one gives */
  int individual_led_flag;  /* what the per-LED probe gives */
};

void
PrintTo (const ErrorCase &c, std::ostream *os)
{
  *os << c.name;
}

const ErrorCase error_cases[] = {
  { "Code1", true, 1, 1, 1 },  { "Code2", true, 2, 1, 0 },  { "Code3", true, 3, 1, 1 },
  { "Code4", true, 4, 1, 1 },  { "Code5", true, 5, 0, 0 },  { "Code6", true, 6, 0, 0 },
  { "Code7", true, 7, 0, 1 },  { "Code8", true, 8, 1, 1 },  { "OtherDomainCode5", false, 5, 1, 1 },
  { "OtherDomainCode7", false, 7, 1, 1 },
};

class CapabilityProbe : public HandlerTest,
                        public ::testing::WithParamInterface<std::tuple<int, ErrorCase>> {};

/* One probe fails; its flag follows the error, the other six stay 1. */
TEST_P (CapabilityProbe, FailingProbeSetsOnlyItsOwnFlag)
{
  auto [failing, error_case] = GetParam ();
  fake::script (probes[failing].function,
                error_case.light_control_domain
                    ? fake::error (error_case.code)
                    : fake::error_in (g_quark_from_static_string ("other-domain"), error_case.code, "x"));
  LightCapabilities caps{};

  fill_capabilities (&caps);

  int expected = failing == individual_led_probe ? error_case.individual_led_flag : error_case.flag;
  for (int i = 0; i < int (G_N_ELEMENTS (probes)); i++)
    EXPECT_EQ (caps.*probes[i].flag, i == failing ? expected : 1) << probes[i].function;
  EXPECT_THAT (fake::journal (), ::testing::ElementsAreArray (probe_journal ()));
  EXPECT_EQ (fake::errors_handed_out (), 1);
}

INSTANTIATE_TEST_SUITE_P (
    Matrix, CapabilityProbe,
    ::testing::Combine (::testing::Range (0, int (G_N_ELEMENTS (probes))), ::testing::ValuesIn (error_cases)),
    [] (const auto &info) {
      return std::string (probes[std::get<0> (info.param)].function + 3) + "_" + std::get<1> (info.param).name;
    });

TEST_F (HandlerTest, EveryProbeFailingStillSetsEachFlagAndGoesOn)
{
  for (const Probe &p : probes)
    fake::script (p.function, fake::error (5));
  LightCapabilities caps;
  std::memset (static_cast<void *> (&caps), 0x7f, sizeof caps);

  fill_capabilities (&caps);

  for (const Probe &p : probes)
    EXPECT_EQ (caps.*p.flag, 0) << p.function;
  EXPECT_THAT (fake::journal (), ::testing::ElementsAreArray (probe_journal ()));
  EXPECT_EQ (fake::errors_handed_out (), 7);
}

class ServiceCapabilities : public HandlerTest {
 protected:
  int call ()
  {
    response.Capabilities = nullptr;
    return __ilm1__GetServiceCapabilities (soap, &request, &response);
  }
  struct _ilm__GetServiceCapabilities request;
  struct _ilm__GetServiceCapabilitiesResponse response;
};

TEST_F (ServiceCapabilities, AllSupportedAnswersSevenOnes)
{
  ASSERT_EQ (call (), SOAP_OK);
  ASSERT_NE (response.Capabilities, nullptr);
  for (const Probe &p : probes)
    EXPECT_EQ (response.Capabilities->*p.flag, 1) << p.function;
  std::vector<std::string> expected = { "wssecurity_uh_allowed_access(ilm:GetServiceCapabilities)" };
  for (const std::string &line : probe_journal ())
    expected.push_back (line);
  EXPECT_THAT (fake::journal (), ::testing::ElementsAreArray (expected));
}

TEST_F (ServiceCapabilities, EachRequestProbesAfresh)
{
  ASSERT_EQ (call (), SOAP_OK);
  EXPECT_EQ (response.Capabilities->SynchronizeDayNightSupport, 1);

  fake::set_default ("lc_get_sync_day_night", fake::error (6, "card removed"));
  ASSERT_EQ (call (), SOAP_OK);
  EXPECT_EQ (response.Capabilities->SynchronizeDayNightSupport, 0);
  EXPECT_EQ (response.Capabilities->AutomaticIntensitySupport, 1);
  EXPECT_EQ (fake::journal ().size (), 2 * (1 + G_N_ELEMENTS (probes)));
}

TEST_F (ServiceCapabilities, NoMemoryForTheRecordLogsAndRaisesNoFault)
{
  fake::fail_malloc0_call (1);
  EXPECT_EQ (call (), SOAP_FAULT);
  EXPECT_EQ (response.Capabilities, nullptr);
  EXPECT_EQ (soap.get ()->fault, nullptr);
  EXPECT_THAT (fake::journal (), ElementsAre ("wssecurity_uh_allowed_access(ilm:GetServiceCapabilities)",
                                              "syslog(LOG_ERR, \"Failed to allocate memory\\n\")"));
}

}  // namespace
