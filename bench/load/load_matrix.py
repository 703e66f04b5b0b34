#!/usr/bin/python3
"""Runs the load benchmark over loopback: starts the camera stand-ins and
wsd-host with the light service module through the end-to-end tests' stack
(tests/e2e/e2e_stack.py: camera-up on a private bus, wsd-host on a free
127.0.0.1 port with fresh credentials), runs ilm_load once per row of the
run matrix, and prints one Markdown table row per run. Everything it starts
is stopped on the way out, also on SIGINT or SIGTERM.

    load_matrix.py --build-dir DIR [--requests N] [--duration S] [--warmup N]
"""
import argparse
import os
import subprocess
import sys

import bench_stack

HOST_THREADS = 4
HOST_KEEP_ALIVE = 100  # requests per connection

# (label, operation, client threads, keep-alive)
RUNS = [
    ("read-1", "GetNumberOfLeds", 1, True),
    ("read-4", "GetNumberOfLeds", 4, True),
    ("read-4-conn", "GetNumberOfLeds", 4, False),
    ("read-16-conn", "GetNumberOfLeds", 16, False),
    ("info-1", "GetLightInformation", 1, True),
    ("info-4", "GetLightInformation", 4, True),
    ("info-4-conn", "GetLightInformation", 4, False),
    ("info-16-conn", "GetLightInformation", 16, False),
]


def say(text):
    bench_stack.say("load_matrix", text)


def main():
    parser = argparse.ArgumentParser(description="Load benchmark of the light service over loopback.")
    parser.add_argument("--build-dir", required=True, help="build directory with ilm_load, "
                        "wsd-host, impl_wsd_ilm.so and the camera stand-ins")
    parser.add_argument("--requests", type=int, default=5000, help="measured requests per run")
    parser.add_argument("--duration", type=int, default=60, help="time limit per run, seconds")
    parser.add_argument("--warmup", type=int, default=20, help="unmeasured requests per client thread")
    args = parser.parse_args()
    if not 1 <= args.requests <= 1000000 or not 1 <= args.duration <= 600:
        parser.error("--requests must be 1 to 1000000 and --duration 1 to 600")
    build_dir = os.path.abspath(args.build_dir)
    if not bench_stack.all_built(build_dir, "load_matrix"):
        return 1

    # Every token's nonce stays in the host's replay cache for its time
    # window; make room for all tokens of the matrix.
    tokens = sum(args.requests + threads * args.warmup for _, _, threads, _ in RUNS)
    host_options = ("--threads", str(HOST_THREADS), "--keep-alive", str(HOST_KEEP_ALIVE),
                    "--nonce-cache", str(tokens + 1000))

    status = 0
    with bench_stack.camera_and_host(build_dir, host_options, "load_matrix") as (_, _, camera, host):
        lights = len(camera.light_control("ListLights", reply="(as)")[0])
        print(f"host: wsd-host {' '.join(host_options)}, endpoint {host.endpoint}; "
              f"lights: {lights} (the light-control stand-in's default configuration)")
        print(f"limits per run: {args.requests} requests, {args.duration} s; "
              f"warm-up {args.warmup} requests per client thread")
        print()
        sys.stdout.flush()
        subprocess.run([bench_stack.load_program(build_dir), "--markdown-header"], check=True)
        for label, operation, threads, keep_alive in RUNS:
            command = bench_stack.load_command(
                build_dir, host.endpoint, host.credentials, "viewer", operation, threads,
                args.requests, args.duration, args.warmup, label, keep_alive,
                lights if operation == "GetLightInformation" else None)
            say(f"run {label}: {operation}, {threads} thread{'' if threads == 1 else 's'}, "
                f"{'keep-alive' if keep_alive else 'a connection per request'}")
            sys.stdout.flush()
            done = subprocess.run(command, timeout=args.duration + 120)
            if done.returncode not in (0, 1):  # 1: ran, with errors (in the row)
                say(f"run {label} failed (exit status {done.returncode})")
                status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
