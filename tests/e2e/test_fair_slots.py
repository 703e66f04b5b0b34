"""The host's slots under connections that never send a request: twenty
addresses each hold more connections than the host takes from one address,
idle, trickling a head or half-open TLS, and connect again as fast as the
host closes them; a client on another address is still served, over HTTP
and HTTPS, at the host's default bounds. Bounded: a few thousand
connections, under 20 s; the counts are asserted, not the times (the
one-second target is bench/load/fair_slots.py's)."""
import time
import unittest

from slot_attack import ADDRESS_CONNECTIONS, Attack, attacker_file_limit, raise_open_file_limit, try_once
from test_host_limits import LimitsFixture

ATTACKERS = 20
TRIES = 30  # over each of HTTP and HTTPS
ATTACK_S = 15
FILL_S = 2
TRY_TIMEOUT_S = 5
CLIENT = "127.0.0.2"


class FairSlots(LimitsFixture):
    host_options = ("--threads", "4")
    tls = True

    @classmethod
    def setUpClass(cls):
        raise_open_file_limit(attacker_file_limit(ATTACKERS))
        super().setUpClass()

    def test_a_client_is_served_while_many_addresses_hold_slots_without_requests(self):
        attack = Attack(self.host.address, self.host.tls_address, ATTACKERS, ATTACK_S)
        self.addCleanup(attack.stop)
        time.sleep(FILL_S)
        outcomes = {}
        for tls in (False, True):
            address = self.host.tls_address if tls else self.host.address
            context = self.host.tls_context() if tls else None
            for i in range(TRIES):
                status, _ = try_once(address, self.signed_bytes(f"try{i}"), CLIENT, TRY_TIMEOUT_S, context)
                key = ("HTTPS" if tls else "HTTP", status)
                outcomes[key] = outcomes.get(key, 0) + 1
        # Every try was made while the attack ran.
        self.assertLess(time.monotonic(), attack.until, outcomes)
        connections = attack.connections()
        self.assertEqual(outcomes, {("HTTP", 200): TRIES, ("HTTPS", 200): TRIES}, (outcomes, connections))
        # The attackers pushed at the bounds: each kind connected again many
        # times after the host closed some for new ones.
        opened_at_first = ATTACKERS * ADDRESS_CONNECTIONS // len(connections)
        for kind, count in connections.items():
            self.assertGreater(count, 2 * opened_at_first, (kind, connections))
        self.assertIn("idle or incomplete connection(s) for new ones", self.host.log())


if __name__ == "__main__":
    unittest.main()
