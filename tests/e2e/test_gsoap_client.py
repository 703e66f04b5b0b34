"""A gSOAP client made the way a third party makes one: wsdl2h and soapcpp2
run on the WSDL and schema the host serves, the generated proxies and
gsoap_client/light_client.cpp built with every warning an error (gSOAP's
httpda plugin beside them), then all 22 operations called on the camera in
either SOAP version over HTTP and HTTPS, with a UsernameToken and with HTTP
Digest, answers and a typed fault detail checked."""
import os
import re
import shlex
import subprocess
import unittest

import e2e_stack as e2e
from e2e_stack import GLib
from test_service import Stack

CLIENT_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gsoap_client",
                             "light_client.cpp")
TYPEMAP = """ilm = "http://www.example.com/pelzo/ws/light"

[
#import "wsse.h"
]
"""
# What every way answers, in the client's order, for either SOAP version.
ANSWERS = [
    ("GetServiceCapabilities", "1111111"),
    ("GetLightInformation", "led0/IR850/1 led1/IR940/1"),
    ("GetNumberOfLeds", "4"),
    ("DisableLight", "done"),
    ("GetLightInformation", "led0/IR850/1 led1/IR940/0"),
    ("EnableLight", "done"),
    ("ActivateLight", "done"),
    ("GetLightStatus", "1"),
    ("DeactivateLight", "done"),
    ("GetLightStatus", "0"),
    ("GetValidIntensity", "0..255"),
    ("SetManualIntensity", "done"),
    ("GetManualIntensity", "70"),
    ("GetCurrentIntensity", "70"),
    ("SetIndividualIntensity", "done"),
    ("GetIndividualIntensity", "40"),
    ("SetAutomaticIntensityMode", "done"),
    ("GetValidAngleOfIllumination", "10..60"),
    ("SetManualAngleOfIllumination", "done"),
    ("GetManualAngleOfIllumination", "45"),
    ("GetCurrentAngleOfIllumination", "45"),
    ("SetAutomaticAngleOfIlluminationMode", "done"),
    ("GetLightSynchronizeDayNightMode", "false"),
    ("SetLightSynchronizeDayNightMode", "done"),
    ("GetLightSynchronizeDayNightMode", "true"),
    # Automatic: the beam follows the optical zoom, 55.2 read as 55.
    ("GetCurrentAngleOfIllumination", "55"),
    ("GetLightStatus", "fault Invalid light ID: InvalidLightIDFault"),
]
OPERATIONS = 22


def run(test, command, what, cwd):
    """Runs a build step; fails the test on a non-zero exit or any warning."""
    done = subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=180)
    output = done.stdout + done.stderr
    test.assertEqual(done.returncode, 0, f"{what} failed:\n{output}")
    warnings = [line for line in output.splitlines() if "warning" in line.lower()]
    test.assertEqual(warnings, [], f"{what} warned:\n{output}")


class GsoapClient(Stack, unittest.TestCase):
    client_path = None
    wsdl_operations = None

    def client(self):
        """The client, built once for the class."""
        if GsoapClient.client_path is None:
            GsoapClient.client_path = self.build_client()
        return GsoapClient.client_path

    def build_client(self):
        directory = self.workspace.file("client")
        os.makedirs(os.path.join(directory, "gen"))
        os.makedirs(os.path.join(directory, "import"))
        for name, path_ in (("ilm.wsdl", "/onvif/services?wsdl"), ("ilm.xsd", "/onvif/ilm.xsd")):
            status, text = e2e.get(self.host, path_)
            self.assertEqual(status, 200, path_)
            with open(os.path.join(directory, name), "w") as f:
                f.write(text)
            if name == "ilm.wsdl":
                GsoapClient.wsdl_operations = set(re.findall(r'<(?:\w+:)?operation name="(\w+)"', text))
        with open(os.path.join(directory, "typemap.dat"), "w") as f:
            f.write(TYPEMAP)
        # As wsse.h itself says to: without the SAML assertions, which need
        # gSOAP's struct timeval serialiser.
        import_dir = e2e.path("ILM_E2E_GSOAP_IMPORT_DIR")
        with open(os.path.join(import_dir, "wsse.h")) as source, \
                open(os.path.join(directory, "import", "wsse.h"), "w") as copy:
            copy.writelines(line for line in source
                            if '#import "saml' not in line and "__Assertion;" not in line)

        # One service prefix per binding, so each binding gets its proxy.
        run(self, [e2e.path("ILM_E2E_WSDL2H"), "-Nbinding", "-t", "typemap.dat", "-o", "light.h",
                   "ilm.wsdl"], "wsdl2h", directory)
        run(self, [e2e.path("ILM_E2E_SOAPCPP2"), "-j", "-C", "-x", "-L", "-d", "gen", "-Iimport",
                   "-I" + import_dir, "-I" + os.path.dirname(import_dir), "light.h"],
            "soapcpp2", directory)
        generated = sorted(os.path.join("gen", name) for name in os.listdir(os.path.join(directory, "gen"))
                           if name.endswith(".cpp"))
        self.assertEqual(len([name for name in generated if name.endswith("Proxy.cpp")]), 8, generated)
        cflags = shlex.split(os.environ.get("ILM_E2E_GSOAP_CFLAGS", ""))
        # gSOAP's Digest plugin, as C++ like the generated code; its own
        # sources warn, so they alone are built without warnings checked.
        plugin_dir = e2e.path("ILM_E2E_GSOAP_PLUGIN_DIR")
        plugin = []
        for name in ("httpda", "smdevp", "threads"):
            subprocess.run([e2e.path("ILM_E2E_CXX"), "-x", "c++", "-c", "-w", *cflags, "-I" + plugin_dir,
                            "-o", name + ".o", os.path.join(plugin_dir, name + ".c")],
                           cwd=directory, check=True, timeout=180)
            plugin.append(name + ".o")
        run(self, [e2e.path("ILM_E2E_CXX"), "-std=c++17", "-O0", "-Wall", "-Wextra", "-Werror", *cflags,
                   "-Igen", "-I" + plugin_dir, "-o", "light_client", CLIENT_SOURCE, *generated, *plugin,
                   *shlex.split(os.environ.get("ILM_E2E_GSOAP_LIBS", ""))],
            "building the client", directory)
        return os.path.join(directory, "light_client")

    def way(self, version, auth, tls, password=None, ca=None):
        """Runs the client one way: (exit code, its lines, its stderr)."""
        endpoint = self.host.tls_endpoint if tls else self.host.endpoint
        command = [self.client(), version, auth, endpoint, "admin", password or self.host.password("admin")]
        if tls:
            command.append(ca or self.host.ca)
        done = subprocess.run(command, capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout.splitlines(), done.stderr

    def test_every_operation_answers_over_http_and_https_with_a_token_and_with_http_digest(self):
        self.client()
        self.assertEqual(len(self.wsdl_operations), OPERATIONS)
        self.assertEqual({operation for operation, _ in ANSWERS}, self.wsdl_operations)
        for version in ("1.1", "1.2"):
            for tls in (False, True):
                for auth in ("token", "digest"):
                    with self.subTest(soap=version, https=tls, auth=auth):
                        self.camera.reset_lights()
                        self.camera.reset_camera()
                        self.camera.camera("SetZoom", GLib.Variant("(d)", (55.2,)))
                        code, lines, errors = self.way(version, auth, tls)
                        self.assertEqual(code, 0, errors)
                        self.assertEqual(lines, [f"{operation} SOAP{version} {answer}"
                                                 for operation, answer in ANSWERS])
                        # The changes reached the platform, not only the read-backs.
                        led0, led1 = self.camera.light_state("led0"), self.camera.light_state("led1")
                        self.assertTrue(led1["enabled"])
                        self.assertTrue(led0["automatic_intensity"])
                        self.assertTrue(led0["automatic_angle"])

    def test_a_refused_login_or_an_unknown_certificate_gets_no_answer(self):
        other_ca, _ = e2e.make_certificate(self.workspace, "other-ca")
        cases = [
            # (auth, https, password, CA file, what stderr names)
            ("digest", False, "wrong", None, "401"),
            ("digest", True, "wrong", None, "401"),
            ("token", True, None, other_ca, "SSL"),
            ("digest", True, None, other_ca, "SSL"),
        ]
        for auth, tls, password, ca, named in cases:
            with self.subTest(auth=auth, https=tls, password=password, ca=ca):
                code, lines, errors = self.way("1.2", auth, tls, password, ca)
                self.assertEqual(code, 1, lines)
                self.assertEqual(lines, [])
                self.assertIn(named, errors)


if __name__ == "__main__":
    unittest.main()
