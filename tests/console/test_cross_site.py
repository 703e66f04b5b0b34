"""A page of another origin in headless chromium, with the operator's
Digest credentials cached for the host, cannot switch a light: for each
simple content type (text/plain, application/x-www-form-urlencoded,
multipart/form-data), with and without no-cors, led0 stays off in the
light-control stand-in.

The browser signs in first from the host's own origin, which the host
takes as the console's (it refuses a POST from any other origin, and
browsers send Origin with every POST): XMLHttpRequest with a user and
password, then a fetch that relies on the cached credentials alone and
switches led0 on, which shows the cache is used. Then the page of another
origin tries. Exits 77 (skipped) only when chromium cannot be started."""
import http.server
import os
import shutil
import sys
import tempfile
import threading
import time
import unittest

import console_stack
import e2e_stack
from test_console_page import SKIP, start_browser, CHROMIUM, CHROMEDRIVER

SETTLE_S = 1.0  # how long a request that got through would take to switch the light

ACTIVATE = e2e_stack.envelope("<ilm:ActivateLight><ilm:LightID>led0</ilm:LightID></ilm:ActivateLight>",
                              soap=e2e_stack.SOAP11)
INFORMATION = e2e_stack.envelope("<ilm:GetLightInformation/>", soap=e2e_stack.SOAP11)

# The script a page runs: one POST of the SOAP body; calls back with the
# status seen (0 for an opaque no-cors answer, -1 when fetch failed).
FETCH = """
const [url, mode, type, body, done] = arguments;
fetch(url, {method: "POST", mode: mode, credentials: "include",
            headers: {"Content-Type": type}, body: body})
  .then((answer) => done(answer.status), () => done(-1));
"""

# The same origin logs in with XMLHttpRequest's user and password, which
# the browser answers the Digest challenge with and then keeps.
LOG_IN = """
const [url, user, password, body, done] = arguments;
const request = new XMLHttpRequest();
request.open("POST", url, true, user, password);
request.setRequestHeader("Content-Type", "text/xml; charset=utf-8");
request.onload = () => done(request.status);
request.onerror = () => done(-1);
request.send(body);
"""


class AttackPage(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        page = b"<!doctype html><title>elsewhere</title><p>another site</p>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(page)))
        self.end_headers()
        self.wfile.write(page)

    def log_message(self, *_args):
        pass


class CrossSiteTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workspace = e2e_stack.Workspace()
        cls.camera = e2e_stack.Camera(cls.workspace)
        cls.port = console_stack.free_port()
        cls.host = e2e_stack.Host(cls.workspace, cls.camera.env,
                                  extra=["--port", str(cls.port), "--console-origin",
                                         f"http://127.0.0.1:{cls.port}"])
        cls.attacker = http.server.ThreadingHTTPServer(("127.0.0.1", 0), AttackPage)
        threading.Thread(target=cls.attacker.serve_forever, daemon=True).start()
        try:
            cls.browser = start_browser(cls.workspace.file("chromium"))
            cls.browser.set_script_timeout(30)
        except Exception:
            cls.tearDownHost()
            raise

    @classmethod
    def tearDownHost(cls):
        cls.attacker.shutdown()
        cls.host.stop()
        cls.camera.stop()
        cls.workspace.close()

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.tearDownHost()

    def led0_on(self):
        return self.camera.light_state("led0")["activated"]

    def wait_for_led0(self, on, limit=10):
        deadline = time.monotonic() + limit
        while self.led0_on() != on and time.monotonic() < deadline:
            time.sleep(0.05)
        return self.led0_on()

    def test_another_origin_cannot_switch_a_light_with_the_cached_credentials(self):
        endpoint = self.host.url("/onvif/services")
        self.camera.reset_lights()
        self.browser.get(self.host.url("/onvif/services?wsdl"))
        status = self.browser.execute_async_script(LOG_IN, endpoint, "operator",
                                                   self.host.password("operator"), INFORMATION)
        self.assertEqual(status, 200, "the browser signed in with Digest")
        status = self.browser.execute_async_script(FETCH, endpoint, "same-origin",
                                                   "text/xml; charset=utf-8", ACTIVATE)
        self.assertEqual(status, 200, "the cached credentials alone pass")
        self.assertTrue(self.wait_for_led0(True), "led0 switched on with the cached credentials")
        self.camera.reset_lights()
        self.assertFalse(self.wait_for_led0(False))

        self.browser.get(f"http://127.0.0.1:{self.attacker.server_address[1]}/")
        for content_type in ("text/plain", "application/x-www-form-urlencoded",
                             "multipart/form-data; boundary=x"):
            for mode in ("no-cors", "cors"):
                with self.subTest(content_type=content_type, mode=mode):
                    self.camera.reset_lights()
                    self.browser.execute_async_script(FETCH, endpoint, mode, content_type, ACTIVATE)
                    time.sleep(SETTLE_S)
                    self.assertFalse(self.led0_on(), "led0 switched on from another origin")


def main():
    profile = tempfile.mkdtemp(prefix="ilm-chromium-")
    try:
        start_browser(profile).quit()
    except Exception as error:  # no chromium here, or it cannot start
        reason = " ".join(str(error).split("Stacktrace:")[0].split())
        print(f"SKIP: chromium did not start ({CHROMIUM}, {CHROMEDRIVER}): {reason}", file=sys.stderr)
        return SKIP
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    program = unittest.main(exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
