"""Each host across restarts of the system bus: the camera is up and serving,
its bus daemon stops, the stand-ins go with it, and the camera comes back on
the same socket (as a camera's service manager brings its services back).
Three times over, the same host process then serves ActivateLight (which
moves the IR-cut filter) and a zoom-following
SetAutomaticAngleOfIlluminationMode again within a bounded wait, with GLib
printing nothing at CRITICAL or WARNING level (criticals are fatal here).
The hosts are the table e2e_stack.HOSTS: wsd-host, whose keeper also logs
once per restart that the bus was lost and once that it is back, and
plain-host holding nothing, holding GIO's shared connection without a loop,
and holding it while it runs the default context. The time from the
camera's return to the first answered ActivateLight is printed for each
restart. The lights are lightcontrold's own: led0 has an automatic angle."""
import os
import signal
import time
import unittest

import e2e_stack as e2e
from e2e_stack import GLib, envelope, post, security_header

RECOVERY_TIMEOUT_S = 20
LOST_LINE = "lost the system bus"
BACK_LINE = "connected to the system bus again"


def bus_daemon_pid(camera):
    with open(os.path.join(camera.runtime, "pids")) as pids:
        for line in pids:
            pid, name = line.split(None, 1)
            if name.strip() == "dbus-daemon":
                return int(pid)
    raise AssertionError("camera-up recorded no dbus-daemon")


def wait_until_gone(pid, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return True
        time.sleep(0.02)
    return False


class BusRestart(unittest.TestCase):
    def start(self, program, args):
        self.workspace = e2e.Workspace()
        self.addCleanup(self.workspace.close)
        self.camera = e2e.Camera(self.workspace)
        self.addCleanup(lambda: self.camera.stop())
        env = dict(self.camera.env, G_DEBUG="fatal-criticals")
        self.host = e2e.Host(self.workspace, env, extra=args, program=program)
        self.addCleanup(self.host.stop)

    def call(self, operation, fields):
        header = security_header("admin", self.host.password("admin"))
        body = f"<ilm:{operation}>{fields}</ilm:{operation}>"
        return post(self.host, envelope(body, header))

    def activate(self):
        return self.call("ActivateLight", "<ilm:LightID>led0</ilm:LightID>")

    def follow_zoom(self):
        return self.call("SetAutomaticAngleOfIlluminationMode",
                         "<ilm:LightID>led0</ilm:LightID><ilm:Enabled>true</ilm:Enabled>")

    def assert_answered(self, reply, what):
        status, text = reply
        self.assertEqual(status, 200, f"{what}: {text}")
        self.assertNotIn("Fault>", text, what)

    def restart_camera_bus(self, restarts):
        daemon = bus_daemon_pid(self.camera)
        os.kill(daemon, signal.SIGTERM)
        self.assertTrue(wait_until_gone(daemon, 10), "the bus daemon did not stop")
        # The host notices before the bus is back, as on a camera whose
        # service manager takes a moment to bring the bus up again.
        if self.keeper:
            self.assertTrue(self.wait_for_count(LOST_LINE, restarts),
                            "the host did not log the lost bus:\n" + self.host.log())
        else:
            time.sleep(0.3)
        # What is left of the stand-ins is stopped and everything restarted
        # in the same runtime directory, so on the same socket.
        self.camera.stop()
        self.camera = e2e.Camera(self.workspace)

    def wait_for_count(self, line, count, timeout=10):
        deadline = time.monotonic() + timeout
        while self.host.log().count(line) < count:
            if time.monotonic() > deadline:
                return False
            time.sleep(0.05)
        return True

    def wait_until_answered(self, request, what):
        """The seconds it took."""
        start = time.monotonic()
        deadline = start + RECOVERY_TIMEOUT_S
        while True:
            status, text = request()
            if status == 200 and "Fault>" not in text:
                return time.monotonic() - start
            if time.monotonic() > deadline:
                self.fail(f"{what}: no answer within {RECOVERY_TIMEOUT_S} s of the bus coming "
                          f"back: {status} {text}\nhost log:\n{self.host.log()}")
            time.sleep(0.02)

    def test_camera_exchanges_recover_after_each_restart_of_the_bus(self):
        for name, program, args in e2e.HOSTS:
            with self.subTest(host=name):
                self.keeper = name == "wsd-host"
                self.start(program, args)
                try:
                    self.restart_three_times(name)
                finally:
                    self.doCleanups()

    def restart_three_times(self, name):
        self.assert_answered(self.activate(), "ActivateLight before the restart")
        self.camera.camera("SetZoom", GLib.Variant("(d)", (42.0,)))
        self.assert_answered(self.follow_zoom(), "zoom-following call before the restart")
        host_pid = self.host.process.pid
        address = self.camera.address.split(",")[0]

        for restarts, zoom in ((1, 25), (2, 35), (3, 45)):
            with self.subTest(restart=restarts):
                self.restart_camera_bus(restarts)
                self.assertEqual(self.camera.address.split(",")[0], address,
                                 "the camera came back on another socket")
                # Requests while the stand-ins come back may fail; they must
                # not keep the host from recovering.
                took = self.wait_until_answered(self.activate, "ActivateLight")
                print(f"{name}: restart {restarts}: ActivateLight answered {took:.3f} s after "
                      "the camera was back", flush=True)
                self.camera.camera("SetZoom", GLib.Variant("(d)", (float(zoom),)))
                self.wait_until_answered(self.follow_zoom, "zoom-following call")
                self.assertEqual(self.camera.light_state("led0")["angle"], zoom)
                sets = [c for c in self.camera.camera_calls()
                        if c["service"] == "com.vorq.ImageControl" and c["member"] == "Set"]
                self.assertTrue(sets, "ActivateLight reached no IR-cut filter")
                # A few more calls, so that a per-request log line would show.
                for _ in range(5):
                    self.assert_answered(self.activate(), "ActivateLight after recovery")
                if self.keeper:
                    # The module's exchanges may find the bus before the keeper.
                    self.assertTrue(self.wait_for_count(BACK_LINE, restarts), self.host.log())
                    log = self.host.log()
                    self.assertEqual(log.count(LOST_LINE), restarts, log)
                    self.assertEqual(log.count(BACK_LINE), restarts, log)

        self.assertTrue(self.host.running(), "the host ended:\n" + self.host.log())
        self.assertEqual(self.host.process.pid, host_pid)
        self.assertEqual(e2e.glib_complaints(self.host.log()), [], self.host.log())


if __name__ == "__main__":
    unittest.main()
