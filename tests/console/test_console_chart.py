"""The console's night chart in headless chromium, against the whole stack.

A scripted dusk, zoom sweep and dawn is made through the page as a person
makes it: the scene through the console (the camera stand-in's control
interface), and the module made to act by the SOAP calls the page's "follow
scene changes" sends. Then the chart's runs are held against the records:
each switch of a light and of the filter, and each change of the angle, must
start at the time of the call in the light-control or camera call record
that made it; the illuminance and the zoom, which nothing records, between
the moment the test changed them and the moment the chart showed them.
The rules that time a change are also run, in the page, on a table of made-up
states and records (the PTZ coordinator, refused and misplaced calls, reads).
Screenshots go to ILM_BROWSER_SHOTS. Exits 77 (skipped) only when chromium
cannot be started."""
import os
import sys
import time
import unittest

from gi.repository import GLib

import console_stack
from test_console_page import WAIT_LIMIT_S, main, start_browser

# The chart takes a switch's time from the call record, which the console
# turns from CLOCK_MONOTONIC into wall-clock time with its own reading of
# the two clocks, as this test does with its own.
RECORD_TOLERANCE_MS = 2.0
# Between the steps, so that the screenshot shows each apart.
STEP_PAUSE_S = 1.5
ZOOM_SWEEP = (10, 25, 40, 55)  # inside led0's angle range, none its manual angle (30)
CHART_DATA = """
const svg = document.getElementById("night-svg");
return {view: Object.assign({}, svg.dataset),
        items: [...svg.querySelectorAll("[data-track]")].map((e) => Object.assign({}, e.dataset))};
"""


HISTORY_CASES = """
const [cases, done] = arguments;
import("/js/night_history.js").then((history) => done(cases.map((steps) => {
  const kept = history.createHistory();
  for (const [at, state, timeline] of steps) {
    if (state) history.noteState(kept, state, at);
    if (timeline) history.noteRecorded(kept, timeline, at);
  }
  return {tracks: Object.fromEntries([...kept.tracks].map(([key, track]) =>
            [key, track.runs.map((run) => [run.value, run.start, run.timed])])),
          reads: history.levelReads(kept).length};
}))).catch((error) => done(String(error)));
"""


def state(on=False, backend="com.vorq.ImageControl", image_control=1, ptz=-1, illuminance=1,
          zoom=20.0, lights=True):
    """A feed's state with the one light led0."""
    led0 = {"id": "led0", "type": "IR850", "activated": on, "intensity": 50,
            "intensity_ranges": [[0, 100]], "angle": 30, "angle_ranges": [[10, 60]]}
    return {"lights": [led0] if lights else [],
            "scene": {"illuminance": illuminance, "zoom": zoom, "services_on_bus": []},
            "ir_cut": {"backend": backend, "image_control_state": image_control, "ptz_state": ptz},
            "errors": []}


def recorded(time_ms, call, result="ok"):
    source = "light-control" if call.startswith("lc_") else "camera"
    return {"time_ms": time_ms, "source": source, "call": call, "result": result}


ON = "lc_activate_light('led0', true)"
PTZ_OUT = "com.vorq.PTZ.Coordinator Image ('Event', 0, 0, 0, 2, 0)"
LEVEL = "com.vorq.ImageControl Get ('com.vorq.ImageControlStream', 'IsAboveIlluminanceLevel')"
PTZ = "com.vorq.PTZ.Coordinator"
# (what, steps [(page time, state, timeline)], track, its runs [(value, start, timed)])
TIMING_CASES = [
    ("a light switched on by its call", [(1000, state(), None), (2000, state(on=True), [recorded(1900, ON)])],
     "on:led0", [[False, 1000, "sample"], [True, 1900, "record"]]),
    ("the call comes in the timeline after the state",
     [(1000, state(), None), (2000, state(on=True), None), (2100, None, [recorded(1950, ON)])],
     "on:led0", [[False, 1000, "sample"], [True, 1950, "record"]]),
    ("the earliest fitting call", [(1000, state(), None),
                                   (2000, state(on=True), [recorded(1500, ON), recorded(1800, ON)])],
     "on:led0", [[False, 1000, "sample"], [True, 1500, "record"]]),
    ("a failed call does not time it",
     [(1000, state(), None), (2000, state(on=True), [recorded(1900, ON, "error 3")])],
     "on:led0", [[False, 1000, "sample"], [True, 2000, "sample"]]),
    ("nor one before the run before began",
     [(1000, state(), [recorded(900, ON)]), (2000, state(on=True), None)],
     "on:led0", [[False, 1000, "sample"], [True, 2000, "sample"]]),
    ("nor one after the page saw the change",
     [(1000, state(), None), (2000, state(on=True), [recorded(2050, ON)])],
     "on:led0", [[False, 1000, "sample"], [True, 2000, "sample"]]),
    ("nor another light's", [(1000, state(), None),
                             (2000, state(on=True), [recorded(1900, "lc_activate_light('led1', true)")])],
     "on:led0", [[False, 1000, "sample"], [True, 2000, "sample"]]),
    ("the PTZ coordinator takes the filter out",
     [(1000, state(backend=PTZ, ptz=1), None),
      (2000, state(backend=PTZ, ptz=2), [recorded(1800, PTZ_OUT, "return ()")])],
     "filter", [["in", 1000, "sample"], ["out", 1800, "record"]]),
    ("an Image call for another state", [(1000, state(backend=PTZ, ptz=1), None), (2000, state(
        backend=PTZ, ptz=3), [recorded(1800, PTZ_OUT, "return ()")])],
     "filter", [["in", 1000, "sample"], ["auto", 2000, "sample"]]),
    ("a refused filter change", [(1000, state(image_control=1), None), (2000, state(image_control=0), [
        recorded(1800, "com.vorq.ImageControl Set ('com.vorq.ImageControlStream', 'IrCutFilterState', <0>)",
                 "error com.vorq.Error.Busy: busy")])],
     "filter", [["in", 1000, "sample"], ["out", 2000, "sample"]]),
    ("the module read the new illuminance", [(1000, state(), None), (2000, state(illuminance=0), [
        recorded(1600, LEVEL, "return (<1>,)"), recorded(1700, LEVEL, "return (<0>,)")])],
     "illuminance", [[1, 1000, "sample"], [0, 1700, "read"]]),
    ("the module read the new zoom", [(1000, state(), None), (2000, state(zoom=12.5), [
        recorded(1500, "com.vorq.Optics GetZoomValue ()", "return (12.5,)")])],
     "zoom", [[20, 1000, "sample"], [12.5, 1500, "read"]]),
    ("a light that cannot be read is unknown", [(1000, state(on=True), None), (2000, state(lights=False), None)],
     "on:led0", [[True, 1000, "sample"], [None, 2000, "sample"]]),
]


def wall_ms(monotonic_ns):
    return (monotonic_ns + time.time_ns() - time.monotonic_ns()) / 1e6


def switches(changes, initial):
    """[(time_ns, new value)] of the changes that changed the value."""
    found, value = [], initial
    for time_ns, new in changes:
        if new != value:
            found.append((time_ns, new))
            value = new
    return found


class ChartTest(unittest.TestCase):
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

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.stack.stop()

    def setUp(self):
        self.camera = self.stack.camera
        self.camera.reset_lights()
        self.camera.reset_camera(illuminance=1)
        self.camera.camera("SetZoom", GLib.Variant("(d)", (20.0,)))
        self.camera.call("com.vorq.ImageControl", "/com/vorq/ImageControl/0/0",
                         "org.freedesktop.DBus.Properties", "Set", GLib.Variant(
                             "(ssv)", ("com.vorq.ImageControlStream", "IrCutFilterState",
                                       GLib.Variant("i", 1))))
        self.camera.camera("ClearCalls")
        self.browser.get(self.stack.console.url)
        # The feed opens for a signed-in user only.
        self.sign_in("operator")
        self.wait_for(lambda: self.text("feed-status") == "live", "the feed to open")
        self.wait_for(lambda: self.runs("light", light="led0"), "the chart to show led0")

    def tearDown(self):
        # CSP refusals are logged as errors too: the chart must need none.
        errors = [entry for entry in self.browser.get_log("browser")
                  if entry["level"] == "SEVERE" and entry["source"] != "network"]
        self.assertEqual(errors, [], "the page logged errors")

    # The page.
    def element(self, element_id):
        from selenium.webdriver.common.by import By
        return self.browser.find_element(By.ID, element_id)

    def text(self, element_id):
        return self.element(element_id).text

    def wait_for(self, condition, what, limit=WAIT_LIMIT_S):
        start = time.monotonic()
        while True:
            try:
                if condition():
                    return
            except Exception:  # the page is not there yet
                pass
            if time.monotonic() - start > limit:
                self.fail(f"waited {limit} s for {what}")
            time.sleep(0.02)

    def sign_in(self, user):
        self.element("user").clear()
        self.element("user").send_keys(user)
        self.element("password").send_keys(self.stack.host.password(user))
        self.element("sign-in").click()
        self.wait_for(lambda: self.text("signed-in").startswith(f"Signed in as {user} ("), "the sign-in")

    def send_operation(self, operation, light="led0"):
        box = self.element("light-id")
        box.clear()
        box.send_keys(light)
        self.element("operation").send_keys(operation)
        self.element("send").click()

    def set_scene(self, field, value):
        """Sets the scene from the page; the wall-clock ms just before."""
        box = self.element("set-" + field)
        box.clear()
        box.send_keys(str(value))
        before = time.time() * 1000
        self.element("apply-" + field).click()
        return before

    # The chart.
    def chart(self):
        return self.browser.execute_script(CHART_DATA)

    def runs(self, track, **match):
        items = self.chart()["items"]
        return sorted((item for item in items if item["track"] == track
                       and all(item.get(key) == value for key, value in match.items())),
                      key=lambda item: float(item.get("start") or item.get("time")))

    def shown_at(self, track, value, after_ms):
        """Waits for a run of `value` starting after `after_ms`; its start
        and the wall-clock ms when the test saw it."""
        found = []

        def shown():
            found[:] = [run for run in self.runs(track) if run["value"] == str(value)
                        and float(run["start"]) >= after_ms - 1]
            return bool(found)
        self.wait_for(shown, f"the chart to show {track} {value}")
        return float(found[0]["start"]), time.time() * 1000

    def assert_switches(self, runs, expected, what, value_key):
        """The chart's runs after the first start at the recorded switches."""
        shown = [(float(run["start"]), run[value_key], run["timed"]) for run in runs[1:]]
        self.assertEqual(len(shown), len(expected), f"{what}: chart {shown}, record {expected}")
        for (start, value, timed), (time_ns, new) in zip(shown, expected):
            self.assertEqual(value, new, what)
            self.assertEqual(timed, "record", what)
            self.assertLessEqual(abs(start - wall_ms(time_ns)), RECORD_TOLERANCE_MS,
                                 f"{what} switching to {new}")

    def test_dusk_zoom_sweep_and_dawn_show_at_the_recorded_times(self):
        from selenium.webdriver.support.ui import Select
        Select(self.element("night-span")).select_by_visible_text("30 s")
        self.sign_in("operator")
        first = self.runs("light", light="led0")[0]
        self.assertEqual((first["on"], first["end"]), ("false", ""))

        # led0 synchronises with day and night and its angle follows the zoom.
        self.send_operation("SetLightSynchronizeDayNightMode")
        self.wait_for(lambda: self.camera.light_state("led0")["sync_day_night"], "sync on")
        self.send_operation("SetAutomaticAngleOfIlluminationMode")
        self.wait_for(lambda: self.camera.light_state("led0")["angle"] == 20, "the angle at the zoom")
        time.sleep(1)

        scene = []  # (track, value, before, start, seen)

        def change(field, track, value, settled):
            before = self.set_scene(field, value)
            self.wait_for(settled, f"the stand-ins to follow {field} {value}")
            start, seen = self.shown_at(track, value, before)
            scene.append((track, value, before, start, seen))
            time.sleep(STEP_PAUSE_S)

        change("illuminance", "illuminance", 0, lambda: self.camera.light_state("led0")["activated"])
        for zoom in ZOOM_SWEEP:
            change("zoom", "zoom", zoom, lambda: self.camera.light_state("led0")["angle"] == zoom)
        change("illuminance", "illuminance", 1, lambda: not self.camera.light_state("led0")["activated"])
        self.send_operation("GetLightStatus", light="led9")
        self.wait_for(lambda: "Invalid light ID" in self.text("result"), "the fault")
        self.wait_for(lambda: any(mark["fault"] == "true" for mark in self.runs("soap")),
                      "the fault's mark")
        self.wait_for(lambda: self.runs("filter")[-1]["state"] == "in"
                      and self.runs("light", light="led0")[-1]["on"] == "false",
                      "the chart to show the dawn")
        self.element("night-pause").click()
        self.wait_for(lambda: self.chart()["view"]["live"] == "false", "the pause")
        self.browser.save_screenshot(os.path.join(self.shots, "chart-1-night.png"))
        self.element("night").screenshot(os.path.join(self.shots, "chart-1-night-chart.png"))
        view = self.chart()["view"]
        # Held where it is, the widest view shows all of it, however long the steps took.
        Select(self.element("night-span")).select_by_visible_text("30 min")
        self.assertEqual(self.chart()["view"]["to"], view["to"])

        lights = self.camera.light_calls()
        cameras = self.camera.camera_calls()
        self.assert_switches(self.runs("light", light="led0"), switches(
            [(c[0], "true" if c[2][1] else "false") for c in lights
             if c[1] == "lc_activate_light" and c[2][0] == "led0" and c[3] == 0], "false"),
            "led0 on/off", "on")
        self.assertEqual(len(self.runs("light", light="led1")), 1, "led1 never switched")
        angles = self.runs("angle", light="led0")
        self.assert_switches(angles, switches(
            [(c[0], str(c[2][1])) for c in lights
             if c[1] == "lc_change_angle_of_illumination" and c[2][0] == "led0" and c[3] == 0],
            angles[0]["value"]), "led0's angle", "value")
        self.assertEqual([run["value"] for run in angles][-len(ZOOM_SWEEP):],
                         [str(zoom) for zoom in ZOOM_SWEEP])
        self.assert_switches(self.runs("filter"), switches(
            [(c["time"], {0: "out", 1: "in"}[c["args"][2]]) for c in cameras
             if c["member"] == "Set" and c["args"][1] == "IrCutFilterState"
             and c["reply"].startswith("return")], "in"), "the filter", "state")

        # The module's reads of the level are the record's, value for value.
        reads = [(wall_ms(c["time"]), c["reply"]) for c in cameras
                 if c["member"] == "Get" and c["args"][1] == "IsAboveIlluminanceLevel"]
        marks = self.runs("level-read")
        self.assertEqual(len(marks), len(reads))
        for mark, (when, reply) in zip(marks, reads):
            self.assertLessEqual(abs(float(mark["time"]) - when), RECORD_TOLERANCE_MS)
            self.assertEqual(reply, f"return (<{mark['value']}>,)")

        # What nothing records: the scene. Its runs start when the page saw
        # the change, or at the module's first read of the new value if that
        # came first; either way between the click and the chart showing it.
        illuminance = self.runs("illuminance")
        self.assertEqual([(run["value"], run["above"]) for run in illuminance],
                         [("1", "true"), ("0", "false"), ("1", "true")])
        zooms = self.runs("zoom")
        self.assertEqual([run["value"] for run in zooms], ["20"] + [str(zoom) for zoom in ZOOM_SWEEP])
        module_reads = {
            "illuminance": [(wall_ms(c["time"]), c["reply"]) for c in cameras
                            if c["member"] == "Get" and c["args"][1] == "IsAboveIlluminanceLevel"],
            "zoom": [(wall_ms(c["time"]), c["reply"]) for c in cameras if c["member"] == "GetZoomValue"],
        }
        shown = {"illuminance": iter(illuminance[1:]), "zoom": iter(zooms[1:])}
        delays = []
        for track, value, before, _, seen in scene:
            run = next(shown[track])
            start = float(run["start"])
            self.assertTrue(before <= start <= seen, f"{track} {value}: {before} {start} {seen}")
            first_read = min((when for when, reply in module_reads[track] if when > before
                              and reply in (f"return (<{value}>,)", f"return ({float(value)},)")),
                             default=None)
            if run["timed"] == "read":
                self.assertLessEqual(abs(start - first_read), RECORD_TOLERANCE_MS, f"{track} {value}")
            else:
                self.assertEqual(run["timed"], "sample")
                self.assertTrue(first_read is None or first_read >= start - RECORD_TOLERANCE_MS,
                                f"{track} {value}: the module read it before the chart's start")
            delays.append(f"{start - before:6.0f} ms after the click ({run['timed']}): {track} {value}")

        ops = [(mark["op"], mark["fault"]) for mark in self.runs("soap")]
        follow = [("SetLightSynchronizeDayNightMode", "false")] * 2
        angle = [("SetAutomaticAngleOfIlluminationMode", "false")]
        self.assertEqual(ops, follow[:1] + angle + follow + angle * len(ZOOM_SWEEP) + follow
                         + [("GetLightStatus", "true")])

        with open(os.path.join(self.shots, "chart-resolution.txt"), "w") as f:
            f.write(f"one pixel: {float(view['msPerPx']):.1f} ms (30 s view)\n"
                    "the scene's starts, from the click that changed it:\n"
                    + "\n".join(delays) + "\n")
        print("\n".join(["chart: the scene's starts"] + delays), file=sys.stderr)

    def test_the_history_times_each_change_by_the_call_that_made_it(self):
        results = self.browser.execute_async_script(
            HISTORY_CASES, [steps for _, steps, _, _ in TIMING_CASES])
        self.assertIsInstance(results, list, results)
        for (what, _, track, runs), result in zip(TIMING_CASES, results):
            with self.subTest(what):
                self.assertEqual(result["tracks"][track], runs)

        # One call comes in each timeline, its wall-clock time a little
        # apart each time: it is one read, and two reads 1 ms apart are two.
        read = "return (<1>,)"
        results = self.browser.execute_async_script(HISTORY_CASES, [
            [(1000, state(), [recorded(900.0, LEVEL, read)]), (1150, None, [recorded(900.004, LEVEL, read)])],
            [(1000, state(), [recorded(900.0, LEVEL, read), recorded(901.0, LEVEL, read)])],
        ])
        self.assertEqual([result["reads"] for result in results], [1, 2])

    def test_paused_it_holds_scrolls_back_and_returns_to_live(self):
        from selenium.webdriver import ActionChains
        self.element("night-pause").click()
        held = self.chart()["view"]
        self.assertEqual(held["live"], "false")
        self.assertEqual(self.text("night-pause"), "Back to live")
        self.camera.light_control("SetLightState", GLib.Variant(
            "(sa{sv})", ("led1", {"activated": GLib.Variant("b", True)})))
        time.sleep(1.2)
        view = self.chart()["view"]
        self.assertEqual(view["to"], held["to"], "a paused chart stays where it is")
        self.assertEqual(self.runs("light", light="led1", on="true"), [])

        span_ms = 5 * 60 * 1000
        self.element("night-earlier").click()
        self.assertAlmostEqual(float(self.chart()["view"]["to"]), float(held["to"]) - span_ms / 2,
                               delta=0.2)
        self.element("night-later").click()
        self.assertAlmostEqual(float(self.chart()["view"]["to"]), float(held["to"]), delta=0.2)

        self.element("night-pause").click()
        self.wait_for(lambda: self.runs("light", light="led1", on="true"), "led1 on, live")
        view = self.chart()["view"]
        self.assertEqual(view["live"], "true")
        self.assertGreater(float(view["to"]), float(held["to"]) + 1000)
        # Set through the test interface, the switch has no recorded call.
        self.assertEqual(self.runs("light", light="led1", on="true")[0]["timed"], "sample")

        before = self.chart()["view"]
        ActionChains(self.browser).drag_and_drop_by_offset(self.element("night-svg"), 40, 0).perform()
        dragged = self.chart()["view"]
        self.assertEqual(dragged["live"], "false")
        moved = float(before["to"]) - float(dragged["to"])
        self.assertAlmostEqual(moved / float(before["msPerPx"]), 40, delta=5)
        self.browser.save_screenshot(os.path.join(self.shots, "chart-2-dragged-back.png"))


if __name__ == "__main__":
    sys.exit(main())
