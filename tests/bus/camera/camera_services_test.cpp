/* The camera stand-in's services as the module meets them: the exchanges of
 * the IR-cut filter and zoom readers answered with the right types, what the
 * stand-in records of them, refusals of wrong addressing, services left off
 * the bus, and a clean end on SIGTERM and SIGINT. */
#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include "camera_fixture.h"

namespace {

using ilm_test::CameraCall;
using ilm_test::kImageControl;
using ilm_test::kOptics;
using ilm_test::kPtzCoordinator;

constexpr char kImagePath[] = "/com/vorq/ImageControl/0/0";
constexpr char kPtzPath[] = "/com/vorq/PTZ/Coordinator/1";
constexpr char kOpticsPath[] = "/com/vorq/Optics/Zoom";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";

// Gives nanoseconds on the clock the record's time_ns is compared with. The seconds are widened
// before the multiplication, which would overflow a 32-bit time_t after about two seconds.
int64_t now_ns() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The arguments and the reply are GVariant text, and empty args mean a call without parameters.
// The signature is what the record should show, not something that is sent; the refusal table
// leaves it and the reply empty because it does not check them.
struct Exchange {
  const char *service, *path, *interface, *method, *signature, *args, *reply;
};

// The module's exchanges, in the order a test of the whole day/night path
// would see them, with what the stand-in (started with --illuminance 7
// --zoom 12.5) answers.
const Exchange kModuleExchanges[] = {
    {kImageControl, kImagePath, kProperties, "Get", "ss",
     "('com.vorq.Configuration.Legacy', 'DayNightEnabled')", "(<true>,)"},
    {kImageControl, kImagePath, kProperties, "Get", "ss",
     "('com.vorq.ImageControlStream', 'IsAboveIlluminanceLevel')", "(<7>,)"},
    {kImageControl, kImagePath, kProperties, "Set", "ssv",
     "('com.vorq.ImageControlStream', 'IrCutFilterState', <0>)", "()"},
    {kImageControl, kImagePath, kProperties, "Get", "ss",
     "('com.vorq.ImageControlStream', 'IrCutFilterState')", "(<0>,)"},
    {kPtzCoordinator, kPtzPath, "com.vorq.PTZ.Coordinator", "Image", "siiiii",
     "('Event', 0, 0, 0, 2, 0)", "()"},
    {kOptics, kOpticsPath, "com.vorq.Optics.Motorized", "GetZoomValue", "", "", "(12.5,)"},
};

TEST_F(CameraStandInTest, AnswersAndRecordsTheModulesExchanges) {
  ASSERT_NO_FATAL_FAILURE(start({"--illuminance", "7", "--zoom", "12.5"}));
  // This time and the one taken after the loop enclose the whole exchange, so each recorded time
  // must fall between them.
  const int64_t before = now_ns();
  for (const Exchange &e : kModuleExchanges) {
    CallOutcome outcome = call(e.service, e.path, e.interface, e.method, e.args);
    EXPECT_EQ("", outcome.error) << e.method << " " << e.args << ": " << outcome.message;
    EXPECT_EQ(e.reply, outcome.reply) << e.method << " " << e.args;
  }
  const int64_t after = now_ns();

  const std::vector<CameraCall> calls = control_->explicit_calls();
  // The sizes must agree before the loop uses one index for both lists. Proxy set-up traffic is
  // left out of explicit_calls(), so each exchange has exactly one entry, in the order sent.
  ASSERT_EQ(std::size(kModuleExchanges), calls.size());
  int64_t previous = before;
  for (size_t i = 0; i < calls.size(); ++i) {
    const Exchange &e = kModuleExchanges[i];
    const CameraCall &c = calls[i];
    SCOPED_TRACE(c.describe());
    EXPECT_EQ(e.service, c.service);
    EXPECT_EQ(owner_of(e.service), c.destination);
    EXPECT_EQ(g_dbus_connection_get_unique_name(bus_.connection()), c.sender);
    EXPECT_EQ(e.path, c.path);
    EXPECT_EQ(e.interface, c.interface);
    EXPECT_EQ(e.method, c.member);
    EXPECT_EQ(e.signature, c.signature);
    // A call without parameters is recorded as the empty tuple "()", so an empty args string has
    // to be translated first.
    EXPECT_EQ(*e.args ? e.args : "()", c.args_text);
    // The record holds the arguments both as a value and as text; printing the value again must
    // give the same text, type annotations included.
    g_autofree char *args = g_variant_print(c.args.get(), TRUE);
    EXPECT_EQ(c.args_text, args);
    EXPECT_EQ(std::string("return ") + e.reply, c.reply);
    // On this machine's CLOCK_MONOTONIC, in order: mergeable with the
    // journals of other processes.
    EXPECT_GT(c.time_ns, previous);
    EXPECT_LT(c.time_ns, after);
    // Each entry's time becomes the lower bound for the next, so two equal times would fail as
    // well as two in the wrong order.
    previous = c.time_ns;
  }
  // The Set in the script left 0 with image control, and the Image call left 2 with the
  // coordinator. The two services keep separate states.
  EXPECT_EQ(0, control_->ir_cut_states().image_control);
  EXPECT_EQ(2, control_->ir_cut_states().ptz_coordinator);
}

TEST_F(CameraStandInTest, RecordsProxySetUpAsHousekeeping) {
  ASSERT_NO_FATAL_FAILURE(start());
  for (const Exchange &e : kModuleExchanges)
    call(e.service, e.path, e.interface, e.method, e.args);

  // A new proxy asks for all properties of the interface it was made for. For image control that
  // is the Properties interface itself, since the Get and Set calls go through a proxy for it.
  struct Expected {
    const char *service, *get_all_of;
  } services[] = {{kImageControl, kProperties},
                  {kPtzCoordinator, "com.vorq.PTZ.Coordinator"},
                  {kOptics, "com.vorq.Optics.Motorized"}};
  const std::vector<CameraCall> all = control_->calls();
  for (const Expected &s : services) {
    SCOPED_TRACE(s.service);
    int get_all = 0, add_match = 0, explicit_calls = 0;
    for (const CameraCall &c : all) {
      if (c.service != s.service) continue;
      if (!c.housekeeping) {
        ++explicit_calls;
      } else if (c.member == "GetAll") {
        ++get_all;
        EXPECT_EQ(std::string("('") + s.get_all_of + "',)", c.args_text);
        EXPECT_EQ(owner_of(s.service), c.destination);
      } else if (c.member == "AddMatch") {
        ++add_match;
        EXPECT_EQ("org.freedesktop.DBus", c.destination);
        EXPECT_NE(std::string::npos, c.args_text.find(s.service)) << c.args_text;
      }
    }
    // call() makes a new proxy each time, so the counts follow the script: four of its six
    // exchanges go to image control and one to each other service. Adding an exchange to the table
    // changes these numbers.
    const int proxies = s.service == std::string(kImageControl) ? 4 : 1;
    EXPECT_EQ(proxies, get_all);
    EXPECT_EQ(proxies, explicit_calls);
    // Only a lower bound, because GLib decides how many match rules one proxy needs.
    EXPECT_GE(add_match, proxies);
  }
}

TEST_F(CameraStandInTest, RefusesCallsTheModuleMustNotMake) {
  ASSERT_NO_FATAL_FAILURE(start());
  const char *kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
  const char *kUnknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";
  // Each row spoils a call that would otherwise be in order, by its name, path, interface,
  // arguments or access. The expected error shows how far it got: a wrong address gives
  // UnknownMethod, while a call that reaches its method with a bad count, type or value gives
  // InvalidArgs.
  struct Case {
    const char *label;
    Exchange call;
    const char *error;
  } cases[] = {
      {"Image under the image-control name",
       {kImageControl, kPtzPath, "com.vorq.PTZ.Coordinator", "Image", "", "('Event', 0, 0, 0, 2, 0)", ""},
       kUnknownMethod},
      {"Image on another path",
       {kPtzCoordinator, "/com/vorq/PTZ/Coordinator/0", "com.vorq.PTZ.Coordinator", "Image", "",
        "('Event', 0, 0, 0, 2, 0)", ""},
       kUnknownMethod},
      {"Image on a misspelt interface",
       {kPtzCoordinator, kPtzPath, "com.vorq.PTZ.coordinator", "Image", "", "('Event', 0, 0, 0, 2, 0)", ""},
       kUnknownMethod},
      {"Image with five values",
       {kPtzCoordinator, kPtzPath, "com.vorq.PTZ.Coordinator", "Image", "", "('Event', 0, 0, 2, 0)", ""},
       kInvalidArgs},
      {"Image with an IR-cut state the coordinator does not know",
       {kPtzCoordinator, kPtzPath, "com.vorq.PTZ.Coordinator", "Image", "", "('Event', 0, 0, 0, 0, 0)", ""},
       kInvalidArgs},
      {"IrCutFilterState set to the never-sent automatic marker",
       {kImageControl, kImagePath, kProperties, "Set", "",
        "('com.vorq.ImageControlStream', 'IrCutFilterState', <-1>)", ""},
       kInvalidArgs},
      {"IrCutFilterState set with another type",
       {kImageControl, kImagePath, kProperties, "Set", "",
        "('com.vorq.ImageControlStream', 'IrCutFilterState', <uint32 1>)", ""},
       kInvalidArgs},
      {"IsAboveIlluminanceLevel set",
       {kImageControl, kImagePath, kProperties, "Set", "",
        "('com.vorq.ImageControlStream', 'IsAboveIlluminanceLevel', <1>)", ""},
       "org.freedesktop.DBus.Error.PropertyReadOnly"},
      {"a property on the wrong interface",
       {kImageControl, kImagePath, kProperties, "Get", "",
        "('com.vorq.ImageControlStream', 'DayNightEnabled')", ""},
       "org.freedesktop.DBus.Error.UnknownProperty"},
      {"an unknown interface",
       {kImageControl, kImagePath, kProperties, "Get", "",
        "('com.vorq.ImageControl', 'IrCutFilterState')", ""},
       "org.freedesktop.DBus.Error.UnknownInterface"},
      {"GetZoomValue on the image-control name",
       {kImageControl, kOpticsPath, "com.vorq.Optics.Motorized", "GetZoomValue", "", "", ""},
       kUnknownMethod},
  };
  for (const Case &c : cases) {
    CallOutcome outcome =
        call(c.call.service, c.call.path, c.call.interface, c.call.method, c.call.args);
    EXPECT_EQ(c.error, outcome.error) << c.label << " (reply " << outcome.reply << ")";
  }
  // Nothing refused changed what the camera holds.
  EXPECT_EQ(1, control_->ir_cut_states().image_control);
  EXPECT_EQ(-1, control_->ir_cut_states().ptz_coordinator);
  // Refusals are recorded with the error that went back.
  std::vector<CameraCall> calls = control_->explicit_calls();
  ASSERT_EQ(std::size(cases), calls.size());
  // rfind() with position 0 can only match at the start, so this tests a prefix such as "error
  // org.freedesktop.DBus.Error.InvalidArgs: " and leaves the message after it open.
  for (size_t i = 0; i < calls.size(); ++i)
    EXPECT_EQ(0u, calls[i].reply.rfind(std::string("error ") + cases[i].error + ": ", 0))
        << cases[i].label << ": " << calls[i].reply;
}

TEST_F(CameraStandInTest, ServicesLeftOffTheBusAreUnknownThere) {
  struct Case {
    const char *option;
    const char *absent;
  } cases[] = {{"--without-image-control", kImageControl},
               {"--without-ptz", kPtzCoordinator},
               {"--without-optics", kOptics}};
  // One exchange for each service: a Get on image control, the Image call and GetZoomValue. The
  // indices depend on the order of kModuleExchanges and must move with it.
  const Exchange probes[] = {kModuleExchanges[0], kModuleExchanges[4], kModuleExchanges[5]};
  for (const Case &c : cases) {
    ASSERT_NO_FATAL_FAILURE(start({c.option}));
    for (const Exchange &e : probes) {
      CallOutcome outcome = call(e.service, e.path, e.interface, e.method, e.args);
      // Turning one side into a std::string compares the text; two const char pointers would
      // compare addresses.
      if (e.service == std::string(c.absent))
        EXPECT_EQ("org.freedesktop.DBus.Error.ServiceUnknown", outcome.error) << c.option;
      else
        EXPECT_EQ("", outcome.error) << c.option << ": " << e.service << " " << outcome.message;
    }
    camera_->stop();
  }
}

TEST_F(CameraStandInTest, EndsCleanlyOnSigtermAndSigint) {
  for (int signal_number : {SIGTERM, SIGINT}) {
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ("", call(kPtzCoordinator, kPtzPath, "com.vorq.PTZ.Coordinator", "Image",
                       "('Event', 0, 0, 0, 3, 0)")
                      .error);
    // Sent straight to the process instead of through stop(), so that the signal under test is the
    // one that ends it.
    ASSERT_EQ(0, kill(camera_->pid(), signal_number));
    int status = -1;
    // Waits up to five seconds in steps of 10 ms and goes on as soon as the process has ended; the
    // status is read after that.
    for (int waited = 0; waited < 5000 && camera_->running(); waited += 10) usleep(10 * 1000);
    status = camera_->last_status();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << strsignal(signal_number) << ": " << ilm_test::describe_wait_status(status);
    // The user sees what the camera would do.
    EXPECT_NE(std::string::npos,
              camera_->output().find("camera-services: PTZ coordinator IR-cut filter state -1 -> 3\n"))
        << camera_->output();
  }
}

}  // namespace
