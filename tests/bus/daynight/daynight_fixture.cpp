/* The day/night bus-test fixture: private bus, camera stand-in, merged
 * timeline of the fake's journal and the stand-in's record. */
#include "daynight_fixture.h"

#include <algorithm>

#include "daynight/ir_cut_backend_reset.h"
#include "proxy_count.h"

namespace daynight_test {

// Builds the lines a case expects for its chosen backend and collects the lines that really
// occurred, so the two can be compared as plain string vectors. SetUp clears the state that
// outlives a case, then start_camera or start_with_backend makes camera_ and control_. The
// timeline methods dereference control_, so one of those two must succeed first. After the case,
// the expect_ checks look for unfreed errors, fake violations and live proxies.
const char *
backend_name (Backend backend)
{
  return backend == Backend::kImageControl ? "ImageControl" : "PtzCoordinator";
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Backend
// for parameters to print by name.
void
PrintTo (Backend backend, std::ostream *os)
{
  *os << backend_name (backend);
}

std::vector<std::string>
camera_args_for (Backend backend)
{
  if (backend == Backend::kImageControl)
    return {};
  return { "--without-image-control" };
}

int
module_backend (Backend backend)
{
  return backend == Backend::kImageControl ? IR_CUT_BACKEND_IMAGE_CONTROL
                                           : IR_CUT_BACKEND_PTZ_COORDINATOR;
}

Lines
join (std::initializer_list<Lines> parts)
{
  Lines all;
  for (const Lines &part : parts)
    all.insert (all.end (), part.begin (), part.end ());
  return all;
}

std::string
access (const char *operation)
{
  return std::string ("wssecurity_uh_allowed_access(ilm:") + operation + ")";
}

std::string
ir_cut_parameter (Backend backend)
{
  return backend == Backend::kImageControl ? "root.ImageSource.I0.DayNight.IrCutFilter"
                                           : "root.PTZ.Various.V1.IrCutFilter";
}

// The -1 is part of the expected text. For kPtzCoordinator the line is
// cli_getCustomParam(root.PTZ.Various.V1.IrCutFilter, -1).
std::string
parameter_read (Backend backend)
{
  return "cli_getCustomParam(" + ir_cut_parameter (backend) + ", -1)";
}

Lines
mode_read (Backend backend)
{
  return { "cli_resetOptions()", parameter_read (backend) };
}

// Ends in a dot so that the callers can append the member name, Get or Set, directly.
static const char image_control_object[] =
    "dbus com.vorq.ImageControl /com/vorq/ImageControl/0/0 org.freedesktop.DBus.Properties.";

std::string
backend_chosen (Backend backend)
{
  return log_info (std::string ("The IR-cut filter is driven by ") +
                   (backend == Backend::kImageControl ? "com.vorq.ImageControl"
                                                      : "com.vorq.PTZ.Coordinator"));
}

std::string
probe_get ()
{
  return std::string (image_control_object) +
         "Get ss ('com.vorq.Configuration.Legacy', 'DayNightEnabled')";
}

std::string
illuminance_get ()
{
  return std::string (image_control_object) +
         "Get ss ('com.vorq.ImageControlStream', 'IsAboveIlluminanceLevel')";
}

std::string
image_control_set (int value)
{
  return std::string (image_control_object) +
         "Set ssv ('com.vorq.ImageControlStream', 'IrCutFilterState', <" + std::to_string (value) +
         ">)";
}

// The value is the fourth of the five integers: ptz_image (2) ends in ('Event', 0, 0, 0, 2, 0).
std::string
ptz_image (int value)
{
  return "dbus com.vorq.PTZ.Coordinator /com/vorq/PTZ/Coordinator/1 "
         "com.vorq.PTZ.Coordinator.Image siiiii ('Event', 0, 0, 0, " +
         std::to_string (value) + ", 0)";
}

std::string
fault (const char *text)
{
  return std::string ("soap_sender_fault(") + text + ")";
}

std::string
log_err (const std::string &text)
{
  return "syslog(LOG_ERR, \"" + text + "\")";
}

std::string
log_info (const std::string &text)
{
  return "syslog(LOG_INFO, \"" + text + "\")";
}

/* GIO hands a remote error on with its D-Bus name in the message. */
static std::string
remote_error_text (const char *name, const char *message)
{
  // For com.vorq.Error.Dark and "sensor unreadable" this gives GDBus.Error:com.vorq.Error.Dark:
  // sensor unreadable.
  return std::string ("GDBus.Error:") + name + ": " + message;
}

std::string
dbus_call_failed (const char *name, const char *message)
{
  // The doubled backslash puts a backslash and an n into the expected text, not a line break.
  return log_err ("Error " + remote_error_text (name, message) + " making a dbus call\\n");
}

std::string
error_message_logged (const char *name, const char *message)
{
  return log_err ("error->message " + remote_error_text (name, message) + "\\n");
}

// Only dots are escaped, so a.b becomes a\.b; parentheses, brackets and other special characters
// pass through and still act as regular expression syntax.
std::string
escape_dots (const std::string &text)
{
  std::string out;
  for (char c : text) {
    if (c == '.')
      out += '\\';
    out += c;
  }
  return out;
}

void
expect_fake_clean ()
{
  EXPECT_EQ (fake::errors_outstanding (), 0) << "an error handed to the module was not freed";
  EXPECT_THAT (fake::violations (), ::testing::IsEmpty ());
}

/* A count that never moved would pass the check below whatever the module
 * left behind: so a proxy made here must be seen to raise the count, and
 * dropping it to lower it again. */
static ::testing::AssertionResult
proxy_count_works ()
{
  const int before = live_dbus_proxies ();
  g_autoptr (GError) error = nullptr;
  GDBusProxy *proxy = g_dbus_proxy_new_for_bus_sync (
      G_BUS_TYPE_SYSTEM,
      GDBusProxyFlags (G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES | G_DBUS_PROXY_FLAGS_DO_NOT_CONNECT_SIGNALS |
                       G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START),
      nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", nullptr, &error);
  if (!proxy)
    return ::testing::AssertionFailure () << "no proxy to check the count with: " << error->message;
  const int with_one_more = live_dbus_proxies ();
  g_object_unref (proxy);
  const int after = live_dbus_proxies ();
  // The count need not start at zero here. With one proxy left over it runs 1, 2, 1 and passes,
  // and the caller's check against zero then reports the leftover.
  if (with_one_more == before + 1 && after == before)
    return ::testing::AssertionSuccess ();
  return ::testing::AssertionFailure () << "the proxy count does not follow proxies: " << before << ", with one more "
                                        << with_one_more << ", after dropping it " << after;
}

void
expect_no_proxy_alive ()
{
  // A fatal failure returns from this function, so a count that does not work is never compared
  // with zero.
  ASSERT_TRUE (proxy_count_works ());
  EXPECT_EQ (live_dbus_proxies (), 0)
      << "a D-Bus proxy is still alive after the test: the module made one and did not drop it";
}

ilm_test::PrivateBus &
DayNightBusTest::bus ()
{
  // Made on the first call and never deleted, so no static destructor takes it down during exit.
  static ilm_test::PrivateBus *shared = new ilm_test::PrivateBus;
  return *shared;
}

void
DayNightBusTest::SetUp ()
{
  /* Before any proxy is made, so that the count after the test is that of
   * the proxies still alive. */
  count_dbus_proxies ();
  /* Every case probes afresh against its own stand-in, as a new process
   * would, whichever backend the case before it chose. */
  reset_ir_cut_backend ();
  fake::reset ();
  // A fatal failure here makes GoogleTest skip the test body, but TearDown still runs.
  ASSERT_TRUE (bus ().started ());
}

void
DayNightBusTest::start_camera (std::vector<std::string> args)
{
  ilm_test::StandInOptions options;
  options.capture_output = true;
  camera_ = std::make_unique<ilm_test::StandIn> (ilm_test::program_path ("camera-services"),
                                                 std::move (args), ilm_test::kCameraStandInName,
                                                 ilm_test::Environment {}, options);
  // On failure this returns before control_ is made and leaves it null, so callers need
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  ASSERT_TRUE (camera_->start ());
  control_ = std::make_unique<ilm_test::CameraControl> ();
}

void
DayNightBusTest::start_with_backend (Backend expected)
{
  ASSERT_NO_FATAL_FAILURE (start_camera (camera_args_for (expected)));
  probe_ir_cut_backend ();
  ASSERT_EQ (get_ir_cut_backend (), module_backend (expected));
  // Must come after the probe, whose own D-Bus call and log line would otherwise head the case's
  // timeline.
  clear_timeline ();
}

// Both sources are emptied together, since timeline() would merge old lines from either one into
// the next result.
void
DayNightBusTest::clear_timeline ()
{
  ASSERT_TRUE (control_->clear_calls ());
  fake::reset ();
}

Lines
DayNightBusTest::timeline ()
{
  struct Stamped {
    int64_t time_ns;
    std::string text;
  };
  std::vector<Stamped> merged;
  for (const fake::Entry &entry : fake::journal_entries ())
    merged.push_back ({ entry.monotonic_ns, entry.text });
  // The "dbus " prefix matches the one that ptz_image and the image control lines start with.
  for (const ilm_test::CameraCall &call : control_->explicit_calls ())
    merged.push_back ({ call.time_ns, "dbus " + call.describe () });
  // Journal entries at 10 and 30 and a call at 20 come out as journal, call, journal. On equal
  // times the stable sort keeps insertion order, so the journal entry precedes the call.
  std::stable_sort (merged.begin (), merged.end (),
                    [] (const Stamped &a, const Stamped &b) { return a.time_ns < b.time_ns; });
  Lines lines;
  for (Stamped &s : merged)
    lines.push_back (std::move (s.text));
  return lines;
}

}  // namespace daynight_test
