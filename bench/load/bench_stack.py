"""What the load drivers share: the stack of the end-to-end tests
(tests/e2e/e2e_stack.py: camera-up on a private bus, wsd-host with the module
on a free 127.0.0.1 port with fresh credentials), started and always stopped,
also on SIGTERM; the ilm_load command line; the resident memory of a
process."""
import contextlib
import os
import signal
import sys

HERE = os.path.dirname(os.path.realpath(__file__))
SOURCE_ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE_ROOT, "tests", "e2e"))


def say(program, text):
    print(f"{program}: {text}", file=sys.stderr, flush=True)


def stack_environment(build_dir):
    """The paths e2e_stack takes from the environment (CTest sets them for
    the end-to-end tests)."""
    return {
        "ILM_E2E_HOST": os.path.join(build_dir, "standins/wsd-host/wsd-host"),
        "ILM_E2E_PLAIN_HOST": os.path.join(build_dir, "standins/plain-host/plain-host"),
        "ILM_E2E_MODULE": os.path.join(build_dir, "module/impl_wsd_ilm.so"),
        "ILM_E2E_BUILD_DIR": build_dir,
        "ILM_E2E_CAMERA_UP": os.path.join(SOURCE_ROOT, "standins/camera-up/camera-up"),
    }


def load_program(build_dir):
    return os.path.join(build_dir, "bench/load/ilm_load")


def all_built(build_dir, program, *more):
    """Whether the programs a driver needs are built; names each missing one."""
    env = stack_environment(build_dir)
    needed = [load_program(build_dir), env["ILM_E2E_HOST"], env["ILM_E2E_MODULE"], *more]
    missing = [p for p in needed if not os.access(p, os.R_OK)]
    for path in missing:
        say(program, f"{path} is missing; build it first (scripts/bench.sh does)")
    return not missing


def e2e_stack(build_dir):
    """tests/e2e/e2e_stack.py, imported after the environment it reads."""
    os.environ.update(stack_environment(build_dir))
    import e2e_stack as e2e
    return e2e


@contextlib.contextmanager
def camera_and_host(build_dir, host_options, program, host_program="ILM_E2E_HOST", host_env=None,
                    tls=False):
    """Yields (e2e module, workspace, camera, host); stops everything on the
    way out. SIGTERM leaves through here too. host_program: the variable
    naming the host's program (e2e_stack.HOSTS); host_env: more of the
    host's environment; tls: HTTPS beside plain HTTP."""
    e2e = e2e_stack(build_dir)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    workspace = e2e.Workspace()
    camera = host = None
    try:
        say(program, "starting the camera stand-ins (camera-up)")
        camera = e2e.Camera(workspace)
        name = os.path.basename(stack_environment(build_dir)[host_program])
        say(program, f"starting {name} {' '.join(host_options)}")
        host = e2e.Host(workspace, dict(camera.env, **(host_env or {})), extra=host_options,
                        program=host_program, tls=tls)
        say(program, f"serving at {host.endpoint}")
        yield e2e, workspace, camera, host
        if not host.running():
            raise RuntimeError("the host is no longer running; its log:\n" + host.log())
    finally:
        if host:
            host.stop()
        if camera:
            camera.stop()
        workspace.close()
        say(program, "stopped the host and the camera")


def load_command(build_dir, endpoint, credentials, user, operation, threads, requests, duration,
                 warmup, label, keep_alive=True, expect_lights=None):
    command = [load_program(build_dir), "--endpoint", endpoint, "--credentials", credentials,
               "--user", user, "--operation", operation, "--threads", str(threads),
               "--requests", str(requests), "--duration", str(duration), "--warmup", str(warmup),
               "--label", label, "--markdown"]
    if expect_lights is not None:
        command += ["--expect-lights", str(expect_lights)]
    if keep_alive:
        command.append("--keep-alive")
    return command


def resident_kib(pid):
    """VmRSS of a running process, KiB."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError(f"no VmRSS for process {pid}")


def floor_program(build_dir):
    return os.path.join(build_dir, "bench/floor/ilm_floor")


@contextlib.contextmanager
def floor_server(build_dir, workspace, env, credentials, options, program, timeout_s=15):
    """ilm_floor on a free loopback port with the host's users; yields
    (endpoint, process id) and stops it on the way out."""
    import subprocess
    import time
    ready = os.path.join(workspace.dir, "floor.ready")
    log_path = os.path.join(workspace.dir, "floor.log")
    with open(log_path, "w") as log:
        process = subprocess.Popen([floor_program(build_dir), "--credentials", credentials,
                                    "--ready-file", ready, *options],
                                   stdout=log, stderr=subprocess.STDOUT,
                                   env=dict(os.environ, **env), start_new_session=True)
    try:
        deadline = time.monotonic() + timeout_s
        while not (os.path.exists(ready) and os.path.getsize(ready)):
            if process.poll() is not None or time.monotonic() > deadline:
                with open(log_path) as log:
                    raise RuntimeError(f"ilm_floor did not start:\n{log.read()}")
            time.sleep(0.05)
        with open(ready) as f:
            endpoint = f.read().strip()
        say(program, f"floor serving at {endpoint}")
        yield endpoint, process.pid
        if process.poll() is not None:
            with open(log_path) as log:
                raise RuntimeError(f"ilm_floor is no longer running:\n{log.read()}")
    finally:
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def markdown_cells(row):
    """The cells of one Markdown table row that ilm_load printed."""
    return [cell.strip() for cell in row.strip().strip("|").split(" | ")]


def cpu_ms(pid):
    """User and system CPU time of a running process, its exited threads
    included, in ms (a resolution of one clock tick, 10 ms on Linux)."""
    with open(f"/proc/{pid}/stat") as f:
        # The fields after the command name, which is in parentheses.
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])  # utime, stime
    return ticks * 1000 / os.sysconf("SC_CLK_TCK")


def alternating_runs(build_dir, servers, credentials, user, operation, clients, requests, duration,
                     warmup, repeats, program, expect_lights=None, pids=None):
    """ilm_load against each server of `servers` (name: endpoint) in turn,
    `repeats` times, the order reversed on every other repeat. Returns
    (rows, errors, failed, cpu): each server's parsed Markdown rows, the error
    counts of the runs that had some, whether a run did not run at all, and,
    for the servers with a process id in `pids` (name: pid), the CPU time
    each run cost that process, in ms (warm-up included)."""
    import subprocess
    rows = {name: [] for name in servers}
    cpu = {name: [] for name in (pids or {})}
    errors = []
    failed = False
    for repeat in range(repeats):
        order = list(servers) if repeat % 2 == 0 else list(reversed(list(servers)))
        for name in order:
            command = load_command(build_dir, servers[name], credentials, user, operation, clients,
                                   requests, duration, warmup, name, expect_lights=expect_lights)
            before = cpu_ms(pids[name]) if name in cpu else None
            run = subprocess.run(command, capture_output=True, text=True, timeout=duration + 120)
            if before is not None:
                cpu[name].append(cpu_ms(pids[name]) - before)
            if run.returncode not in (0, 1):
                say(program, f"ilm_load failed ({run.returncode}): {run.stderr.strip()}")
                errors.append(f"{name}: did not run")
                failed = True
                continue
            cells = markdown_cells(run.stdout)
            rows[name].append(cells)
            if cells[11] != "0":
                errors.append(f"{name}: {cells[11]}")
    return rows, errors, failed, cpu
