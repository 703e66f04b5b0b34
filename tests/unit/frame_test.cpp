/* The error-to-fault mapping shared by every handler. */
#include <gio/gio.h>

#include "fake_fixture.h"
#include "frame/frame.h"
#include "platform/light_control.h"
#include "platform/soap_records.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// One row of the mapping: a GError's domain and code go in, and the fixed reason text and the
// single detail element expected in the fault come out.
struct FaultCase {
  const char *name;
  GQuark domain;
  int code;
  const char *text;
  const char *element;
};

void
PrintTo (const FaultCase &c, std::ostream *os)
{
  *os << c.name;
}

// GLib keeps one quark per string, so asking for this name gives the same domain value as any
// other code that registers it.
GQuark
light_control ()
{
  return g_quark_from_static_string ("light-control-error-quark");
}

class ReportLightError : public HandlerTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P (ReportLightError, RaisesTheFixedFaultWithOneEmptyDetailElement)
{
  const FaultCase &c = GetParam ();
  // The message differs from every expected text, so the fault text check fails if the daemon's
  // own wording reaches the client.
  GError *error = g_error_new_literal (c.domain, c.code, "secret daemon message");

  report_light_error (soap, error);

  EXPECT_EQ (soap.fault_text (), c.text);
  EXPECT_THAT (soap.detail_elements (), ElementsAre (c.element));
  const struct SOAP_ENV__Detail *detail = soap.get ()->fault->SOAP_ENV__Detail;
  const void *members[] = { detail->ilm__NoCardFoundFault, detail->ilm__InvalidLightIDFault,
                            detail->ilm__InvalidIntensityFault, detail->ilm__NotSupportedFault,
                            detail->ilm__InvalidAngleOfIlluminationFault };
  // Null members are skipped because the detail_elements check has already pinned which one is
  // set; here the one that is set must also be an empty block.
  for (const void *member : members) {
    if (member) {
      EXPECT_TRUE (fake::is_empty_element (member)) << "detail element is not an empty block";
    }
  }
  // This has to be an ASSERT, since the next line reads through the pointer.
  ASSERT_NE (soap.get ()->fault->SOAP_ENV__Code, nullptr);
  EXPECT_STREQ (soap.get ()->fault->SOAP_ENV__Code->SOAP_ENV__Value, "SOAP-ENV:Sender");
  EXPECT_EQ (soap.get ()->fault->detail, nullptr) << "SOAP 1.1 detail must stay unset";
  EXPECT_THAT (fake::journal (), ElementsAre (std::string ("soap_sender_fault(") + c.text + ")"));
  EXPECT_THAT (fake::logs (), IsEmpty ());
  // The error still belongs to the test after the call, so report_light_error must not free it.
  g_error_free (error);
}

// Codes 1 and 4 share one fault, and 0, 7 and -1 lie outside the known 1 to 6. The last two rows
// show that the domain counts as well: code 5 means "This method is not supported" for light
// control, but from G_IO_ERROR it gives the unknown fault.
INSTANTIATE_TEST_SUITE_P (
    Codes, ReportLightError,
    ::testing::Values (
        FaultCase{ "code1", light_control (), 1, "Invalid light ID", "InvalidLightIDFault" },
        FaultCase{ "code2", light_control (), 2, "Invalid intensity", "InvalidIntensityFault" },
        FaultCase{ "code3", light_control (), 3, "Invalid angle of illumination", "InvalidAngleOfIlluminationFault" },
        FaultCase{ "code4", light_control (), 4, "Invalid light ID", "InvalidLightIDFault" },
        FaultCase{ "code5", light_control (), 5, "This method is not supported", "NotSupportedFault" },
        FaultCase{ "code6", light_control (), 6, "No card found", "NoCardFoundFault" },
        FaultCase{ "code7", light_control (), 7, "An unknown fault has occurred", "InvalidLightIDFault" },
        FaultCase{ "code0", light_control (), 0, "An unknown fault has occurred", "InvalidLightIDFault" },
        FaultCase{ "negative", light_control (), -1, "An unknown fault has occurred", "InvalidLightIDFault" },
        FaultCase{ "dbus_domain_code1", G_DBUS_ERROR, 1, "An unknown fault has occurred", "InvalidLightIDFault" },
        FaultCase{ "io_domain_code5", G_IO_ERROR, 5, "An unknown fault has occurred", "InvalidLightIDFault" }),
    [] (const ::testing::TestParamInfo<FaultCase> &info) { return std::string (info.param.name); });

TEST_F (HandlerTest, FaultWithoutDetailMemoryLogsAndSetsNoFault)
{
  GError *error = g_error_new_literal (light_control (), 1, "x");
  // Makes the first zeroed allocation fail. The fault must then stay null, and the journal holds
  // only the log line, so no sender fault was raised.
  fake::fail_malloc0_call (1);

  report_light_error (soap, error);

  EXPECT_EQ (soap.get ()->fault, nullptr);
  EXPECT_THAT (fake::journal (), ElementsAre ("syslog(LOG_ERR, \"Memory allocation failed\\n\")"));
  g_error_free (error);
}

TEST_F (HandlerTest, AccessRefusedRaisesGenericFault13)
{
  // The refusal is set for one action, so the second check on the same context passes and adds no
  // fault line to the journal.
  fake::refuse_access ("ilm:EnableLight");
  EXPECT_FALSE (access_allowed (soap, "ilm:EnableLight"));
  EXPECT_TRUE (access_allowed (soap, "ilm:DisableLight"));
  EXPECT_THAT (fake::journal (), ElementsAre ("wssecurity_uh_allowed_access(ilm:EnableLight)",
                                              "soap_fault_generic(13, NULL)",
                                              "wssecurity_uh_allowed_access(ilm:DisableLight)"));
}

}  // namespace
