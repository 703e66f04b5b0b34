#!/usr/bin/python3
"""Recovery after restarts of the system bus: one host of
tests/e2e/e2e_stack.py's HOSTS with the module and the camera (camera-up),
ActivateLight (which moves the IR-cut filter) every 50 ms, and the bus
daemon stopped and the camera brought back on the same socket, --restarts
times. Per restart: the time from the camera's return to the first answer
without a fault, and how many of the calls in the 3 s after it were
answered; at the end, the GLib CRITICAL and WARNING lines of the host's log.

    bus_restarts.py --build-dir DIR [--host NAME] [--restarts N] [--module SO]

--module names another build of the module (to compare with an old one).
"""
import argparse
import os
import signal
import sys
import time

import bench_stack

HOST_NAMES = ("wsd-host", "plain-host", "plain-host --hold-bus", "plain-host --hold-bus-iterate")
WATCH_S = 3.0
PERIOD_S = 0.05


def bus_daemon_pid(camera):
    with open(os.path.join(camera.runtime, "pids")) as pids:
        for line in pids:
            pid, name = line.split(None, 1)
            if name.strip() == "dbus-daemon":
                return int(pid)
    raise RuntimeError("camera-up recorded no dbus-daemon")


def main():
    parser = argparse.ArgumentParser(description="Recovery after restarts of the system bus.")
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--host", default="wsd-host", choices=HOST_NAMES)
    parser.add_argument("--restarts", type=int, default=3)
    parser.add_argument("--module")
    args = parser.parse_args()
    if not 1 <= args.restarts <= 20:
        parser.error("--restarts must be 1 to 20")
    build_dir = os.path.abspath(args.build_dir)
    e2e = bench_stack.e2e_stack(build_dir)
    if args.module:
        os.environ["ILM_E2E_MODULE"] = os.path.abspath(args.module)
    _, program, host_args = next(h for h in e2e.HOSTS if h[0] == args.host)
    body = "<ilm:ActivateLight><ilm:LightID>led0</ilm:LightID></ilm:ActivateLight>"
    workspace = e2e.Workspace()
    camera = host = None
    try:
        camera = e2e.Camera(workspace)
        host = e2e.Host(workspace, camera.env, extra=host_args, program=program)

        def answered():
            try:
                status, text = e2e.post(host, e2e.envelope(
                    body, e2e.security_header("admin", host.password("admin"))))
            except OSError:
                return False
            return status == 200 and "Fault>" not in text

        if not answered():
            raise RuntimeError("ActivateLight failed before any restart:\n" + host.log())
        for restart in range(1, args.restarts + 1):
            daemon = bus_daemon_pid(camera)
            os.kill(daemon, signal.SIGTERM)
            time.sleep(0.5)
            camera.stop()
            camera = e2e.Camera(workspace)
            back = time.monotonic()
            first, good, calls = None, 0, 0
            while time.monotonic() - back < WATCH_S and host.running():
                calls += 1
                if answered():
                    good += 1
                    if first is None:
                        first = time.monotonic() - back
                time.sleep(PERIOD_S)
            print(f"{args.host}: restart {restart}: first answer "
                  f"{'never' if first is None else f'{first:.3f} s'} after the camera was back; "
                  f"{good} of {calls} calls answered in the {WATCH_S:.0f} s after; host "
                  f"{'running' if host.running() else 'ended'}", flush=True)
            if not host.running():
                break
        log = host.log()
        print(f"{args.host}: GLib CRITICAL lines {log.count('-CRITICAL **')}, "
              f"WARNING lines {log.count('-WARNING **')}")
    finally:
        if host:
            host.stop()
        if camera:
            camera.stop()
        workspace.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
