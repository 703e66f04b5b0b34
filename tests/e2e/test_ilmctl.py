"""ilmctl against the whole service: every command with its fields, readable
and JSON answers, faults with their texts and exit status, where the
credentials may and may not come from, and failures to reach the service."""
import json
import os
import unittest

import e2e_stack as e2e
from test_service import LIGHTS

# Command line → what its JSON answer holds, in the order run: setters
# followed by the getters that show their effect.
COMMANDS = [
    (["get-service-capabilities"], lambda a: set(a["Capabilities"].values()) == {1}),
    (["get-light-information"],
     lambda a: [(l["LightID"], l["LightType"]) for l in a["Lights"]] == [("led0", "IR850"), ("led1", "IR940")]),
    (["get-number-of-leds", "led1"], lambda a: a == {"NumberOfLeds": 2}),
    (["disable-light", "led1"], lambda a: a == {}),
    (["enable-light", "led1"], lambda a: a == {}),
    (["activate-light", "led0"], lambda a: a == {}),
    (["get-light-status", "led0"], lambda a: a == {"Status": 1}),
    (["deactivate-light", "led0"], lambda a: a == {}),
    (["get-light-status", "led0"], lambda a: a == {"Status": 0}),
    (["get-valid-intensity", "led1"], lambda a: a == {"ValidRanges": [{"Min": 0, "Max": 255}]}),
    (["set-manual-intensity", "led0", "65"], lambda a: a == {}),
    (["get-manual-intensity", "led0"], lambda a: a == {"Intensity": 65}),
    (["get-current-intensity", "led0"], lambda a: a == {"Intensity": 65}),
    (["set-individual-intensity", "led0", "3", "12"], lambda a: a == {}),
    (["get-individual-intensity", "led0", "3"], lambda a: a == {"Intensity": 12}),
    (["set-automatic-intensity-mode", "led0", "on"], lambda a: a == {}),
    (["get-valid-angle-of-illumination", "led0"], lambda a: a == {"ValidRanges": [{"Min": 10, "Max": 60}]}),
    (["set-manual-angle-of-illumination", "led0", "20"], lambda a: a == {}),
    (["get-manual-angle-of-illumination", "led0"], lambda a: a == {"Angle": 20}),
    (["get-current-angle-of-illumination", "led0"], lambda a: a == {"Angle": 20}),
    (["set-automatic-angle-of-illumination-mode", "led0", "off"], lambda a: a == {}),
    (["set-light-synchronize-day-night-mode", "led1", "on"], lambda a: a == {}),
    (["get-light-synchronize-day-night-mode", "led1"], lambda a: a == {"Enabled": True}),
]


class Ilmctl(e2e.ServiceStack):
    light_config = LIGHTS

    def setUp(self):
        self.camera.reset_lights()
        self.camera.reset_camera()

    def test_runs_every_operation_and_prints_json(self):
        commands = {args[0] for args, _ in COMMANDS}
        self.assertEqual(len(commands), 22)
        for args, holds in COMMANDS:
            with self.subTest(args=args):
                status, out, err = e2e.ilmctl(self.host, "--json", *args)
                self.assertEqual(status, 0, err)
                self.assertTrue(holds(json.loads(out)), out)

    def test_prints_readable_answers(self):
        status, out, _ = e2e.ilmctl(self.host, "get-number-of-leds", "led0")
        self.assertEqual((status, out), (0, "NumberOfLeds: 4\n"))
        status, out, _ = e2e.ilmctl(self.host, "enable-light", "led0")
        self.assertEqual((status, out), (0, "OK\n"))
        status, out, _ = e2e.ilmctl(self.host, "get-light-information")
        self.assertIn("Lights 2:\n  LightID: led1\n  LightType: IR940\n", out)

    def test_speaks_soap_12_on_request(self):
        status, out, err = e2e.ilmctl(self.host, "--soap12", "--json", "get-light-status", "led0")
        self.assertEqual((status, json.loads(out)), (0, {"Status": 0}), err)
        status, out, err = e2e.ilmctl(self.host, "--soap12", "--json", "get-light-status", "led9")
        self.assertEqual(json.loads(out)["fault"], {"code": "SOAP-ENV:Sender", "subcode": None,
                                                    "text": "Invalid light ID",
                                                    "detail": "InvalidLightIDFault"})

    def test_a_fault_exits_1_with_its_text_and_detail(self):
        cases = [
            (["get-light-status", "led9"], "Invalid light ID [InvalidLightIDFault]"),
            (["set-manual-intensity", "led0", "101"], "Invalid intensity [InvalidIntensityFault]"),
            (["get-valid-angle-of-illumination", "led1"],
             "This method is not supported [NotSupportedFault]"),
        ]
        for args, text in cases:
            with self.subTest(args=args):
                status, out, err = e2e.ilmctl(self.host, *args)
                self.assertEqual(status, 1)
                self.assertIn(text, err)
                self.assertEqual(out, "")
        status, out, err = e2e.ilmctl(self.host, "--json", "get-light-status", "led9")
        self.assertEqual(status, 1)
        self.assertEqual(json.loads(out)["fault"]["text"], "Invalid light ID")

    def test_signs_with_the_chosen_user_and_its_level(self):
        status, _, err = e2e.ilmctl(self.host, "enable-light", "led0", user="viewer")
        self.assertEqual(status, 1)
        self.assertIn("Sender not authorized [ter:NotAuthorized]", err)
        self.assertEqual(e2e.ilmctl(self.host, "get-light-status", "led0", user="viewer")[0], 0)
        self.assertEqual(e2e.ilmctl(self.host, "enable-light", "led0", user="operator")[0], 0)

    def test_takes_credentials_from_the_environment_but_never_the_command_line(self):
        env = {"ILMCTL_USER": "operator", "ILMCTL_PASSWORD": self.host.password("operator")}
        status, out, err = e2e.ilmctl(self.host, "enable-light", "led0", credentials=False, env=env)
        self.assertEqual((status, out), (0, "OK\n"), err)
        status, _, err = e2e.ilmctl(self.host, "get-light-status", "led0", credentials=False)
        self.assertEqual(status, 1)
        self.assertIn("no credentials were given", err)
        status, _, err = e2e.ilmctl(self.host, "--password", "secret", "get-light-status", "led0",
                                    credentials=False)
        self.assertEqual(status, 2)
        self.assertIn("no password on the command line", err)
        self.assertEqual(self.camera.light_calls()[-1][1], "lc_set_enabled")

    def test_refuses_a_credentials_file_others_can_read(self):
        loose = self.workspace.file("loose")
        e2e.write_credentials(loose, {"admin": ("Administrator", self.host.password("admin"))}, mode=0o640)
        status, _, err = e2e.ilmctl(self.host, "--credentials", loose, "get-light-status", "led0",
                                    credentials=False)
        self.assertEqual(status, 2)
        self.assertIn("chmod 600 " + loose, err)

    def test_says_when_the_service_cannot_be_reached(self):
        command = [e2e.path("ILM_E2E_ILMCTL"), "--endpoint", "http://127.0.0.1:9/onvif/services",
                   "get-light-status", "led0"]
        import subprocess
        done = subprocess.run(command, capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 3)
        self.assertIn("cannot reach http://127.0.0.1:9/onvif/services", done.stderr)

    def test_usage_errors_exit_2(self):
        for args, text in ((["set-manual-intensity", "led0", "much"], "must be a whole number"),
                           (["set-automatic-intensity-mode", "led0", "maybe"], "must be on or off"),
                           (["get-light-status"], "takes 1 argument(s), 0 given"),
                           (["reboot"], "unknown command: reboot")):
            with self.subTest(args=args):
                status, _, err = e2e.ilmctl(self.host, *args)
                self.assertEqual(status, 2)
                self.assertIn(text, err)


if __name__ == "__main__":
    unittest.main()
