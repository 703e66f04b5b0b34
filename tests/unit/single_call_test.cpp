/* One test for every operation that is a single light-control call: the
 * value passes through on success, and each kind of error becomes its fault
 * with the response left alone. Instantiated in intensity_test.cpp and
 * angle_test.cpp. */
#include "single_call.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Runs one operation's handler against a scripted light-control call, first with five int32
// results and then with eight errors. Each pass resets the fake, scripts the function the case
// names, runs the handler, and then compares the answer with what the journal and the log
// recorded. The journal comparison also fixes the order: access check, light-control call, then
// the sender fault on failure.
TEST_P (SingleCall, SuccessPassesTheValueThrough)
{
  const SingleCallCase &c = GetParam ();
  for (gint32 value : { 0, 55, -7, G_MAXINT32, G_MININT32 }) {
    fake::reset ();
    fake::script (c.function.c_str (), fake::value (value));
    std::optional<gint32> answer;
    EXPECT_EQ (c.run (soap, &answer), SOAP_OK);
    // Setters leave answer empty, so for them the journal line in c.call is the evidence of what
    // was passed.
    if (answer) {
      EXPECT_EQ (*answer, value);
    }
    EXPECT_THAT (fake::journal (), ElementsAre ("wssecurity_uh_allowed_access(ilm:" + c.operation + ")", c.call));
    EXPECT_EQ (soap.get ()->fault, nullptr);
  }
  EXPECT_THAT (fake::logs (), IsEmpty ());
}

struct ErrorKind {
  bool light_control;
  int code;
  const char *fault;
};

TEST_P (SingleCall, EveryErrorBecomesItsFaultAndLeavesTheResponse)
{
  const SingleCallCase &c = GetParam ();
  // The last row repeats code 5 in a foreign error domain. It must give the unknown fault rather
  // than "This method is not supported", so a handler that compares the code alone fails here.
  const ErrorKind kinds[] = {
    { true, 1, "Invalid light ID" },
    { true, 2, "Invalid intensity" },
    { true, 3, "Invalid angle of illumination" },
    { true, 4, "Invalid light ID" },
    { true, 5, "This method is not supported" },
    { true, 6, "No card found" },
    { true, 7, "An unknown fault has occurred" },
    { false, 5, "An unknown fault has occurred" },
  };
  for (const ErrorKind &kind : kinds) {
    fake::reset ();
    // A new context per row keeps one row's fault text from satisfying the next.
    fake::Context context;
    fake::script (c.function.c_str (),
                  kind.light_control ? fake::error (kind.code, "daemon detail")
                                     : fake::error_in (g_quark_from_static_string ("elsewhere"), kind.code, "x"));
    std::optional<gint32> answer;
    EXPECT_EQ (c.run (context, &answer), SOAP_FAULT) << kind.fault;
    if (answer) {
      EXPECT_EQ (*answer, kUnwritten) << "the response was written on failure";
    }
    EXPECT_EQ (context.fault_text (), kind.fault);
    EXPECT_THAT (fake::journal (), ElementsAre ("wssecurity_uh_allowed_access(ilm:" + c.operation + ")", c.call,
                                                std::string ("soap_sender_fault(") + kind.fault + ")"));
    EXPECT_THAT (fake::logs (), IsEmpty ());
    EXPECT_EQ (fake::errors_outstanding (), 0) << kind.fault;
  }
}

}  // namespace
