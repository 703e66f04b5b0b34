#!/usr/bin/python3
"""The module's own live heap, by heaptrack (Debian's heaptrack): one host of
tests/e2e/e2e_stack.py's HOSTS runs under heaptrack with the camera
(camera-up), takes --requests Mixed requests (ilm_load, 16 kept-alive
clients), and is stopped; heaptrack_print's flame graph of what was still
allocated at the end is summed over the stacks that pass through one of the
module's 22 handlers (__ilm…), and over those through its service_init.
Run it for two counts and compare: what the module keeps must not grow
with the requests. heaptrack slows the host about tenfold.

    module_heap.py --build-dir DIR [--host NAME] --requests N
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

import bench_stack

HOST_NAMES = ("wsd-host", "plain-host", "plain-host --hold-bus", "plain-host --hold-bus-iterate")


def live_at_end(flamegraph):
    """(all, under a handler, under service_init) bytes."""
    total = handlers = init = 0
    with open(flamegraph) as lines:
        for line in lines:
            stack, _, cost = line.rstrip("\n").rpartition(" ")
            cost = int(cost)
            total += cost
            if "__ilm" in stack:
                handlers += cost
            elif "service_init" in stack:
                init += cost
    return total, handlers, init


def main():
    parser = argparse.ArgumentParser(description="The module's live heap, by heaptrack.")
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--host", default="plain-host", choices=HOST_NAMES)
    parser.add_argument("--requests", type=int, required=True)
    args = parser.parse_args()
    if not 1000 <= args.requests <= 1000000:
        parser.error("--requests must be 1000 to 1000000")
    for tool in ("heaptrack", "heaptrack_print"):
        if not shutil.which(tool):
            bench_stack.say("module_heap", f"{tool} is missing: apt-get install heaptrack")
            return 1
    build_dir = os.path.abspath(args.build_dir)
    e2e = bench_stack.e2e_stack(build_dir)
    _, program, host_args = next(h for h in e2e.HOSTS if h[0] == args.host)
    if program == "ILM_E2E_HOST":
        host_args = ("--threads", "16", "--time-window", "2", "--nonce-cache", "200000") + host_args
    else:
        host_args = ("--threads", "16", "--time-window", "2") + host_args
    work = tempfile.mkdtemp(prefix="ilm-heaptrack-")
    record = os.path.join(work, "host")
    wrapper = os.path.join(work, "run-host.sh")
    with open(wrapper, "w") as f:
        f.write(f'#!/bin/sh\nexec heaptrack -o {record} {os.environ[program]} "$@"\n')
    os.chmod(wrapper, 0o755)
    os.environ[program] = wrapper
    try:
        # Not bench_stack.camera_and_host, which names the host's program afresh.
        workspace = e2e.Workspace()
        camera = host = None
        try:
            camera = e2e.Camera(workspace)
            from gi.repository import GLib
            camera.camera("SetZoom", GLib.Variant("(d)", (35.0,)))
            host = e2e.Host(workspace, camera.env, extra=host_args, program=program)
            command = bench_stack.load_command(build_dir, host.endpoint, host.credentials, "operator",
                                               "Mixed", 16, args.requests, 3000, 0, "heaptrack")
            run = subprocess.run(command, capture_output=True, text=True)
            if run.returncode != 0:
                bench_stack.say("module_heap", f"ilm_load: {run.stderr.strip()}")
                return 1
        finally:
            if host:
                host.stop()
            if camera:
                camera.stop()
            workspace.close()
        # heaptrack's own process goes on writing after the host ended.
        data, size, steady = None, -1, 0
        deadline = time.monotonic() + 120
        while steady < 3 and time.monotonic() < deadline:
            time.sleep(1)
            found = [os.path.join(work, n) for n in os.listdir(work) if n.startswith("host.")]
            now = os.path.getsize(found[0]) if found else -1
            steady = steady + 1 if found and now == size else 0
            data, size = (found[0] if found else None), now
        if not data:
            bench_stack.say("module_heap", "heaptrack wrote nothing")
            return 1
        flamegraph = os.path.join(work, "leaked.fg")
        subprocess.run(["heaptrack_print", "-f", data, "--print-leaks", "0", "--print-peaks", "0",
                        "--print-allocators", "0", "--print-temporary", "0", "--print-flamegraph",
                        flamegraph, "--flamegraph-cost-type", "leaked"], check=True,
                       capture_output=True)
        total, handlers, init = live_at_end(flamegraph)
        print(f"{args.host}, {args.requests} Mixed requests: still allocated at the end {total} B; "
              f"under the module's handlers {handlers} B; under its service_init {init} B")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
