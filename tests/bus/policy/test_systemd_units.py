"""The devkit ships the stand-ins' systemd units, D-Bus policies and users
where systemd and D-Bus read them, and each unit is sandboxed well enough
that systemd-analyze rates it "OK" or better (2.0 or lower)."""

import configparser
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

BUILD_DIR = os.environ["ILM_UNITS_BUILD_DIR"]
CMAKE = os.environ["ILM_UNITS_CMAKE"]
UNITS = ("lightcontrold.service", "camera-services.service", "wsd-host.service")
POLICIES = ("com.vorq.LightControl.conf", "com.vorq.CameraStandIn.conf")
HIGHEST_EXPOSURE = 2.0


def read_unit(path):
    unit = configparser.ConfigParser(strict=False, interpolation=None, delimiters=("=",))
    unit.optionxform = str
    unit.read(path)
    return unit


class InstalledUnits(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="devkit-units-")
        subprocess.run([CMAKE, "--install", BUILD_DIR, "--component", "devkit", "--prefix", cls.prefix],
                       check=True, capture_output=True, timeout=120)
        cls.units = os.path.join(cls.prefix, "lib", "systemd", "system")
        cls.policies = os.path.join(cls.prefix, "share", "dbus-1", "system.d")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def test_each_unit_rates_ok_or_better(self):
        for name in UNITS:
            with self.subTest(unit=name):
                done = subprocess.run(["systemd-analyze", "security", "--offline=true",
                                       os.path.join(self.units, name)],
                                      capture_output=True, text=True, timeout=60)
                found = re.search(r"Overall exposure level for \S+: (\d+\.\d+) (\w+)", done.stdout)
                self.assertIsNotNone(found, done.stdout + done.stderr)
                print(f"{name}: {found.group(1)} {found.group(2)}")
                self.assertLessEqual(float(found.group(1)), HIGHEST_EXPOSURE, done.stdout)

    def test_systemd_reads_every_line(self):
        # The programs are installed under the scratch prefix, not where the
        # units name them: that complaint is expected, any other is a fault
        # (a misspelt key is ignored with a warning, and its sandbox lost).
        for name in UNITS:
            with self.subTest(unit=name):
                done = subprocess.run(["systemd-analyze", "verify", "--man=no",
                                       os.path.join(self.units, name)],
                                      capture_output=True, text=True, timeout=60)
                complaints = [line for line in (done.stdout + done.stderr).splitlines()
                              if line and not re.search(r"Command \S+ is not executable", line)]
                self.assertEqual(complaints, [])

    def test_a_bus_daemons_user_may_own_its_bus_name(self):
        owners = {}
        for name in POLICIES:
            root = ElementTree.parse(os.path.join(self.policies, name)).getroot()
            for policy in root.iter("policy"):
                for allow in policy.iter("allow"):
                    if allow.get("own") and policy.get("user"):
                        owners.setdefault(allow.get("own"), set()).add(policy.get("user"))
        daemons = 0
        for name in UNITS:
            service = read_unit(os.path.join(self.units, name))["Service"]
            if service.get("Type") != "dbus":
                continue
            daemons += 1
            with self.subTest(unit=name):
                self.assertIn(service["BusName"], owners, "no policy lets anyone own it")
                self.assertEqual(owners[service["BusName"]], {service["User"]})
        self.assertEqual(daemons, 2)

    def test_units_run_as_the_users_sysusers_makes(self):
        with open(os.path.join(self.prefix, "lib", "sysusers.d", "impl_wsd_ilm.conf")) as sysusers:
            made = {line.split()[1] for line in sysusers if line.strip() and not line.startswith("#")}
        for name in UNITS:
            service = read_unit(os.path.join(self.units, name))["Service"]
            with self.subTest(unit=name):
                self.assertIn(service["User"], made)
                self.assertIn(service["Group"], made)
                program = service["ExecStart"].split()[0]
                installed = os.path.join(self.prefix, os.path.relpath(program, self.configured_prefix()))
                self.assertTrue(os.access(installed, os.X_OK), f"{program} is not in the devkit")

    def configured_prefix(self):
        cache = os.path.join(BUILD_DIR, "CMakeCache.txt")
        with open(cache) as lines:
            for line in lines:
                if line.startswith("CMAKE_INSTALL_PREFIX:"):
                    return line.split("=", 1)[1].strip()
        raise AssertionError("no CMAKE_INSTALL_PREFIX in " + cache)


if __name__ == "__main__":
    unittest.main()
