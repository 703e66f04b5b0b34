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
import signal
import subprocess
import sys

HERE = os.path.dirname(os.path.realpath(__file__))
SOURCE_ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE_ROOT, "tests", "e2e"))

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
    print("load_matrix: " + text, file=sys.stderr, flush=True)


def stack_environment(build_dir):
    """The paths e2e_stack takes from the environment (CTest sets them for
    the end-to-end tests)."""
    return {
        "ILM_E2E_HOST": os.path.join(build_dir, "standins/wsd-host/wsd-host"),
        "ILM_E2E_MODULE": os.path.join(build_dir, "module/impl_wsd_ilm.so"),
        "ILM_E2E_BUILD_DIR": build_dir,
        "ILM_E2E_CAMERA_UP": os.path.join(SOURCE_ROOT, "standins/camera-up/camera-up"),
    }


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
    load = os.path.join(build_dir, "bench/load/ilm_load")
    os.environ.update(stack_environment(build_dir))
    for program in [load] + [os.environ[k] for k in ("ILM_E2E_HOST", "ILM_E2E_MODULE")]:
        if not os.access(program, os.R_OK):
            say(f"{program} is missing; build it first (scripts/bench.sh does)")
            return 1

    import e2e_stack as e2e  # after the environment it reads

    # SIGTERM ends the run through the finally clauses below.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))

    # Every token's nonce stays in the host's replay cache for its time
    # window; make room for all tokens of the matrix.
    tokens = sum(args.requests + threads * args.warmup for _, _, threads, _ in RUNS)
    host_options = ("--threads", str(HOST_THREADS), "--keep-alive", str(HOST_KEEP_ALIVE),
                    "--nonce-cache", str(tokens + 1000))

    workspace = e2e.Workspace()
    camera = host = None
    status = 0
    try:
        say("starting the camera stand-ins (camera-up)")
        camera = e2e.Camera(workspace)
        lights = len(camera.light_control("ListLights", reply="(as)")[0])
        say(f"starting wsd-host {' '.join(host_options)}")
        host = e2e.Host(workspace, camera.env, extra=host_options)
        say(f"serving at {host.endpoint}; the camera has {lights} lights")
        print(f"host: wsd-host {' '.join(host_options)}, endpoint {host.endpoint}; "
              f"lights: {lights} (the light-control stand-in's default configuration)")
        print(f"limits per run: {args.requests} requests, {args.duration} s; "
              f"warm-up {args.warmup} requests per client thread")
        print()
        sys.stdout.flush()
        subprocess.run([load, "--markdown-header"], check=True)
        for label, operation, threads, keep_alive in RUNS:
            command = [load, "--endpoint", host.endpoint, "--credentials", host.credentials,
                       "--user", "viewer", "--operation", operation, "--threads", str(threads),
                       "--requests", str(args.requests), "--duration", str(args.duration),
                       "--warmup", str(args.warmup), "--label", label, "--markdown"]
            if operation == "GetLightInformation":
                command += ["--expect-lights", str(lights)]
            if keep_alive:
                command.append("--keep-alive")
            say(f"run {label}: {operation}, {threads} thread{'' if threads == 1 else 's'}, "
                f"{'keep-alive' if keep_alive else 'a connection per request'}")
            sys.stdout.flush()
            done = subprocess.run(command, timeout=args.duration + 120)
            if done.returncode not in (0, 1):  # 1: ran, with errors (in the row)
                say(f"run {label} failed (exit status {done.returncode})")
                status = 1
        if host and not host.running():
            say("wsd-host is no longer running; its log:\n" + host.log())
            status = 1
    finally:
        if host:
            host.stop()
        if camera:
            camera.stop()
        workspace.close()
        say("stopped the host and the camera")
    return status


if __name__ == "__main__":
    sys.exit(main())
