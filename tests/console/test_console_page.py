"""The console in a real browser: Debian's chromium, headless, through
chromium-driver, against the whole stack (camera, host, console). Each step
keeps a screenshot under ILM_BROWSER_SHOTS. Exits 77 (skipped) only when
chromium cannot be started."""
import os
import shutil
import signal
import sys
import tempfile
import time
import unittest

from gi.repository import GLib

import console_stack
import e2e_stack
from test_bus_restart import bus_daemon_pid, wait_until_gone

SKIP = 77
# How long a step may take before it fails: generous, so that a loaded
# machine does not fail it. How fast the page follows is measured
# (shown_after), written to the screenshots' folder and printed, never
# asserted.
WAIT_LIMIT_S = 10.0
CHROMIUM = os.environ.get("ILM_CHROMIUM", "/usr/bin/chromium")
CHROMEDRIVER = os.environ.get("ILM_CHROMEDRIVER", "/usr/bin/chromedriver")


def start_browser(profile_dir):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage",
                     "--window-size=1440,1100", "--no-first-run", "--disable-extensions",
                     "--disable-background-networking", "--disable-sync",
                     "--disable-component-update", "--disable-default-apps",
                     "--user-data-dir=" + profile_dir):
        options.add_argument(argument)
    # Chromium looks for the system and session buses by itself: it is
    # given none, so that it never reaches the machine's own.
    no_bus = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS="unix:path=/nonexistent/ilm-no-bus",
                  DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/ilm-no-bus")
    return webdriver.Chrome(service=Service(CHROMEDRIVER, env=no_bus), options=options)


class ConsolePageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.stack = console_stack.Stack()
        try:
            cls.browser = start_browser(cls.stack.workspace.file("chromium"))
        except Exception:
            cls.stack.stop()
            raise
        cls.shots = os.environ.get("ILM_BROWSER_SHOTS") or cls.stack.workspace.file("shots")
        os.makedirs(cls.shots, exist_ok=True)
        cls.delays = []

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.stack.stop()
        lines = [f"{seconds:.3f} s  {what}" for what, seconds in cls.delays]
        with open(os.path.join(cls.shots, "delays.txt"), "w") as f:
            f.write("How long after the change the page showed it:\n" + "\n".join(lines) + "\n")
        print("\n".join(["page delays:"] + lines), file=sys.stderr)

    def setUp(self):
        self.camera = self.stack.camera
        self.camera.reset_lights()
        self.camera.reset_camera(illuminance=1)
        self.camera.call("com.vorq.ImageControl", "/com/vorq/ImageControl/0/0",
                         "org.freedesktop.DBus.Properties", "Set", GLib.Variant(
                             "(ssv)", ("com.vorq.ImageControlStream", "IrCutFilterState",
                                       GLib.Variant("i", 1))))
        # The zoom the camera stand-in starts with.
        self.camera.camera("SetZoom", GLib.Variant("(d)", (20.0,)))
        self.camera.camera("ClearCalls")
        self.browser.get(self.stack.console.url)
        self.sign_in("operator")

    def tearDown(self):
        # The service's and the console's refusals are answers the page
        # shows, which chromium also logs as failed loads: only script
        # errors count.
        errors = [entry for entry in self.browser.get_log("browser")
                  if entry["level"] == "SEVERE" and entry["source"] != "network"]
        self.assertEqual(errors, [], "the page logged script errors")

    # What the page shows.
    def element(self, element_id):
        from selenium.webdriver.common.by import By
        return self.browser.find_element(By.ID, element_id)

    def text(self, element_id):
        return self.element(element_id).text

    def light_field(self, light, field):
        from selenium.webdriver.common.by import By
        found = self.browser.find_elements(
            By.CSS_SELECTOR, f'[data-light="{light}"] [data-field="{field}"]')
        return found[0].text if found else None

    def click_light_button(self, light, operation):
        from selenium.webdriver.common.by import By
        self.browser.find_element(
            By.CSS_SELECTOR, f'button[data-light="{light}"][data-op="{operation}"]').click()

    def wait_for(self, condition, what, limit=WAIT_LIMIT_S):
        """Seconds until condition() held; fails after limit."""
        start = time.monotonic()
        while True:
            try:
                if condition():
                    return time.monotonic() - start
            except Exception:  # the page is redrawing the element
                pass
            if time.monotonic() - start > limit:
                self.fail(f"waited {limit} s for {what}")
            time.sleep(0.02)

    def shown_after(self, condition, what):
        """wait_for, with the delay kept for the delays file."""
        seconds = self.wait_for(condition, what)
        self.delays.append((what, seconds))

    def shot(self, name):
        self.browser.save_screenshot(os.path.join(self.shots, name + ".png"))

    def sign_in(self, user, password=None, live=True):
        self.element("user").clear()
        self.element("user").send_keys(user)
        self.element("password").send_keys(
            self.stack.host.password(user) if password is None else password)
        self.element("sign-in").click()
        if live:
            self.wait_for(lambda: self.text("signed-in").startswith(f"Signed in as {user} ("),
                          "the sign-in")
            self.wait_for(lambda: self.text("feed-status") == "live", "the feed to open")
            self.wait_for(lambda: self.light_field("led0", "activated"), "the lights to show")

    def set_scene(self, field, value):
        box = self.element("set-" + field)
        box.clear()
        box.send_keys(str(value))
        self.element("apply-" + field).click()

    # The steps.
    def test_page_loads_with_the_stand_ins_state(self):
        self.assertEqual(self.light_field("led0", "activated"), "off")
        self.assertEqual(self.light_field("led1", "led_intensities"), "128 / 128")
        self.assertEqual(self.text("filter-backend"), "com.vorq.ImageControl")
        self.assertEqual(self.text("filter-state"), "in (day)")
        self.assertIn("root.ImageSource.I0.DayNight.IrCutFilter = auto", self.text("ir-cut-mode"))
        self.assertTrue(self.text("scene-illuminance").startswith("1 "))
        page = self.browser.page_source
        for user, (_, password) in self.stack.host.users.items():
            self.assertNotIn(password, page)
        self.shot("1-loaded")

    def test_a_light_switched_on_from_the_page_is_on_in_the_stand_in(self):
        self.sign_in("operator")
        self.click_light_button("led0", "ActivateLight")
        self.wait_for(lambda: self.camera.light_state("led0")["activated"],
                      "the stand-in's led0 to switch on")
        self.assertTrue(self.camera.light_state("led0")["manual_on"])
        self.shown_after(lambda: self.light_field("led0", "activated") == "on",
                         "the page to show led0 on")
        self.assertIn("ActivateLight as operator: HTTP 200", self.text("result"))
        self.wait_for(lambda: "lc_activate_light('led0', true)" in self.text("timeline-rows")
                      and "ActivateLight (LightID=led0) as operator" in self.text("timeline-rows"),
                      "the timeline to show the exchange")
        self.assertNotIn(self.stack.host.password("operator"), self.browser.page_source)
        self.shot("2-light-on")

    def test_changes_made_elsewhere_show(self):
        self.camera.light_control("SetLightState", GLib.Variant(
            "(sa{sv})", ("led1", {"manual_intensity": GLib.Variant("i", 77),
                                  "intensity": GLib.Variant("i", 77)})))
        self.shown_after(lambda: self.light_field("led1", "intensity").startswith("77 "),
                         "the page to show led1's new intensity")
        self.camera.camera("SetZoom", GLib.Variant("(d)", (12.5,)))
        self.shown_after(lambda: self.text("scene-zoom") == "12.5",
                         "the page to show the new zoom")
        status, _, err = e2e_stack.ilmctl(self.stack.host, "disable-light", "led1", user="operator")
        self.assertEqual(status, 0, err)
        self.shown_after(lambda: self.light_field("led1", "enabled") == "no",
                         "the page to show led1 disabled by ilmctl")

    def test_night_falls_with_synchronisation_on(self):
        self.sign_in("operator")
        self.click_light_button("led0", "SetLightSynchronizeDayNightMode")
        self.wait_for(lambda: self.light_field("led0", "sync_day_night") == "yes",
                      "the page to show synchronisation on")
        self.assertEqual(self.light_field("led0", "activated"), "off")
        self.assertEqual(self.text("filter-state"), "in (day)")
        self.shot("3-day-synchronised")

        self.set_scene("illuminance", 0)
        self.wait_for(lambda: self.camera.ir_cut_states()[0] == 0,
                      "the stand-in's filter to come out")
        self.wait_for(lambda: self.camera.light_state("led0")["activated"],
                      "the stand-in's led0 to switch on")
        self.shown_after(lambda: self.text("filter-state") == "out (night)"
                         and self.light_field("led0", "activated") == "on",
                         "the page to show the filter out and led0 on")
        self.assertTrue(self.text("scene-illuminance").startswith("0 "))
        self.shot("4-night")

    def test_the_angle_follows_the_zoom(self):
        self.sign_in("operator")
        self.element("operation").send_keys("SetAutomaticAngleOfIlluminationMode")
        self.element("send").click()
        self.wait_for(lambda: "automatic yes" in self.light_field("led0", "angle"),
                      "the page to show the automatic angle")
        self.set_scene("zoom", 40)
        self.wait_for(lambda: self.camera.light_state("led0")["angle"] == 40,
                      "the stand-in's angle to follow the zoom")
        self.shown_after(lambda: self.light_field("led0", "angle").startswith("40 "),
                         "the page to show the angle at the zoom")
        self.shot("5-zoom")

    def test_a_viewer_is_refused_with_the_fault_text(self):
        self.sign_in("viewer")
        self.click_light_button("led0", "ActivateLight")
        self.wait_for(lambda: "HTTP" in self.text("result"), "the answer")
        result = self.text("result")
        self.assertIn("ActivateLight as viewer: HTTP 400", result)
        self.assertIn("Reason: Sender not authorized", result)
        self.assertIn("ter:NotAuthorized", result)
        self.assertFalse(self.camera.light_state("led0")["activated"])

        self.assertIn("Refused: this user may not do that (viewer's level is User)", result)

        self.set_scene("illuminance", 0)
        self.wait_for(lambda: self.text("scene-result"), "the scene answer")
        self.assertTrue(self.text("scene-result").startswith(
            "Refused: this user may not do that (viewer's level is User; scene changes need Operator or higher)"))
        self.assertTrue(self.text("scene-illuminance").startswith("1 "))
        self.shot("6-viewer-refused")

    def test_an_unknown_light_shows_the_fault_and_its_detail(self):
        self.sign_in("viewer")
        box = self.element("light-id")
        box.clear()
        box.send_keys("led9")
        self.element("operation").send_keys("GetLightStatus")
        self.element("send").click()
        self.wait_for(lambda: "HTTP" in self.text("result"), "the answer")
        result = self.text("result")
        self.assertIn("Reason: Invalid light ID", result)
        self.assertIn("Detail: <", result)
        self.assertIn("InvalidLightIDFault", result)
        self.shot("7-fault-detail")


    def test_sign_in_is_checked(self):
        self.sign_in("operator", password="not-" + self.stack.host.password("operator"),
                     live=False)
        self.wait_for(lambda: self.text("signed-in") == "Wrong user or password.",
                      "the refusal of a wrong password")
        self.assertEqual(self.text("feed-status"), "not open")
        self.click_light_button("led0", "ActivateLight")
        self.wait_for(lambda: self.text("result").startswith("Sign in first"), "the hint")
        self.assertFalse(self.camera.light_state("led0")["activated"])
        self.shot("8-wrong-password")

        self.sign_in("viewer")
        self.assertEqual(self.text("signed-in"), "Signed in as viewer (User).")
        # An empty password ends the sign-in rather than keeping the last.
        self.sign_in("operator", password="", live=False)
        self.wait_for(lambda: self.text("signed-in").startswith("Not signed in"), "the sign-out")
        self.element("send").click()
        self.wait_for(lambda: self.text("result").startswith("Sign in first"), "the hint")

    def test_a_call_that_waits_says_so(self):
        self.camera.camera("DelayReply", GLib.Variant(
            "(sssui)", ("com.vorq.ImageControl", "Set", "IrCutFilterState", 2500, 1)))
        self.click_light_button("led0", "ActivateLight")
        self.wait_for(lambda: "waiting for the answer" in self.text("result"),
                      "the page to say it waits")
        self.shot("9-waiting")
        self.wait_for(lambda: "ActivateLight as operator: HTTP 200" in self.text("result"),
                      "the answer")

    def test_the_backend_shown_is_the_modules(self):
        self.camera.camera("SetServiceOnBus", GLib.Variant("(sb)", ("com.vorq.ImageControl", False)))
        self.addCleanup(self.camera.camera, "SetServiceOnBus",
                        GLib.Variant("(sb)", ("com.vorq.ImageControl", True)))
        self.wait_for(lambda: "ImageControl" not in self.text("services-on-bus"),
                      "the page to show image control gone")
        self.assertEqual(self.text("filter-backend"), "com.vorq.ImageControl")
        self.assertEqual(self.text("backend-warning"),
                         "the module drives ImageControl, which is not on the bus")
        self.shot("10-backend-not-on-the-bus")

    def test_a_refused_feed_tries_again(self):
        held = [console_stack.Feed(self.stack.console.url, console_stack.token(
            "viewer", self.stack.host.password("viewer"))) for _ in range(2)]
        try:
            self.assertEqual([feed.response.status for feed in held], [200, 200])
            self.sign_in("viewer", live=False)
            self.wait_for(lambda: self.text("feed-status") == "reconnecting"
                          and "viewer has 2 live feeds open already" in self.text("feed-note")
                          and "trying again in" in self.text("feed-note"),
                          "the page to say the feed was refused and will be tried again")
            # The last sign-in's values are not passed off as the present.
            self.assertIn("stale", self.element("camera").get_attribute("class"))
            self.shot("11-feed-refused")
        finally:
            for feed in held:
                feed.close()
        # The back-off grows to 8 s at most.
        self.shown_after(lambda: self.text("feed-status") == "live",
                         "the refused feed to open once a place was free")
        self.wait_for(lambda: self.light_field("led0", "activated"), "the lights to show")

    def test_a_dropped_feed_tries_again(self):
        old = self.stack.console
        port = int(old.url.rstrip("/").rsplit(":", 1)[1])
        self.assertEqual(old.stop(), 0)
        self.wait_for(lambda: self.text("feed-status") == "reconnecting"
                      and "trying again in" in self.text("feed-note"),
                      "the page to say the feed dropped and will be tried again")
        self.shot("12-feed-dropped")
        self.stack.console = console_stack.Console(
            self.stack.workspace, self.stack.camera.env, self.stack.host.credentials,
            self.stack.host.endpoint, port=port)
        self.shown_after(lambda: self.text("feed-status") == "live",
                         "the dropped feed to open again once the console was back")
        self.wait_for(lambda: self.light_field("led0", "activated"), "the lights to show")

    def test_a_page_under_another_name_says_how_to_open_it(self):
        self.browser.get(self.stack.console.url.replace("127.0.0.1", "localhost"))
        self.wait_for(lambda: self.element("origin-warning").is_displayed(), "the warning")
        warning = self.text("origin-warning")
        self.assertIn("This page was opened as http://localhost:", warning)
        self.assertIn(f"Open {self.stack.console.url} instead.", warning)
        self.shot("13-opened-as-localhost")

    def restart_camera(self):
        """Stops the camera's bus, waits for the page to show the scene as
        unknown, and starts the camera again on the same runtime directory;
        the time it came back."""
        daemon = bus_daemon_pid(self.stack.camera)
        os.kill(daemon, signal.SIGTERM)
        self.assertTrue(wait_until_gone(daemon, 10), "the bus daemon did not stop")
        self.wait_for(lambda: self.text("scene-illuminance").startswith("unknown")
                      and self.text("scene-zoom").startswith("unknown")
                      and self.text("filter-state") == "unknown",
                      "the page to show the scene as unknown")
        # The module keeps its choice while the camera is away.
        self.assertEqual(self.text("filter-backend"), "com.vorq.ImageControl")
        self.shot("14-camera-gone")
        self.stack.camera.stop()
        self.stack.camera = self.camera = e2e_stack.Camera(self.stack.workspace)
        return time.monotonic()

    def test_the_console_recovers_after_each_camera_restart(self):
        for restart in (1, 2, 3):
            with self.subTest(restart=restart):
                back = self.restart_camera()
                self.wait_for(lambda: self.text("scene-illuminance").startswith("1 (")
                              and self.text("scene-zoom") == "20"
                              and self.light_field("led0", "activated") == "off",
                              "the page to show the camera again")
                shown = time.monotonic() - back
                # Working again: a scene change goes through the console.
                self.set_scene("illuminance", 0)
                self.wait_for(lambda: self.camera.camera("GetScene")[0] == 0,
                              "the scene change to reach the camera")
                working = time.monotonic() - back
                self.delays.append((f"camera restart {restart}: the page showed the camera "
                                    "again", shown))
                self.delays.append((f"camera restart {restart}: a scene change went through",
                                    working))
                self.assertEqual(self.text("filter-backend"), "com.vorq.ImageControl")
                self.camera.reset_camera(illuminance=1)
        log = self.stack.console.log()
        self.assertEqual(log.count("lost the camera's bus"), 3, log)
        self.assertEqual(log.count("connected to the camera's bus again"), 3, log)
        self.shot("15-camera-back")


def main():
    profile = tempfile.mkdtemp(prefix="ilm-chromium-")
    try:
        start_browser(profile).quit()
    except Exception as error:  # no chromium here, or it cannot start
        reason = " ".join(str(error).split("Stacktrace:")[0].split())
        print(f"SKIP: chromium did not start ({CHROMIUM}, {CHROMEDRIVER}): {reason}",
              file=sys.stderr)
        return SKIP
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    program = unittest.main(exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
