/* get_zoom_value against the optics service of the camera stand-in: one
 * GetZoomValue call per read, the double converted to an int32, and every
 * failure (a D-Bus error, the service gone, a reply without a double first)
 * an error with the zoom left unwritten and one log line. */
#include <gio/gio.h>

#include <cmath>
#include <limits>

#include "ops/zoom.h"
#include "zoom_fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

struct ZoomCase {
  const char *name;
  double zoom;
  gint32 angle;
};

void
PrintTo (const ZoomCase &c, std::ostream *os)
{
  *os << c.name;
}

const double infinity = std::numeric_limits<double>::infinity ();

class ZoomRead : public ZoomBusTest, public ::testing::WithParamInterface<ZoomCase> {};

TEST_P (ZoomRead, OneCallAndTheConvertedZoom)
{
  ASSERT_TRUE (control ().set_zoom (GetParam ().zoom));
  gint32 zoom = -777;
  GError *error = nullptr;

  get_zoom_value (&zoom, &error);

  ASSERT_EQ (error, nullptr) << error->message;
  EXPECT_EQ (zoom, GetParam ().angle);
  EXPECT_THAT (zoom_calls (), ElementsAre (get_zoom_call ()));
  EXPECT_THAT (fake::journal (), ::testing::IsEmpty ()) << "nothing is logged on success";
}

INSTANTIATE_TEST_SUITE_P (Zoom, ZoomRead,
                          ::testing::Values (ZoomCase{ "Fraction", 40.7, 40 }, ZoomCase{ "Negative", -3.7, -3 },
                                             ZoomCase{ "NaN", std::nan (""), 0 },
                                             ZoomCase{ "Above", 3.0e9, G_MAXINT32 },
                                             ZoomCase{ "Below", -3.0e9, G_MININT32 },
                                             ZoomCase{ "PositiveInfinity", infinity, G_MAXINT32 },
                                             ZoomCase{ "NegativeInfinity", -infinity, G_MININT32 },
                                             ZoomCase{ "JustBelowTheTop", 2147483647.9, G_MAXINT32 }),
                          [] (const ::testing::TestParamInfo<ZoomCase> &info) { return std::string (info.param.name); });

/* Members after the first double are not read. */
TEST_F (ZoomBusTest, FurtherReplyMembersAreIgnored)
{
  ASSERT_TRUE (control ().set_zoom (12.9));
  for (const char *type : { "(ds)", "(di)", "(dd)", "(dv)" }) {
    fake::reset ();
    ASSERT_TRUE (control ().set_zoom_reply_type (type));
    gint32 zoom = -777;
    GError *error = nullptr;
    get_zoom_value (&zoom, &error);
    ASSERT_EQ (error, nullptr) << type << ": " << error->message;
    EXPECT_EQ (zoom, 12) << type;
  }
}

/* A reply that holds no double first gives an error, never a zoom. */
TEST_F (ZoomBusTest, ReplyWithoutADoubleFirstIsAnError)
{
  ASSERT_TRUE (control ().set_zoom (55.2));
  for (const char *type : { "(i)", "(x)", "(s)", "(v)", "(id)", "()" }) {
    fake::reset ();
    ASSERT_TRUE (control ().set_zoom_reply_type (type)) << type;
    gint32 zoom = -777;
    GError *error = nullptr;

    get_zoom_value (&zoom, &error);

    ASSERT_NE (error, nullptr) << type;
    EXPECT_TRUE (g_error_matches (error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA)) << type << ": " << error->message;
    EXPECT_EQ (zoom, -777) << type << ": a zoom was written that was not read";
    EXPECT_THAT (fake::journal (),
                 ElementsAre ("syslog(LOG_ERR, \"Error " + std::string (error->message) + " making a dbus call\\n\")"))
        << type;
    EXPECT_THAT (error->message, HasSubstr (type));
    g_error_free (error);
  }
}

/* The D-Bus error itself reaches the caller, after one log line with its
 * message. */
TEST_F (ZoomBusTest, FailedCallHandsTheDbusErrorOn)
{
  ASSERT_TRUE (control ().fail_method (ilm_test::kOptics, "GetZoomValue", "", "com.vorq.Error.Busy", "lens busy"));
  gint32 zoom = -777;
  GError *error = nullptr;

  get_zoom_value (&zoom, &error);

  ASSERT_NE (error, nullptr);
  EXPECT_TRUE (g_dbus_error_is_remote_error (error));
  g_autofree gchar *remote = g_dbus_error_get_remote_error (error);
  EXPECT_STREQ (remote, "com.vorq.Error.Busy");
  EXPECT_THAT (error->message, HasSubstr ("lens busy"));
  EXPECT_EQ (zoom, -777);
  EXPECT_THAT (fake::journal (),
               ElementsAre ("syslog(LOG_ERR, \"Error " + std::string (error->message) + " making a dbus call\\n\")"));
  EXPECT_THAT (zoom_calls (), ElementsAre (get_zoom_call ()));
  g_error_free (error);
}

TEST_F (ZoomBusTest, ServiceOffTheBusIsAnError)
{
  ASSERT_TRUE (control ().set_service_on_bus (ilm_test::kOptics, false));
  gint32 zoom = -777;
  GError *error = nullptr;

  get_zoom_value (&zoom, &error);

  ASSERT_NE (error, nullptr);
  EXPECT_EQ (error->domain, G_DBUS_ERROR) << error->message;
  EXPECT_EQ (zoom, -777);
  EXPECT_THAT (fake::journal (),
               ElementsAre ("syslog(LOG_ERR, \"Error " + std::string (error->message) + " making a dbus call\\n\")"));
  g_error_free (error);
}

/* Nothing is kept between reads: each one makes its own call, and a zoom
 * changed in between shows. */
TEST_F (ZoomBusTest, EveryReadAsksAgain)
{
  gint32 first = 0, second = 0;
  GError *error = nullptr;
  ASSERT_TRUE (control ().set_zoom (10.0));
  get_zoom_value (&first, &error);
  ASSERT_EQ (error, nullptr);
  ASSERT_TRUE (control ().set_zoom (20.5));
  get_zoom_value (&second, &error);
  ASSERT_EQ (error, nullptr);
  EXPECT_EQ (first, 10);
  EXPECT_EQ (second, 20);
  EXPECT_THAT (zoom_calls (), ElementsAre (get_zoom_call (), get_zoom_call ()));
}

}  // namespace
