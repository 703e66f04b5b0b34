#!/usr/bin/python3
"""The soak: wsd-host with the module and the whole camera (camera-up),
a long run of mixed signed requests over loopback (ilm_load --operation
Mixed: ActivateLight and DeactivateLight with the IR-cut mode "auto", the
automatic angle with its zoom read, and ordinary reads), and the host's
resident memory after 10k requests and at points up to the end. The host
is idle whenever its memory is read: the requests go in chunks, one
ilm_load run each, ending at the points. Prints Markdown.

    soak.py --build-dir DIR [--requests N] [--threads N] [--time-limit S]
            [--malloc-arenas N]

--malloc-arenas passes the host's option of that name (default: the host's
own default); 0 gives glibc's own bound, to compare against.

The verdict: whether the host's RSS stays within 2 MiB of its 10k value
at every later point.
"""
import argparse
import os
import subprocess
import sys
import time

import bench_stack

FIRST_POINT = 10000
POINTS = [FIRST_POINT, 25000, 50000, 100000, 250000, 500000, 750000, 1000000]
ALLOWED_GROWTH_KIB = 2048
HOST_THREADS = 16  # as scripts/run.sh starts it: a kept-alive connection holds a worker
HOST_KEEP_ALIVE = 100
# Nonces of accepted tokens stay in the host's replay cache for the time
# window: a short window brings the cache to its steady size within the
# first few thousand requests, so that the figures show what the requests
# leave behind rather than the cache filling.
TIME_WINDOW_S = 2
NONCE_CACHE = 200000
ZOOM = 35.0  # within led0's angle range and not its manual angle: the beam moves


def say(text):
    bench_stack.say("soak", text)


def points_for(requests):
    """The request counts after which the memory is read, the last one the
    run's end."""
    points = [p for p in POINTS if p < requests] + [requests]
    return points


def main():
    parser = argparse.ArgumentParser(description="Soak of wsd-host with the module and the camera.")
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--requests", type=int, default=50000,
                        help=f"requests in all, at least {FIRST_POINT} (the full soak: 1000000)")
    parser.add_argument("--threads", type=int, default=16, help="client threads (keep-alive)")
    parser.add_argument("--time-limit", type=int, default=3000,
                        help="seconds for the whole soak; it stops at the first point after it")
    parser.add_argument("--malloc-arenas", type=int,
                        help="wsd-host --malloc-arenas (default: the host's default; 0: glibc's "
                             "own bound)")
    args = parser.parse_args()
    if not FIRST_POINT <= args.requests <= 1000000 or not 1 <= args.threads <= 64 \
            or not 10 <= args.time_limit <= 7200 \
            or (args.malloc_arenas is not None and not 0 <= args.malloc_arenas <= 64):
        parser.error(f"--requests must be {FIRST_POINT} to 1000000, --threads 1 to 64, "
                     "--time-limit 10 to 7200, --malloc-arenas 0 to 64")
    build_dir = os.path.abspath(args.build_dir)
    if not bench_stack.all_built(build_dir, "soak"):
        return 1

    host_options = ("--threads", str(HOST_THREADS), "--keep-alive", str(HOST_KEEP_ALIVE),
                    "--time-window", str(TIME_WINDOW_S), "--nonce-cache", str(NONCE_CACHE))
    if args.malloc_arenas is not None:
        host_options += ("--malloc-arenas", str(args.malloc_arenas))
    points = points_for(args.requests)
    deadline = time.monotonic() + args.time_limit
    rows = []
    load_rows = []
    errors = 0
    status = 0
    with bench_stack.camera_and_host(build_dir, host_options, "soak") as (_, _, camera, host):
        from gi.repository import GLib
        camera.camera("SetZoom", GLib.Variant("(d)", (ZOOM,)))
        pid = host.process.pid
        print(f"host: wsd-host {' '.join(host_options)}, endpoint {host.endpoint}; camera zoom {ZOOM}")
        print(f"load: ilm_load --operation Mixed --user operator --threads {args.threads} "
              f"--keep-alive, {args.requests} requests in chunks ending at "
              f"{', '.join(str(p) for p in points)}; time limit {args.time_limit} s")
        print()
        rows.append((0, bench_stack.resident_kib(pid), 0.0))
        done_requests = 0
        started = time.monotonic()
        for point in points:
            remaining = int(deadline - time.monotonic())
            if remaining < 1:
                say(f"the time limit ended the soak after {done_requests} requests")
                status = 1
                break
            label = f"to-{point}"
            command = bench_stack.load_command(
                build_dir, host.endpoint, host.credentials, "operator", "Mixed", args.threads,
                point - done_requests, remaining, 0, label, keep_alive=True)
            say(f"requests {done_requests + 1} to {point}")
            run = subprocess.run(command, capture_output=True, text=True, timeout=remaining + 120)
            if run.returncode not in (0, 1):
                say(f"ilm_load failed (exit status {run.returncode}): {run.stderr.strip()}")
                status = 1
                break
            errors += run.returncode
            load_rows.append(run.stdout.strip())
            if not host.running():
                break
            done_requests = point
            rows.append((point, bench_stack.resident_kib(pid), time.monotonic() - started))

    print("| requests | host RSS KiB | vs. after 10k, KiB | elapsed s |")
    print("|---:|---:|---:|---:|")
    base = next((kib for count, kib, _ in rows if count == FIRST_POINT), None)
    for count, kib, elapsed in rows:
        change = f"{kib - base:+d}" if base is not None and count >= FIRST_POINT else ""
        print(f"| {count} | {kib} | {change} | {elapsed:.0f} |")
    print()
    later = [kib for count, kib, _ in rows if count > FIRST_POINT]
    if base is None or not later:
        print("**No verdict: the soak ended before two points were read.**")
        status = 1
    else:
        growth = max(kib - base for kib in later)
        within = all(abs(kib - base) <= ALLOWED_GROWTH_KIB for kib in later)
        print(f"**Host RSS {'stays' if within else 'does not stay'} within 2 MiB of its value "
              f"after 10k requests**: largest change {growth:+d} KiB over "
              f"{rows[-1][0]} requests (allowed ±{ALLOWED_GROWTH_KIB} KiB).")
    print()
    print("Each chunk as ilm_load measured it:")
    print()
    sys.stdout.flush()
    subprocess.run([bench_stack.load_program(build_dir), "--markdown-header"], check=True)
    for row in load_rows:
        print(row)
    if errors:
        say("some requests failed: see the errors column")
    return status


if __name__ == "__main__":
    sys.exit(main())
