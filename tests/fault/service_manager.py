"""Plays the camera's service manager around a camera that camera-up started:
kills, stops and resumes its services, restarts them with the command lines
camera-up gave them, restarts the private bus on the same socket, and tells
when a bus name is owned again. Whatever it starts dies with the test
(PR_SET_PDEATHSIG) and is always ended by close()."""
import ctypes
import os
import signal
import subprocess
import time

from gi.repository import Gio, GLib

import e2e_stack as e2e
import operations

LIGHT_CONTROL = "com.vorq.LightControl"
CAMERA_NAMES = ("com.vorq.CameraStandIn", "com.vorq.ImageControl", "com.vorq.PTZ.Coordinator",
                "com.vorq.Optics")
# What each program owns on the bus, and how the manager starts it again
# (camera-up's command lines, with the scene's zoom for the camera).
SERVICES = {
    "lightcontrold": ((LIGHT_CONTROL,), "standins/lightcontrol/lightcontrold", ["--verbose"]),
    "camera-services": (CAMERA_NAMES, "standins/camera/camera-services",
                        ["--verbose", "--zoom", str(operations.ZOOM)]),
}
START_TIMEOUT_S = 10


def die_with_the_test():
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_PDEATHSIG = 1
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def process_runs(pid, name):
    """True while pid is alive, not a zombie, and still runs program `name`."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            state = stat.read().rsplit(")", 1)[1].split()[0]
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            argv0 = cmdline.read().split(b"\0")[0].decode(errors="replace")
    except (OSError, IndexError):
        return False
    return state != "Z" and os.path.basename(argv0) == name


class ServiceManager:
    """camera: an e2e_stack.Camera. Use only from the test's main thread
    (the death signal of a child follows the thread that started it)."""

    def __init__(self, camera):
        self.runtime = camera.runtime
        self.socket = os.path.join(self.runtime, "bus")
        # A real camera names its system bus by path alone; camera-up's
        # address also pins the bus's guid, which a restarted bus changes.
        self.address = "unix:path=" + self.socket
        self.env = dict(camera.env, DBUS_SYSTEM_BUS_ADDRESS=self.address)
        self.pids = {}
        with open(os.path.join(self.runtime, "pids")) as pids:
            for line in pids:
                pid, name = line.split(None, 1)
                self.pids[name.strip()] = int(pid)
        self.started = []  # Popen of everything this manager started
        self.connection = None

    # --- signals and restarts ---------------------------------------------

    def signal(self, name, number):
        os.kill(self.pids[name], number)

    def kill(self, name):
        """SIGKILL, and waits until the process is gone."""
        self.signal(name, signal.SIGKILL)
        self.wait_ended(name, START_TIMEOUT_S)

    def wait_ended(self, name, timeout):
        deadline = time.monotonic() + timeout
        while process_runs(self.pids[name], name):
            for child in self.started:
                if child.pid == self.pids[name]:
                    child.poll()
            if time.monotonic() > deadline:
                raise AssertionError(f"{name} (pid {self.pids[name]}) still runs after {timeout} s")
            time.sleep(0.01)

    def running(self, name):
        for child in self.started:
            if child.pid == self.pids[name]:
                return child.poll() is None
        return process_runs(self.pids[name], name)

    def spawn(self, name, argv, **extra):
        log = open(os.path.join(self.runtime, f"{name}.log"), "ab")
        env = dict(os.environ, **self.env)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stderr=log, env=env,
                                 preexec_fn=die_with_the_test, **extra)
        log.close()
        self.started.append(child)
        self.pids[name] = child.pid
        return child

    def restart(self, name):
        _, program, arguments = SERVICES[name]
        self.spawn(name, [os.path.join(e2e.path("ILM_E2E_BUILD_DIR"), program), *arguments],
                   stdout=subprocess.DEVNULL)

    def stop_bus(self):
        self.close_connection()
        self.signal("dbus-daemon", signal.SIGTERM)
        self.wait_ended("dbus-daemon", START_TIMEOUT_S)

    def start_bus(self):
        if os.path.exists(self.socket):
            os.unlink(self.socket)
        # The configuration camera-up wrote for this run, its policies beside it.
        config = os.path.join(self.runtime, "camera-bus.conf")
        bus = self.spawn("dbus-daemon", ["dbus-daemon", "--nofork", f"--config-file={config}",
                                         f"--address={self.address}", "--print-address=1"],
                         stdout=subprocess.PIPE)
        printed = bus.stdout.readline().strip()
        bus.stdout.close()
        if not printed:
            raise AssertionError("the restarted dbus-daemon gave no address")

    def bring_back_after_bus_restart(self, timeout=START_TIMEOUT_S):
        """As a service manager does: a service that ended with its bus is
        started again, one that stays is left to reconnect. Returns the time
        at which the last of their names was owned again."""
        deadline = time.monotonic() + timeout
        waiting = dict((name, names) for name, (names, _, _) in SERVICES.items())
        while waiting:
            for name in list(waiting):
                if not self.running(name):
                    self.restart(name)
                if all(self.name_owned(n) for n in waiting[name]):
                    del waiting[name]
            if time.monotonic() > deadline:
                raise AssertionError(f"{', '.join(waiting)} did not own their names again within "
                                     f"{timeout} s of the bus restart")
            time.sleep(0.01)
        return time.monotonic()

    # --- the bus ----------------------------------------------------------

    def name_owned(self, name):
        try:
            if self.connection is None or self.connection.is_closed():
                self.connection = Gio.DBusConnection.new_for_address_sync(
                    self.address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                    | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
            (owned,) = self.connection.call_sync(
                "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "NameHasOwner", GLib.Variant("(s)", (name,)), GLib.VariantType("(b)"),
                Gio.DBusCallFlags.NONE, 2000, None).unpack()
            return owned
        except GLib.Error:
            self.close_connection()
            return False

    def wait_for_names(self, names, timeout=START_TIMEOUT_S):
        """The time at which every one of names is owned."""
        deadline = time.monotonic() + timeout
        while not all(self.name_owned(n) for n in names):
            if time.monotonic() > deadline:
                raise AssertionError(f"{', '.join(names)} not owned within {timeout} s")
            time.sleep(0.01)
        return time.monotonic()

    def close_connection(self):
        if self.connection is not None:
            try:
                self.connection.close_sync(None)
            except GLib.Error:
                pass  # already closed with its bus
            self.connection = None

    def close(self):
        self.close_connection()
        # Anything still stopped must run to see its SIGTERM.
        for name, pid in self.pids.items():
            if process_runs(pid, name):
                try:
                    os.kill(pid, signal.SIGCONT)
                except OSError:
                    pass
        for child in reversed(self.started):
            e2e.stop_process(child, timeout=5)
