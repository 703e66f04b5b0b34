#!/usr/bin/python3
"""What the host's bound on malloc arenas costs in throughput, in one run:
two wsd-host processes with the module serve the same camera stand-ins at
the same time, one with its default --malloc-arenas and one with
--malloc-arenas 0 (glibc's own bound, an arena per thread up to eight per
core). ilm_load runs Mixed requests against one and then the other,
alternating which goes first; the table gives each one's median requests/s
and p99, and the cost ratio bounded/unbounded (time per request: 1.05
means the bounded host takes 5 % longer). Prints Markdown.

    arena_throughput.py --build-dir DIR [--requests N] [--repeats N] [--clients N]
                        [--malloc-arenas N]

--malloc-arenas sets the bounded host's option (default: the host's default).
"""
import argparse
import os
import statistics
import sys

import bench_stack

HOST_THREADS = 16
KEEP_ALIVE = 100
WARMUP = 20
ZOOM = 35.0


def main():
    parser = argparse.ArgumentParser(description="Throughput with and without the arena bound.")
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--requests", type=int, default=5000, help="measured requests per run")
    parser.add_argument("--repeats", type=int, default=5, help="runs of each host")
    parser.add_argument("--clients", type=int, default=16, help="client threads (keep-alive)")
    parser.add_argument("--malloc-arenas", type=int,
                        help="the bounded host's --malloc-arenas (default: the host's default)")
    args = parser.parse_args()
    if not 1 <= args.requests <= 1000000 or not 1 <= args.repeats <= 20 \
            or not 1 <= args.clients <= 64 \
            or (args.malloc_arenas is not None and not 1 <= args.malloc_arenas <= 64):
        parser.error("--requests must be 1 to 1000000, --repeats 1 to 20, --clients 1 to 64, "
                     "--malloc-arenas 1 to 64")
    build_dir = os.path.abspath(args.build_dir)
    if not bench_stack.all_built(build_dir, "arena_throughput"):
        return 1

    tokens = 2 * args.repeats * (args.requests + args.clients * WARMUP) + 1000
    settings = ("--threads", str(HOST_THREADS), "--keep-alive", str(KEEP_ALIVE),
                "--nonce-cache", str(tokens))
    unbounded_settings = settings + ("--malloc-arenas", "0")
    if args.malloc_arenas is not None:
        settings += ("--malloc-arenas", str(args.malloc_arenas))
    status = 0
    with bench_stack.camera_and_host(build_dir, settings, "arena_throughput") as (e2e, workspace, camera, host):
        from gi.repository import GLib
        camera.camera("SetZoom", GLib.Variant("(d)", (ZOOM,)))
        other = e2e.Host(workspace, camera.env, users=host.users, extra=unbounded_settings,
                         name="unbounded")
        try:
            servers = {"bounded": host.endpoint, "unbounded": other.endpoint}
            print(f"bounded: wsd-host {' '.join(settings)} at {host.endpoint}; unbounded: wsd-host "
                  f"{' '.join(unbounded_settings)} at {other.endpoint}; camera zoom {ZOOM}")
            print(f"per run: ilm_load --operation Mixed --user operator --threads {args.clients} "
                  f"--keep-alive, {args.requests} requests, warm-up {WARMUP} per client thread; "
                  f"{args.repeats} runs of each host, alternating which goes first")
            print()
            rows, errors, failed, _ = bench_stack.alternating_runs(
                build_dir, servers, host.credentials, "operator", "Mixed", args.clients,
                args.requests, 120, WARMUP, args.repeats, "arena_throughput")
            if failed:
                status = 1
            rates = {name: [float(cells[6]) for cells in rows[name]] for name in rows}
            p99s = {name: [float(cells[9]) for cells in rows[name]] for name in rows}
        finally:
            other.stop()

    print("| host | median req/s | median p99 ms | runs req/s |")
    print("|---|---:|---:|---|")
    for name in rates:
        if rates[name]:
            print(f"| {name} | {statistics.median(rates[name]):.0f} | "
                  f"{statistics.median(p99s[name]):.3f} | {' '.join(f'{r:.0f}' for r in rates[name])} |")
    print()
    if rates["bounded"] and rates["unbounded"]:
        ratio = statistics.median(rates["unbounded"]) / statistics.median(rates["bounded"])
        print(f"**Cost ratio bounded/unbounded (time per request): {ratio:.2f}**")
    else:
        print("**No ratio: a host has no figures.**")
        status = 1
    print()
    print(f"Errors: {'; '.join(errors) or '0'}")
    return status


if __name__ == "__main__":
    sys.exit(main())
