"""HTTPS on the development host, with the probe module: requests answered
over TLS beside plain HTTP, the protocols and ciphers a client can get, a
plain request on the HTTPS port, a service served for TLS only,
PasswordText taken over HTTPS alone, a client that stalls its handshake,
the bound on connections, and the clients: python's ssl, requests and zeep trusting the host's
certificate, and ilmctl --cacert. The certificates are made for each run.
Each wait is bounded; nothing here asserts a speed."""
import socket
import ssl
import time
import unittest
import warnings

import requests

import e2e_stack as e2e
from e2e_stack import SOAP11, SOAP12, TEXT, ResponseReader, envelope, post, request_bytes, security_header
from test_host import ENABLE_BODY, STATUS_BODY, HostFixture

NOT_AUTHORIZED = "<SOAP-ENV:Value>ter:NotAuthorized</SOAP-ENV:Value>"


def closed_within(sock, seconds):
    """Whether the peer closes `sock` within `seconds`, whatever it sends first."""
    sock.settimeout(seconds)
    deadline = time.monotonic() + seconds
    try:
        while time.monotonic() < deadline:
            if not sock.recv(4096):
                return True
    except (ConnectionResetError, BrokenPipeError):
        return True
    except socket.timeout:
        return False
    return False


def client_hello(context):
    """The first flight a TLS client sends, without a connection."""
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    session = context.wrap_bio(incoming, outgoing, server_hostname="127.0.0.1")
    try:
        session.do_handshake()
    except ssl.SSLWantReadError:
        pass
    return outgoing.read()


def legacy_context(version, ciphers="DEFAULT:@SECLEVEL=0"):
    """A client that offers exactly `version`, with any cipher it knows."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        context.minimum_version = version
        context.maximum_version = version
    context.set_ciphers(ciphers)
    return context


class TlsFixture(HostFixture):
    # One worker: a connection that held it would show at once.
    host_options = ("--threads", "1", "--header-timeout", "2")
    tls = True

    def signed(self, body, tls, user="viewer", soap=SOAP12, **token):
        password = token.pop("password", None) or self.host.password(user)
        return post(self.host, envelope(body, security_header(user, password, soap=soap, **token), soap),
                    soap=soap, tls=tls)

    def tls_socket(self, context=None):
        sock = socket.create_connection(self.host.tls_address, timeout=10)
        self.addCleanup(sock.close)
        if context is None:
            return sock
        secured = context.wrap_socket(sock, server_hostname="127.0.0.1")
        self.addCleanup(secured.close)
        return secured


class Https(TlsFixture):
    def test_a_signed_request_is_answered_over_https_and_over_plain_http(self):
        for tls in (True, False):
            for soap in (SOAP11, SOAP12):
                with self.subTest(tls=tls, soap=soap):
                    status, text = self.signed(STATUS_BODY.format("led0"), tls, soap=soap)
                    self.assertEqual(status, 200, text)
                    self.assertIn("<ilm:Status>4</ilm:Status>", text)

    def test_keeps_an_https_connection_alive_across_requests(self):
        connection = self.host.connection(tls=True)
        self.addCleanup(connection.close)
        for light in ("a", "bb", "ccc"):
            header = security_header("viewer", self.host.password("viewer"))
            status, text = post(self.host, envelope(STATUS_BODY.format(light), header),
                                connection=connection)
            self.assertEqual(status, 200, text)
            self.assertIn(f"<ilm:Status>{len(light)}</ilm:Status>", text)

    def test_the_wsdl_over_https_leads_clients_back_to_https(self):
        status, text = e2e.get(self.host, "/onvif/services?wsdl", tls=True)
        self.assertEqual(status, 200)
        self.assertIn(f'location="https://127.0.0.1:{self.host.tls_address[1]}/onvif/services"', text)
        self.assertNotIn('location="http://', text)

    def test_plain_http_on_the_https_port_is_answered_400_saying_to_use_https(self):
        sock = self.tls_socket()
        sock.sendall(request_bytes(envelope(STATUS_BODY.format("led0"))))
        status, headers, body = ResponseReader(sock).next()
        self.assertEqual(status, 400, body)
        self.assertIn("use an https:// address", body)
        self.assertEqual(headers.get("connection"), "close")
        self.assertTrue(closed_within(sock, 10))

    def test_only_tls_1_2_and_later_with_ecdhe_and_aead_ciphers_are_accepted(self):
        refused = [
            ("TLS 1.0", legacy_context(ssl.TLSVersion.TLSv1), "PROTOCOL_VERSION"),
            ("TLS 1.1", legacy_context(ssl.TLSVersion.TLSv1_1), "PROTOCOL_VERSION"),
            # Offered by OpenSSL's own default list, but CBC.
            ("TLS 1.2 ECDHE with CBC", legacy_context(ssl.TLSVersion.TLSv1_2, "ECDHE-ECDSA-AES128-SHA256"),
             "HANDSHAKE_FAILURE"),
        ]
        for name, context, reason in refused:
            with self.subTest(name):
                with self.assertRaises(ssl.SSLError) as caught:
                    self.tls_socket(context)
                # The host's alert, not the client giving up on its own.
                self.assertIn(reason, caught.exception.reason or "")
        self.assertTrue(self.host.wait_for_log("TLS handshake failed: "), self.host.log())
        accepted = [
            ("TLS 1.2 AES-GCM", legacy_context(ssl.TLSVersion.TLSv1_2, "ECDHE-ECDSA-AES256-GCM-SHA384"),
             "TLSv1.2", "ECDHE-ECDSA-AES256-GCM-SHA384"),
            ("TLS 1.2 ChaCha20", legacy_context(ssl.TLSVersion.TLSv1_2, "ECDHE-ECDSA-CHACHA20-POLY1305"),
             "TLSv1.2", "ECDHE-ECDSA-CHACHA20-POLY1305"),
            ("TLS 1.3", self.host.tls_context(), "TLSv1.3", None),
        ]
        for name, context, version, cipher in accepted:
            with self.subTest(name):
                secured = self.tls_socket(context)
                self.assertEqual(secured.version(), version)
                if cipher:
                    self.assertEqual(secured.cipher()[0], cipher)

    def test_a_client_that_stalls_its_handshake_is_closed_at_the_deadline_while_others_are_served(self):
        silent = self.tls_socket()
        half_hello = self.tls_socket()
        half_hello.sendall(client_hello(self.host.tls_context())[:40])
        # A finished handshake and no request: the same header deadline.
        no_request = self.tls_socket(self.host.tls_context())
        for tls in (True, False):
            status, text = self.signed(STATUS_BODY.format("served"), tls)
            self.assertEqual(status, 200, text)
            self.assertIn("<ilm:Status>6</ilm:Status>", text)
        for name, sock in (("silent", silent), ("half hello", half_hello), ("no request", no_request)):
            with self.subTest(name):
                self.assertTrue(closed_within(sock, 15), f"{name} connection still open")
        status, _ = self.signed(STATUS_BODY.format("led0"), True)
        self.assertEqual(status, 200)

    def test_password_text_is_refused_over_plain_http_and_checked_over_https(self):
        cases = [
            ("plain HTTP, right password", False, None, 400),
            ("HTTPS, right password", True, None, 200),
            ("HTTPS, wrong password", True, "not-the-password", 400),
        ]
        for name, tls, password, expected in cases:
            with self.subTest(name):
                status, text = self.signed(STATUS_BODY.format("led0"), tls, password_type=TEXT,
                                           password=password)
                self.assertEqual(status, expected, text)
                if expected == 200:
                    self.assertIn("<ilm:Status>4</ilm:Status>", text)
                else:
                    self.assertIn(NOT_AUTHORIZED, text)
        log = self.host.log()
        self.assertIn("refused for user viewer: PasswordText over plain HTTP", log)
        self.assertIn("refused for user viewer: wrong password", log)
        # The level check still follows a PasswordText over HTTPS.
        status, text = self.signed(ENABLE_BODY.format("led0"), True, password_type=TEXT)
        self.assertEqual(status, 400)
        self.assertIn(NOT_AUTHORIZED, text)

    def test_python_requests_verifies_the_host_against_its_certificate(self):
        url = self.host.url("/onvif/services?wsdl", tls=True)
        answer = requests.get(url, verify=self.host.ca, timeout=15)
        self.assertEqual(answer.status_code, 200)
        self.assertIn("<definitions", answer.text)
        with self.assertRaises(requests.exceptions.SSLError):
            requests.get(url, timeout=15)  # the system's CAs do not know it

    def test_zeep_loads_the_wsdl_and_calls_over_https(self):
        client = e2e.zeep_client(self.host, "viewer", self.host.password("viewer"), tls=True)
        self.assertEqual(client.service.GetLightStatus(LightID="led0"), 4)


class Ilmctl(TlsFixture):
    def run_ilmctl(self, *options):
        return e2e.ilmctl(self.host, *options, "get-light-status", "led0", user="viewer",
                          endpoint=self.host.tls_endpoint)

    def test_calls_over_https_trusting_the_certificate_given_with_cacert(self):
        code, out, err = self.run_ilmctl("--cacert", self.host.ca)
        self.assertEqual((code, out), (0, "Status: 4\n"), err)

    def test_without_the_ca_or_with_another_it_fails_and_says_to_give_cacert(self):
        other, _ = e2e.make_certificate(self.workspace, "other")
        for name, options in (("system CAs", ()), ("another CA", ("--cacert", other))):
            with self.subTest(name):
                code, out, err = self.run_ilmctl(*options)
                self.assertEqual(code, 3, out + err)
                self.assertIn("TLS with " + self.host.tls_endpoint + " failed", err)
                self.assertIn("--cacert FILE", err)

    def test_refuses_a_cacert_it_cannot_read_or_a_plain_endpoint(self):
        code, _, err = self.run_ilmctl("--cacert", self.workspace.file("missing.pem"))
        self.assertEqual(code, 2)
        self.assertIn("cannot use the CA certificates", err)
        code, _, err = e2e.ilmctl(self.host, "--cacert", self.host.ca, "get-light-status", "led0")
        self.assertEqual(code, 2)
        self.assertIn("--cacert is for an https:// endpoint", err)


class TlsOnlyService(TlsFixture):
    host_options = ("--tls-only",)

    def test_plain_http_is_answered_403_and_https_serves_it(self):
        refused = [
            ("POST", lambda: self.signed(STATUS_BODY.format("led0"), False)),
            ("WSDL", lambda: e2e.get(self.host, "/onvif/services?wsdl")),
            ("schema", lambda: e2e.get(self.host, "/onvif/ilm.xsd")),
            ("other path", lambda: e2e.get(self.host, "/pelzo/services?wsdl")),
        ]
        for name, request in refused:
            with self.subTest(name):
                status, text = request()
                self.assertEqual(status, 403, text)
                self.assertIn("served over HTTPS only; use the https:// address", text)
        self.assertNotIn("probe: GetLightStatus", self.host.log())
        status, text = self.signed(STATUS_BODY.format("led0"), True)
        self.assertEqual(status, 200, text)
        self.assertIn("<ilm:Status>4</ilm:Status>", text)
        self.assertEqual(e2e.get(self.host, "/onvif/services?wsdl", tls=True)[0], 200)


class HttpsAlone(TlsFixture):
    host_options = ("--no-plain-http",)

    def test_serves_https_and_names_only_it_as_the_endpoint(self):
        self.assertEqual(self.host.endpoint, self.host.tls_endpoint)
        status, text = self.signed(STATUS_BODY.format("led0"), True)
        self.assertEqual(status, 200, text)
        self.assertNotIn(" at http://", self.host.log())


class ConnectionBound(TlsFixture):
    host_options = ("--max-connections", "1")

    def idle_holder(self):
        """An idle TLS connection holding the one slot. The last connection of
        the test before may still hold it for a moment on a busy machine
        (the host has yet to read its close): then the holder is the one
        refused, and it connects again."""
        deadline = time.monotonic() + 10
        while True:
            holder = self.tls_socket(self.host.tls_context())
            holder.settimeout(0.3)
            try:
                refused = holder.recv(100)
            except (socket.timeout, TimeoutError):
                holder.settimeout(10)
                return holder
            self.assertIn(b" 503 ", refused)
            self.assertLess(time.monotonic(), deadline, "the slot stayed held")
            holder.close()

    def test_a_connection_beyond_the_bound_gets_its_503_over_tls(self):
        # The holder has a request in hand (its head sent, not its body),
        # so it does not give way.
        holder = self.tls_socket(self.host.tls_context())
        holder.sendall(b"POST /onvif/services HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n"
                       b"Content-Length: 500\r\n\r\n<?xml")
        time.sleep(0.3)
        status, text = self.signed(STATUS_BODY.format("led0"), True)
        self.assertEqual(status, 503, text)
        self.assertIn("Too many connections; try again later", text)
        holder.close()
        deadline = time.monotonic() + 10
        while status == 503 and time.monotonic() < deadline:
            time.sleep(0.1)
            status, text = self.signed(STATUS_BODY.format("led0"), True)
        self.assertEqual(status, 200, text)

    def test_an_idle_tls_connection_gives_way_closed_without_an_answer(self):
        holder = self.idle_holder()
        status, text = self.signed(STATUS_BODY.format("led0"), True)
        self.assertEqual(status, 200, text)
        self.assertEqual(holder.recv(100), b"")


if __name__ == "__main__":
    unittest.main()
