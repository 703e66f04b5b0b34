"""The camera's bus enforces the services' policy files: a client running as
another user (setpriv) is refused what its groups may not do and allowed
what they may. camera-up runs the bus with the policies' roles given: the
services' user is root (who runs the test), the host's group `users`, the
developer group `staff`; the client is `nobody`."""

import grp
import os
import pwd
import shutil
import subprocess
import tempfile
import unittest

CAMERA_UP = os.environ["ILM_POLICY_CAMERA_UP"]
BUILD_DIR = os.environ["ILM_POLICY_BUILD_DIR"]
CLIENT_USER = "nobody"
HOST_GROUP = "users"
DEVELOPER_GROUP = "staff"
STRANGER_GROUP = "nogroup"

LIGHT = ("com.vorq.LightControl", "/com/vorq/LightControl")
CAMERA = ("com.vorq.CameraStandIn", "/com/vorq/CameraStandIn")
OPTICS = ("com.vorq.Optics", "/com/vorq/Optics/Zoom")
IMAGE_CONTROL = ("com.vorq.ImageControl", "/com/vorq/ImageControl/0/0")
PTZ = ("com.vorq.PTZ.Coordinator", "/com/vorq/PTZ/Coordinator/1")
BUS = ("org.freedesktop.DBus", "/org/freedesktop/DBus")
DO_NOT_QUEUE = "4"


def missing_identities():
    missing = []
    for name, lookup in ((CLIENT_USER, pwd.getpwnam), (HOST_GROUP, grp.getgrnam),
                         (DEVELOPER_GROUP, grp.getgrnam), (STRANGER_GROUP, grp.getgrnam)):
        try:
            lookup(name)
        except KeyError:
            missing.append(name)
    return missing


@unittest.skipUnless(os.getuid() == 0, "runs clients as another uid with setpriv, which needs "
                     "root (CI runs the tests as root)")
@unittest.skipIf(missing_identities(), f"this machine lacks {missing_identities()} (Debian's base "
                 "system has them all)")
class BusPolicy(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workspace = tempfile.mkdtemp(prefix="bus-policy-")
        cls.runtime = os.path.join(cls.workspace, "camera")
        done = subprocess.run(
            [CAMERA_UP, "--background", "--build-dir", BUILD_DIR, "--runtime-dir", cls.runtime,
             "--host-group", HOST_GROUP, "--developer-group", DEVELOPER_GROUP],
            capture_output=True, text=True, timeout=60)
        if done.returncode != 0:
            shutil.rmtree(cls.workspace, ignore_errors=True)
            raise RuntimeError("camera-up failed:\n" + done.stderr)
        exports = dict(line[len("export "):].split("=", 1) for line in done.stdout.splitlines())
        cls.address = exports["DBUS_SYSTEM_BUS_ADDRESS"].strip("'")
        # Only the filesystem would keep the client out otherwise: on a camera
        # the system bus's socket is open to every user, and the policy decides.
        for directory in (cls.workspace, cls.runtime):
            os.chmod(directory, 0o711)

    @classmethod
    def tearDownClass(cls):
        subprocess.run([CAMERA_UP, "--stop", "--runtime-dir", cls.runtime],
                       capture_output=True, timeout=60)
        shutil.rmtree(cls.workspace, ignore_errors=True)

    def call(self, group, service, member, *args):
        """gdbus call as CLIENT_USER with `group` its only group (None: as
        root, the services' user). Arguments are GVariant text: a refused
        client cannot introspect the method's signature either."""
        command = ["gdbus", "call", "--address", self.address, "--dest", service[0],
                   "--object-path", service[1], "--method", member, *args]
        if group is not None:
            command = ["setpriv", f"--reuid={CLIENT_USER}", f"--regid={group}", "--clear-groups",
                       *command]
        return subprocess.run(command, capture_output=True, text=True, timeout=30)

    def assert_allowed(self, group, service, member, *args):
        done = self.call(group, service, member, *args)
        self.assertEqual(done.returncode, 0, f"{member} as {group}: {done.stderr}")
        return done.stdout.strip()

    def assert_refused(self, group, service, member, *args):
        done = self.call(group, service, member, *args)
        self.assertNotEqual(done.returncode, 0, f"{member} as {group} answered {done.stdout}")
        self.assertIn("org.freedesktop.DBus.Error.AccessDenied", done.stderr)

    def led0_enabled(self):
        state = self.assert_allowed(None, LIGHT, "com.vorq.LightControl.Test.GetLightState", "'led0'")
        self.assertIn("'enabled': <", state)
        return "'enabled': <true>" in state

    def test_only_the_services_user_owns_their_names(self):
        for group in (STRANGER_GROUP, HOST_GROUP, DEVELOPER_GROUP):
            for name in (LIGHT[0], CAMERA[0], OPTICS[0], IMAGE_CONTROL[0], PTZ[0]):
                with self.subTest(group=group, name=name):
                    self.assert_refused(group, BUS, "org.freedesktop.DBus.RequestName",
                                        f"'{name}'", DO_NOT_QUEUE)
        # The services' user may: the name is taken, not refused.
        self.assertEqual(self.assert_allowed(None, BUS, "org.freedesktop.DBus.RequestName",
                                             f"'{LIGHT[0]}'", DO_NOT_QUEUE), "(uint32 3,)")

    def test_reads_are_the_hosts_and_developers(self):
        reads = [(LIGHT, "com.vorq.LightControl.GetEnabled", "'led0'"),
                 (LIGHT, "com.vorq.LightControl.GetValidIntensity", "'led0'"),
                 (LIGHT, "com.vorq.LightControl.GetAllLeds"),
                 (OPTICS, "com.vorq.Optics.Motorized.GetZoomValue"),
                 (IMAGE_CONTROL, "org.freedesktop.DBus.Properties.Get",
                  "'com.vorq.Configuration.Legacy'", "'DayNightEnabled'")]
        for service, member, *args in reads:
            with self.subTest(member=member):
                self.assert_allowed(HOST_GROUP, service, member, *args)
                self.assert_allowed(DEVELOPER_GROUP, service, member, *args)
                self.assert_refused(STRANGER_GROUP, service, member, *args)

    def test_writes_are_the_hosts_alone(self):
        self.assertTrue(self.led0_enabled())
        for group in (STRANGER_GROUP, DEVELOPER_GROUP):
            with self.subTest(group=group):
                self.assert_refused(group, LIGHT, "com.vorq.LightControl.SetEnabled", "'led0'", "false")
                self.assertTrue(self.led0_enabled(), "a refused write reached the daemon")
                self.assert_refused(group, PTZ, "com.vorq.PTZ.Coordinator.Image",
                                    "'Event'", "0", "0", "0", "2", "0")
                self.assert_refused(group, IMAGE_CONTROL, "org.freedesktop.DBus.Properties.Set",
                                    "'com.vorq.ImageControlStream'", "'IrCutFilterState'", "<0>")
        self.assert_allowed(HOST_GROUP, LIGHT, "com.vorq.LightControl.SetEnabled", "'led0'", "false")
        self.assertFalse(self.led0_enabled())
        self.assert_allowed(HOST_GROUP, LIGHT, "com.vorq.LightControl.SetEnabled", "'led0'", "true")
        self.assert_allowed(HOST_GROUP, PTZ, "com.vorq.PTZ.Coordinator.Image",
                            "'Event'", "0", "0", "0", "2", "0")
        self.assert_allowed(HOST_GROUP, IMAGE_CONTROL, "org.freedesktop.DBus.Properties.Set",
                            "'com.vorq.ImageControlStream'", "'IrCutFilterState'", "<1>")

    def test_test_and_control_interfaces_are_root_and_developers(self):
        calls = [(LIGHT, "com.vorq.LightControl.Test.ListLights"),
                 (LIGHT, "com.vorq.LightControl.Test.GetCalls"),
                 (CAMERA, "com.vorq.CameraStandIn.Control.GetScene"),
                 (CAMERA, "com.vorq.CameraStandIn.Control.GetIrCutStates")]
        for service, member in calls:
            with self.subTest(member=member):
                self.assert_refused(STRANGER_GROUP, service, member)
                self.assert_refused(HOST_GROUP, service, member)
                self.assert_allowed(DEVELOPER_GROUP, service, member)
                self.assert_allowed(None, service, member)

    def test_what_no_rule_names_is_refused(self):
        # Deny by default: not "no such method" from the daemon, but the bus's refusal.
        self.assert_refused(HOST_GROUP, LIGHT, "com.vorq.LightControl.Bogus")
        self.assert_refused(HOST_GROUP, LIGHT, "org.freedesktop.DBus.Properties.GetAll",
                            "'com.vorq.LightControl'")
        self.assert_refused(DEVELOPER_GROUP, CAMERA, "com.vorq.CameraStandIn.Bogus.Reset")


class UnknownRole(unittest.TestCase):
    def test_a_group_the_machine_lacks_stops_camera_up_before_anything_starts(self):
        # dbus-daemon would only warn in its log and drop the group's rules.
        workspace = tempfile.mkdtemp(prefix="bus-policy-")
        self.addCleanup(shutil.rmtree, workspace, True)
        runtime = os.path.join(workspace, "camera")
        done = subprocess.run([CAMERA_UP, "--background", "--build-dir", BUILD_DIR,
                               "--runtime-dir", runtime, "--host-group", "no-such-group-here"],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 1)
        self.assertIn("no group no-such-group-here", done.stderr)
        self.assertFalse(os.path.exists(runtime), "camera-up made its runtime directory")


if __name__ == "__main__":
    unittest.main()
