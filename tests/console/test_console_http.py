"""The console's HTTP side and the host's one allowed browser origin: every
token is checked with the host's users (sign-in, feed, scene changes) and a
refusal says which kind it is; the feed needs a signed-in user and is
bounded per user and in all; a POST comes from the console's own page, as
JSON, within the bound, refused from its head otherwise; the IR-cut
backend shown is the one the module chose; the page's files stay in their
directory; every answer says nosniff and no-referrer; and the host's
answers allow the console's origin only."""
import http.client
import json
import os
import socket
import time
import unittest

from gi.repository import GLib

import console_stack
import e2e_stack
from console_stack import token

# The feed bounds the HTTP stack's console runs with: small enough that
# the three users can reach the total.
MAX_FEEDS = 5
MAX_FEEDS_PER_USER = 2
WRONG = (401, {"error": "wrong user or password"})
NOT_PERMITTED = (403, {"error": "Sender not authorized"})
SECURITY_HEADERS = {"x-content-type-options": "nosniff", "referrer-policy": "no-referrer"}


def request(url, method, path, body=None, headers=None):
    """(status, headers with lower-case names, body text)."""
    host, port = url.split("//")[1].rstrip("/").split(":")
    connection = http.client.HTTPConnection(host, int(port), timeout=15)
    connection.request(method, path, body=body, headers=headers or {})
    response = connection.getresponse()
    text = response.read().decode(errors="replace")
    connection.close()
    return response.status, {k.lower(): v for k, v in response.getheaders()}, text


def post_json(url, path, body, headers=None):
    status, _, text = request(url, "POST", path,
                              body=json.dumps(body) if isinstance(body, dict) else body,
                              headers={"Content-Type": "application/json", **(headers or {})})
    return status, json.loads(text)


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


class ConsoleHttpTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.stack = console_stack.Stack(console_extra=[
            "--max-feeds", str(MAX_FEEDS), "--max-feeds-per-user", str(MAX_FEEDS_PER_USER)])

    @classmethod
    def tearDownClass(cls):
        cls.stack.stop()

    def setUp(self):
        self.camera = self.stack.camera
        self.camera.reset_camera(illuminance=1)

    def scene(self, body, headers=None):
        return post_json(self.stack.console.url, "/scene", body, headers)

    def fresh(self, user, password=None):
        return token(user, self.stack.host.password(user) if password is None else password)

    def signed(self, user, **change):
        return self.scene({"token": self.fresh(user), **change})

    def illuminance(self):
        return self.camera.camera("GetScene")[0]

    def test_sign_in_tells_who_from_wrong(self):
        url = self.stack.console.url
        for user, level in (("admin", "Administrator"), ("operator", "Operator"),
                            ("viewer", "User")):
            with self.subTest(user):
                self.assertEqual(post_json(url, "/signin", {"token": self.fresh(user)}),
                                 (200, {"user": user, "level": level}))
        once = self.fresh("viewer")
        post_json(url, "/signin", {"token": once})
        cases = [
            ("wrong password", {"token": self.fresh("operator", "x")}),
            ("empty password", {"token": self.fresh("operator", "")}),
            ("unknown user", {"token": token("nobody", self.stack.host.password("admin"))}),
            ("no token", {}),
            ("replayed token", {"token": once}),
        ]
        for name, body in cases:
            with self.subTest(name):
                self.assertEqual(post_json(url, "/signin", body), WRONG)
        self.assertEqual(post_json(url, "/signin", "{")[0], 400)
        # The host checked the tokens and says why; the console, only what.
        self.assertRegex(self.stack.host.log(), r"access to console:SignIn refused.*: wrong password")
        log = self.stack.console.log()
        self.assertIn("console:SignIn refused: wrong user or password", log)
        for user in ("admin", "operator", "viewer"):
            self.assertNotIn(self.stack.host.password(user), log)

    def test_scene_changes_need_an_operator_with_a_valid_token(self):
        operator = self.stack.host.password("operator")
        cases = [
            ("no token", {"illuminance": 0}, WRONG),
            ("viewer", {"token": self.fresh("viewer"), "illuminance": 0}, NOT_PERMITTED),
            ("wrong password", {"token": token("operator", operator + "x"), "illuminance": 0},
             WRONG),
            ("unknown user", {"token": token("nobody", operator), "illuminance": 0}, WRONG),
            ("stale", {"token": token("operator", operator, created=e2e_stack.created_now(-3600)),
                       "illuminance": 0}, WRONG),
        ]
        for name, body, refusal in cases:
            with self.subTest(name):
                self.assertEqual(self.scene(body), refusal)
                self.assertEqual(self.illuminance(), 1)
        for user in ("operator", "admin"):
            with self.subTest(user):
                self.camera.reset_camera(illuminance=1)
                self.assertEqual(self.signed(user, illuminance=0), (200, {"ok": True}))
                self.assertEqual(self.illuminance(), 0)
        host_log = self.stack.host.log()
        self.assertRegex(host_log, r"access to console:ChangeScene refused for user viewer: "
                                   r"user level too low for the action")
        self.assertRegex(host_log, r"access to console:ChangeScene refused.*: wrong password")
        log = self.stack.console.log()
        self.assertIn("console:ChangeScene refused: level too low", log)
        for password in (operator, self.stack.host.password("viewer")):
            self.assertNotIn(password, log)

    def test_a_token_is_taken_once(self):
        once = self.fresh("operator")
        self.assertEqual(self.scene({"token": once, "illuminance": 0})[0], 200)
        self.camera.reset_camera(illuminance=1)
        self.assertEqual(self.scene({"token": once, "illuminance": 0}), WRONG)
        self.assertEqual(self.illuminance(), 1)

    def test_a_token_is_taken_once_by_the_console_and_the_host_together(self):
        # One replay record: a token the console took cannot sign a service
        # operation, and one the host took cannot change the scene.
        password = self.stack.host.password("operator")
        status_body = "<ilm:GetLightStatus><ilm:LightID>led0</ilm:LightID></ilm:GetLightStatus>"

        def soap_with(nonce, created):
            header = e2e_stack.security_header("operator", password, created=created, nonce=nonce)
            return e2e_stack.post(self.stack.host, e2e_stack.envelope(status_body, header))

        nonce, created = os.urandom(16), e2e_stack.created_now()
        self.assertEqual(self.scene({"token": token("operator", password, nonce, created),
                                     "illuminance": 0})[0], 200)
        status, text = soap_with(nonce, created)
        self.assertNotEqual(status, 200, text)
        self.assertIn("Sender not authorized", text)

        self.camera.reset_camera(illuminance=1)
        nonce, created = os.urandom(16), e2e_stack.created_now()
        status, text = soap_with(nonce, created)
        self.assertEqual(status, 200, text)
        self.assertEqual(self.scene({"token": token("operator", password, nonce, created),
                                     "illuminance": 0}), WRONG)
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

    def test_posts_only_from_the_page_as_json(self):
        url = self.stack.console.url
        own = url.rstrip("/")
        cases = [
            ("another origin", {"Content-Type": "application/json",
                                "Origin": "http://evil.example"}, 403),
            ("another port of loopback", {"Content-Type": "application/json",
                                          "Origin": "http://127.0.0.1:1"}, 403),
            ("an opaque origin", {"Content-Type": "application/json", "Origin": "null"}, 403),
            ("cross-site fetch", {"Content-Type": "application/json",
                                  "Sec-Fetch-Site": "cross-site"}, 403),
            ("text/plain", {"Content-Type": "text/plain"}, 415),
            ("a form", {"Content-Type": "application/x-www-form-urlencoded"}, 415),
            ("multipart", {"Content-Type": "multipart/form-data; boundary=x"}, 415),
            ("no type", {}, 415),
        ]
        for path_ in ("/scene", "/signin"):
            for name, headers, status in cases:
                with self.subTest(path=path_, case=name):
                    body = json.dumps({"token": self.fresh("operator"), "illuminance": 0})
                    answer = request(url, "POST", path_, body=body, headers=headers)
                    self.assertEqual(answer[0], status, answer)
                    self.assertEqual(self.illuminance(), 1)
        for name, headers in (("own origin", {"Origin": own, "Sec-Fetch-Site": "same-origin"}),
                              ("json with a charset",
                               {"Content-Type": "application/json; charset=utf-8"})):
            with self.subTest(name):
                self.camera.reset_camera(illuminance=1)
                self.assertEqual(self.scene({"token": self.fresh("operator"), "illuminance": 0},
                                            headers), (200, {"ok": True}))
                self.assertEqual(self.illuminance(), 0)

    def raw_post(self, head, body_parts):
        """Sends a POST head and then body parts as long as the console
        reads them; (answer bytes, body bytes it took)."""
        port = int(self.stack.console.url.rstrip("/").rsplit(":", 1)[1])
        with socket.create_connection(("127.0.0.1", port), timeout=10) as sock:
            sock.sendall(head.replace("PORT", str(port)).encode())
            sent = 0
            try:
                for part in body_parts:
                    sock.sendall(part)
                    sent += len(part)
            except OSError:  # the console closed the connection
                pass
            answer = b""
            try:
                while chunk := sock.recv(65536):
                    answer += chunk
            except OSError:
                pass
            return answer, sent

    def test_a_body_over_the_bound_is_refused_from_its_head(self):
        pid = self.stack.console.process.pid
        before = rss_kib(pid)
        megabyte = b"x" * (1 << 20)
        chunk = b"%x\r\n%s\r\n" % (len(megabyte), megabyte)
        head = ("POST /scene HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n"
                "Content-Type: application/json\r\n")
        for name, framing, parts in (
                ("Content-Length", "Content-Length: 200000000\r\n", (megabyte for _ in range(200))),
                ("chunked", "Transfer-Encoding: chunked\r\n", (chunk for _ in range(200)))):
            with self.subTest(name):
                answer, sent = self.raw_post(head + framing + "\r\n", parts)
                self.assertTrue(answer.startswith(b"HTTP/1.1 413"), answer[:200])
                # The refusal comes at once and the connection ends: the
                # body is neither read to its end nor kept.
                self.assertLess(sent, 100 << 20, "the console read on after its refusal")
                after = rss_kib(pid)
                # Before: a 200 MB body took the console from 14 MB to over 400 MB.
                self.assertLess(after - before, 20 * 1024, f"RSS after a 200 MB {name} body: "
                                f"{before} KiB before, {after} KiB after")
        self.assertEqual(self.signed("operator", illuminance=0), (200, {"ok": True}))
        log = self.stack.console.log()
        self.assertNotIn("CRITICAL", log)
        self.assertNotIn("WARNING", log)

    def open_feed(self, user=None, signed=None):
        feed = console_stack.Feed(self.stack.console.url,
                                  signed if signed is not None else user and self.fresh(user))
        self.addCleanup(feed.close)
        return feed

    def test_the_feed_streams_state_changes(self):
        feed = self.open_feed("viewer")
        self.assertEqual(feed.response.status, 200)
        self.assertTrue(feed.response.getheader("Content-Type").startswith("text/event-stream"))
        events = dict([feed.next_event(), feed.next_event()])
        self.assertEqual([light["id"] for light in events["state"]["lights"]], ["led0", "led1"])
        self.assertEqual(events["state"]["scene"]["illuminance"], 1)
        self.assertEqual(events["state"]["errors"], [])
        self.camera.camera("SetIlluminance", GLib.Variant("(i)", (0,)))
        self.assertEqual(feed.next_state()["scene"]["illuminance"], 0)

    def feed_refusal(self, signed):
        status, headers, text = request(self.stack.console.url, "GET",
                                        console_stack.feed_path(signed))
        return status, json.loads(text)

    def test_the_feed_needs_a_signed_in_user(self):
        once = self.fresh("viewer")
        self.open_feed(signed=once)
        viewer = self.stack.host.password("viewer")
        cases = [
            ("no token", None),
            ("wrong password", token("viewer", viewer + "x")),
            ("unknown user", token("nobody", viewer)),
            ("stale", token("viewer", viewer, created=e2e_stack.created_now(-3600))),
            ("the same token again", once),
        ]
        for name, signed in cases:
            with self.subTest(name):
                self.assertEqual(self.feed_refusal(signed), WRONG)
        self.assertRegex(self.stack.host.log(), r"access to console:WatchFeed refused.*replayed nonce")

    def test_feeds_are_bounded_per_user_and_in_all(self):
        feeds = [self.open_feed(user) for user in ["viewer"] * MAX_FEEDS_PER_USER]
        self.assertEqual([feed.response.status for feed in feeds], [200] * MAX_FEEDS_PER_USER)
        status, answer = self.feed_refusal(self.fresh("viewer"))
        self.assertEqual(status, 429)
        self.assertIn("viewer has 2 live feeds open already", answer["error"])
        # Other users still get theirs, up to the total.
        others = [self.open_feed(user) for user in ("operator", "operator", "admin")]
        self.assertEqual([feed.response.status for feed in others], [200] * 3)
        status, answer = self.feed_refusal(self.fresh("admin"))
        self.assertEqual((status, answer["error"]),
                         (503, "too many live feeds open; close another console tab"))
        # A closed feed's place is free again.
        feeds[0].close()
        time.sleep(0.5)
        self.assertEqual(self.open_feed("viewer").response.status, 200)

    def test_the_backend_is_the_modules_not_the_bus(self):
        # The module probed image control when the host started; taking it
        # off the bus now does not move the module to the PTZ coordinator.
        self.camera.camera("SetServiceOnBus", GLib.Variant("(sb)", ("com.vorq.ImageControl", False)))
        self.addCleanup(self.camera.camera, "SetServiceOnBus",
                        GLib.Variant("(sb)", ("com.vorq.ImageControl", True)))
        state = self.open_feed("viewer").next_state()
        self.assertEqual(state["ir_cut"]["backend"], "com.vorq.ImageControl")
        self.assertIn("DayNightEnabled", state["ir_cut"]["evidence"])
        self.assertEqual(state["ir_cut"]["mismatch"],
                         "the module drives ImageControl, which is not on the bus")
        self.assertEqual(state["ir_cut"]["mode_parameter"],
                         "root.ImageSource.I0.DayNight.IrCutFilter")
        store = self.camera.env["ILM_PARAM_STORE"]
        self.assertEqual(self.signed("operator", ir_cut_mode="off"), (200, {"ok": True}))
        with open(store) as f:
            text = f.read()
        self.assertIn("root.ImageSource.I0.DayNight.IrCutFilter=no\n", text)
        self.assertIn("root.PTZ.Various.V1.IrCutFilter=auto\n", text)  # as camera-up wrote it
        self.assertEqual(self.signed("operator", ir_cut_mode="auto"), (200, {"ok": True}))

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
        self.assertEqual(json.loads(text), {"endpoint": self.stack.host.endpoint,
                                            "page_origin": url.rstrip("/")})

    def test_every_answer_says_nosniff_and_no_referrer(self):
        url = self.stack.console.url
        json_type = {"Content-Type": "application/json"}
        cases = [
            ("page", "GET", "/", None, {}, 200),
            ("script", "GET", "/js/console.js", None, {}, 200),
            ("config", "GET", "/config", None, {}, 200),
            ("missing file", "GET", "/nothing.html", None, {}, 404),
            ("unsigned feed", "GET", "/feed", None, {}, 401),
            ("sign-in", "POST", "/signin", json.dumps({"token": self.fresh("viewer")}),
             json_type, 200),
            ("refused scene", "POST", "/scene", "{}", json_type, 401),
            ("wrong method", "PUT", "/scene", "{}", json_type, 405),
            ("wrong type", "POST", "/scene", "{}", {"Content-Type": "text/plain"}, 415),
            ("another host name", "GET", "/", None, {"Host": "camera.example:80"}, 421),
        ]
        for name, method, path_, body, headers, status in cases:
            with self.subTest(name):
                answer = request(url, method, path_, body=body, headers=headers)
                self.assertEqual(answer[0], status)
                for header, value in SECURITY_HEADERS.items():
                    self.assertEqual(answer[1].get(header), value, header)
        feed = self.open_feed("viewer")
        for header, value in SECURITY_HEADERS.items():
            self.assertEqual(feed.response.getheader(header), value)

    def test_another_host_name_is_not_answered(self):
        status, _, _ = request(self.stack.console.url, "GET", "/",
                               headers={"Host": "camera.example:80"})
        self.assertEqual(status, 421)


class PtzConsoleTest(unittest.TestCase):
    """A camera without image control: the module drives the PTZ
    coordinator, and its probe leaves nothing in the camera's record (the
    service is not there to receive it), so the console knows the choice
    from the module's first call to the coordinator."""

    @classmethod
    def setUpClass(cls):
        cls.stack = console_stack.Stack(ptz=True)

    @classmethod
    def tearDownClass(cls):
        cls.stack.stop()

    def signed(self, **change):
        return post_json(self.stack.console.url, "/scene",
                         {"token": token("operator", self.stack.host.password("operator")),
                          **change})

    def state(self):
        feed = console_stack.Feed(self.stack.console.url,
                                  token("viewer", self.stack.host.password("viewer")))
        try:
            return feed.next_state()
        finally:
            feed.close()

    def test_the_coordinator_shows_once_the_module_calls_it(self):
        store = self.stack.camera.env["ILM_PARAM_STORE"]
        # Nothing of the module's choice seen yet: no guess, and no mode
        # written to a parameter it may not read.
        self.assertIsNone(self.state()["ir_cut"]["backend"])
        status, answer = self.signed(ir_cut_mode="off")
        self.assertEqual(status, 409)
        self.assertIn("not known yet", answer["error"])

        header = e2e_stack.security_header("operator", self.stack.host.password("operator"))
        status, text = e2e_stack.post(self.stack.host, e2e_stack.envelope(
            "<ilm:ActivateLight><ilm:LightID>led0</ilm:LightID></ilm:ActivateLight>", header))
        self.assertEqual(status, 200, text)
        ir_cut = self.state()["ir_cut"]
        self.assertEqual((ir_cut["backend"], ir_cut["mode_parameter"], ir_cut["mismatch"]),
                         ("com.vorq.PTZ.Coordinator", "root.PTZ.Various.V1.IrCutFilter", None))
        for mode in ("off", "on", "auto"):
            with self.subTest(mode):
                self.assertEqual(self.signed(ir_cut_mode=mode), (200, {"ok": True}))
                with open(store) as f:
                    self.assertIn(f"root.PTZ.Various.V1.IrCutFilter={mode}\n", f.read())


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
