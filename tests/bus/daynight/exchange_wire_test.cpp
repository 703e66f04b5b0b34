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

/* What a proxy without flags asks the bus daemon while it is made, and
 * when it is dropped: a service that is not on the bus is asked to start. */
Lines
to_bus_daemon (const Object &object)
{
  const std::vector<std::string> rules = match_rules (object);
  const std::string name_owner = bus_call (object, "GetNameOwner", "s", std::string ("('") + object.service + "',)");
  return { rule_call (object, "AddMatch", rules[0]),
           name_owner,
           rule_call (object, "AddMatch", rules[1]),
           rule_call (object, "AddMatch", rules[2]),
           bus_call (object, "StartServiceByName", "su", std::string ("('") + object.service + "', uint32 0)"),
           name_owner,
           rule_call (object, "RemoveMatch", rules[1]),
           rule_call (object, "RemoveMatch", rules[2]),
           rule_call (object, "RemoveMatch", rules[0]) };
}

/* What the service receives: the proxy's load of its properties, then the
 * call. */
Lines
to_service (const Object &object, const std::string &call)
{
  return { std::string (object.service) + " " + object.path + " org.freedesktop.DBus.Properties.GetAll s ('" +
               object.interface + "',)",
           call };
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
  Lines bus_daemon_sees;
  Lines service_sees;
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
  /* The calls the bus daemon received (seen by the stand-in's monitor) and
   * those the services received. Each is in order, but the two are seen on
   * different connections, so their interleaving is not. The monitor also
   * runs apart from the control interface: wait, boundedly, until the record
   * holds as many calls as expected, so that a late RemoveMatch is not
   * mistaken for a missing one. */
  void read_record (size_t expected, Lines *bus_daemon, Lines *services)
  {
    for (int attempt = 0; attempt < 100; attempt++) {
      bus_daemon->clear ();
      services->clear ();
      for (const ilm_test::CameraCall &c : control ().calls ())
        (c.destination == "org.freedesktop.DBus" ? bus_daemon : services)->push_back (c.describe ());
      if (bus_daemon->size () + services->size () >= expected)
        return;
      const struct timespec pause = { 0, 20 * 1000 * 1000 };
      nanosleep (&pause, nullptr);
    }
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

  Lines bus_daemon, services;
  read_record (c.bus_daemon_sees.size () + c.service_sees.size (), &bus_daemon, &services);
  EXPECT_THAT (bus_daemon, ElementsAreArray (c.bus_daemon_sees));
  EXPECT_THAT (services, ElementsAreArray (c.service_sees));
}

INSTANTIATE_TEST_SUITE_P (
    Exchanges, ExchangeOnTheWire,
    ::testing::Values (
        WireCase { "ProbeAnswered", Backend::kImageControl, false, [] { probe_ir_cut_backend (); },
                   to_bus_daemon (kImageControlObject), to_service (kImageControlObject, call (probe_get ())) },
        /* No properties to load, and the call goes to a name nobody owns:
         * the bus daemon answers it. */
        WireCase { "ProbeWithoutImageControl", Backend::kPtzCoordinator, false, [] { probe_ir_cut_backend (); },
                   to_bus_daemon (kImageControlObject), {} },
        WireCase { "IlluminanceRead", Backend::kImageControl, true,
                   [] {
                     gint32 above = 0;
                     GError *error = nullptr;
                     get_above_illuminance_level (&above, &error);
                     expect_no_error (error);
                   },
                   to_bus_daemon (kImageControlObject), to_service (kImageControlObject, call (illuminance_get ())) },
        WireCase { "FilterChangeOnImageControl", Backend::kImageControl, true,
                   [] {
                     GError *error = nullptr;
                     set_ir_cut_filter_state (IR_CUT_OFF, &error);
                     expect_no_error (error);
                   },
                   to_bus_daemon (kImageControlObject), to_service (kImageControlObject, call (image_control_set (0))) },
        WireCase { "FilterChangeOnPtzCoordinator", Backend::kPtzCoordinator, true,
                   [] {
                     GError *error = nullptr;
                     set_ir_cut_filter_state (IR_CUT_AUTO, &error);
                     expect_no_error (error);
                   },
                   to_bus_daemon (kPtzObject), to_service (kPtzObject, call (ptz_image (3))) },
        WireCase { "ZoomRead", Backend::kImageControl, false,
                   [] {
                     gint32 zoom = 0;
                     GError *error = nullptr;
                     get_zoom_value (&zoom, &error);
                     expect_no_error (error);
                   },
                   to_bus_daemon (kOpticsObject),
                   to_service (kOpticsObject,
                               "com.vorq.Optics /com/vorq/Optics/Zoom com.vorq.Optics.Motorized.GetZoomValue  ()") }),
    [] (const ::testing::TestParamInfo<WireCase> &info) { return std::string (info.param.name); });

}  // namespace
}  // namespace daynight_test
