"""The development host under clients that are slow, idle, half-sent, too
many or too large: a signed request is still answered while they hold
connections, connections without a request give way to new ones and the
bounds on connections answer 503 when every slot holds a request, an oversized declared
length 413 before its body, XML that ends early at once; pipelined answers
come in order, keep-alive still works and idle kept-alive connections are
closed, and a stop lets a request in progress finish. Each wait is bounded;
nothing here asserts a speed."""
import resource
import selectors
import signal
import socket
import threading
import time
import unittest

import e2e_stack as e2e
from e2e_stack import SOAP11, SOAP12, ResponseReader, envelope, request_bytes, security_header
from test_host import STATUS_BODY, HostFixture

HEAD = b"POST /onvif/services HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n"


def raise_open_file_limit(wanted):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < wanted:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(wanted, hard), hard))


class LimitsFixture(HostFixture):
    # A single worker: one connection holding it would show at once.
    host_options = ("--threads", "1", "--timeout", "30", "--max-connections", "400",
                    "--max-connections-per-address", "300")

    @classmethod
    def setUpClass(cls):
        raise_open_file_limit(4096)
        super().setUpClass()

    def signed_bytes(self, light="led0", soap=SOAP12, **kwargs):
        header = security_header("viewer", self.host.password("viewer"), soap=soap)
        return request_bytes(envelope(STATUS_BODY.format(light), header, soap), soap=soap, **kwargs)

    def connect(self, source="127.0.0.1", timeout=10):
        sock = socket.create_connection(self.host.address, timeout=timeout, source_address=(source, 0))
        self.addCleanup(sock.close)
        return sock

    def exchange(self, data, timeout=10, source="127.0.0.1"):
        """Sends data on a new connection; its first answer."""
        sock = self.connect(source, timeout)
        sock.sendall(data)
        return ResponseReader(sock).next()

    def assert_signed_request_answered(self, light="led0"):
        status, _, body = self.exchange(self.signed_bytes(light))
        self.assertEqual(status, 200, body)
        self.assertIn(f"<ilm:Status>{len(light)}</ilm:Status>", body)


class SlowClients(LimitsFixture):
    def test_a_signed_request_is_answered_while_slow_idle_and_half_sent_connections_hold_on(self):
        idle = [self.connect() for _ in range(50)]
        half_head = [self.connect() for _ in range(50)]
        for sock in half_head:
            sock.sendall(HEAD[:20])
        half_body = [self.connect() for _ in range(50)]
        for sock in half_body:
            sock.sendall(HEAD + b"Content-Length: 500\r\n\r\n<?xml")
        # And some that send a byte at a time for the whole test.
        trickling = [self.connect() for _ in range(50)]
        stop = threading.Event()

        def trickle():
            data = self.signed_bytes("trickled")
            for byte in range(len(data)):
                for sock in trickling:
                    try:
                        sock.send(data[byte:byte + 1])
                    except OSError:
                        pass
                if stop.wait(0.05):
                    return
        sender = threading.Thread(target=trickle)
        sender.start()
        self.addCleanup(sender.join)
        self.addCleanup(stop.set)
        time.sleep(0.5)
        # Each waits under --timeout 30: a worker held by any of them would
        # leave this request unanswered within the client's 10 s.
        for light in ("led0", "second"):
            self.assert_signed_request_answered(light)
        self.assertEqual(len(idle) + len(half_head) + len(half_body), 150)

    def test_xml_that_ends_early_is_answered_at_once(self):
        data = envelope(STATUS_BODY.format("led0"), security_header("viewer", self.host.password("viewer")))
        cut = data[:len(data) // 2]
        for soap in (SOAP11, SOAP12):
            with self.subTest(soap=soap):
                # Answered before the 30 s receive time-out, within the client's 10 s.
                status, _, body = self.exchange(request_bytes(cut, soap=soap))
                self.assertEqual(status, 400, body)
                self.assertIn("Request incomplete or not XML", body)


class Bounds(LimitsFixture):
    host_options = ("--threads", "1", "--timeout", "30", "--max-connections", "6",
                    "--max-connections-per-address", "4", "--max-request-bytes", "4096")

    def assert_busy(self, source):
        status, headers, body = self.exchange(self.signed_bytes(), source=source)
        self.assertEqual(status, 503, body)
        self.assertIn("Too many connections", body)
        self.assertEqual(headers.get("connection"), "close")

    def wait_until_answered(self, source):
        deadline = time.monotonic() + 10
        while True:
            status, _, body = self.exchange(self.signed_bytes(), source=source)
            if status == 200 or time.monotonic() > deadline:
                return status
            time.sleep(0.1)

    def hold_request(self, source):
        """A connection with a request in hand: its head sent, not its body."""
        sock = self.connect(source)
        sock.sendall(HEAD + b"Content-Length: 500\r\n\r\n<?xml")
        return sock

    def test_the_bounds_answer_503_at_once_when_every_slot_holds_a_request(self):
        held = [self.hold_request("127.0.0.1") for _ in range(4)]
        time.sleep(0.3)  # each head read: a request in hand
        # Per address: a fifth from 127.0.0.1 is refused, 127.0.0.2 is not.
        self.assert_busy("127.0.0.1")
        held += [self.hold_request("127.0.0.2") for _ in range(2)]
        time.sleep(0.3)
        # In total: six are open, any address is refused.
        self.assert_busy("127.0.0.3")
        for sock in held:
            sock.close()
        self.assertEqual(self.wait_until_answered("127.0.0.1"), 200)

    def test_connections_without_a_request_give_way_to_new_ones(self):
        waiting = [self.connect("127.0.0.1") for _ in range(4)] + [self.connect("127.0.0.2") for _ in range(2)]
        time.sleep(0.3)
        # Per address, then in total: each new one is served, and the
        # longest waiting of 127.0.0.1 (which holds the most) are told 503.
        for source in ("127.0.0.1", "127.0.0.3"):
            status, _, body = self.exchange(self.signed_bytes(), source=source)
            self.assertEqual(status, 200, body)
        for sock in waiting[:2]:
            status, _, body = ResponseReader(sock).next()
            self.assertEqual(status, 503, body)
            self.assertIn("Too many connections", body)
        for sock in waiting[2:]:
            sock.settimeout(0.2)
            self.assertRaises(TimeoutError, sock.recv, 1)
        self.assertTrue(self.host.wait_for_log("closed 1 idle or incomplete connection(s) for new ones"))


class DeclaredLength(LimitsFixture):
    # Apart from Bounds: a connection of this test that the host has not yet
    # seen closed would count against the bounds there.
    host_options = ("--threads", "1", "--timeout", "30", "--max-request-bytes", "4096")

    def test_a_declared_length_over_the_bound_is_refused_before_the_body(self):
        # The body never comes: the answer can only come from the head.
        status, _, body = self.exchange(HEAD + b"Content-Length: 1000000\r\n\r\n")
        self.assertEqual(status, 413, body)
        self.assertIn("Request too large", body)
        # A small whole request that declares more than the bound is not run.
        data = self.signed_bytes("declared-too-long", content_length=5000)
        status, _, body = self.exchange(data)
        self.assertEqual(status, 413, body)
        self.assert_signed_request_answered("after")
        self.assertTrue(self.host.wait_for_log("probe: GetLightStatus after"))
        self.assertNotIn("declared-too-long", self.host.log())


class Connections(LimitsFixture):
    host_options = ("--threads", "2", "--idle-timeout", "1", "--keep-alive", "3")

    def test_pipelined_requests_are_answered_in_order(self):
        sock = self.connect()
        sock.sendall(self.signed_bytes("a") + self.signed_bytes("bb", soap=SOAP11) + self.signed_bytes("ccc"))
        reader = ResponseReader(sock)
        for light in ("a", "bb", "ccc"):
            status, headers, body = reader.next()
            self.assertEqual(status, 200, body)
            self.assertIn(f"<ilm:Status>{len(light)}</ilm:Status>", body)

    def test_keep_alive_serves_up_to_its_bound_then_closes(self):
        sock = self.connect()
        reader = ResponseReader(sock)
        for number in range(1, 4):
            sock.sendall(self.signed_bytes("x" * number))
            status, headers, body = reader.next()
            self.assertEqual(status, 200, body)
            self.assertEqual(headers.get("connection"), "close" if number == 3 else "keep-alive")
            # What is left of --keep-alive 3, and --idle-timeout 1.
            self.assertEqual(headers.get("keep-alive"), None if number == 3 else f"timeout=1, max={3 - number}")
        self.assertEqual(sock.recv(100), b"")

    def test_an_idle_kept_alive_connection_is_closed(self):
        sock = self.connect()
        sock.sendall(self.signed_bytes())
        status, headers, body = ResponseReader(sock).next()
        self.assertEqual(headers.get("connection"), "keep-alive")
        # --idle-timeout 1: closed well within the socket's 10 s.
        self.assertEqual(sock.recv(100), b"")


class Burst(LimitsFixture):
    # Fewer slots than the burst: the longest waiting give way, told 503.
    host_options = ("--threads", "4", "--max-connections", "256")

    def test_a_thousand_connections_at_once_are_each_answered_or_refused(self):
        count = 1000
        socks = []
        for _ in range(count):
            sock = socket.socket()
            sock.setblocking(False)
            sock.connect_ex(self.host.address)
            socks.append(sock)
            self.addCleanup(sock.close)
        # They send a little later, as clients that connect at once do.
        time.sleep(0.5)
        selector = selectors.DefaultSelector()
        pending = {}
        for sock in socks:
            pending[sock] = self.signed_bytes()
            selector.register(sock, selectors.EVENT_WRITE)
        answers = {sock: b"" for sock in socks}
        outcomes = {}
        deadline = time.monotonic() + 60
        while len(outcomes) < count and time.monotonic() < deadline:
            for key, events in selector.select(timeout=1):
                sock = key.fileobj
                try:
                    if events & selectors.EVENT_WRITE:
                        sent = sock.send(pending[sock])
                        pending[sock] = pending[sock][sent:]
                        if not pending[sock]:
                            selector.modify(sock, selectors.EVENT_READ)
                        continue
                    chunk = sock.recv(65536)
                except (BlockingIOError, InterruptedError):
                    continue
                except OSError as error:
                    outcomes[sock] = type(error).__name__
                    selector.unregister(sock)
                    continue
                answers[sock] += chunk
                if not chunk or answers[sock].endswith(b"</SOAP-ENV:Envelope>\r\n") or \
                        answers[sock].endswith(b"</SOAP-ENV:Envelope>\n"):
                    outcomes[sock] = answers[sock][:12].decode(errors="replace") or "closed"
                    selector.unregister(sock)
        tally = {}
        for sock in socks:
            outcome = outcomes.get(sock, "no answer")
            tally[outcome] = tally.get(outcome, 0) + 1
        self.assertEqual(set(tally) - {"HTTP/1.1 200", "HTTP/1.1 503"}, set(), tally)
        self.assertGreater(tally.get("HTTP/1.1 200", 0), 0, tally)
        self.assertGreater(tally.get("HTTP/1.1 503", 0), 0, tally)
        self.assertTrue(self.host.wait_for_log("idle or incomplete connection(s) for new ones"))


class Stopping(LimitsFixture):
    host_options = ("--threads", "1")

    def test_a_stop_lets_the_request_in_progress_finish(self):
        sock = self.connect()
        sock.sendall(self.signed_bytes("slow"))  # one second in the handler
        self.assertTrue(self.host.wait_for_log("probe: GetLightStatus slow"))
        self.host.process.send_signal(signal.SIGTERM)
        status, _, body = ResponseReader(sock).next()
        self.assertEqual(status, 200, body)
        self.assertEqual(self.host.process.wait(10), 0)


if __name__ == "__main__":
    unittest.main()
