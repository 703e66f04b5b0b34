/* Every D-Bus exchange of the module as the camera sees it, GIO's proxy
 * set-up and clean-up included: the match rules, the name-owner queries,
 * the service start and the property load of a proxy made without flags,
 * then the one call, then the removal of the rules. A proxy made with any
 * other flags (no properties, no signals, no auto-start) shows here as
 * missing lines. */
#include <time.h>

#include <functional>

#include "daynight_fixture.h"
#include "ops/zoom.h"

using ::testing::ElementsAreArray;

namespace daynight_test {
namespace {

struct Object {
  const char *service;
  const char *path;
  const char *interface;
};

const Object kImageControlObject = { "com.vorq.ImageControl", "/com/vorq/ImageControl/0/0",
                                     "org.freedesktop.DBus.Properties" };
const Object kPtzObject = { "com.vorq.PTZ.Coordinator", "/com/vorq/PTZ/Coordinator/1", "com.vorq.PTZ.Coordinator" };
const Object kOpticsObject = { "com.vorq.Optics", "/com/vorq/Optics/Zoom", "com.vorq.Optics.Motorized" };

std::string
bus_call (const Object &object, const std::string &member, const std::string &signature, const std::string &args)
{
  return std::string (object.service) + " /org/freedesktop/DBus org.freedesktop.DBus." + member + " " + signature +
         " " + args;
}

/* The three match rules of a proxy: its name's owner, its properties, its
 * signals. */
std::vector<std::string>
match_rules (const Object &object)
{
  const std::string service = object.service, path = object.path, interface = object.interface;
  return {
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "path='/org/freedesktop/DBus',arg0='" + service + "'",
    "type='signal',sender='" + service + "',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
    "path='" + path + "',arg0='" + interface + "'",
    "type='signal',sender='" + service + "',interface='" + interface + "',path='" + path + "'",
  };
}

std::string
rule_call (const Object &object, const char *member, const std::string &rule)
{
  return bus_call (object, member, "s", "(\"" + rule + "\",)");
}

/* What a proxy without flags sends while it is made: a service that is not
 * on the bus is asked to start, and has no properties to load. */
Lines
proxy_made (const Object &object, bool on_bus)
{
  const std::vector<std::string> rules = match_rules (object);
  const std::string name_owner = bus_call (object, "GetNameOwner", "s", std::string ("('") + object.service + "',)");
  Lines lines = { rule_call (object, "AddMatch", rules[0]),
                  name_owner,
                  rule_call (object, "AddMatch", rules[1]),
                  rule_call (object, "AddMatch", rules[2]),
                  bus_call (object, "StartServiceByName", "su", std::string ("('") + object.service + "', uint32 0)"),
                  name_owner };
  if (on_bus)
    lines.push_back (std::string (object.service) + " " + object.path + " org.freedesktop.DBus.Properties.GetAll s ('" +
                     object.interface + "',)");
  return lines;
}

Lines
proxy_dropped (const Object &object)
{
  const std::vector<std::string> rules = match_rules (object);
  return { rule_call (object, "RemoveMatch", rules[1]), rule_call (object, "RemoveMatch", rules[2]),
           rule_call (object, "RemoveMatch", rules[0]) };
}

/* The explicit calls as the fixture's timeline names them, without "dbus ". */
std::string
call (const std::string &line)
{
  return line.substr (5);
}

struct WireCase {
  const char *name;
  Backend backend;
  bool probe_first;  /* probe before the record is cleared */
  std::function<void ()> exchange;
  Lines expected;
};

void
PrintTo (const WireCase &c, std::ostream *os)
{
  *os << c.name;
}

void
expect_no_error (GError *error)
{
  EXPECT_EQ (error, nullptr) << error->message;
  g_clear_error (&error);
}

class ExchangeOnTheWire : public DayNightBusTest, public ::testing::WithParamInterface<WireCase> {
 protected:
  /* The monitor that records GIO's calls to the bus daemon runs apart from
   * the control interface: wait, boundedly, until the record holds as many
   * calls as expected, so a late RemoveMatch is not mistaken for a missing
   * one. */
  std::vector<std::string> record_of (size_t expected)
  {
    std::vector<std::string> described;
    for (int attempt = 0; attempt < 100; attempt++) {
      described.clear ();
      for (const ilm_test::CameraCall &c : control ().calls ())
        described.push_back (c.describe ());
      if (described.size () >= expected)
        break;
      const struct timespec pause = { 0, 20 * 1000 * 1000 };
      nanosleep (&pause, nullptr);
    }
    return described;
  }
};

TEST_P (ExchangeOnTheWire, IsExactlyWhatAProxyWithoutFlagsSends)
{
  const WireCase &c = GetParam ();
  if (c.probe_first)
    ASSERT_NO_FATAL_FAILURE (start_with_backend (c.backend));
  else
    ASSERT_NO_FATAL_FAILURE (start_camera (camera_args_for (c.backend)));
  /* Held, as any other user of the shared connection in the host may hold
   * it, so that the proxy's rules are removed on the wire rather than with
   * the connection. */
  g_autoptr (GError) error = nullptr;
  g_autoptr (GDBusConnection) shared = g_bus_get_sync (G_BUS_TYPE_SYSTEM, nullptr, &error);
  ASSERT_NE (shared, nullptr) << error->message;
  ASSERT_TRUE (control ().clear_calls ());

  c.exchange ();

  EXPECT_THAT (record_of (c.expected.size ()), ElementsAreArray (c.expected));
}

INSTANTIATE_TEST_SUITE_P (
    Exchanges, ExchangeOnTheWire,
    ::testing::Values (
        WireCase { "ProbeAnswered", Backend::kImageControl, false, [] { probe_ir_cut_backend (); },
                   join ({ proxy_made (kImageControlObject, true), { call (probe_get ()) },
                           proxy_dropped (kImageControlObject) }) },
        /* The call goes to a name nobody owns: the bus daemon answers it. */
        WireCase { "ProbeWithoutImageControl", Backend::kPtzCoordinator, false, [] { probe_ir_cut_backend (); },
                   join ({ proxy_made (kImageControlObject, false), proxy_dropped (kImageControlObject) }) },
        WireCase { "IlluminanceRead", Backend::kImageControl, true,
                   [] {
                     gint32 above = 0;
                     GError *error = nullptr;
                     get_above_illuminance_level (&above, &error);
                     expect_no_error (error);
                   },
                   join ({ proxy_made (kImageControlObject, true), { call (illuminance_get ()) },
                           proxy_dropped (kImageControlObject) }) },
        WireCase { "FilterChangeOnImageControl", Backend::kImageControl, true,
                   [] {
                     GError *error = nullptr;
                     set_ir_cut_filter_state (IR_CUT_OFF, &error);
                     expect_no_error (error);
                   },
                   join ({ proxy_made (kImageControlObject, true), { call (image_control_set (0)) },
                           proxy_dropped (kImageControlObject) }) },
        WireCase { "FilterChangeOnPtzCoordinator", Backend::kPtzCoordinator, true,
                   [] {
                     GError *error = nullptr;
                     set_ir_cut_filter_state (IR_CUT_AUTO, &error);
                     expect_no_error (error);
                   },
                   join ({ proxy_made (kPtzObject, true), { call (ptz_image (3)) }, proxy_dropped (kPtzObject) }) },
        WireCase { "ZoomRead", Backend::kImageControl, false,
                   [] {
                     gint32 zoom = 0;
                     GError *error = nullptr;
                     get_zoom_value (&zoom, &error);
                     expect_no_error (error);
                   },
                   join ({ proxy_made (kOpticsObject, true),
                           { "com.vorq.Optics /com/vorq/Optics/Zoom com.vorq.Optics.Motorized.GetZoomValue  ()" },
                           proxy_dropped (kOpticsObject) }) }),
    [] (const ::testing::TestParamInfo<WireCase> &info) { return std::string (info.param.name); });

}  // namespace
}  // namespace daynight_test
