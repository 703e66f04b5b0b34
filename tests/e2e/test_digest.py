"""HTTP Digest against the whole service: the 401 challenge, curl --digest,
python-requests' HTTPDigestAuth under zeep, ilmctl --http-digest, the level
policy, stale nonces, one identity per request, and the slow-down of
repeated failures."""
import hashlib
import http.client
import os
import re
import secrets
import subprocess
import time
import unittest

import e2e_stack as e2e
from e2e_stack import SOAP11, envelope, security_header
from test_service import Stack

STATUS_BODY = "<ilm:GetLightStatus><ilm:LightID>led0</ilm:LightID></ilm:GetLightStatus>"
ACTIVATE_BODY = "<ilm:ActivateLight><ilm:LightID>led0</ilm:LightID></ilm:ActivateLight>"
SERVICE_PATH = "/onvif/services"


def challenge_parameters(value):
    return {m[0].lower(): m[1] if m[1] else m[2]
            for m in re.findall(r'(\w+)=(?:"([^"]*)"|([^\s,]+))', value)}


def digest_authorization(user, password, challenge, nc=1, algorithm="SHA-256"):
    """The Authorization header value a client computes for a challenge
    (qop=auth, RFC 7616), written here from the RFC, not from the host."""
    hash_ = hashlib.sha256 if algorithm == "SHA-256" else hashlib.md5

    def h(text):
        return hash_(text.encode()).hexdigest()

    realm, nonce = challenge["realm"], challenge["nonce"]
    cnonce = secrets.token_hex(8)
    count = f"{nc:08x}"
    response = h(f"{h(f'{user}:{realm}:{password}')}:{nonce}:{count}:{cnonce}:auth:"
                 f"{h('POST:' + SERVICE_PATH)}")
    return (f'Digest username="{user}", realm="{realm}", nonce="{nonce}", uri="{SERVICE_PATH}", '
            f'algorithm={algorithm}, qop=auth, nc={count}, cnonce="{cnonce}", response="{response}"')


def exchange(host, body, headers=None, source=None):
    """One SOAP 1.1 POST on its own connection; (status, WWW-Authenticate
    values in order, body text)."""
    connection = http.client.HTTPConnection(*host.address, timeout=15,
                                            source_address=(source, 0) if source else None)
    connection.request("POST", SERVICE_PATH, body=envelope(body, soap=SOAP11).encode()
                       if not body.startswith("<?xml") else body.encode(),
                       headers={"Content-Type": "text/xml; charset=utf-8", **(headers or {})})
    response = connection.getresponse()
    text = response.read().decode(errors="replace")
    challenges = [v for k, v in response.getheaders() if k.lower() == "www-authenticate"]
    connection.close()
    return response.status, challenges, text


def first_challenge(host):
    status, challenges, _ = exchange(host, STATUS_BODY)
    assert status == 401, status
    return challenge_parameters(challenges[0])


class DigestStack(Stack, unittest.TestCase):
    """The camera and a host of the class's own (Stack), and hosts of a
    test's own."""

    def own_host(self, *extra, name):
        host = e2e.Host(self.workspace, self.camera.env, extra=extra, name=name)
        self.addCleanup(host.stop)
        return host


class Challenge(DigestStack):
    def test_a_request_without_credentials_is_challenged_for_both_algorithms(self):
        status, challenges, text = exchange(self.host, STATUS_BODY)
        self.assertEqual(status, 401, text)
        self.assertEqual([challenge_parameters(c)["algorithm"] for c in challenges], ["SHA-256", "MD5"])
        for challenge in challenges:
            self.assertTrue(challenge.startswith("Digest "), challenge)
            parameters = challenge_parameters(challenge)
            self.assertEqual((parameters["realm"], parameters["qop"]), ("wsd-host", "auth"))
            self.assertNotIn("stale", parameters)
        self.assertIn("<faultcode>ter:NotAuthorized</faultcode>", text)
        self.assertEqual(self.functions_called(), [])

    def test_both_algorithms_answer_the_challenge_once_per_count(self):
        for algorithm in ("SHA-256", "MD5"):
            with self.subTest(algorithm=algorithm):
                challenge = first_challenge(self.host)
                header = digest_authorization("viewer", self.host.password("viewer"), challenge,
                                              algorithm=algorithm)
                status, _, text = exchange(self.host, STATUS_BODY, {"Authorization": header})
                self.assertEqual(status, 200, text)
                self.assertIn("<ilm:Status>0</ilm:Status>", text)
                status, challenges, _ = exchange(self.host, STATUS_BODY, {"Authorization": header})
                self.assertEqual(status, 401, "the same nonce-count again")
                self.assertEqual(len(challenges), 2)

    def test_an_expired_nonce_is_answered_with_stale_challenges(self):
        host = self.own_host("--digest-nonce-lifetime", "1", name="short-nonces")
        challenge = first_challenge(host)
        time.sleep(2.2)
        password = host.password("viewer")
        status, challenges, _ = exchange(host, STATUS_BODY,
                                         {"Authorization": digest_authorization("viewer", password, challenge)})
        self.assertEqual(status, 401)
        fresh = [challenge_parameters(c) for c in challenges]
        self.assertEqual([c.get("stale") for c in fresh], ["true", "true"])
        status, _, text = exchange(host, STATUS_BODY,
                                   {"Authorization": digest_authorization("viewer", password, fresh[0])})
        self.assertEqual(status, 200, text)


class Clients(DigestStack):
    def test_curl_digest(self):
        config = self.workspace.file("curl-config")
        fd = os.open(config, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w") as f:
            f.write(f'user = "viewer:{self.host.password("viewer")}"\n')
        body = self.workspace.file("status.xml")
        with open(body, "w") as f:
            f.write(envelope(STATUS_BODY, soap=SOAP11))
        done = subprocess.run(
            ["curl", "-sS", "-v", "--digest", "--config", config, "-H", "Content-Type: text/xml",
             "--data-binary", "@" + body, "-w", "\n%{http_code}", self.host.endpoint],
            capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(done.stdout.endswith("\n200"), done.stdout)
        self.assertIn("<ilm:Status>0</ilm:Status>", done.stdout)
        sent = re.findall(r"^> Authorization: Digest (.*)$", done.stderr, re.M)
        self.assertEqual(len(sent), 1, done.stderr)
        # curl takes the first challenge it can answer: SHA-256.
        self.assertEqual(challenge_parameters(sent[0])["algorithm"], "SHA-256")

    def zeep_with_digest(self, user, password):
        import requests
        import zeep
        from requests.auth import HTTPDigestAuth
        session = requests.Session()
        session.auth = HTTPDigestAuth(user, password)
        sent = []
        session.hooks["response"].append(
            lambda response, *args, **kwargs: sent.append(response.request.headers.get("Authorization")))
        client = zeep.Client(self.host.url(SERVICE_PATH + "?wsdl"),
                             transport=zeep.transports.Transport(session=session))
        return e2e.ServiceClient(client), sent

    def test_requests_digest_under_zeep_with_the_level_policy(self):
        import zeep
        viewer, sent = self.zeep_with_digest("viewer", self.host.password("viewer"))
        self.assertEqual(viewer.service.GetLightStatus(LightID="led0"), 0)
        # requests joins the two challenges into one header and keeps the
        # last algorithm it reads: MD5.
        digests = [challenge_parameters(a) for a in sent if a]
        self.assertTrue(digests, sent)
        self.assertEqual({d["algorithm"] for d in digests}, {"MD5"})
        self.camera.reset_lights()
        with self.assertRaises(zeep.exceptions.Fault) as refused:
            viewer.service.ActivateLight(LightID="led0")
        self.assertEqual(refused.exception.message, "Sender not authorized")
        self.assertEqual(self.functions_called(), [])

        operator, _ = self.zeep_with_digest("operator", self.host.password("operator"))
        operator.service.ActivateLight(LightID="led0")
        self.assertEqual(operator.service.GetLightStatus(LightID="led0"), 1)

        wrong, _ = self.zeep_with_digest("operator", "not-the-password")
        with self.assertRaises(zeep.exceptions.Fault) as refused:
            wrong.service.GetLightStatus(LightID="led0")
        self.assertEqual(refused.exception.message, "Sender not authorized")

    def test_ilmctl_http_digest(self):
        status, out, err = e2e.ilmctl(self.host, "--http-digest", "get-light-status", "led0", user="viewer")
        self.assertEqual((status, out), (0, "Status: 0\n"), err)
        status, _, err = e2e.ilmctl(self.host, "--http-digest", "activate-light", "led0", user="viewer")
        self.assertEqual(status, 1, err)
        self.assertIn("Sender not authorized [ter:NotAuthorized]", err)
        status, out, err = e2e.ilmctl(self.host, "--http-digest", "activate-light", "led0", user="operator")
        self.assertEqual((status, out), (0, "OK\n"), err)
        self.assertEqual(e2e.ilmctl(self.host, "--http-digest", "get-light-status", "led0")[1], "Status: 1\n")

        wrong = self.workspace.file("wrong-users")
        e2e.write_credentials(wrong, {"operator": ("Operator", "not-the-password")})
        done = subprocess.run([e2e.path("ILM_E2E_ILMCTL"), "--endpoint", self.host.endpoint, "--http-digest",
                               "--credentials", wrong, "get-light-status", "led0"],
                              capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("not authorized (HTTP 401", done.stderr)

        status, _, err = e2e.ilmctl(self.host, "--http-digest", "get-light-status", "led0", credentials=False)
        self.assertEqual(status, 2)
        self.assertIn("--http-digest needs credentials", err)


class OneIdentity(DigestStack):
    def test_a_request_with_two_identities_reaches_no_handler(self):
        password = self.host.password("operator")
        token = security_header("operator", password, soap=SOAP11)
        two_tokens = token.replace("</wsse:Security>", "") + re.search(
            r"<wsse:UsernameToken>.*</wsse:UsernameToken>", security_header("viewer", "x", soap=SOAP11)).group(0) \
            + "</wsse:Security>"
        digest_of_viewer = digest_authorization("viewer", self.host.password("viewer"), first_challenge(self.host))
        cases = {
            "two UsernameTokens": (two_tokens, {}),
            "two Security headers": (token + security_header("viewer", "x", soap=SOAP11), {}),
            "token and Digest of different users": (security_header("operator", password, soap=SOAP11),
                                                    {"Authorization": digest_of_viewer}),
        }
        for what, (header, http_headers) in cases.items():
            with self.subTest(what):
                self.camera.reset_lights()
                status, _, text = exchange(self.host, envelope(ACTIVATE_BODY, header, soap=SOAP11), http_headers)
                self.assertEqual(status, 500, text)
                self.assertIn("<faultcode>ter:NotAuthorized</faultcode>", text)
                self.assertEqual(self.functions_called(), [])
        self.assertTrue(self.host.wait_for_log("request from 127.0.0.1 refused before its handler: more than one UsernameToken"))


class SlowDown(DigestStack):
    def test_repeated_failures_from_one_address_are_answered_later_and_later(self):
        host = self.own_host(name="throttled")
        password = host.password("viewer")
        took = []
        challenge = first_challenge(host)
        for _ in range(4):
            header = digest_authorization("viewer", "guess-" + secrets.token_hex(4), challenge)
            started = time.monotonic()
            status, challenges, _ = exchange(host, STATUS_BODY, {"Authorization": header})
            took.append(time.monotonic() - started)
            self.assertEqual(status, 401)
            challenge = challenge_parameters(challenges[0])
        # Held back 0, 0.25, 0.5 and 1 s: never sooner.
        for delay, seconds in zip((0.25, 0.5, 1.0), took[1:]):
            self.assertGreaterEqual(seconds, delay, took)
        log = host.log()
        self.assertEqual(log.count("repeated authentication failures from 127.0.0.1"), 1, log)
        # The user is not locked out: the right password passes at once.
        status, _, text = exchange(host, STATUS_BODY,
                                   {"Authorization": digest_authorization("viewer", password, challenge)})
        self.assertEqual(status, 200, text)


if __name__ == "__main__":
    unittest.main()
