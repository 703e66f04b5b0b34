"""A gSOAP client made the way a third party makes one: wsdl2h and soapcpp2
run on the WSDL and schema the host serves, the generated proxies and
gsoap_client/light_client.cpp built with every warning an error, then one
operation of each of the eight bindings called on the camera, answers and
typed fault details checked."""
import os
import shlex
import subprocess
import unittest

import e2e_stack as e2e
from test_service import Stack

CLIENT_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gsoap_client",
                             "light_client.cpp")
TYPEMAP = """ilm = "http://www.example.com/pelzo/ws/light"

[
#import "wsse.h"
]
"""
BINDINGS = {
    "GetNumberOfLeds": ("LightBinding", "LightSoap12Binding"),
    "GetManualIntensity": ("IntensityBinding", "IntensitySoap12Binding"),
    "GetManualAngleOfIllumination": ("AngleOfIlluminationBinding",
                                     "AngleOfIlluminationSoap12Binding"),
    "GetLightSynchronizeDayNightMode": ("DayNightBinding", "DayNightSoap12Binding"),
}


def run(test, command, what, cwd):
    """Runs a build step; fails the test on a non-zero exit or any warning."""
    done = subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=180)
    output = done.stdout + done.stderr
    test.assertEqual(done.returncode, 0, f"{what} failed:\n{output}")
    warnings = [line for line in output.splitlines() if "warning" in line.lower()]
    test.assertEqual(warnings, [], f"{what} warned:\n{output}")


class GsoapClient(Stack, unittest.TestCase):
    def build_client(self):
        directory = self.workspace.file("client")
        os.makedirs(os.path.join(directory, "gen"))
        os.makedirs(os.path.join(directory, "import"))
        for name, path_ in (("ilm.wsdl", "/onvif/services?wsdl"), ("ilm.xsd", "/onvif/ilm.xsd")):
            status, text = e2e.get(self.host, path_)
            self.assertEqual(status, 200, path_)
            with open(os.path.join(directory, name), "w") as f:
                f.write(text)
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
        run(self, [e2e.path("ILM_E2E_CXX"), "-std=c++17", "-O0", "-Wall", "-Wextra", "-Werror",
                   *shlex.split(os.environ.get("ILM_E2E_GSOAP_CFLAGS", "")), "-Igen", "-o",
                   "light_client", CLIENT_SOURCE, *generated,
                   *shlex.split(os.environ.get("ILM_E2E_GSOAP_LIBS", ""))],
            "building the client", directory)
        return os.path.join(directory, "light_client")

    def calls(self, client, light):
        """{binding: its answer, with the SOAP version it came in}."""
        done = subprocess.run([client, self.host.endpoint, "viewer", self.host.password("viewer"), light],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        answers = {}
        for line in done.stdout.splitlines():
            binding, operation, answer = line.split(" ", 2)
            self.assertIn(binding, BINDINGS[operation])
            answers[binding] = answer
        return answers

    @staticmethod
    def per_binding(answer_of):
        """{binding: "SOAP1.<v> " + answer_of(operation, binding)} for all eight."""
        return {binding: ("SOAP1.2 " if "Soap12" in binding else "SOAP1.1 ")
                + answer_of(operation, binding)
                for operation, bindings in BINDINGS.items() for binding in bindings}

    def test_a_client_generated_from_the_served_wsdl_calls_every_binding(self):
        client = self.build_client()
        # Not the light's first state, so that a default cannot pass for it.
        self.admin.service.SetLightSynchronizeDayNightMode(LightID="led0", Enabled=True)
        expected = {"GetNumberOfLeds": "4", "GetManualIntensity": "50",
                    "GetManualAngleOfIllumination": "30", "GetLightSynchronizeDayNightMode": "true"}
        self.assertEqual(self.calls(client, "led0"),
                         self.per_binding(lambda operation, _: expected[operation]))
        # An unknown light: the generated SOAP_ENV__Detail decodes the
        # detail element in either version. GetNumberOfLeds answers its
        # failure without one.
        self.assertEqual(self.calls(client, "led9"), self.per_binding(
            lambda operation, _: "fault The service could not process the request: (no detail)"
            if operation == "GetNumberOfLeds" else "fault Invalid light ID: InvalidLightIDFault"))


if __name__ == "__main__":
    unittest.main()
