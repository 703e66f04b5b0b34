#!/usr/bin/python3
"""The project beside its floor, in one run: wsd-host with the module and
ilm_floor (bench/floor: a bare gSOAP server of the same schema, with the
same access check and the same light-control and camera exchanges, constant
answers, no module) serve the same camera stand-ins at the same time with
the same users and settings. For each operation and 1, 4 and 16 client
threads (keep-alive), ilm_load runs against one and then the other,
alternating which goes first, several times; the table gives the median
requests/s of each and the cost ratio project/floor (time per request,
which is floor requests/s over project requests/s: 1.05 means the project
takes 5 % longer). Beside it, the CPU time each server's process spent
per request over the same runs (user and system, all its threads, warm-up
included; medians of the runs) and their ratio: a cost ratio above the CPU
ratio is time spent waiting rather than working. Prints Markdown.

Before measuring it checks that the two make the same exchanges: for each
operation, one request to each server after one unrecorded request (so that
the module has probed its IR-cut backend), with the camera stand-ins' call
record (the services' calls and GIO's proxy housekeeping, as the stand-ins'
bus monitor sees it, and how many bus connections sent them) and the
light-control stand-in's call record compared between them; a difference is printed and fails the run.

    floor_matrix.py --build-dir DIR [--requests N] [--repeats N] [--duration S]

The defaults (3000 requests, 5 runs of each server per row: about 13
minutes) are what the 1.05 target is judged by. A run of 1000 requests at
7,000 requests/s lasts 0.14 s: with 3 of them, a row's ratio moved by 0.05
to 0.07 on average between two runs of the same code on the development
VM (0.23 at most); at the defaults, by 0.04 (0.14 at most).
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import time

import bench_stack

HOST_THREADS = 16  # as many as the most clients: as many requests answered at once as the floor
# Each host thread on a CPU of its own, GIO's D-Bus worker on one kept for
# it: the floor's thread per connection stays on its CPU without it, and
# wakes where the worker is not (README of wsd-host, --pin-threads).
PIN_THREADS = ("--pin-threads",)
KEEP_ALIVE = 100
# wsd-host's default bound on glibc's malloc arenas, made explicit, and the
# same bound for the floor (glibc's MALLOC_ARENA_MAX): the two differ in what
# they do per request, not in how their allocator is set up.
MALLOC_ARENAS = 4
CLIENTS = [1, 4, 16]
WARMUP = 20
TARGET = 1.05
ZOOM = 35.0
# (operation, user)
OPERATIONS = [
    ("GetNumberOfLeds", "viewer"),
    ("GetLightInformation", "viewer"),
    ("GetCurrentAngleOfIllumination", "viewer"),
    ("ActivateLight", "operator"),
    ("DeactivateLight", "operator"),
    ("SetAutomaticAngleOfIlluminationMode", "operator"),
]


def say(text):
    bench_stack.say("floor_matrix", text)


def one_request(build_dir, endpoint, credentials, user, operation, label):
    command = bench_stack.load_command(build_dir, endpoint, credentials, user, operation, 1, 1, 30, 0,
                                       label)
    run = subprocess.run(command, capture_output=True, text=True, timeout=150)
    if run.returncode != 0:
        raise RuntimeError(f"ilm_load {operation} to {label} failed ({run.returncode}): {run.stdout.strip()} "
                           f"{run.stderr.strip()}")


def settled_camera_calls(camera, quiet_s=0.3, limit_s=5.0):
    """The camera stand-ins' call record once it has stopped growing: GIO
    sends a dropped proxy's RemoveMatch calls after the reply has gone out,
    and the bus monitor sees them later still."""
    deadline = time.monotonic() + limit_s
    (calls,) = camera.camera("GetCalls")
    while time.monotonic() < deadline:
        time.sleep(quiet_s)
        (again,) = camera.camera("GetCalls")
        if len(again) == len(calls):
            break
        calls = again
    return calls


def recorded_exchanges(camera):
    """What one request made the stand-ins receive since their records were
    cleared: the camera calls (GIO's housekeeping as a multiset, since the
    bus monitor may see it late; the rest in order) and the light-control
    calls in order. Unique names and times are left out."""
    calls = settled_camera_calls(camera)
    unique = re.compile(r":\d+\.\d+")

    def entry(c):
        return tuple(unique.sub(":unique", str(field)) for field in (c[1], c[3], *c[4:8], c[9], c[11]))
    housekeeping = sorted(entry(c) for c in calls if c[10])
    service_calls = [entry(c) for c in calls if not c[10]]
    light_calls = [(function, str(args), code) for _, function, args, code in camera.light_calls()]
    # Which connection sent each call is left out above; how many there were
    # is not: a proxy that opens a bus connection of its own is a different
    # exchange.
    connections = len({c[2] for c in calls})
    return {"housekeeping": housekeeping, "service calls": service_calls, "light-control calls": light_calls,
            "camera bus connections": connections}


def same_exchanges(build_dir, camera, servers, credentials):
    """Prints, per operation, whether one request to the project and one to
    the floor made the same exchanges; returns whether all did."""
    all_same = True
    for operation, user in OPERATIONS:
        seen = {}
        for name, endpoint in servers.items():
            one_request(build_dir, endpoint, credentials, user, operation, name)
            camera.camera("ClearCalls")
            camera.light_control("ClearCalls")
            one_request(build_dir, endpoint, credentials, user, operation, name)
            seen[name] = recorded_exchanges(camera)
        counts = ", ".join(f"{v if isinstance(v, int) else len(v)} {k}" for k, v in seen["project"].items())
        if seen["project"] == seen["floor"]:
            print(f"- {operation}: the same exchanges ({counts})")
            continue
        all_same = False
        print(f"- {operation}: **different exchanges**")
        for kind in seen["project"]:
            if seen["project"][kind] != seen["floor"][kind]:
                print(f"  - {kind}: project {seen['project'][kind]}; floor {seen['floor'][kind]}")
    return all_same


def main():
    parser = argparse.ArgumentParser(description="The project beside its floor server.")
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--requests", type=int, default=3000, help="measured requests per run")
    parser.add_argument("--repeats", type=int, default=5, help="runs of each server per row")
    parser.add_argument("--duration", type=int, default=60, help="time limit per run, seconds")
    args = parser.parse_args()
    if not 1 <= args.requests <= 1000000 or not 1 <= args.repeats <= 20 \
            or not 1 <= args.duration <= 600:
        parser.error("--requests must be 1 to 1000000, --repeats 1 to 20, --duration 1 to 600")
    build_dir = os.path.abspath(args.build_dir)
    if not bench_stack.all_built(build_dir, "floor_matrix", bench_stack.floor_program(build_dir)):
        return 1

    runs = len(OPERATIONS) * len(CLIENTS) * args.repeats
    tokens = runs * (args.requests + max(CLIENTS) * WARMUP) + 1000
    settings = ("--keep-alive", str(KEEP_ALIVE), "--nonce-cache", str(tokens))
    host_settings = ("--threads", str(HOST_THREADS), *PIN_THREADS, "--malloc-arenas", str(MALLOC_ARENAS),
                     *settings)
    status = 0
    with bench_stack.camera_and_host(build_dir, host_settings, "floor_matrix") as (_, workspace, camera, host):
        from gi.repository import GLib
        camera.camera("SetZoom", GLib.Variant("(d)", (ZOOM,)))
        lights = len(camera.light_control("ListLights", reply="(as)")[0])
        floor_env = dict(camera.env, MALLOC_ARENA_MAX=str(MALLOC_ARENAS))
        with bench_stack.floor_server(build_dir, workspace, floor_env, host.credentials, settings,
                                      "floor_matrix") as (floor, floor_pid):
            servers = {"project": host.endpoint, "floor": floor}
            pids = {"project": host.process.pid, "floor": floor_pid}
            print("One request of each operation to each server, recorded by the stand-ins:")
            print()
            if not same_exchanges(build_dir, camera, servers, host.credentials):
                status = 1
            print()
            print(f"project: wsd-host {' '.join(host_settings)} with the module at {host.endpoint}; "
                  f"floor: MALLOC_ARENA_MAX={MALLOC_ARENAS} ilm_floor {' '.join(settings)} (a thread per connection) at {floor}; "
                  f"camera zoom {ZOOM}")
            print(f"per run: {args.requests} requests (limit {args.duration} s), warm-up {WARMUP} "
                  f"per client thread, keep-alive; {args.repeats} runs of each server per row, "
                  "alternating which goes first")
            print()
            print("| operation | clients | project req/s | floor req/s | cost ratio project/floor "
                  "| within 1.05 | project CPU µs/req | floor CPU µs/req | CPU ratio "
                  "| project runs | floor runs | errors |")
            print("|---|---:|---:|---:|---:|---|---:|---:|---:|---|---|---|")
            sys.stdout.flush()
            for operation, user in OPERATIONS:
                for clients in CLIENTS:
                    say(f"{operation}, {clients} client{'s' if clients > 1 else ''}")
                    rows, errors, failed, cpu = bench_stack.alternating_runs(
                        build_dir, servers, host.credentials, user, operation, clients,
                        args.requests, args.duration, WARMUP, args.repeats, "floor_matrix",
                        expect_lights=lights if operation == "GetLightInformation" else None,
                        pids=pids)
                    if failed:
                        status = 1
                    rates = {name: [float(cells[6]) for cells in rows[name]] for name in rows}
                    if rates["project"] and rates["floor"]:
                        project = statistics.median(rates["project"])
                        floor_rate = statistics.median(rates["floor"])
                        ratio = floor_rate / project if project else float("inf")
                        verdict = "yes" if ratio <= TARGET else "**no**"
                        figures = f"{project:.0f} | {floor_rate:.0f} | {ratio:.2f} | {verdict}"
                    else:
                        figures = "— | — | — | no figures"
                    # ilm_load counts the requests it measured; the CPU time covers the
                    # warm-up too.
                    served = {name: [int(cells[4]) + clients * WARMUP for cells in rows[name]]
                              for name in rows}
                    per_request = {name: [1000 * ms / n for ms, n in zip(cpu[name], served[name]) if n]
                                   for name in cpu}
                    if per_request["project"] and per_request["floor"]:
                        project_cpu = statistics.median(per_request["project"])
                        floor_cpu = statistics.median(per_request["floor"])
                        cpu_ratio = f"{project_cpu / floor_cpu:.2f}" if floor_cpu else "—"
                        figures += f" | {project_cpu:.0f} | {floor_cpu:.0f} | {cpu_ratio}"
                    else:
                        figures += " | — | — | —"
                    runs_text = {k: " ".join(f"{r:.0f}" for r in v) for k, v in rates.items()}
                    print(f"| {operation} | {clients} | {figures} | {runs_text['project']} | "
                          f"{runs_text['floor']} | {'; '.join(errors) or '0'} |")
                    sys.stdout.flush()
    return status


if __name__ == "__main__":
    sys.exit(main())
