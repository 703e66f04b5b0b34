"""What a host's camera exchanges leave behind, in each host of
e2e_stack.HOSTS: after a warm-up, a thousand requests that each make
camera exchanges (ActivateLight and DeactivateLight with the IR-cut mode
"auto": the filter change; SetAutomaticAngleOfIlluminationMode: the zoom
read) must leave the host's bus connections, the match rules they hold on
the camera's bus, and its open file descriptors as they were. An exchange
that kept its proxy's rules, or a connection per exchange, shows here."""
import os
import unittest

import e2e_stack as e2e
from e2e_stack import Gio, GLib, envelope, post, security_header

WARM_UP = 60
REQUESTS = 1000
OPERATIONS = (
    ("ActivateLight", "<ilm:LightID>led0</ilm:LightID>"),
    ("DeactivateLight", "<ilm:LightID>led0</ilm:LightID>"),
    ("SetAutomaticAngleOfIlluminationMode",
     "<ilm:LightID>led0</ilm:LightID><ilm:Enabled>true</ilm:Enabled>"),
)


def bus_call(bus, method, args, reply):
    return bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         method, args, GLib.VariantType(reply), Gio.DBusCallFlags.NONE, 10000,
                         None).unpack()


def host_connections(bus, pid):
    """{unique name: match rules} of the connections of process `pid`."""
    (names,) = bus_call(bus, "ListNames", None, "(as)")
    held = {}
    for name in names:
        if not name.startswith(":"):
            continue
        try:
            (owner,) = bus_call(bus, "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), "(u)")
        except GLib.Error:
            continue  # gone meanwhile
        if owner != pid:
            continue
        (stats,) = bus.call_sync(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Debug.Stats",
            "GetConnectionStats", GLib.Variant("(s)", (name,)), GLib.VariantType("(a{sv})"),
            Gio.DBusCallFlags.NONE, 10000, None).unpack()
        held[name] = stats["MatchRules"]
    return held


class ExchangeResidue(unittest.TestCase):
    def test_a_thousand_requests_leave_nothing_in_any_host(self):
        for name, program, args in e2e.HOSTS:
            with self.subTest(host=name):
                workspace = e2e.Workspace()
                self.addCleanup(workspace.close)
                camera = e2e.Camera(workspace)
                self.addCleanup(camera.stop)
                camera.camera("SetZoom", GLib.Variant("(d)", (35.0,)))
                host = e2e.Host(workspace, dict(camera.env, G_DEBUG="fatal-criticals"), extra=args,
                                program=program)
                self.addCleanup(host.stop)
                try:
                    self.check_residue(host, camera.bus)
                finally:
                    self.doCleanups()

    def requests(self, host, count):
        password = host.password("operator")
        connection = host.connection()
        try:
            for i in range(count):
                operation, fields = OPERATIONS[i % len(OPERATIONS)]
                body = f"<ilm:{operation}>{fields}</ilm:{operation}>"
                status, text = post(host, envelope(body, security_header("operator", password)),
                                    connection=connection)
                self.assertEqual(status, 200, f"{operation}: {text}")
                self.assertNotIn("Fault>", text, operation)
        finally:
            connection.close()

    def check_residue(self, host, bus):
        pid = host.process.pid
        self.requests(host, WARM_UP)
        before = host_connections(bus, pid)
        self.assertTrue(before, "the host has no connection on the camera's bus")
        print(f"{os.path.basename(host.command[0])} {' '.join(host.command[8:])}: connections "
              f"and their match rules {sorted(before.values())}", flush=True)
        fds_before = len(os.listdir(f"/proc/{pid}/fd"))
        self.requests(host, REQUESTS)
        after = host_connections(bus, pid)
        fds_after = len(os.listdir(f"/proc/{pid}/fd"))
        self.assertEqual(after, before, "the host's bus connections and their match rules changed")
        self.assertEqual(fds_after, fds_before, "the host's open file descriptors changed")
        self.assertTrue(host.running(), host.log())
        self.assertEqual(e2e.glib_complaints(host.log()), [], host.log())


if __name__ == "__main__":
    unittest.main()
