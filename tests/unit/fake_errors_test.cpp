/* The fake's own check of error ownership, which every handler test relies
 * on: an error it handed out counts as freed once freed, a second free is
 * its violation (and reaches no allocator), and a new error that lands where
 * a freed one was is a new error. */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_platform.h"
#include "platform/light_control.h"

namespace {

class FakeErrors : public ::testing::Test {
 protected:
  void SetUp () override { fake::reset (); }
  void TearDown () override { fake::reset (); }

  /* The error of a failing lc_get_enabled call, as the module gets it. */
  static GError *handed_out ()
  {
    fake::script ("lc_get_enabled", fake::error (LIGHT_CONTROL_ERROR_NO_CARD, "no card"));
    GError *error = nullptr;
    gboolean enabled = FALSE;
    EXPECT_FALSE (lc_get_enabled ("led0", &enabled, &error));
    return error;
  }
};

TEST_F (FakeErrors, AnErrorIsTheScriptedOneUntilFreed)
{
  GError *error = handed_out ();
  ASSERT_NE (error, nullptr);
  EXPECT_TRUE (g_error_matches (error, LIGHT_CONTROL_ERROR, LIGHT_CONTROL_ERROR_NO_CARD));
  EXPECT_STREQ (error->message, "no card");
  EXPECT_EQ (fake::errors_outstanding (), 1);

  g_error_free (error);

  EXPECT_EQ (fake::errors_handed_out (), 1);
  EXPECT_EQ (fake::errors_outstanding (), 0);
  EXPECT_THAT (fake::violations (), ::testing::IsEmpty ());
}

TEST_F (FakeErrors, ASecondFreeIsAViolation)
{
  GError *error = handed_out ();
  ASSERT_NE (error, nullptr);
  g_error_free (error);
  g_error_free (error);
  EXPECT_THAT (fake::violations (), ::testing::ElementsAre ("an error was freed twice"));
}

TEST_F (FakeErrors, AnErrorLeftAloneIsOutstanding)
{
  ASSERT_NE (handed_out (), nullptr);
  EXPECT_EQ (fake::errors_outstanding (), 1);
  fake::reset ();  /* releases it */
  EXPECT_EQ (fake::errors_outstanding (), 0);
}

/* The allocator hands freed blocks out again: each new error freed once is
 * no double free, whatever its address. */
TEST_F (FakeErrors, ANewErrorWhereAFreedOneWasIsNew)
{
  for (int i = 0; i < 20; i++) {
    GError *error = handed_out ();
    ASSERT_NE (error, nullptr);
    g_error_free (error);
  }
  EXPECT_EQ (fake::errors_handed_out (), 20);
  EXPECT_EQ (fake::errors_outstanding (), 0);
  EXPECT_THAT (fake::violations (), ::testing::IsEmpty ());
}

}  // namespace
