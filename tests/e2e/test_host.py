"""The development host on its own, serving the probe module (which answers
without the light-control stand-ins): start-up refusals, SOAP versions,
faults the host makes, the bounds on requests, the WSDL, the worker pool and
keep-alive, and what must never reach the client or the log."""
import concurrent.futures
import http.client
import os
import time
import unittest

from lxml import etree

import answer_schema
import e2e_stack as e2e
from e2e_stack import SOAP11, SOAP12, envelope, post, security_header

STATUS_BODY = "<ilm:GetLightStatus><ilm:LightID>{}</ilm:LightID></ilm:GetLightStatus>"
ENABLE_BODY = "<ilm:EnableLight><ilm:LightID>{}</ilm:LightID></ilm:EnableLight>"


def qnames(text, path):
    """(namespace, local name) of each qname attribute at path under the
    SOAP 1.2 Header of the answer, its prefix resolved where it stands."""
    header = etree.fromstring(text.encode()).find(f"{{{SOAP12}}}Header")
    found = [] if header is None else header.findall(f"{{{SOAP12}}}{path}")
    names = []
    for element in found:
        prefix, local = element.get("qname").split(":")
        names.append((element.nsmap.get(prefix), local))
    return names


class HostFixture(unittest.TestCase):
    host_options = ("--threads", "4", "--max-request-bytes", "16384", "--max-xml-depth", "16")
    tls = False  # HTTPS beside plain HTTP

    @classmethod
    def setUpClass(cls):
        cls.workspace = e2e.Workspace()
        cls.bus = e2e.PrivateBus(cls.workspace)
        try:
            cls.host = e2e.Host(cls.workspace, cls.bus.env, module=e2e.probe_module(),
                                extra=cls.host_options, tls=cls.tls)
        except Exception:
            cls.bus.stop()
            cls.workspace.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.host.stop()
        cls.bus.stop()
        cls.workspace.close()

    def signed(self, body, user="operator", soap=SOAP12, **token):
        password = token.pop("password", None) or self.host.password(user)
        header = security_header(user, password, soap=soap, **token)
        return post(self.host, envelope(body, header, soap), soap=soap)

    def assert_still_serving(self):
        status, text = self.signed(STATUS_BODY.format("led0"), user="viewer")
        self.assertEqual(status, 200, text)
        self.assertIn("<ilm:Status>4</ilm:Status>", text)


class Versions(HostFixture):
    def test_answers_in_the_soap_version_of_the_request(self):
        for soap, must_understand in ((SOAP11, "1"), (SOAP12, "true")):
            with self.subTest(soap=soap):
                status, text = self.signed(STATUS_BODY.format("led0"), user="viewer", soap=soap,
                                           must_understand=must_understand)
                self.assertEqual(status, 200, text)
                self.assertIn(f'xmlns:SOAP-ENV="{soap}"', text)
                # The probe answers the light ID's length: the request was decoded.
                self.assertIn("<ilm:Status>4</ilm:Status>", text)

    def test_header_blocks_marked_must_understand_on_a_signed_request(self):
        """Security is understood; an unknown block is a MustUnderstand fault
        unless its mark is off."""
        audit = '<x:Audit xmlns:x="urn:example:audit" env:mustUnderstand="{}">on</x:Audit>'
        cases = [
            (SOAP12, "true", 500, "<SOAP-ENV:Value>SOAP-ENV:MustUnderstand</SOAP-ENV:Value>"),
            (SOAP11, "1", 500, "<faultcode>SOAP-ENV:MustUnderstand</faultcode>"),
            (SOAP12, "false", 200, "<ilm:Status>4</ilm:Status>"),
            (SOAP11, "0", 200, "<ilm:Status>4</ilm:Status>"),
        ]
        for soap, mark, status, part in cases:
            with self.subTest(soap=soap, mark=mark):
                header = security_header("viewer", self.host.password("viewer"), soap=soap,
                                         must_understand="true" if soap == SOAP12 else "1")
                got, text = post(self.host, envelope(STATUS_BODY.format("led0"), header + audit.format(mark), soap),
                                 soap=soap)
                self.assertEqual(got, status, text)
                self.assertIn(part, text)
                if soap == SOAP12 and status == 500:
                    self.assertEqual(qnames(text, "NotUnderstood"), [("urn:example:audit", "Audit")])
        self.assert_still_serving()

    def test_an_envelope_of_another_version_is_a_version_mismatch(self):
        """To a SOAP 1.2 client with the Upgrade header naming both envelopes
        the host serves; to any other in SOAP 1.1."""
        data = envelope(STATUS_BODY.format("led0"), soap="urn:example:envelope")
        status, text = post(self.host, data, soap=SOAP11)
        self.assertEqual(status, 500, text)
        self.assertIn("<faultcode>SOAP-ENV:VersionMismatch</faultcode>", text)
        status, text = post(self.host, data, soap=SOAP12)
        self.assertEqual(status, 500, text)
        code = etree.fromstring(text.encode()).find(
            f"{{{SOAP12}}}Body/{{{SOAP12}}}Fault/{{{SOAP12}}}Code/{{{SOAP12}}}Value")
        self.assertEqual(code.text, "SOAP-ENV:VersionMismatch")
        self.assertEqual(qnames(text, "Upgrade/{%s}SupportedEnvelope" % SOAP12),
                         [(SOAP12, "Envelope"), (SOAP11, "Envelope")])
        self.assert_still_serving()

    def test_a_refusal_is_fault_13_sender_not_authorized_in_either_version(self):
        status, text = self.signed(ENABLE_BODY.format("led0"), user="viewer", soap=SOAP12)
        self.assertEqual(status, 400)
        self.assertIn("<SOAP-ENV:Value>SOAP-ENV:Sender</SOAP-ENV:Value><SOAP-ENV:Subcode>"
                      "<SOAP-ENV:Value>ter:NotAuthorized</SOAP-ENV:Value>", text)
        self.assertIn('xmlns:ter="http://www.onvif.org/ver10/error"', text)
        self.assertIn(">Sender not authorized</SOAP-ENV:Text>", text)
        status, text = self.signed(ENABLE_BODY.format("led0"), user="viewer", soap=SOAP11)
        self.assertEqual(status, 500)
        self.assertIn("<faultcode>ter:NotAuthorized</faultcode>"
                      "<faultstring>Sender not authorized</faultstring>", text)

    def test_a_module_fault_keeps_its_detail_element_in_either_version(self):
        status, text = self.signed(ENABLE_BODY.format("fault"), soap=SOAP12)
        self.assertIn("<SOAP-ENV:Text xml:lang=\"en\">Invalid light ID</SOAP-ENV:Text></SOAP-ENV:Reason>"
                      "<SOAP-ENV:Detail><ilm:InvalidLightIDFault></ilm:InvalidLightIDFault>"
                      "</SOAP-ENV:Detail>", text)
        status, text = self.signed(ENABLE_BODY.format("fault"), soap=SOAP11)
        self.assertIn("<faultstring>Invalid light ID</faultstring><detail>"
                      "<ilm:InvalidLightIDFault></ilm:InvalidLightIDFault></detail>", text)
        self.assertNotIn("SOAP-ENV:Detail", text)


class HostFaults(HostFixture):
    def test_a_handler_failing_without_a_fault_gets_the_generic_receiver_fault(self):
        for light in ("silent", "generic7"):
            for soap, code in ((SOAP12, "<SOAP-ENV:Value>SOAP-ENV:Receiver</SOAP-ENV:Value>"),
                               (SOAP11, "<faultcode>SOAP-ENV:Server</faultcode>")):
                with self.subTest(light=light, soap=soap):
                    status, text = self.signed(ENABLE_BODY.format(light), soap=soap)
                    self.assertEqual(status, 500, text)
                    self.assertIn(code, text)
                    self.assertIn("The service could not process the request", text)
        self.assertTrue(self.host.wait_for_log(
            "__ilm1__EnableLight failed (12) without a fault; answering with a generic receiver fault"))
        self.assertTrue(self.host.wait_for_log("module raised unknown generic fault 7"))

    def test_malformed_oversized_deep_and_unknown_requests_are_faults_and_serving_goes_on(self):
        deep = "<ilm:GetLightStatus>" + "<x>" * 1000 + "</x>" * 1000 + "</ilm:GetLightStatus>"
        cases = [
            ("broken end tag", envelope("<ilm:GetLightStatus><ilm:LightID>led0</ilm:Light"
                                        "</ilm:GetLightStatus>"), "syntax error"),
            ("XML cut short", envelope(STATUS_BODY.format("led0"))[:-30], "Request incomplete or not XML"),
            ("not XML at all", "hello", "Request incomplete or not XML"),
            ("unknown operation", envelope("<ilm:Reboot/>"), "Method 'ilm:Reboot' not implemented"),
            ("foreign namespace", envelope('<GetLightStatus xmlns="urn:other"/>'),
             "not implemented"),
            # gSOAP skips unknown elements without recursion, whatever their depth.
            ("deeply nested unknown elements", envelope(deep), None),
            ("body over the size bound", envelope(STATUS_BODY.format("x" * 20000)),
             "Request too large"),
        ]
        for what, data, text_part in cases:
            with self.subTest(what):
                status, text = post(self.host, data)
                # 401: an unsigned request that reached its handler's access check.
                self.assertIn(status, (400, 401, 413, 500), text)
                self.assertIn("Fault>", text)
                if text_part:
                    self.assertIn(text_part, text)
                self.assert_still_serving()

    def test_a_chunked_body_over_the_bound_is_a_fault(self):
        connection = http.client.HTTPConnection(*self.host.address, timeout=15)
        data = envelope(STATUS_BODY.format("y" * 40000)).encode()
        connection.putrequest("POST", "/onvif/services")
        connection.putheader("Content-Type", "application/soap+xml")
        connection.putheader("Transfer-Encoding", "chunked")
        connection.endheaders()
        for start in range(0, len(data), 4096):
            chunk = data[start:start + 4096]
            connection.send(b"%x\r\n%s\r\n" % (len(chunk), chunk))
        connection.send(b"0\r\n\r\n")
        response = connection.getresponse()
        text = response.read().decode()
        connection.close()
        self.assertIn("Request too large", text)
        self.assert_still_serving()

    def test_multi_reference_input_is_not_followed(self):
        # Before any authentication, in SOAP 1.1: an href to an id that two
        # elements carry.
        body = ('<ilm:GetLightStatus><ilm:LightID href="#x"/></ilm:GetLightStatus>'
                '<item id="x">led0</item><item id="x">led01</item>')
        status, text = post(self.host, envelope(body, soap=SOAP11), soap=SOAP11)
        self.assertEqual(status, 401, text)
        self.assertIn("Sender not authorized", text)
        header = security_header("viewer", self.host.password("viewer"), soap=SOAP11)
        status, text = post(self.host, envelope(body, header, soap=SOAP11), soap=SOAP11)
        self.assertEqual(status, 200, text)
        # The light ID is the empty element's text, not what the href names.
        self.assertIn("<ilm:Status>0</ilm:Status>", text)
        self.assertTrue(self.host.running())
        self.assert_still_serving()

    def test_a_path_without_service_is_a_fault(self):
        status, text = post(self.host, envelope(STATUS_BODY.format("led0")), path_="/other/services")
        self.assertIn("No service at this path", text)
        self.assert_still_serving()


class Secrets(HostFixture):
    def test_the_token_is_never_echoed_nor_logged(self):
        nonce = os.urandom(16)
        header = security_header("operator", self.host.password("operator"), nonce=nonce)
        digest_part = header.split("#PasswordDigest\">")[1].split("<")[0]
        nonce_part = header.split("Base64Binary\">")[1].split("<")[0]
        for body in (ENABLE_BODY.format("led0"), ENABLE_BODY.format("fault"), "<ilm:Reboot/>",
                     STATUS_BODY.format("led0") + "<broken"):
            status, text = post(self.host, envelope(body, header))
            for secret in ("UsernameToken", "Security", digest_part, nonce_part):
                self.assertNotIn(secret, text, body)
        # Refusals of every kind, then the log.
        self.signed(ENABLE_BODY.format("led0"), user="viewer")
        self.signed(ENABLE_BODY.format("led0"), password="wrong-password")
        self.signed(ENABLE_BODY.format("led0"), user="no-such-user", password="typed-as-user")
        log = self.host.log()
        for user in self.host.users:
            self.assertNotIn(self.host.password(user), log)
        for secret in (digest_part, nonce_part, "wrong-password", "no-such-user"):
            self.assertNotIn(secret, log)
        self.assertIn("access to ilm:EnableLight refused for user operator: wrong password", log)
        self.assertIn("access to ilm:EnableLight refused: unknown user", log)


class Description(HostFixture):
    def test_serves_the_wsdl_on_each_path_with_that_address(self):
        for service_path in ("/onvif/services", "/pelzo/services"):
            with self.subTest(service_path):
                status, text = e2e.get(self.host, service_path + "?wsdl")
                self.assertEqual(status, 200)
                # 22 in the port types, bound once for SOAP 1.1 and once for 1.2.
                self.assertEqual(text.count("<operation name="), 3 * 22)
                self.assertEqual(text.count("<port name="), 8)
                self.assertEqual(text.count(f'location="{self.host.url(service_path)}"'), 8)
                self.assertIn('schemaLocation="ilm.xsd"', text)
                status, schema = e2e.get(self.host, service_path.rsplit("/", 1)[0] + "/ilm.xsd")
                self.assertEqual(status, 200)
                # The file the answer check reads (answer_schema.py), as it is.
                with open(answer_schema.schema_path_of(self.host)) as f:
                    self.assertEqual(schema, f.read())
                self.assertIn('<element name="GetLightStatusResponse"', schema)
                self.assertNotIn("schemaLocation", schema)
        self.assertEqual(e2e.get(self.host, "/onvif/services?other")[0], 404)
        self.assertEqual(e2e.get(self.host, "/elsewhere?wsdl")[0], 404)

    def test_the_service_documentation_names_the_actions_and_no_host_scheme(self):
        status, text = e2e.get(self.host, "/onvif/services?wsdl")
        self.assertEqual(status, 200)
        root = answer_schema.etree.fromstring(text.encode())
        texts = [d.text for d in root.iter("{http://schemas.xmlsoap.org/wsdl/}documentation")]
        self.assertEqual(len(texts), 1, texts)
        self.assertIn("ilm:SetManualIntensity", texts[0])
        self.assertIn("Sender not authorized", texts[0])
        for scheme in ("UsernameToken", "PasswordDigest", "PasswordText", "Digest", "WS-Security", "TLS"):
            self.assertNotIn(scheme, texts[0])

    def test_zeep_loads_the_served_wsdl_and_calls_through_it(self):
        client = e2e.zeep_client(self.host, "viewer", self.host.password("viewer"))
        self.assertEqual(client.service.GetLightStatus(LightID="abc"), 3)


class WorkersAndConnections(HostFixture):
    def test_the_workers_serve_slow_requests_side_by_side(self):
        def slow_request(_):
            return self.signed(STATUS_BODY.format("slow"), user="viewer")[0]
        started = time.monotonic()
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            statuses = list(pool.map(slow_request, range(4)))
        elapsed = time.monotonic() - started
        self.assertEqual(statuses, [200] * 4)
        # Each takes one second in the handler; one after the other they
        # would take four.
        self.assertLess(elapsed, 3.5)

    def test_keeps_a_connection_alive_across_requests(self):
        connection = http.client.HTTPConnection(*self.host.address, timeout=15)
        sockets = []
        for _ in range(3):
            header = security_header("viewer", self.host.password("viewer"))
            status, text = post(self.host, envelope(STATUS_BODY.format("led0"), header),
                                connection=connection)
            self.assertEqual(status, 200, text)
            sockets.append(connection.sock)
        connection.close()
        # http.client drops a socket the server closed and opens a new one.
        self.assertIsNotNone(sockets[0])
        self.assertTrue(all(s is sockets[0] for s in sockets))


class SlowClients(HostFixture):
    host_options = ("--threads", "2", "--timeout", "1")

    def test_a_client_that_stops_sending_is_dropped_and_others_are_served(self):
        import socket
        stalled = [socket.create_connection(self.host.address) for _ in range(2)]
        for connection in stalled:
            connection.sendall(b"POST /onvif/services HTTP/1.1\r\nHost: x\r\nContent-Length: 500\r\n\r\n<")
        # No worker waits on the stalled clients: the one signed request is
        # answered while both stall, and each stalled one gets 408 once its
        # body deadline (--timeout) passes.
        started = time.monotonic()
        self.assert_still_serving()
        self.assertLess(time.monotonic() - started, 8)
        for connection in stalled:
            connection.settimeout(5)
            leftover = connection.recv(65536)
            while leftover and not leftover.endswith(b"</SOAP-ENV:Envelope>\n"):
                chunk = connection.recv(65536)
                if not chunk:
                    break
                leftover += chunk
            self.assertTrue(leftover.startswith(b"HTTP/1.1 408 "), leftover)
            self.assertIn(b"Request not received in time", leftover)
            self.assertEqual(connection.recv(65536), b"")  # then closed
            connection.close()


class NonceCacheBound(HostFixture):
    host_options = ("--nonce-cache", "2")

    def test_refuses_new_tokens_while_the_cache_is_full_and_logs_it(self):
        self.assertEqual(self.signed(STATUS_BODY.format("led0"), user="viewer")[0], 200)
        self.assertEqual(self.signed(STATUS_BODY.format("led0"), user="viewer")[0], 200)
        status, text = self.signed(STATUS_BODY.format("led0"), user="viewer")
        self.assertIn("Sender not authorized", text)
        self.assertTrue(self.host.wait_for_log("nonce cache of user viewer full (2 unexpired nonces)"))


class PolicyFile(HostFixture):
    @classmethod
    def setUpClass(cls):
        cls.policy_dir = e2e.Workspace()
        policy = cls.policy_dir.file("policy")
        with open(policy, "w") as f:
            f.write("ilm:GetLightStatus Administrator\n")
        cls.host_options = ("--policy", policy)
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.policy_dir.close()

    def test_the_policy_file_sets_the_levels_and_refuses_what_it_omits(self):
        self.assertIn("Sender not authorized", self.signed(STATUS_BODY.format("led0"), user="viewer")[1])
        self.assertIn("Sender not authorized", self.signed(STATUS_BODY.format("led0"), user="operator")[1])
        self.assertEqual(self.signed(STATUS_BODY.format("led0"), user="admin")[0], 200)
        # EnableLight is not in this policy: refused even to an administrator.
        self.assertIn("Sender not authorized", self.signed(ENABLE_BODY.format("led0"), user="admin")[1])
        self.assertIn("the access policy names no level for ilm:EnableLight", self.host.log())


class StartUp(unittest.TestCase):
    """Each way the host refuses to start, and what it says."""

    @classmethod
    def setUpClass(cls):
        cls.workspace = e2e.Workspace()
        cls.bus = e2e.PrivateBus(cls.workspace)
        cls.users = cls.workspace.file("users")
        e2e.write_credentials(cls.users, e2e.fresh_users())

    @classmethod
    def tearDownClass(cls):
        cls.bus.stop()
        cls.workspace.close()

    def refusal(self, args, env=None):
        status, output = e2e.run_host_once(self.bus.env if env is None else env,
                                           ["--port", "0", *args])
        self.assertEqual(status, 1, output)
        return output

    def test_names_every_missing_handler(self):
        output = self.refusal(["--module", e2e.probe_module("_partial"), "--credentials", self.users])
        for operation in ("GetValidAngleOfIllumination", "SetAutomaticAngleOfIlluminationMode",
                          "GetCurrentAngleOfIllumination", "SetManualAngleOfIllumination",
                          "GetManualAngleOfIllumination"):
            self.assertIn("missing handler __ilm3__" + operation, output)
        self.assertEqual(output.count("missing handler"), 5)
        self.assertIn("refusing to start", output)

    def test_refuses_a_module_that_does_not_register(self):
        output = self.refusal(["--module", e2e.probe_module("_no_init"), "--credentials", self.users])
        self.assertIn("did not call wsd_services_register_init", output)

    def test_refuses_a_module_it_cannot_load_and_says_why(self):
        output = self.refusal(["--module", self.workspace.file("none.so"), "--credentials", self.users])
        self.assertIn("cannot load module", output)
        self.assertIn("none.so", output)

    def test_refuses_credentials_others_can_read(self):
        loose = self.workspace.file("loose-users")
        e2e.write_credentials(loose, e2e.fresh_users(), mode=0o644)
        output = self.refusal(["--module", e2e.probe_module(), "--credentials", loose])
        self.assertIn("chmod 600 " + loose, output)

    def test_without_a_bus_says_to_start_the_camera(self):
        env = {"DBUS_SYSTEM_BUS_ADDRESS": "unix:path=" + self.workspace.file("no-bus")}
        output = self.refusal(["--module", e2e.probe_module(), "--credentials", self.users], env)
        self.assertIn("cannot connect to the system bus", output)
        self.assertIn("camera-up", output)

    def test_refuses_an_https_key_or_certificate_it_cannot_use_and_says_why(self):
        certificate, _ = e2e.make_certificate(self.workspace, "one")
        _, other_key = e2e.make_certificate(self.workspace, "two")
        cases = [
            ("key of another certificate", certificate, other_key, "is not the key of the certificate"),
            ("no certificate", self.workspace.file("none.pem"), other_key, "cannot use the TLS certificate"),
            ("key not PEM", certificate, self.users, "cannot use the TLS key"),
        ]
        for name, cert, key, message in cases:
            with self.subTest(name):
                output = self.refusal(["--module", e2e.probe_module(), "--credentials", self.users,
                                       "--tls-port", "0", "--tls-cert", cert, "--tls-key", key])
                self.assertIn(message, output)

    def test_usage_errors_name_the_option(self):
        status, output = e2e.run_host_once(self.bus.env, ["--credentials", self.users])
        self.assertEqual(status, 2)
        self.assertIn("--module PATH", output)
        status, output = e2e.run_host_once(self.bus.env, ["--module", "m", "--credentials", "c",
                                                          "--threads", "0"])
        self.assertEqual(status, 2)
        self.assertIn("--threads takes a number from 1 to 256", output)
        status, output = e2e.run_host_once(self.bus.env, ["--help"])
        self.assertEqual(status, 0)
        self.assertIn("--credentials FILE", output)


if __name__ == "__main__":
    unittest.main()
