#!/usr/bin/env python3
"""How fast the console's live feed follows a change (target: within 1 s).

Starts the camera, wsd-host and ilm-console (tests/console/console_stack.py)
on a private bus and loopback, opens --feeds live feeds at once, then makes
--changes changes of a light through the light-control daemon's test
interface, as any other client could, and measures for each feed the time
from the change to reading the feed's state event that shows it. Prints a
Markdown table; exits non-zero only when the stack fails, not on a missed
target (the table says so)."""
import argparse
import os
import signal
import sys
import time

from gi.repository import GLib

import bench_stack

PROGRAM = "console_feed.py"
EVENT_TIMEOUT_S = 5


def intensity_of(state, light):
    return next(entry["manual_intensity"] for entry in state["lights"] if entry["id"] == light)


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--changes", type=int, default=50)
    parser.add_argument("--feeds", type=int, default=8)
    args = parser.parse_args()
    console = os.path.join(args.build_dir, "standins/console/ilm-console")
    if not bench_stack.all_built(args.build_dir, PROGRAM, console):
        return 2
    bench_stack.e2e_stack(args.build_dir)
    os.environ["ILM_CONSOLE"] = console
    sys.path.insert(0, os.path.join(bench_stack.SOURCE_ROOT, "tests", "console"))
    import console_stack
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))

    stack = console_stack.Stack()
    feeds = []
    try:
        feeds = [console_stack.Feed(stack.console.url, timeout=EVENT_TIMEOUT_S)
                 for _ in range(args.feeds)]
        for feed in feeds:
            if feed.response.status != 200:
                raise RuntimeError(f"a feed was answered {feed.response.status}")
            feed.next_state()
        delays = []
        for change in range(args.changes):
            value = 1 + change % 99
            started = time.monotonic()
            stack.camera.light_control("SetLightState", GLib.Variant(
                "(sa{sv})", ("led0", {"manual_intensity": GLib.Variant("i", value)})))
            for feed in feeds:
                while intensity_of(feed.next_state(), "led0") != value:
                    pass
                delays.append(time.monotonic() - started)
    finally:
        for feed in feeds:
            feed.close()
        stack.stop()

    worst = max(delays)
    print(f"| feeds open | changes | p50 | p90 | max | within 1 s |")
    print(f"|---|---|---|---|---|---|")
    print(f"| {args.feeds} | {args.changes} | {percentile(delays, 0.5) * 1000:.0f} ms | "
          f"{percentile(delays, 0.9) * 1000:.0f} ms | {worst * 1000:.0f} ms | "
          f"{'yes' if worst <= 1.0 else 'no'} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
