#!/usr/bin/python3
"""Slow clients and bursts against wsd-host with the module and the camera
stand-ins, over loopback only; every phase is bounded in connections and in
time. Prints Markdown.

1. Reference: the latency of signed GetNumberOfLeds requests, each on a new
   connection, with nothing else connected.
2. Slow clients: SLOW connections held open from one address (a third
   sending a request one byte at a time, a third idle, a third with half a
   request sent), and while they are open the latency of the same signed
   requests, from another loopback address and from the slow clients' own.
   Target: each answered within 1 s.
3. Burst: BURST connections opened at once, each sending one whole signed
   request, all from one address and then spread over many; each ends
   answered (HTTP 200), refused with HTTP 503, answered otherwise, reset or
   closed without an answer, or left hanging (no answer by the deadline).
   Target: none left hanging.

Clients bind source addresses of 127.0.0.0/8 (the host listens on
127.0.0.1), so that a host that bounds connections per client address can
tell them apart.

    slow_clients.py --build-dir DIR [--slow N] [--burst N] [--host-threads N]
"""
import argparse
import errno
import os
import selectors
import socket
import statistics
import sys
import threading
import time

import bench_stack

LEGIT_REQUESTS = 5
LEGIT_TIMEOUT_S = 12
LATENCY_TARGET_S = 1.0
TRICKLE_INTERVAL_S = 0.2
CONNECT_WAIT_S = 3
BURST_DEADLINE_S = 30
LEGIT_ADDRESS = "127.0.0.1"
SLOW_ADDRESS = "127.0.0.3"
BURST_ADDRESS = "127.0.0.4"
BURST_SPREAD = 100  # addresses 127.0.1.1 ... of the spread burst


def spread_address(index):
    return f"127.0.1.{1 + index % BURST_SPREAD}"


def client_socket(source, blocking=False):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind((source, 0))
    s.setblocking(blocking)
    return s


def say(text):
    bench_stack.say("slow_clients", text)


def signed_request(e2e, host, user="viewer"):
    """The bytes of one whole HTTP POST of GetNumberOfLeds with a fresh token."""
    header = e2e.security_header(user, host.password(user), soap=e2e.SOAP11)
    body = e2e.envelope("<ilm:GetNumberOfLeds><ilm:LightID>led0</ilm:LightID></ilm:GetNumberOfLeds>",
                        header, soap=e2e.SOAP11).encode()
    head = (f"POST /onvif/services HTTP/1.1\r\nHost: {host.address[0]}:{host.address[1]}\r\n"
            f"Content-Type: text/xml; charset=utf-8\r\nContent-Length: {len(body)}\r\n"
            "Connection: close\r\n\r\n").encode()
    return head + body


def status_of(response):
    """The HTTP status of a received answer, or None before its status line."""
    line = response.split(b"\r\n", 1)[0]
    parts = line.split()
    if len(parts) >= 2 and parts[0].startswith(b"HTTP/") and parts[1].isdigit():
        return int(parts[1])
    return None


def complete(response):
    """Whether a whole answer (headers and Content-Length bytes) is in."""
    head, separator, body = response.partition(b"\r\n\r\n")
    if not separator:
        return False
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length" and value.strip().isdigit():
            return len(body) >= int(value.strip())
    return False  # without a length, the answer ends when the server closes


def timed_request(e2e, host, source):
    """(seconds, outcome) of one signed request on a new connection."""
    data = signed_request(e2e, host)
    begin = time.monotonic()
    try:
        with client_socket(source, blocking=True) as s:
            s.settimeout(LEGIT_TIMEOUT_S)
            s.connect(host.address)
            s.sendall(data)
            response = b""
            while not complete(response):
                remaining = LEGIT_TIMEOUT_S - (time.monotonic() - begin)
                if remaining <= 0:
                    raise socket.timeout()
                s.settimeout(remaining)
                chunk = s.recv(65536)
                if not chunk:
                    break
                response += chunk
    except socket.timeout:
        return time.monotonic() - begin, f"no answer within {LEGIT_TIMEOUT_S} s"
    except OSError as error:
        return time.monotonic() - begin, f"failed: {os.strerror(error.errno) if error.errno else error}"
    status = status_of(response)
    return time.monotonic() - begin, "answered" if status == 200 else f"HTTP {status}"


def latency_row(e2e, host, label, source=LEGIT_ADDRESS):
    results = [timed_request(e2e, host, source) for _ in range(LEGIT_REQUESTS)]
    answered = [s for s, outcome in results if outcome == "answered"]
    within = sum(1 for s, outcome in results if outcome == "answered" and s <= LATENCY_TARGET_S)
    others = sorted({outcome for _, outcome in results if outcome != "answered"})
    latencies = " ".join(f"{s * 1000:.0f}" for s, _ in results)
    median = f"{statistics.median(answered) * 1000:.1f}" if answered else "—"
    worst = f"{max(s for s, _ in results) * 1000:.0f}"
    print(f"| {label} | {source} | {len(results)} | {len(answered)} | {within} | {median} | {worst} | "
          f"{latencies} | {'; '.join(others) or '—'} |")
    sys.stdout.flush()
    return within == len(results)


def open_connections(address, count):
    """Non-blocking connections from SLOW_ADDRESS; those connected within
    CONNECT_WAIT_S, and how many were not."""
    selector = selectors.DefaultSelector()
    pending = []
    for _ in range(count):
        s = client_socket(SLOW_ADDRESS)
        code = s.connect_ex(address)
        if code not in (0, errno.EINPROGRESS):
            s.close()
            continue
        selector.register(s, selectors.EVENT_WRITE)
        pending.append(s)
    connected = []
    deadline = time.monotonic() + CONNECT_WAIT_S
    while len(connected) < len(pending) and time.monotonic() < deadline:
        for key, _ in selector.select(timeout=0.1):
            selector.unregister(key.fileobj)
            if key.fileobj.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) == 0:
                connected.append(key.fileobj)
            else:
                key.fileobj.close()
    for s in pending:
        if s not in connected:
            s.close()
    selector.close()
    return connected, count - len(connected)


class SlowClients:
    """Holds the slow connections and trickles bytes into a third of them."""

    def __init__(self, e2e, host, count):
        sockets, self.not_connected = open_connections(host.address, count)
        third = len(sockets) // 3
        self.trickle = sockets[:third]
        self.idle = sockets[third:2 * third]
        self.half = sockets[2 * third:]
        self.closed_by_host = 0
        request = signed_request(e2e, host)
        for s in self.half:
            self._send(s, request[:len(request) // 2])
        self.data = {s: signed_request(e2e, host) for s in self.trickle}
        self.sent = {s: 0 for s in self.trickle}
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _send(self, s, data):
        try:
            s.send(data)
            return True
        except OSError:
            return False

    def _run(self):
        while not self.stop.wait(TRICKLE_INTERVAL_S):
            for s in list(self.data):
                at = self.sent[s]
                if at < len(self.data[s]) - 1 and self._send(s, self.data[s][at:at + 1]):
                    self.sent[s] = at + 1

    def close(self):
        """Closes every slow connection, counting those the host had answered
        or closed by then."""
        self.stop.set()
        self.thread.join()
        for s in self.trickle + self.idle + self.half:
            try:
                s.setblocking(False)
                s.recv(65536)  # an answer, or b"" for a close: either way the host acted
                self.closed_by_host += 1
            except BlockingIOError:
                pass
            except OSError:
                self.closed_by_host += 1
            s.close()


def burst(e2e, host, count, source_of):
    """Opens `count` connections at once, the i-th from source_of(i), each
    sending one whole signed request; returns {outcome: count}."""
    requests = [signed_request(e2e, host) for _ in range(count)]
    selector = selectors.DefaultSelector()
    state = {}
    outcomes = {}

    def finish(s, outcome):
        outcomes[outcome] = outcomes.get(outcome, 0) + 1
        selector.unregister(s)
        s.close()
        del state[s]

    for index, data in enumerate(requests):
        s = client_socket(source_of(index))
        code = s.connect_ex(host.address)
        if code not in (0, errno.EINPROGRESS):
            outcomes["connect refused"] = outcomes.get("connect refused", 0) + 1
            s.close()
            continue
        state[s] = {"data": data, "sent": 0, "response": b"", "connected": False}
        selector.register(s, selectors.EVENT_WRITE)
    deadline = time.monotonic() + BURST_DEADLINE_S
    while state and time.monotonic() < deadline:
        for key, events in selector.select(timeout=0.2):
            s = key.fileobj
            entry = state[s]
            try:
                if events & selectors.EVENT_WRITE:
                    if not entry["connected"]:
                        if s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR):
                            finish(s, "connect refused")
                            continue
                        entry["connected"] = True
                    entry["sent"] += s.send(entry["data"][entry["sent"]:])
                    if entry["sent"] == len(entry["data"]):
                        selector.modify(s, selectors.EVENT_READ)
                    continue
                chunk = s.recv(65536)
            except OSError as error:
                finish(s, "reset" if error.errno in (errno.ECONNRESET, errno.EPIPE) else
                       f"failed: {os.strerror(error.errno)}")
                continue
            entry["response"] += chunk
            status = status_of(entry["response"])
            if complete(entry["response"]) or not chunk:
                if status == 200:
                    finish(s, "answered (200)")
                elif status == 503:
                    finish(s, "refused (503)")
                elif status is not None:
                    finish(s, f"answered HTTP {status}")
                else:
                    finish(s, "closed without an answer")
    for s in list(state):
        finish(s, "hanging (no answer in "
               f"{BURST_DEADLINE_S} s{'' if state[s]['connected'] else ', not even connected'})")
    selector.close()
    return outcomes


def main():
    parser = argparse.ArgumentParser(description="Slow clients and bursts against wsd-host.")
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--slow", type=int, default=200, help="slow connections held open")
    parser.add_argument("--burst", type=int, default=1000, help="connections opened at once")
    parser.add_argument("--host-threads", type=int, default=16, help="wsd-host --threads")
    args = parser.parse_args()
    if not 3 <= args.slow <= 2000 or not 1 <= args.burst <= 5000 or not 1 <= args.host_threads <= 256:
        parser.error("--slow must be 3 to 2000, --burst 1 to 5000, --host-threads 1 to 256")
    build_dir = os.path.abspath(args.build_dir)
    if not bench_stack.all_built(build_dir, "slow_clients"):
        return 1

    host_options = ("--threads", str(args.host_threads))
    with bench_stack.camera_and_host(build_dir, host_options, "slow_clients") as (e2e, _, _, host):
        print(f"host: wsd-host {' '.join(host_options)} (otherwise its defaults), endpoint "
              f"{host.endpoint}; requests: signed GetNumberOfLeds, SOAP 1.1, one connection each")
        print()
        print("### Latency of a signed request")
        print()
        print(f"| while | from | requests | answered | within {LATENCY_TARGET_S:g} s | median ms "
              "| worst ms | each, ms | other outcomes |")
        print("|---|---|---:|---:|---:|---:|---:|---|---|")
        sys.stdout.flush()
        latency_row(e2e, host, "nothing else connected (reference)")
        say(f"opening {args.slow} slow connections")
        slow = SlowClients(e2e, host, args.slow)
        held = len(slow.trickle) + len(slow.idle) + len(slow.half)
        label = (f"{held} slow connections open from {SLOW_ADDRESS} ({len(slow.trickle)} a byte "
                 f"every {TRICKLE_INTERVAL_S:g} s, {len(slow.idle)} idle, {len(slow.half)} half-sent; "
                 f"{slow.not_connected} more not connected within {CONNECT_WAIT_S} s)")
        slow_met = latency_row(e2e, host, label)
        latency_row(e2e, host, "the same, from the slow clients' address", SLOW_ADDRESS)
        slow.close()
        say("waiting for the host to be free again")
        time.sleep(2)
        latency_row(e2e, host, "after the slow connections closed")
        print()
        print(f"Of the {held} slow connections, the host had answered or closed "
              f"{slow.closed_by_host} by the end of the measurement. The target is read on the "
              f"row from {LEGIT_ADDRESS}, a client other than the slow ones.")
        print()
        hanging = 0
        for title, source_of in [(f"from {BURST_ADDRESS}", lambda i: BURST_ADDRESS),
                                 (f"spread over {BURST_SPREAD} addresses 127.0.1.x", spread_address)]:
            print(f"### Burst of {args.burst} connections at once, {title}")
            print()
            say(f"burst of {args.burst} connections {title}")
            begin = time.monotonic()
            outcomes = burst(e2e, host, args.burst, source_of)
            took = time.monotonic() - begin
            print("| outcome | connections |")
            print("|---|---:|")
            for outcome, number in sorted(outcomes.items()):
                print(f"| {outcome} | {number} |")
            print()
            left = sum(n for o, n in outcomes.items() if o.startswith("hanging"))
            hanging += left
            print(f"The burst took {took:.1f} s (deadline {BURST_DEADLINE_S} s); "
                  f"**{left or 'none'} left hanging**.")
            print()
            sys.stdout.flush()
            time.sleep(2)
    print()
    print(f"**Targets**: a signed request answered within {LATENCY_TARGET_S:g} s while the slow "
          f"connections are open: **{'met' if slow_met else 'not met'}**; no connection of the "
          f"burst left hanging: **{'met' if not hanging else 'not met'}**.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
