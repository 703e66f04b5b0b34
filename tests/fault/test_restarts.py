"""The camera's services restart under a running service: while eight
clients (raw SOAP 1.2 and 1.1 posts, kept alive or not, zeep, ilmctl) send
signed requests, the light-control daemon is killed and restarted, the camera
services are stopped and resumed, and the bus itself is restarted. Every
request must be answered (a response or a SOAP fault, never silence or a
dropped connection) within REQUEST_BOUND_S, and once a service is back, a
round over all 22 operations must be answered without a fault within
RECOVERY_S. Each scenario runs against wsd-host and plain-host; the bus
restart also against plain-host holding GIO's shared connection, with and
without running the default context (e2e_stack.HOSTS)."""
import signal
import sys
import time
import unittest

import e2e_stack as e2e
import load
import operations
from e2e_stack import GLib
from operations import ANSWER, FAILURE
from service_manager import CAMERA_NAMES, LIGHT_CONTROL, ServiceManager

# Longer than D-Bus's default call timeout (25 s), so that calls made early
# in the stop meet the timeout while later ones wait for the resume.
STOP_S = 27
# A request blocked by the stop waits for the resume or for one timed-out
# call, whichever comes first: at most STOP_S, and a call after a timed-out
# one goes to a peer that is running again. The rest is margin for a loaded
# two-core machine.
REQUEST_BOUND_S = STOP_S + 13
RECOVERY_S = 1.0
LOAD_BEFORE_S = 1.5  # load before the fault, so that it meets requests in flight
LOAD_AFTER_S = 2.0  # load after the recovery: nothing may fault any more
DOWN_S = 1.0  # how long a killed daemon or the stopped bus stays away
GIVE_UP_S = 10  # recovery rounds end here, so that a broken service fails in time


# Eight clients and the round's, each holding a worker while kept alive. A
# scenario signs up to some 10000 requests within the hosts' 300 s replay
# window: wsd-host's default nonce cache holds as many, plain-host's more.
HOST_ARGS = {
    "ILM_E2E_HOST": ("--threads", "16", "--nonce-cache", "200000"),
    "ILM_E2E_PLAIN_HOST": ("--threads", "16"),
}
HOSTS = [(name, program, HOST_ARGS[program] + args) for name, program, args in e2e.HOSTS]
# Every scenario meets the two programs; the ways of holding the shared
# connection matter only when the bus goes.
BOTH_PROGRAMS = [h for h in HOSTS if h[0] in ("wsd-host", "plain-host")]


class ServicesRestartUnderLoad(unittest.TestCase):
    def start(self, program, args):
        self.workspace = e2e.Workspace()
        self.addCleanup(self.workspace.close)
        self.camera = e2e.Camera(self.workspace)
        self.addCleanup(self.camera.stop)
        self.camera.camera("SetZoom", GLib.Variant("(d)", (operations.ZOOM,)))
        self.manager = ServiceManager(self.camera)
        self.addCleanup(self.manager.close)
        env = dict(self.manager.env, G_DEBUG="fatal-criticals")
        self.host = e2e.Host(self.workspace, env, extra=args, program=program)
        self.addCleanup(self.host.stop)
        self.round_client = operations.RawClient(self.host, "admin", REQUEST_BOUND_S)
        self.addCleanup(self.round_client.close)
        healthy = load.round_over_all(self.round_client)
        self.assertEqual([o for o in healthy if o.kind != ANSWER], [],
                         "the scene must answer every operation before any fault")

    def clients(self):
        h, user, bound = self.host, "operator", REQUEST_BOUND_S
        return [
            ("raw-1.2-a", operations.RawClient(h, user, bound)),
            ("raw-1.2-b", operations.RawClient(h, user, bound)),
            ("raw-1.2-c", operations.RawClient(h, user, bound)),
            ("raw-1.1", operations.RawClient(h, user, bound, soap=e2e.SOAP11)),
            ("raw-1.2-new-connections", operations.RawClient(h, user, bound, keep_alive=False)),
            ("raw-1.1-new-connections",
             operations.RawClient(h, user, bound, soap=e2e.SOAP11, keep_alive=False)),
            ("zeep", operations.ZeepClient(h, user, bound)),
            ("ilmctl", operations.IlmctlClient(h, user, bound)),
        ]

    def under_load(self, title, fault, hosts=BOTH_PROGRAMS):
        """For each of `hosts`: runs fault() (which returns the time its
        service was back) under the load, then checks what every client
        saw."""
        for name, program, args in hosts:
            with self.subTest(host=name):
                self.start(program, args)
                try:
                    self.one_host_under_load(f"{name}: {title}", fault)
                finally:
                    self.doCleanups()

    def one_host_under_load(self, title, fault):
        clients = load.Load(self.clients())
        clients.start()
        try:
            time.sleep(LOAD_BEFORE_S)
            fault_at = time.monotonic()
            back = fault()
            recovery_s, rounds = load.recover(self.round_client, back, GIVE_UP_S)
            time.sleep(LOAD_AFTER_S)
        finally:
            hung = clients.stop(REQUEST_BOUND_S)
        outcomes = clients.snapshot()
        print("\n" + load.summary(title, outcomes, recovery_s, rounds, back, fault_at),
              file=sys.stderr)

        self.assertEqual(hung, [], "clients still waiting for an answer")
        self.assertTrue(self.host.running(), "the host ended:\n" + self.host.log()[-3000:])
        self.assertEqual([o for o in outcomes if o.kind == FAILURE], [],
                         "requests without an answer")
        slow = [o for o in outcomes if o.latency > REQUEST_BOUND_S]
        self.assertEqual(slow, [], f"answers later than {REQUEST_BOUND_S} s")
        self.assertIsNotNone(recovery_s, "no round over all 22 operations without a fault within "
                             f"{GIVE_UP_S} s of the service being back; the last one:\n" +
                             "\n".join(map(repr, rounds[-1] if rounds else [])) +
                             "\nthe end of the host's log:\n" + self.host_log_tail())
        self.assertLessEqual(recovery_s, RECOVERY_S,
                             "the first round without a fault, after the service was back:\n" +
                             "\n".join(map(repr, rounds[-1])))
        late = [o for o in outcomes if o.started > back + RECOVERY_S and o.kind != ANSWER]
        self.assertEqual(late, [], "requests that failed after the recovery")
        self.assertEqual(e2e.glib_complaints(self.host.log()), [], self.host_log_tail())

    def host_log_tail(self, lines=30):
        return "\n".join(self.host.log().splitlines()[-lines:])

    def test_light_control_daemon_killed_and_restarted(self):
        def fault():
            self.manager.kill("lightcontrold")
            time.sleep(DOWN_S)
            self.manager.restart("lightcontrold")
            return self.manager.wait_for_names([LIGHT_CONTROL])

        self.under_load("lightcontrold: SIGKILL, restarted", fault)

    def test_camera_services_stopped_and_resumed(self):
        def fault():
            self.manager.signal("camera-services", signal.SIGSTOP)
            time.sleep(STOP_S)
            self.manager.signal("camera-services", signal.SIGCONT)
            # A stopped peer keeps its names: back as soon as it runs.
            return self.manager.wait_for_names(CAMERA_NAMES)

        self.under_load(f"camera-services: SIGSTOP for {STOP_S} s, SIGCONT", fault)

    def test_bus_restarted_on_the_same_address(self):
        def fault():
            self.manager.stop_bus()
            time.sleep(DOWN_S)
            self.manager.start_bus()
            return self.manager.bring_back_after_bus_restart()

        self.under_load("dbus-daemon: stopped, restarted on the same socket", fault, HOSTS)


if __name__ == "__main__":
    unittest.main()
