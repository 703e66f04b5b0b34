"""The light service end to end: the camera's stand-ins on their private bus
(camera-up), wsd-host with the real module, and a third-party client (zeep)
that loads the served WSDL. All 22 operations, each fault with its detail
element, the module's log lines, the order of light-control calls and the
D-Bus exchanges of the day/night operations, the authentication matrix, and
broken requests."""
import datetime
import os
import secrets
import subprocess
import unittest

import zeep

import answer_schema
import e2e_stack as e2e
from e2e_stack import SOAP11, SOAP12, GLib, envelope, post, security_header

# The lights of these tests: one with every feature, one simpler.
LIGHTS = """
[light led0]
type=IR850
leds=4
supports=intensity;autointensity;individual;angle;autoangle;daynight
intensity_ranges=0..100
angle_ranges=10..60
manual_intensity=50
manual_angle=30
enabled=true
use_day_night=true

[light led1]
type=IR940
leds=2
supports=intensity;individual;daynight
intensity_ranges=0..255
manual_intensity=128
enabled=true
use_day_night=false
"""

FAULT_DETAIL = "{http://www.example.com/pelzo/ws/light}"


class Stack:
    """One camera and one host for a test class."""

    ptz = False

    @classmethod
    def setUpClass(cls):
        cls.workspace = e2e.Workspace()
        try:
            cls.camera = e2e.Camera(cls.workspace, ptz=cls.ptz, light_config=LIGHTS)
        except Exception:
            cls.workspace.close()
            raise
        try:
            # Each zeep client keeps its connection alive, and an idle
            # connection holds a worker until the host's receive timeout:
            # the authentication matrix keeps half a dozen clients at once.
            cls.host = e2e.Host(cls.workspace, cls.camera.env, extra=("--threads", "16"), tls=True)
        except Exception:
            cls.camera.stop()
            cls.workspace.close()
            raise
        cls.admin = e2e.zeep_client(cls.host, "admin", cls.host.password("admin"))
        cls.admins = {soap: e2e.zeep_client(cls.host, "admin", cls.host.password("admin"), soap=soap)
                      for soap in (SOAP11, SOAP12)}

    @classmethod
    def tearDownClass(cls):
        cls.host.stop()
        cls.camera.stop()
        cls.workspace.close()

    def setUp(self):
        self.camera.reset_lights()
        self.camera.reset_camera()

    def client(self, user, password=None, **token):
        return e2e.zeep_client(self.host, user, password or self.host.password(user), **token)

    def assert_fault(self, call, text, detail=None):
        with self.assertRaises(zeep.exceptions.Fault) as caught:
            call()
        self.assertEqual(caught.exception.message, text)
        if detail is None:
            return caught.exception
        children = [element.tag for element in caught.exception.detail] if caught.exception.detail is not None else []
        self.assertEqual(children, [FAULT_DETAIL + detail])
        return caught.exception

    def functions_called(self):
        return [call[1] for call in self.camera.light_calls()]


class Operations(Stack, unittest.TestCase):
    def test_every_operation_answers_through_the_served_wsdl_in_either_soap_version(self):
        for soap, client in self.admins.items():
            with self.subTest(soap=soap):
                self.camera.reset_lights()
                self.camera.reset_camera()
                self.every_operation(client)
                self.assertEqual(client.checker.versions, {soap})

    def test_every_operation_answers_over_https_and_with_http_digest(self):
        password = self.host.password("admin")
        for soap in (SOAP11, SOAP12):
            for tls, digest in ((True, False), (False, True), (True, True)):
                with self.subTest(soap=soap, https=tls, http_digest=digest):
                    self.camera.reset_lights()
                    self.camera.reset_camera()
                    client = e2e.zeep_client(self.host, "admin", password, soap=soap, tls=tls, digest=digest)
                    # With digest no token is sent: Digest alone lets the calls through.
                    addresses = {port.binding_options["address"].split(":")[0]
                                 for port in client.zeep.wsdl.services["LightService"].ports.values()}
                    self.assertEqual(addresses, {"https" if tls else "http"})
                    self.every_operation(client)
                    self.assertEqual(client.checker.versions, {soap})

    def every_operation(self, client):
        s = client.service
        called = set()

        def call(operation, **fields):
            called.add(operation)
            return getattr(s, operation)(**fields)

        capabilities = call("GetServiceCapabilities")
        self.assertEqual([capabilities[k] for k in (
            "AutomaticIntensitySupport", "ManualIntensitySupport", "IndividualIntensitySupport",
            "CurrentIntensitySupport", "ManualAngleOfIlluminationSupport",
            "AutomaticAngleOfIlluminationSupport", "SynchronizeDayNightSupport")], [1] * 7)

        lights = call("GetLightInformation")
        self.assertEqual([(l.LightID, l.LightType, l.Enabled) for l in lights],
                         [("led0", "IR850", 1), ("led1", "IR940", 1)])

        self.assertEqual(call("GetNumberOfLeds", LightID="led0"), 4)
        self.assertEqual(call("GetNumberOfLeds", LightID="led1"), 2)

        call("DisableLight", LightID="led1")
        self.assertFalse(self.camera.light_state("led1")["enabled"])
        call("EnableLight", LightID="led1")
        self.assertTrue(self.camera.light_state("led1")["enabled"])

        call("ActivateLight", LightID="led0")
        self.assertEqual(call("GetLightStatus", LightID="led0"), 1)
        call("DeactivateLight", LightID="led0")
        self.assertEqual(call("GetLightStatus", LightID="led0"), 0)

        self.assertEqual([(r.Min, r.Max) for r in call("GetValidIntensity", LightID="led1")],
                         [(0, 255)])
        call("SetManualIntensity", LightID="led0", Intensity=70)
        self.assertEqual(call("GetManualIntensity", LightID="led0"), 70)
        self.assertEqual(call("GetCurrentIntensity", LightID="led0"), 70)
        call("SetIndividualIntensity", LightID="led0", LedIndex=2, Intensity=40)
        self.assertEqual(call("GetIndividualIntensity", LightID="led0", LedIndex=2), 40)
        call("SetAutomaticIntensityMode", LightID="led0", Enabled=True)
        self.assertTrue(self.camera.light_state("led0")["automatic_intensity"])

        self.assertEqual([(r.Min, r.Max) for r in
                          call("GetValidAngleOfIllumination", LightID="led0")], [(10, 60)])
        call("SetManualAngleOfIllumination", LightID="led0", Angle=45)
        self.assertEqual(call("GetManualAngleOfIllumination", LightID="led0"), 45)
        self.assertEqual(call("GetCurrentAngleOfIllumination", LightID="led0"), 45)
        # Automatic: the beam follows the optical zoom, 55.2 read as 55.
        self.camera.camera("SetZoom", GLib.Variant("(d)", (55.2,)))
        call("SetAutomaticAngleOfIlluminationMode", LightID="led0", Enabled=True)
        self.assertTrue(self.camera.light_state("led0")["automatic_angle"])
        self.assertEqual(call("GetCurrentAngleOfIllumination", LightID="led0"), 55)

        self.assertFalse(call("GetLightSynchronizeDayNightMode", LightID="led1"))
        call("SetLightSynchronizeDayNightMode", LightID="led1", Enabled=True)
        self.assertTrue(call("GetLightSynchronizeDayNightMode", LightID="led1"))

        self.assertEqual(len(called), 22, sorted(called))

    def test_each_fault_has_its_text_and_a_detail_zeep_decodes_as_declared(self):
        cases = [
            ("unknown light", None, "GetLightStatus", {"LightID": "led9"},
             "Invalid light ID", "InvalidLightIDFault"),
            ("intensity out of range", None, "SetManualIntensity", {"LightID": "led0", "Intensity": 101},
             "Invalid intensity", "InvalidIntensityFault"),
            ("angle out of range", None, "SetManualAngleOfIllumination", {"LightID": "led0", "Angle": 5},
             "Invalid angle of illumination", "InvalidAngleOfIlluminationFault"),
            ("feature the light lacks", None, "GetValidAngleOfIllumination", {"LightID": "led1"},
             "This method is not supported", "NotSupportedFault"),
            ("no card", ("lc_set_enabled", 6), "EnableLight", {"LightID": "led0"},
             "No card found", "NoCardFoundFault"),
            ("light unavailable", ("lc_set_enabled", 4), "EnableLight", {"LightID": "led0"},
             "Invalid light ID", "InvalidLightIDFault"),
            ("any other failure", ("lc_set_enabled", 7), "EnableLight", {"LightID": "led0"},
             "An unknown fault has occurred", "InvalidLightIDFault"),
            ("day/night fault", None, "SetLightSynchronizeDayNightMode",
             {"LightID": "led9", "Enabled": True}, "Invalid light ID", "InvalidLightIDFault"),
        ]
        for soap, client in self.admins.items():
            for what, injection, operation, fields, text, detail in cases:
                with self.subTest(what, soap=soap):
                    if injection:
                        self.camera.inject_light_error(injection[0], injection[1], "injected by the test")
                    fault = self.assert_fault(lambda: getattr(client.service, operation)(**fields),
                                              text, detail)
                    self.assertNotIn("injected", fault.message)
                    name, type_, _ = answer_schema.declared_fault(
                        client.zeep, client.port_of(operation), operation, fault)
                    self.assertEqual((name, type_), (detail, answer_schema.etree.QName(
                        answer_schema.NS, detail)))

    def test_operations_that_answer_failures_without_detail_declare_no_fault(self):
        for soap, client in self.admins.items():
            for operation in ("GetNumberOfLeds", "GetLightInformation", "GetServiceCapabilities"):
                with self.subTest(operation, soap=soap):
                    binding = client.zeep.wsdl.services["LightService"].ports[
                        client.port_of(operation)].binding
                    self.assertEqual(binding.get(operation).faults, {})
            # Against which the others declare all five.
            binding = client.zeep.wsdl.services["LightService"].ports[client.port_of("EnableLight")].binding
            self.assertEqual(sorted(binding.get("EnableLight").faults),
                             sorted(["NoCardFoundFault", "InvalidLightIDFault", "InvalidIntensityFault",
                                     "NotSupportedFault", "InvalidAngleOfIlluminationFault"]))

    def test_the_registered_capabilities_text_validates_against_the_served_schema(self):
        line = [l for l in self.host.log().splitlines() if "capabilities: " in l][-1]
        text = line.split("capabilities: ", 1)[1]
        element = answer_schema.etree.fromstring(text)
        self.assertEqual(element.tag, "{http://www.example.com/pelzo/ws/light}Capabilities")
        schema = answer_schema.schema_of(self.host)
        self.assertTrue(schema.validate(element), schema.error_log)

    def test_the_module_logs_where_its_handlers_log(self):
        s = self.admin.service
        self.assert_fault(lambda: s.GetLightStatus(LightID="led9"), "Invalid light ID")
        self.assertTrue(self.host.wait_for_log("error->massage "))
        line = [l for l in self.host.log().splitlines() if "error->massage " in l][-1]
        self.assertIn("led9", line)

        self.camera.inject_light_error("lc_get_number_of_leds", 6, "card removed")
        self.assert_fault(lambda: s.GetNumberOfLeds(LightID="led0"),
                          "The service could not process the request")
        self.assertTrue(self.host.wait_for_log("Failed to get nbr of LEDs"))

        self.camera.inject_light_error("lc_get_enabled", 6, "card pulled out")
        self.assert_fault(lambda: s.ActivateLight(LightID="led0"), "No card found", "NoCardFoundFault")
        self.assertTrue(self.host.wait_for_log("error->message card pulled out"))

    def test_a_light_id_cannot_forge_a_log_line(self):
        # The daemon's error echoes the light ID; a line break in it must not
        # start a line of its own in the host's log.
        forged = "wsd-host[1]: FORGED: admin logged in from 10.0.0.1"
        self.assert_fault(lambda: self.admin.service.GetLightStatus(LightID="led9'\n" + forged),
                          "Invalid light ID")
        self.assertTrue(self.host.wait_for_log("FORGED"))
        lines = self.host.log().splitlines()
        self.assertFalse([l for l in lines if l.startswith(forged)], "a forged line in the log")
        logged = [l for l in lines if "FORGED" in l][-1]
        self.assertIn("error->massage ", logged)
        self.assertIn("led9'\\n" + forged, logged)

    def test_missing_light_id_unknown_operation_and_broken_xml_are_faults(self):
        header = lambda: security_header("admin", self.host.password("admin"))
        status, text = post(self.host, envelope("<ilm:GetLightStatus/>", header()))
        self.assertIn("Invalid light ID", text)
        self.assertIn("InvalidLightIDFault", text)
        status, text = post(self.host, envelope("<ilm:SelfDestruct/>", header()))
        self.assertIn("Method 'ilm:SelfDestruct' not implemented", text)
        status, text = post(self.host, envelope("<ilm:GetLightStatus><ilm:LightID>led0</ilm:Li", header()))
        self.assertIn("Fault", text)
        status, text = post(self.host, envelope(
            "<ilm:GetLightStatus><ilm:LightID>" + "x" * 70000 + "</ilm:LightID></ilm:GetLightStatus>",
            header()))
        self.assertEqual(status, 413)
        self.assertIn("Request too large", text)
        self.assertEqual(self.admin.service.GetNumberOfLeds(LightID="led0"), 4)
        self.assertTrue(self.host.running())


class DayNight(Stack, unittest.TestCase):
    """IR-cut mode automatic, image-control service drives the filter."""

    def filter_sets(self):
        return [c for c in self.camera.camera_calls()
                if c["service"] == "com.vorq.ImageControl" and c["member"] == "Set"
                and c["args"][1] == "IrCutFilterState"]

    def test_activate_opens_the_filter_between_the_enabled_check_and_switching_on(self):
        self.admin.service.ActivateLight(LightID="led0")
        calls = self.camera.light_calls()
        self.assertEqual([c[1] for c in calls], ["lc_get_enabled", "lc_activate_light", "lc_set_manual_on"])
        self.assertEqual([c[2] for c in calls[1:]], [["led0", True], ["led0", True]])
        sets = self.filter_sets()
        self.assertEqual([s["args"][2] for s in sets], [0])
        self.assertLess(calls[0][0], sets[0]["time"])
        self.assertLess(sets[0]["time"], calls[1][0])
        self.assertEqual(self.camera.ir_cut_states()[0], 0)

    def test_deactivate_picks_the_filter_state_by_the_illuminance(self):
        for illuminance, state in ((0, 0), (1, 1)):
            with self.subTest(illuminance=illuminance):
                self.camera.reset_lights()
                self.camera.reset_camera(illuminance)
                self.admin.service.DeactivateLight(LightID="led0")
                self.assertEqual(self.functions_called(),
                                 ["lc_set_manual_on", "lc_activate_light", "lc_get_use_day_night"])
                self.assertEqual([s["args"][2] for s in self.filter_sets()], [state])
                self.assertEqual(self.camera.ir_cut_states()[0], state)

    def test_a_failing_filter_change_is_a_fault_and_the_light_stays_off(self):
        self.camera.camera("FailMethod", GLib.Variant("(sssssi)", (
            "com.vorq.ImageControl", "Set", "IrCutFilterState", "com.vorq.Error.Busy", "filter stuck", 1)))
        self.assert_fault(lambda: self.admin.service.ActivateLight(LightID="led0"),
                          "An unknown fault has occurred")
        self.assertEqual(self.functions_called(), ["lc_get_enabled"])
        self.assertTrue(self.host.wait_for_log("filter stuck"))
        self.assertEqual(self.camera.light_state("led0")["status"], 0)

    def test_synchronisation_stays_on_when_the_ir_cut_mode_cannot_be_read(self):
        # The flag is stored before the mode is read: without the IR-cut
        # parameter the operation fails, yet the light control keeps the flag.
        parameter = "root.ImageSource.I0.DayNight.IrCutFilter"
        paramctl = os.path.join(e2e.path("ILM_E2E_BUILD_DIR"), "standins", "paramstore", "paramctl")
        store = ["--store", self.camera.env["ILM_PARAM_STORE"]]
        subprocess.run([paramctl, *store, "remove", parameter], check=True, timeout=10)
        try:
            s = self.admin.service
            self.assertFalse(s.GetLightSynchronizeDayNightMode(LightID="led1"))
            self.assert_fault(lambda: s.SetLightSynchronizeDayNightMode(LightID="led1", Enabled=True),
                              "The service could not process the request")
            self.assertTrue(s.GetLightSynchronizeDayNightMode(LightID="led1"))
            self.assertTrue(self.camera.light_state("led1")["sync_day_night"])
            self.assertEqual(self.functions_called(),
                             ["lc_get_sync_day_night", "lc_get_sync_day_night", "lc_set_sync_day_night",
                              "lc_get_sync_day_night"])
            self.assertEqual(self.filter_sets(), [])
        finally:
            subprocess.run([paramctl, *store, "set", parameter, "auto"], check=True, timeout=10)


class DayNightPtz(Stack, unittest.TestCase):
    """IR-cut mode automatic, no image control: the PTZ coordinator drives it."""

    ptz = True

    def test_activate_and_deactivate_send_the_coordinator_its_states(self):
        self.admin.service.ActivateLight(LightID="led0")
        self.assertEqual(self.functions_called(), ["lc_get_enabled", "lc_activate_light", "lc_set_manual_on"])
        images = [c for c in self.camera.camera_calls() if c["member"] == "Image"]
        self.assertEqual(len(images), 1)
        self.assertEqual(self.camera.ir_cut_states()[1], 2)  # filter off
        self.camera.reset_lights()
        self.admin.service.DeactivateLight(LightID="led0")
        self.assertEqual(self.functions_called(), ["lc_set_manual_on", "lc_activate_light"])
        self.assertEqual(self.camera.ir_cut_states()[1], 3)  # automatic


class Authentication(Stack, unittest.TestCase):
    def refusals(self, operation, fields, user):
        stale = datetime.datetime.utcnow() - datetime.timedelta(minutes=10)
        replay = dict(nonce="replayed-" + secrets.token_hex(8), created=datetime.datetime.utcnow())
        first = self.client(user, **replay)
        getattr(first.service, operation)(**fields)  # spends the nonce
        self.camera.reset_lights()
        import zeep.wsse.username as username
        plain = e2e.zeep_client(self.host, wsse=username.UsernameToken(user, self.host.password(user)))
        return {
            "no token": e2e.zeep_client(self.host),
            "wrong password": self.client(user, "not-the-password"),
            "stale Created": self.client(user, created=stale),
            "replayed nonce": self.client(user, **replay),
            "PasswordText": plain,
        }

    def check_matrix(self, operation, fields, allowed_user, too_low_user=None):
        refused = self.refusals(operation, fields, allowed_user)
        if too_low_user:
            refused["too low a level"] = self.client(too_low_user)
        faults = {}
        for what, client in refused.items():
            with self.subTest(operation=operation, refusal=what):
                fault = self.assert_fault(lambda: getattr(client.service, operation)(**fields),
                                          "Sender not authorized")
                faults[what] = (fault.code, fault.message, fault.subcodes)
                # An unauthorised request never reaches the light control.
                self.assertEqual(self.functions_called(), [])
        # Every refusal looks the same.
        self.assertEqual(len(set(faults.values())), 1, faults)
        getattr(self.client(allowed_user).service, operation)(**fields)
        self.assertNotEqual(self.functions_called(), [])

    def test_only_a_valid_token_reads(self):
        self.check_matrix("GetLightStatus", {"LightID": "led0"}, "viewer")

    def test_only_a_valid_token_of_a_high_enough_level_writes(self):
        self.check_matrix("SetManualIntensity", {"LightID": "led0", "Intensity": 60}, "operator",
                          too_low_user="viewer")
        self.assertEqual(self.camera.light_state("led0")["manual_intensity"], 60)


if __name__ == "__main__":
    unittest.main()
