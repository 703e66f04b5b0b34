#!/usr/bin/python3
"""The soak: a host with the module and the whole camera (camera-up), a
long run of mixed signed requests over loopback (ilm_load --operation
Mixed: ActivateLight and DeactivateLight with the IR-cut mode "auto", the
automatic angle with its zoom read, and ordinary reads), and the host's
resident memory and live heap after 10k requests and at points up to the
end. The host is idle whenever its memory is read: the requests go in
chunks, one ilm_load run each, ending at the points. Prints Markdown.

    soak.py --build-dir DIR [--host NAME] [--requests N] [--threads N]
            [--time-limit S] [--malloc-arenas N]

--host is one of the hosts of tests/e2e/e2e_stack.py's HOSTS: wsd-host (the
default), plain-host, "plain-host --hold-bus", "plain-host
--hold-bus-iterate". --malloc-arenas passes wsd-host's option of that name
(default: the host's own default); 0 gives glibc's own bound, to compare
against. plain-host leaves glibc's allocator at its defaults.

The live heap is what the preloaded malloc counter (live_heap.cpp) counts:
every block of the process allocated and not freed, the module's among
them, so it bounds what the module keeps from above.

The verdicts: whether the host's RSS stays within 2 MiB of its 10k value at
every later point, and whether the live heap stays within 64 KiB of its.
"""
import argparse
import os
import signal
import subprocess
import tempfile
import sys
import time

import bench_stack

FIRST_POINT = 10000
POINTS = [FIRST_POINT, 25000, 50000, 100000, 250000, 500000, 750000, 1000000]
ALLOWED_GROWTH_KIB = 2048
ALLOWED_HEAP_GROWTH_KIB = 64
HOST_NAMES = ("wsd-host", "plain-host", "plain-host --hold-bus", "plain-host --hold-bus-iterate")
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


def live_heap_kib(pid, report):
    """The host's live heap, from the preloaded counter; None if it did
    not answer."""
    if os.path.exists(report):
        os.remove(report)
    os.kill(pid, signal.SIGUSR2)
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        if os.path.exists(report):
            with open(report) as f:
                text = f.read()
            if text.endswith("\n"):
                return int(text) // 1024
        time.sleep(0.01)
    return None


def host_options_for(name, malloc_arenas):
    if name == "wsd-host":
        options = ("--threads", str(HOST_THREADS), "--keep-alive", str(HOST_KEEP_ALIVE),
                   "--time-window", str(TIME_WINDOW_S), "--nonce-cache", str(NONCE_CACHE))
        if malloc_arenas is not None:
            options += ("--malloc-arenas", str(malloc_arenas))
        return "ILM_E2E_HOST", options
    # gSOAP's own bound on requests per connection is 100, as HOST_KEEP_ALIVE.
    options = ("--threads", str(HOST_THREADS), "--time-window", str(TIME_WINDOW_S))
    return "ILM_E2E_PLAIN_HOST", options + tuple(name.split()[1:])


def main():
    parser = argparse.ArgumentParser(description="Soak of wsd-host with the module and the camera.")
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--host", default="wsd-host", choices=HOST_NAMES,
                        help="the host to soak (default wsd-host)")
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
    if args.malloc_arenas is not None and args.host != "wsd-host":
        parser.error("--malloc-arenas is wsd-host's option")
    build_dir = os.path.abspath(args.build_dir)
    counter = os.path.join(build_dir, "bench/load/libilm_live_heap.so")
    host_program, host_options = host_options_for(args.host, args.malloc_arenas)
    if not bench_stack.all_built(build_dir, "soak", counter,
                                 bench_stack.stack_environment(build_dir)[host_program]):
        return 1
    report_dir = tempfile.mkdtemp(prefix="ilm-soak-")
    report = os.path.join(report_dir, "live-heap")
    host_env = {"LD_PRELOAD": counter, "ILM_LIVE_HEAP_FILE": report}

    points = points_for(args.requests)
    deadline = time.monotonic() + args.time_limit
    rows = []
    load_rows = []
    errors = 0
    status = 0
    with bench_stack.camera_and_host(build_dir, host_options, "soak", host_program,
                                     host_env) as (_, _, camera, host):
        from gi.repository import GLib
        camera.camera("SetZoom", GLib.Variant("(d)", (ZOOM,)))
        pid = host.process.pid
        print(f"host: {os.path.basename(host.command[0])} {' '.join(host_options)}, endpoint "
              f"{host.endpoint}; camera zoom {ZOOM}; malloc counter preloaded")
        print(f"load: ilm_load --operation Mixed --user operator --threads {args.threads} "
              f"--keep-alive, {args.requests} requests in chunks ending at "
              f"{', '.join(str(p) for p in points)}; time limit {args.time_limit} s")
        print()
        rows.append((0, bench_stack.resident_kib(pid), live_heap_kib(pid, report), 0.0))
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
            rows.append((point, bench_stack.resident_kib(pid), live_heap_kib(pid, report),
                         time.monotonic() - started))
    if os.path.exists(report):
        os.remove(report)
    os.rmdir(report_dir)

    print("| requests | host RSS KiB | vs. after 10k, KiB | live heap KiB | vs. after 10k, KiB "
          "| elapsed s |")
    print("|---:|---:|---:|---:|---:|---:|")
    base = next((kib for count, kib, _, _ in rows if count == FIRST_POINT), None)
    heap_base = next((heap for count, _, heap, _ in rows if count == FIRST_POINT), None)
    for count, kib, heap, elapsed in rows:
        change = f"{kib - base:+d}" if base is not None and count >= FIRST_POINT else ""
        heap_change = (f"{heap - heap_base:+d}" if heap is not None and heap_base is not None
                       and count >= FIRST_POINT else "")
        print(f"| {count} | {kib} | {change} | {'' if heap is None else heap} | {heap_change} "
              f"| {elapsed:.0f} |")
    print()
    later = [kib for count, kib, _, _ in rows if count > FIRST_POINT]
    later_heap = [heap for count, _, heap, _ in rows if count > FIRST_POINT]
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
        if heap_base is None or None in later_heap:
            print("**No live-heap verdict: the malloc counter did not answer at every point.**")
            status = 1
        else:
            heap_growth = max(later_heap) - heap_base
            heap_within = all(abs(h - heap_base) <= ALLOWED_HEAP_GROWTH_KIB for h in later_heap)
            print(f"**Live heap {'stays' if heap_within else 'does not stay'} within 64 KiB of its "
                  f"value after 10k requests**: largest change {heap_growth:+d} KiB (allowed "
                  f"±{ALLOWED_HEAP_GROWTH_KIB} KiB).")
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
