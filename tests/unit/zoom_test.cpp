/* The zoom value as an angle: the double to int32 conversion, and a read
 * that cannot make its proxy. The read over D-Bus is tested against the
 * optics stand-in in tests/bus/zoom. */
#include <gio/gio.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "fake_fixture.h"
#include "no_system_bus.h"
#include "ops/zoom.h"

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::StartsWith;

namespace {

// Checks zoom_to_int32 over a table of doubles around the int32 limits, then get_zoom_value when
// the system bus cannot be reached. The conversion is a pure value comparison per row. The read
// test checks that failure arrives through the GError and leaves the caller's integer as it was.
struct ConversionCase {
  const char *name;
  double zoom;
  gint32 angle;
};

void
PrintTo (const ConversionCase &c, std::ostream *os)
{
  *os << c.name;
}

const double infinity = std::numeric_limits<double>::infinity ();

// Fractions are dropped toward zero, so -3.7 gives -3, not -4. Values beyond the range stick at
// the nearer limit: 2147483648.0 gives 2147483647. A plain C++ cast is undefined for those, and
// for NaN, which compares false with both limits and so needs its own path to 0.
const ConversionCase conversion_cases[] = {
  { "Positive", 12.9, 12 },
  { "Negative", -3.7, -3 },
  { "NegativeBelowOne", -0.5, 0 },
  { "MinusZero", -0.0, 0 },
  { "Whole", 40.0, 40 },
  { "Denormal", DBL_MIN / 4, 0 },
  { "JustBelowTheTop", 2147483647.9, 2147483647 },
  { "Top", 2147483647.0, 2147483647 },
  { "TopPlusOne", 2147483648.0, 2147483647 },
  { "JustAboveTheBottom", -2147483647.9, -2147483647 },
  { "BetweenBottomAndBottomMinusOne", -2147483648.5, G_MININT32 },
  { "Bottom", -2147483648.0, G_MININT32 },
  { "BottomMinusOne", -2147483649.0, G_MININT32 },
  { "ThreeBillion", 3.0e9, G_MAXINT32 },
  { "MinusThreeBillion", -3.0e9, G_MININT32 },
  { "Largest", DBL_MAX, G_MAXINT32 },
  { "Lowest", -DBL_MAX, G_MININT32 },
  { "PositiveInfinity", infinity, G_MAXINT32 },
  { "NegativeInfinity", -infinity, G_MININT32 },
  { "NaN", std::nan (""), 0 },
  { "NegativeNaN", -std::nan (""), 0 },
};

class ZoomConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P (ZoomConversion, TruncatesTowardZeroAndSaturates)
{
  EXPECT_EQ (zoom_to_int32 (GetParam ().zoom), GetParam ().angle);
}

INSTANTIATE_TEST_SUITE_P (Zoom, ZoomConversion, ::testing::ValuesIn (conversion_cases),
                          [] (const ::testing::TestParamInfo<ConversionCase> &info) { return std::string (info.param.name); });

TEST_F (HandlerTest, ZoomReadWithoutProxyIsAnErrorNotAZoom)
{
  // Must stand before the read, since the address has to be replaced by the time a connection is
  // attempted; the destructor restores it when the test ends.
  NoSystemBus no_bus;
  // A value unlike a default such as 0, so that a write on the failure path is noticed.
  gint32 zoom = -777;
  GError *error = nullptr;

  get_zoom_value (&zoom, &error);

  // ASSERT rather than EXPECT, because the next check dereferences error for its message.
  ASSERT_NE (error, nullptr);
  EXPECT_TRUE (g_error_matches (error, G_IO_ERROR, G_IO_ERROR_FAILED)) << error->message;
  EXPECT_EQ (zoom, -777) << "a zoom was written that was not read";
  /* The factory's line only: nothing was called. */
  EXPECT_THAT (fake::journal (),
               ElementsAre (AllOf (StartsWith ("syslog(LOG_ERR, \"Error ("), EndsWith (") when creating proxy object\")"))));
  g_error_free (error);
}

}  // namespace
