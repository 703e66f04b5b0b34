"""The console's HTTP side and the host's one allowed browser origin: scene
changes need an Operator's valid token (the host's own check and users),
the feed streams the stand-ins' state, the page's files stay in their
directory, and the host's answers allow the console's origin only."""
import base64
import hashlib
import http.client
import json
import os
import unittest

from gi.repository import GLib

import console_stack
import e2e_stack


def token(user, password, nonce=None, created=None):
    nonce = nonce or os.urandom(16)
    created = created or e2e_stack.created_now()
    digest = hashlib.sha1(nonce + created.encode() + password.encode()).digest()
    return {"username": user, "password": base64.b64encode(digest).decode(),
            "nonce": base64.b64encode(nonce).decode(), "created": created}


def request(url, method, path, body=None, headers=None):
    """(status, headers with lower-case names, body text)."""
    host, port = url.split("//")[1].rstrip("/").split(":")
    connection = http.client.HTTPConnection(host, int(port), timeout=15)
    connection.request(method, path, body=body, headers=headers or {})
    response = connection.getresponse()
    text = response.read().decode(errors="replace")
    connection.close()
    return response.status, {k.lower(): v for k, v in response.getheaders()}, text


class ConsoleHttpTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.stack = console_stack.Stack()

    @classmethod
    def tearDownClass(cls):
        cls.stack.stop()

    def setUp(self):
        self.camera = self.stack.camera
        self.camera.reset_camera(illuminance=1)

    def scene(self, body):
        status, _, text = request(self.stack.console.url, "POST", "/scene",
                                  body=json.dumps(body) if isinstance(body, dict) else body,
                                  headers={"Content-Type": "application/json"})
        return status, json.loads(text)

    def signed(self, user, **change):
        return self.scene({"token": token(user, self.stack.host.password(user)), **change})

    def illuminance(self):
        return self.camera.camera("GetScene")[0]

    def test_scene_changes_need_an_operator_with_a_valid_token(self):
        refused = (403, {"error": "Sender not authorized"})
        operator = self.stack.host.password("operator")
        cases = [
            ("no token", {"illuminance": 0}),
            ("viewer", {"token": token("viewer", self.stack.host.password("viewer")),
                        "illuminance": 0}),
            ("wrong password", {"token": token("operator", operator + "x"), "illuminance": 0}),
            ("unknown user", {"token": token("nobody", operator), "illuminance": 0}),
            ("stale", {"token": token("operator", operator,
                                      created=e2e_stack.created_now(-3600)), "illuminance": 0}),
        ]
        for name, body in cases:
            with self.subTest(name):
                self.assertEqual(self.scene(body), refused)
                self.assertEqual(self.illuminance(), 1)
        for user in ("operator", "admin"):
            with self.subTest(user):
                self.camera.reset_camera(illuminance=1)
                self.assertEqual(self.signed(user, illuminance=0), (200, {"ok": True}))
                self.assertEqual(self.illuminance(), 0)
        log = self.stack.console.log()
        self.assertIn("scene change refused: ", log)
        for password in (operator, self.stack.host.password("viewer")):
            self.assertNotIn(password, log)

    def test_a_token_is_taken_once(self):
        once = token("operator", self.stack.host.password("operator"))
        self.assertEqual(self.scene({"token": once, "illuminance": 0})[0], 200)
        self.camera.reset_camera(illuminance=1)
        self.assertEqual(self.scene({"token": once, "illuminance": 0})[0], 403)
        self.assertEqual(self.illuminance(), 1)

    def test_zoom_and_ir_cut_mode(self):
        self.assertEqual(self.signed("operator", zoom=22.5), (200, {"ok": True}))
        self.assertEqual(self.camera.camera("GetScene")[1], 22.5)
        store = self.camera.env["ILM_PARAM_STORE"]
        # Under image control "off" is spelled "no", as the module reads it.
        for mode, stored in (("off", "no"), ("on", "yes"), ("auto", "auto")):
            with self.subTest(mode):
                self.assertEqual(self.signed("operator", ir_cut_mode=mode), (200, {"ok": True}))
                with open(store) as f:
                    self.assertIn(f"root.ImageSource.I0.DayNight.IrCutFilter={stored}\n", f.read())

    def test_malformed_scene_requests(self):
        cases = [
            ("not JSON", "{", "the request is not a JSON object"),
            ("illuminance as text", {"illuminance": "dark"}, "illuminance is an integer"),
            ("illuminance too large", {"illuminance": 2 ** 40}, "illuminance is a 32-bit integer"),
            ("zoom as text", {"zoom": "wide"}, "zoom is a number"),
            ("unknown mode", {"ir_cut_mode": "dusk"}, 'ir_cut_mode is "off", "on" or "auto"'),
            ("nothing", {}, "nothing to change: give illuminance, zoom or ir_cut_mode"),
        ]
        for name, change, error in cases:
            with self.subTest(name):
                if isinstance(change, dict):
                    status, answer = self.signed("operator", **change)
                else:
                    status, answer = self.scene(change)
                self.assertEqual((status, answer), (400, {"error": error}))
        self.assertEqual(self.illuminance(), 1)

    def open_feed(self):
        feed = console_stack.Feed(self.stack.console.url)
        self.addCleanup(feed.close)
        return feed

    def test_the_feed_streams_state_changes(self):
        feed = self.open_feed()
        self.assertEqual(feed.response.status, 200)
        self.assertTrue(feed.response.getheader("Content-Type").startswith("text/event-stream"))
        events = dict([feed.next_event(), feed.next_event()])
        self.assertEqual([light["id"] for light in events["state"]["lights"]], ["led0", "led1"])
        self.assertEqual(events["state"]["scene"]["illuminance"], 1)
        self.assertEqual(events["state"]["errors"], [])
        self.camera.camera("SetIlluminance", GLib.Variant("(i)", (0,)))
        self.assertEqual(feed.next_state()["scene"]["illuminance"], 0)

    def test_under_the_ptz_coordinator_the_mode_is_its_own(self):
        self.camera.camera("SetServiceOnBus", GLib.Variant("(sb)", ("com.vorq.ImageControl", False)))
        self.addCleanup(self.camera.camera, "SetServiceOnBus",
                        GLib.Variant("(sb)", ("com.vorq.ImageControl", True)))
        state = self.open_feed().next_state()
        self.assertEqual(state["ir_cut"]["backend"], "com.vorq.PTZ.Coordinator")
        self.assertEqual(state["ir_cut"]["mode_parameter"], "root.PTZ.Various.V1.IrCutFilter")
        store = self.camera.env["ILM_PARAM_STORE"]
        for mode in ("off", "on", "auto"):
            with self.subTest(mode):
                self.assertEqual(self.signed("operator", ir_cut_mode=mode), (200, {"ok": True}))
                with open(store) as f:
                    self.assertIn(f"root.PTZ.Various.V1.IrCutFilter={mode}\n", f.read())

    def test_a_feed_beyond_the_bound_is_refused(self):
        feeds = [self.open_feed() for _ in range(8)]
        self.assertEqual([feed.response.status for feed in feeds], [200] * 8)
        status, _, text = request(self.stack.console.url, "GET", "/feed")
        self.assertEqual(status, 503)
        self.assertIn("too many live feeds open", text)

    def test_the_page_files_and_nothing_else(self):
        url = self.stack.console.url
        status, headers, text = request(url, "GET", "/")
        self.assertEqual(status, 200)
        self.assertIn("<title>Development camera console</title>", text)
        self.assertIn("default-src 'self'", headers["content-security-policy"])
        self.assertIn(self.stack.host.url(""), headers["content-security-policy"])
        status, headers, _ = request(url, "GET", "/js/soap_client.js")
        self.assertEqual((status, headers["content-type"]), (200, "text/javascript; charset=utf-8"))
        for path_ in ("/js/../CMakeLists.txt", "/../console_stack.py", "/README.md",
                      "/js/%2e%2e/%2e%2e/page/index.html",
                      "/index.html.bak"):
            with self.subTest(path_):
                self.assertEqual(request(url, "GET", path_)[0], 404)
        status, _, text = request(url, "GET", "/config")
        self.assertEqual(json.loads(text), {"endpoint": self.stack.host.endpoint})

    def test_another_host_name_is_not_answered(self):
        status, _, _ = request(self.stack.console.url, "GET", "/",
                               headers={"Host": "camera.example:80"})
        self.assertEqual(status, 421)


class HostOriginTest(unittest.TestCase):
    """The host's answers name the console's origin, and no other."""

    @classmethod
    def setUpClass(cls):
        cls.workspace = e2e_stack.Workspace()
        cls.bus = e2e_stack.PrivateBus(cls.workspace)
        cls.origin = "http://127.0.0.1:45678"
        cls.with_console = e2e_stack.Host(cls.workspace, cls.bus.env, module=e2e_stack.probe_module(),
                                          extra=["--console-origin", cls.origin], name="console")
        cls.without = e2e_stack.Host(cls.workspace, cls.bus.env, module=e2e_stack.probe_module(),
                                     name="plain")

    @classmethod
    def tearDownClass(cls):
        cls.with_console.stop()
        cls.without.stop()
        cls.bus.stop()
        cls.workspace.close()

    def allowed_origin(self, host, method, origin):
        """(status, the Access-Control-Allow-Origin answered)."""
        headers = {"Origin": origin, "Access-Control-Request-Method": "POST",
                   "Access-Control-Request-Headers": "content-type"}
        body = None
        if method == "POST":
            body = e2e_stack.envelope("<ilm:GetLightInformation/>")
            headers = {"Origin": origin, "Content-Type": "application/soap+xml; charset=utf-8"}
        status, answer_headers, _ = request(host.url(""), method, "/onvif/services", body=body,
                                            headers=headers)
        return status, answer_headers.get("access-control-allow-origin")

    def test_only_the_console_origin_is_allowed(self):
        for method in ("OPTIONS", "POST"):
            with self.subTest(method):
                status, allowed = self.allowed_origin(self.with_console, method, self.origin)
                self.assertNotEqual(status, 403)
                self.assertEqual(allowed, self.origin)
                # Another origin, or any without --console-origin, is refused.
                self.assertEqual(self.allowed_origin(self.with_console, method,
                                                     "http://elsewhere.example"), (403, None))
                self.assertEqual(self.allowed_origin(self.without, method, self.origin), (403, None))

    def test_the_console_origin_is_on_loopback(self):
        for origin in ("http://camera.example:8081", "https://127.0.0.1:8081", "http://127.0.0.1",
                       "http://127.0.0.1:0", "http://127.0.0.1:99999", "http://127.0.0.1:80/x", "*"):
            with self.subTest(origin):
                status, output = e2e_stack.run_host_once(
                    self.bus.env, ["--module", e2e_stack.probe_module(), "--credentials",
                                   self.with_console.credentials, "--console-origin", origin])
                self.assertNotEqual(status, 0)
                self.assertIn("the console origin is http://127.0.0.1:PORT or "
                              "http://localhost:PORT, not '" + origin + "'", output)


if __name__ == "__main__":
    unittest.main()
