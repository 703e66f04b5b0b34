/* The camera stand-in's control interface: illuminance and zoom values as
 * they come back, zoom reply types, failure and delay rules with their
 * counts, services taken off and put back at run time, and the record. */
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <functional>
#include <limits>

#include "camera_fixture.h"

namespace {

using ilm_test::kAlways;
using ilm_test::kImageControl;
using ilm_test::kOptics;
using ilm_test::kPtzCoordinator;

constexpr char kStream[] = "com.vorq.ImageControlStream";

TEST_F(CameraStandInTest, IlluminanceComesBackAsSet) {
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ("(<1>,)", get_property(kStream, "IsAboveIlluminanceLevel").reply) << "default";
  // The two limits show that the whole int32 range gets through. An int32 prints without a type
  // prefix, so -5 must give exactly "(<-5>,)"; the same number sent as another integer type would
  // carry a prefix and fail.
  for (int32_t level : {0, -5, 1, std::numeric_limits<int32_t>::max(),
                        std::numeric_limits<int32_t>::min()}) {
    ASSERT_TRUE(control_->set_illuminance(level));
    EXPECT_EQ("(<" + std::to_string(level) + ">,)",
              get_property(kStream, "IsAboveIlluminanceLevel").reply);
  }
}

TEST_F(CameraStandInTest, ZoomComesBackBitForBit) {
  // The value starts with a dash and stands as an argument of its own, so this also checks that it
  // is taken as the zoom and not as an option.
  ASSERT_NO_FATAL_FAILURE(start({"--zoom", "-inf"}));
  EXPECT_EQ("(-inf,)", get_zoom().reply) << "--zoom";
  // Chosen to show up any detour through an integer or a shorter format: fractions of both signs,
  // numbers outside the int32 range, one near the top of the double range, and the special values.
  // -0.0 equals 0.0 under ==, so only a comparison of bytes notices a lost sign.
  const double values[] = {12.9, -3.7, -0.0, 2147483647.9, 3.0e9, -3.0e9, 1e308,
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  for (double zoom : values) {
    ASSERT_TRUE(control_->set_zoom(zoom));
    CallOutcome outcome = get_zoom();
    ASSERT_EQ("", outcome.error) << zoom;
    // Parsing against "(d)" gives null for a reply of any other shape, which the next assertion
    // turns into a failure. The printed text has enough digits to restore the same double.
    g_autoptr(GVariant) reply = g_variant_parse(G_VARIANT_TYPE("(d)"), outcome.reply.c_str(),
                                                nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, reply) << outcome.reply;
    double got = 0;
    g_variant_get(reply, "(d)", &got);
    // NaN is unequal even to itself, and its text form does not carry the payload bits, so here it
    // is enough that a NaN comes back.
    if (isnan(zoom))
      EXPECT_TRUE(isnan(got)) << outcome.reply;
    else
      EXPECT_EQ(0, memcmp(&zoom, &got, sizeof zoom)) << zoom << " came back as " << outcome.reply;
  }
}

TEST_F(CameraStandInTest, ZoomCanBeAnsweredWithAnotherType) {
  ASSERT_NO_FATAL_FAILURE(start({"--zoom", "40.7"}));
  // One zoom of 40.7 in each reply type: strings hold its decimal text, integers drop the fraction
  // to give 40, and the boolean is true. "()" is a reply with no value at all.
  struct Case {
    const char *type;
    const char *reply;
  } cases[] = {{"(d)", "(40.7,)"},         {"(s)", "('40.7',)"},
               {"(i)", "(40,)"},           {"()", "()"},
               {"(sd)", "('40.7', 40.7)"}, {"(dd)", "(40.7, 40.7)"},
               {"(v)", "(<40.7>,)"},       {"(u)", "(uint32 40,)"},
               {"(b)", "(true,)"}};
  for (const Case &c : cases) {
    ASSERT_TRUE(control_->set_zoom_reply_type(c.type)) << c.type;
    // The table holds short literals, while a printed double has 17 digits: canonical() turns
    // "(40.7,)" into "(40.700000000000003,)" before the comparison. The quoted '40.7' is a string
    // and stays as written.
    EXPECT_EQ(canonical(c.reply), get_zoom().reply) << c.type;
  }
  // The reply type stays in force while the zoom changes below it. NaN has no integer value and is
  // answered as 0; -3.0e9 lies below the int32 range and is answered as its lower limit, not
  // wrapped round.
  ASSERT_TRUE(control_->set_zoom_reply_type("(i)"));
  ASSERT_TRUE(control_->set_zoom(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_EQ("(0,)", get_zoom().reply) << "NaN as an integer";
  ASSERT_TRUE(control_->set_zoom(-3.0e9));
  EXPECT_EQ("(-2147483648,)", get_zoom().reply) << "saturated";

  // A bare type without the tuple, a malformed signature and an empty one are refused, and so are
  // well-formed types outside the supported set, such as "(ai)" and "((d))".
  for (const char *refused : {"d", "(a)", "(ai)", "(o)", "", "((d))"})
    EXPECT_FALSE(control_->set_zoom_reply_type(refused)) << refused;
  EXPECT_EQ("(-2147483648,)", get_zoom().reply) << "a refused type changes nothing";
}

TEST_F(CameraStandInTest, AFailureRuleCountsDownOnItsPropertyOnly) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(control_->fail_method(kImageControl, "Get", "IsAboveIlluminanceLevel",
                                    "com.vorq.Error.Sensor", "no light reading", 2));
  // The read of IrCutFilterState between the two failures must neither fail nor use up the rule.
  // If it counted, the rule's 2 would be spent after the first round and the second illuminance
  // read would succeed.
  for (int i = 0; i < 2; ++i) {
    CallOutcome failed = get_property(kStream, "IsAboveIlluminanceLevel");
    EXPECT_EQ("com.vorq.Error.Sensor", failed.error) << i;
    EXPECT_EQ("no light reading", failed.message) << i;
    EXPECT_EQ("(<1>,)", get_property(kStream, "IrCutFilterState").reply) << i;
  }
  EXPECT_EQ("(<1>,)", get_property(kStream, "IsAboveIlluminanceLevel").reply) << "used up";
}

TEST_F(CameraStandInTest, FailureRulesFailEachServiceUntilCleared) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Each row pairs the arguments of a rule with the one exchange that rule must hit. The property
  // is empty where the method has none.
  struct Case {
    const char *service, *method, *property;
    std::function<CallOutcome(CameraStandInTest *)> exchange;
  } cases[] = {
      {kImageControl, "Get", "DayNightEnabled",
       [](CameraStandInTest *t) { return t->get_property("com.vorq.Configuration.Legacy", "DayNightEnabled"); }},
      {kImageControl, "Set", "IrCutFilterState", [](CameraStandInTest *t) { return t->set_ir_cut(0); }},
      {kPtzCoordinator, "Image", "", [](CameraStandInTest *t) { return t->send_image(2); }},
      {kOptics, "GetZoomValue", "", [](CameraStandInTest *t) { return t->get_zoom(); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.service) + " " + c.method);
    // Both states go back to 1 at the start of a round, because the exchanges below move them to 0
    // and 2. Without this, a refused change could not be told from one that took effect in an
    // earlier round.
    ASSERT_EQ("", set_ir_cut(1).error);
    ASSERT_EQ("", send_image(1).error);
    ASSERT_TRUE(control_->fail_method(c.service, c.method, c.property, "com.vorq.Error.Busy",
                                      "try later", kAlways));
    for (int i = 0; i < 3; ++i) EXPECT_EQ("com.vorq.Error.Busy", c.exchange(this).error);
    // The other rows run while the rule is still in force. For the first two rows this shows that
    // a rule on Get leaves Set on the same service alone, and the reverse.
    for (const Case &other : cases) {
      if (&other != &c) {
        EXPECT_EQ("", other.exchange(this).error) << other.method;
      }
    }
    // A refused change leaves the camera as it was; the others took effect.
    const bool set_refused = &c == &cases[1], image_refused = &c == &cases[2];
    // In the Set round the states end as 1 and 2, in the Image round as 0 and 1, and in the
    // remaining rounds as 0 and 2.
    EXPECT_EQ(set_refused ? 1 : 0, control_->ir_cut_states().image_control);
    EXPECT_EQ(image_refused ? 1 : 2, control_->ir_cut_states().ptz_coordinator);
    // A count of 0 for the same service, method and property removes the rule; the error name may
    // then be empty.
    ASSERT_TRUE(control_->fail_method(c.service, c.method, c.property, "", "", 0));
    EXPECT_EQ("", c.exchange(this).error) << "after the rule was cleared";
  }
  // Empty service, method and property match everything, so this single rule fails all four
  // exchanges until clear_rules().
  ASSERT_TRUE(control_->fail_method("", "", "", "com.vorq.Error.Down", "all down", kAlways));
  for (const Case &c : cases) EXPECT_EQ("com.vorq.Error.Down", c.exchange(this).error) << c.method;
  ASSERT_TRUE(control_->clear_rules());
  for (const Case &c : cases) EXPECT_EQ("", c.exchange(this).error) << c.method;
}

TEST_F(CameraStandInTest, DelayedRepliesArriveLateOrTimeOut) {
  ASSERT_NO_FATAL_FAILURE(start({"--zoom", "3.5"}));
  ASSERT_TRUE(control_->delay_reply(kOptics, "GetZoomValue", "", 400, 1));
  gint64 start_us = g_get_monotonic_time();
  EXPECT_EQ("(3.5,)", get_zoom().reply);
  // The measured time also includes making the proxy, which can only lengthen it, so the full 400
  // ms is a sound lower bound.
  EXPECT_GE(g_get_monotonic_time() - start_us, 400 * 1000);
  start_us = g_get_monotonic_time();
  EXPECT_EQ("(3.5,)", get_zoom().reply);
  EXPECT_LT(g_get_monotonic_time() - start_us, 300 * 1000) << "the delay was for one call";

  // A delay longer than the caller waits: the caller times out.
  ASSERT_TRUE(control_->delay_reply(kOptics, "", "", 1000, kAlways));
  CallOutcome late = get_zoom(100);
  // No error reply arrived from the bus, so the fixture finds no remote error name and puts
  // "(local)" before the message.
  EXPECT_NE(std::string::npos, late.error.find("(local)")) << late.error;
  // Delay and failure together: the error comes late.
  ASSERT_TRUE(control_->delay_reply(kOptics, "", "", 300, kAlways));
  ASSERT_TRUE(control_->fail_method(kOptics, "", "", "com.vorq.Error.Slow", "slow", 1));
  start_us = g_get_monotonic_time();
  EXPECT_EQ("com.vorq.Error.Slow", get_zoom().error);
  EXPECT_GE(g_get_monotonic_time() - start_us, 300 * 1000);

  usleep(1100 * 1000);  // the timed-out call's reply goes out meanwhile
  std::vector<ilm_test::CameraCall> calls = control_->explicit_calls();
  // Two plain reads, the timed-out call and the failed one. The timed-out call keeps index 2
  // although its reply went out after the failed call's, so the record follows the order of
  // arrival, not of answering.
  ASSERT_EQ(4u, calls.size());
  EXPECT_EQ("return (3.5,)", calls[2].reply) << "answered after the caller gave up";
  EXPECT_EQ("error com.vorq.Error.Slow: slow", calls[3].reply);
}

TEST_F(CameraStandInTest, ServicesGoOffAndBackOnTheBus) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(control_->set_service_on_bus(kImageControl, false));
  // A proxy can be made for a name without an owner, so the missing service shows as an error of
  // the call itself, sent by the bus.
  EXPECT_EQ("org.freedesktop.DBus.Error.ServiceUnknown",
            get_property("com.vorq.Configuration.Legacy", "DayNightEnabled").error);
  EXPECT_EQ("", send_image(1).error) << "the others stay";
  ASSERT_TRUE(control_->set_service_on_bus(kImageControl, true));
  EXPECT_EQ("(<true>,)", get_property("com.vorq.Configuration.Legacy", "DayNightEnabled").reply);
  EXPECT_TRUE(control_->set_service_on_bus(kImageControl, true)) << "already on";
  EXPECT_FALSE(control_->set_service_on_bus("com.vorq.CameraStandIn", false));
}

TEST_F(CameraStandInTest, ControlRefusesRulesItCannotApply) {
  ASSERT_NO_FATAL_FAILURE(start());
  // The refusals cover a misspelt service, an error name that breaks the D-Bus syntax, and a
  // negative count outside the accepted values. Had either of the two optics failure rules been
  // kept, the zoom read at the end would fail instead of giving the default 20.0.
  EXPECT_FALSE(control_->fail_method("com.vorq.ImageControll", "Get", "", "com.vorq.Error.X", "", 1));
  EXPECT_FALSE(control_->fail_method(kOptics, "", "", "not an error name", "", 1));
  EXPECT_FALSE(control_->fail_method(kOptics, "", "", "com.vorq.Error.X", "", -2));
  EXPECT_FALSE(control_->delay_reply("com.vorq.Optic", "", "", 10, 1));
  EXPECT_EQ("(20.0,)", get_zoom().reply) << "nothing refused took effect";
}

TEST_F(CameraStandInTest, RecordHoldsOnlyServiceCallsAndClears) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(control_->set_illuminance(3));
  EXPECT_TRUE(control_->calls().empty()) << "control calls are not recorded";
  EXPECT_EQ("", send_image(3).error);
  // explicit_calls() is used here because making the proxy for send_image() leaves housekeeping
  // entries in calls() as well.
  ASSERT_EQ(1u, control_->explicit_calls().size());
  ASSERT_TRUE(control_->clear_calls());
  EXPECT_TRUE(control_->calls().empty());
  EXPECT_EQ("", get_zoom().error);
  std::vector<ilm_test::CameraCall> calls = control_->explicit_calls();
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ("GetZoomValue", calls[0].member);
  EXPECT_EQ(3, control_->ir_cut_states().ptz_coordinator) << "clearing the record keeps the state";
}

}  // namespace
