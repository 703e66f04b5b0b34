"""Clients that keep the service busy while a fault happens, the recovery
rounds over all 22 operations, and the summary of what the clients saw."""
import collections
import random
import threading
import time

import operations
from operations import ANSWER, FAILURE, FAULT

PAUSE_S = 0.02  # between two requests of one client


class Load:
    """clients: [(name, client)], each client with call(name, operation,
    fields) -> Outcome and close(); one thread each, sending LOAD_OPERATIONS
    in an order of its own until stop()."""

    def __init__(self, clients):
        self.clients = clients
        self.outcomes = []
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.threads = [threading.Thread(target=self.run, args=(index, name, client), daemon=True)
                        for index, (name, client) in enumerate(clients)]

    def run(self, index, name, client):
        order = random.Random(index)
        while not self.stopping.is_set():
            operation, fields = order.choice(operations.LOAD_OPERATIONS)
            outcome = client.call(name, operation, fields)
            with self.lock:
                self.outcomes.append(outcome)
            self.stopping.wait(PAUSE_S)

    def start(self):
        for thread in self.threads:
            thread.start()

    def stop(self, bound_s):
        """Ends every client; one still waiting after bound_s has hung."""
        self.stopping.set()
        deadline = time.monotonic() + bound_s
        hung = []
        for thread, (name, client) in zip(self.threads, self.clients):
            thread.join(max(0.0, deadline - time.monotonic()))
            if thread.is_alive():
                hung.append(name)
            else:
                client.close()
        return hung

    def snapshot(self):
        with self.lock:
            return list(self.outcomes)


def round_over_all(client, name="round"):
    return [client.call(name, operation, fields) for operation, fields in operations.OPERATIONS]


def recover(client, back, give_up_s):
    """Rounds over all 22 operations from `back` on, until one is answered
    without any fault or failure. (seconds from back to the end of that
    round, or None after give_up_s; every round)."""
    rounds = []
    while time.monotonic() < back + give_up_s:
        outcomes = round_over_all(client)
        rounds.append(outcomes)
        if all(o.kind == ANSWER for o in outcomes):
            return outcomes[-1].ended - back, rounds
    return None, rounds


def summary(title, outcomes, recovery_s, rounds, back, fault_at):
    """A readable account of what the clients saw."""
    kinds = collections.Counter(o.kind for o in outcomes)
    lines = [f"== {title}",
             f"   {len(outcomes)} requests from {len({o.client for o in outcomes})} clients: "
             f"{kinds[ANSWER]} answers, {kinds[FAULT]} faults, {kinds[FAILURE]} failures",
             "   max latency %.3f s" % max((o.latency for o in outcomes), default=0.0),
             f"   service back {back - fault_at:.3f} s after the fault; first round answered "
             "without a fault ended " +
             ("never" if recovery_s is None else f"{recovery_s:.3f} s after it was back") +
             f" ({len(rounds)} rounds)"]
    for client in sorted({o.client for o in outcomes}):
        own = [o for o in outcomes if o.client == client]
        counts = collections.Counter(o.kind for o in own)
        lines.append(f"   {client}: {counts[ANSWER]} answers, {counts[FAULT]} faults, "
                     f"{counts[FAILURE]} failures, max latency "
                     f"{max(o.latency for o in own):.3f} s")
    unclean = [(n, r) for n, r in enumerate(rounds, 1) if any(o.kind != ANSWER for o in r)]
    for number, outcomes_of_round in unclean[:3]:
        for o in outcomes_of_round:
            if o.kind != ANSWER:
                lines.append(f"   round {number}: {o.operation} {o.kind} {o.text!r} "
                             f"{o.started - back:.3f} s after it was back")
    if len(unclean) > 3:
        lines.append(f"   ... and {len(unclean) - 3} more rounds with a fault")
    for kind in (FAULT, FAILURE):
        texts = collections.Counter(o.text for o in outcomes if o.kind == kind)
        for text, count in texts.most_common():
            lines.append(f"   {kind} x{count}: {text}")
    return "\n".join(lines)
