"""Clients that hold a host's connection slots without ever sending a request:
from many loopback addresses, each keeps more connections open than the
host takes from one address, idle, trickling a head a byte at a time, or
half-open TLS (a ClientHello, then nothing), and connects again as soon as
the host closes one. Beside them, a client on an address of its own makes
its tries, each a new connection with one signed request.

Attackers run in processes of their own (forked), so that their churn does
not slow the client that measures. Everything is bounded: in connections
(ADDRESS_CONNECTIONS per address) and in time (the caller's duration)."""
import multiprocessing
import os
import selectors
import socket
import ssl
import time

# More than the host's 64 per address: each address keeps pushing at it.
ADDRESS_CONNECTIONS = 80
KINDS = ("idle", "trickle", "half-open TLS")
TRICKLE_INTERVAL_S = 0.5
TRICKLE_HEAD = b"POST /onvif/services HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"x" * 4000


def attacker_address(index):
    """127.0.1.1 onwards, 250 to a block."""
    return f"127.0.{1 + index // 250}.{1 + index % 250}"


def client_hello():
    """The bytes a TLS client sends first."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    session = context.wrap_bio(incoming, outgoing)
    try:
        session.do_handshake()
    except ssl.SSLWantReadError:
        pass
    return outgoing.read()


class _Attack:
    def __init__(self, plain, tls, sources, counts):
        self.plain, self.tls, self.sources, self.counts = plain, tls, sources, counts
        self.hello = client_hello()
        self.selector = selectors.DefaultSelector()
        self.open = {}  # fd: (socket, kind, source, bytes of the head sent)

    def connect(self, source, kind):
        sock = socket.socket()
        sock.setblocking(False)
        try:
            sock.bind((source, 0))
            sock.connect_ex(self.tls if kind == "half-open TLS" else self.plain)
        except OSError:
            sock.close()
            return
        self.open[sock.fileno()] = [sock, kind, source, 0]
        self.selector.register(sock.fileno(), selectors.EVENT_WRITE)
        self.counts[kind] += 1

    def drop(self, fd):
        sock, kind, source, _ = self.open.pop(fd)
        self.selector.unregister(fd)
        sock.close()
        self.connect(source, kind)

    def ready(self, fd, events):
        entry = self.open[fd]
        sock, kind = entry[0], entry[1]
        if events & selectors.EVENT_WRITE:
            if sock.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR):
                self.drop(fd)
                return
            self.selector.modify(fd, selectors.EVENT_READ)
            try:
                if kind == "half-open TLS":
                    sock.send(self.hello)
                elif kind == "trickle":
                    entry[3] = sock.send(TRICKLE_HEAD[:1])
            except OSError:
                self.drop(fd)
            return
        try:
            data = sock.recv(65536)
        except BlockingIOError:
            return
        except OSError:
            data = b""
        # The server's handshake messages keep a half-open TLS connection;
        # anything else is an answer (503) or the end: connect again.
        if not data or kind != "half-open TLS":
            self.drop(fd)

    def trickle(self):
        for fd, entry in list(self.open.items()):
            if entry[1] == "trickle" and 0 < entry[3] < len(TRICKLE_HEAD):
                try:
                    entry[3] += entry[0].send(TRICKLE_HEAD[entry[3]:entry[3] + 1])
                except OSError:
                    self.drop(fd)

    def run(self, until, stop):
        for source in self.sources:
            for i in range(ADDRESS_CONNECTIONS):
                self.connect(source, KINDS[i % len(KINDS)])
        next_trickle = time.monotonic() + TRICKLE_INTERVAL_S
        while time.monotonic() < until and not stop.is_set():
            for key, events in self.selector.select(timeout=0.1):
                if key.fd in self.open:
                    self.ready(key.fd, events)
            if time.monotonic() >= next_trickle:
                self.trickle()
                next_trickle = time.monotonic() + TRICKLE_INTERVAL_S
        for sock, *_ in self.open.values():
            sock.close()


def _attack_process(plain, tls, sources, until, stop, results):
    counts = dict.fromkeys(KINDS, 0)
    try:
        _Attack(plain, tls, sources, counts).run(until, stop)
    finally:
        results.put(counts)


class Attack:
    """`addresses` attacking addresses over `processes` processes, from now
    for `duration_s` or until connections(), which gives the connections
    each kind made."""

    def __init__(self, plain, tls, addresses, duration_s, processes=2):
        context = multiprocessing.get_context("fork")
        self.results = context.Queue()
        self.stopping = context.Event()
        self.until = time.monotonic() + duration_s
        sources = [attacker_address(i) for i in range(addresses)]
        self.processes = [
            context.Process(target=_attack_process,
                            args=(plain, tls, sources[p::processes], self.until, self.stopping, self.results),
                            daemon=True)
            for p in range(processes)]
        for process in self.processes:
            process.start()

    def connections(self):
        """Ends the attack; what each kind made in all."""
        self.stopping.set()
        totals = dict.fromkeys(KINDS, 0)
        for _ in self.processes:
            for kind, count in self.results.get(timeout=30).items():
                totals[kind] += count
        for process in self.processes:
            process.join(10)
        return totals

    def stop(self):
        for process in self.processes:
            if process.is_alive():
                process.kill()
                process.join(5)


def try_once(address, data, source, timeout_s, tls_context=None):
    """One signed request on a new connection from `source`: (status or the
    way it failed, seconds to the answer)."""
    started = time.monotonic()
    sock = socket.socket()
    sock.settimeout(timeout_s)
    # As curl does: else the request waits behind the handshake's last
    # flight for the host's delayed acknowledgement.
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    try:
        sock.bind((source, 0))
        sock.connect(address)
        if tls_context:
            sock = tls_context.wrap_socket(sock, server_hostname=address[0])
        sock.sendall(data)
        answer = b""
        while b"</SOAP-ENV:Envelope>" not in answer:
            chunk = sock.recv(65536)
            if not chunk:
                break
            answer += chunk
    except socket.timeout:
        return "no answer", time.monotonic() - started
    except (OSError, ssl.SSLError) as error:
        return type(error).__name__, time.monotonic() - started
    finally:
        sock.close()
    parts = answer.split(b"\r\n", 1)[0].split()
    status = int(parts[1]) if len(parts) >= 2 and parts[1].isdigit() else "closed"
    return status, time.monotonic() - started


def raise_open_file_limit(wanted):
    import resource
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < wanted:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(wanted, hard), hard))
    return min(wanted, hard)


def attacker_file_limit(addresses, processes=2):
    return addresses * ADDRESS_CONNECTIONS // processes + 1024 + os.cpu_count()
