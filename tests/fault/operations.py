"""The 22 operations of the light service as one table, each rendered for the
three kinds of client of the fault tests: a raw SOAP post with a hand-made
UsernameToken, zeep loading the served WSDL, and ilmctl. Each call gives an
Outcome: an answer, a SOAP fault (with its text), or a failure (no answer in
time, a dropped connection, or something that is not SOAP)."""
import http.client
import json
import re
import select
import socket
import subprocess
import time
import xml.etree.ElementTree as ElementTree

import e2e_stack as e2e

# The scene the operations act in: camera-up's default lights (led0 with
# every feature, led1 simpler), the zoom at ZOOM so that an automatic angle
# lands in led0's valid range 10..60.
ZOOM = 30.0

# (operation, fields): values that every healthy camera accepts.
OPERATIONS = [
    ("GetServiceCapabilities", ()),
    ("GetLightInformation", ()),
    ("GetNumberOfLeds", (("LightID", "led0"),)),
    ("DisableLight", (("LightID", "led1"),)),
    ("EnableLight", (("LightID", "led1"),)),
    ("EnableLight", (("LightID", "led0"),)),
    ("ActivateLight", (("LightID", "led0"),)),
    ("GetLightStatus", (("LightID", "led0"),)),
    ("DeactivateLight", (("LightID", "led0"),)),
    ("GetValidIntensity", (("LightID", "led0"),)),
    ("SetManualIntensity", (("LightID", "led0"), ("Intensity", 70))),
    ("GetManualIntensity", (("LightID", "led0"),)),
    ("GetCurrentIntensity", (("LightID", "led0"),)),
    ("SetIndividualIntensity", (("LightID", "led0"), ("LedIndex", 2), ("Intensity", 40))),
    ("GetIndividualIntensity", (("LightID", "led0"), ("LedIndex", 2))),
    ("SetAutomaticIntensityMode", (("LightID", "led0"), ("Enabled", False))),
    ("GetValidAngleOfIllumination", (("LightID", "led0"),)),
    ("SetManualAngleOfIllumination", (("LightID", "led0"), ("Angle", 45))),
    ("GetManualAngleOfIllumination", (("LightID", "led0"),)),
    ("SetAutomaticAngleOfIlluminationMode", (("LightID", "led0"), ("Enabled", True))),
    ("GetCurrentAngleOfIllumination", (("LightID", "led0"),)),
    ("SetLightSynchronizeDayNightMode", (("LightID", "led0"), ("Enabled", True))),
    ("GetLightSynchronizeDayNightMode", (("LightID", "led0"),)),
]
OPERATION_NAMES = sorted({name for name, _ in OPERATIONS})
assert len(OPERATION_NAMES) == 22, OPERATION_NAMES

# What the load clients send: everything on led0 except switching a light
# off, so that no load request can make another one fail in a healthy camera.
LOAD_OPERATIONS = [(name, fields) for name, fields in OPERATIONS
                   if name != "DisableLight" and dict(fields).get("LightID") != "led1"]

ANSWER, FAULT, FAILURE = "answer", "fault", "failure"


class Outcome:
    def __init__(self, client, operation, started, ended, kind, text=""):
        self.client, self.operation = client, operation
        self.started, self.ended = started, ended
        self.kind, self.text = kind, text

    @property
    def latency(self):
        return self.ended - self.started

    def __repr__(self):
        return (f"{self.client} {self.operation} at {self.started:.3f}: {self.kind} "
                f"{self.text!r} after {self.latency:.3f} s")


def field_text(value):
    return ("true" if value else "false") if isinstance(value, bool) else str(value)


def request_body(operation, fields):
    inner = "".join(f"<ilm:{k}>{field_text(v)}</ilm:{k}>" for k, v in fields)
    return f"<ilm:{operation}>{inner}</ilm:{operation}>"


def fault_text(body):
    """The fault's text if body is a SOAP fault, "" if it is any other SOAP
    envelope, None if it is not SOAP at all."""
    try:
        root = ElementTree.fromstring(body)
    except ElementTree.ParseError:
        return None
    if root.tag not in (f"{{{e2e.SOAP11}}}Envelope", f"{{{e2e.SOAP12}}}Envelope"):
        return None
    for element in root.iter():
        if element.tag.endswith("}Fault"):
            texts = [e.text for e in element.iter()
                     if e.tag.endswith("}Text") or e.tag == "faultstring"]
            return (texts[0] if texts else None) or "(a fault without text)"
    return ""


class RawClient:
    """Hand-made envelopes through http.client, as a small device client
    writes them: a fresh UsernameToken each time, the connection kept alive
    unless the host announces that it closes it (keep_alive=False: a new
    connection per request). Like urllib3, it does not reuse a connection
    that the host closed while it was idle (the host's receive timeout)."""

    def __init__(self, host, user, bound_s, soap=e2e.SOAP12, keep_alive=True):
        self.host, self.user, self.bound_s = host, user, bound_s
        self.soap, self.keep_alive = soap, keep_alive
        self.connection = None

    def call(self, name, operation, fields):
        header = e2e.security_header(self.user, self.host.password(self.user), soap=self.soap)
        data = e2e.envelope(request_body(operation, fields), header, self.soap).encode()
        content_type = ("application/soap+xml; charset=utf-8" if self.soap == e2e.SOAP12
                        else "text/xml; charset=utf-8")
        if self.connection is not None and self.closed_while_idle():
            self.close()
        started = time.monotonic()
        try:
            if self.connection is None:
                self.connection = http.client.HTTPConnection(*self.host.address,
                                                             timeout=self.bound_s)
            self.connection.request("POST", "/onvif/services", body=data,
                                    headers={"Content-Type": content_type})
            response = self.connection.getresponse()
            body = response.read().decode(errors="replace")
            if response.will_close or not self.keep_alive:
                self.close()
        except socket.timeout:
            self.close()
            return Outcome(name, operation, started, time.monotonic(), FAILURE,
                           f"no answer within {self.bound_s} s")
        except (OSError, http.client.HTTPException) as error:
            self.close()
            return Outcome(name, operation, started, time.monotonic(), FAILURE,
                           f"connection dropped: {type(error).__name__}: {error}")
        ended = time.monotonic()
        text = fault_text(body)
        if text is None:
            return Outcome(name, operation, started, ended, FAILURE,
                           f"HTTP {response.status}, not SOAP: {body[:200]!r}")
        if text:
            return Outcome(name, operation, started, ended, FAULT, text)
        if response.status != 200 or f"{operation}Response" not in body:
            return Outcome(name, operation, started, ended, FAILURE,
                           f"HTTP {response.status} without {operation}Response: {body[:200]!r}")
        return Outcome(name, operation, started, ended, ANSWER)

    def closed_while_idle(self):
        sock = self.connection.sock
        return sock is None or bool(select.select([sock], [], [], 0)[0])

    def close(self):
        if self.connection is not None:
            self.connection.close()
            self.connection = None


class ZeepClient:
    """zeep with the served WSDL, its transport bounded by bound_s."""

    def __init__(self, host, user, bound_s):
        import zeep
        from zeep.wsse.username import UsernameToken
        transport = zeep.Transport(timeout=bound_s, operation_timeout=bound_s)
        self.client = e2e.ServiceClient(zeep.Client(
            host.url("/onvif/services?wsdl"), transport=transport,
            wsse=UsernameToken(user, host.password(user), use_digest=True)))
        self.bound_s = bound_s

    def call(self, name, operation, fields):
        import requests
        import zeep
        started = time.monotonic()
        try:
            getattr(self.client.service, operation)(**dict(fields))
            kind, text = ANSWER, ""
        except zeep.exceptions.Fault as fault:
            kind, text = FAULT, fault.message
        except requests.exceptions.Timeout:
            kind, text = FAILURE, f"no answer within {self.bound_s} s"
        except requests.exceptions.ConnectionError as error:
            kind, text = FAILURE, f"connection dropped: {error}"
        except (zeep.exceptions.Error, requests.exceptions.RequestException) as error:
            kind, text = FAILURE, f"{type(error).__name__}: {error}"
        return Outcome(name, operation, started, time.monotonic(), kind, text)

    def close(self):
        self.client.zeep.transport.session.close()


def command_name(operation):
    return re.sub(r"(?<!^)(?=[A-Z])", "-", operation).lower()


class IlmctlClient:
    """One ilmctl process per request, its own timeout set to bound_s."""

    def __init__(self, host, user, bound_s):
        self.host, self.user, self.bound_s = host, user, bound_s

    def call(self, name, operation, fields):
        arguments = [("on" if v else "off") if isinstance(v, bool) else str(v) for _, v in fields]
        command = [e2e.path("ILM_E2E_ILMCTL"), "--endpoint", self.host.endpoint,
                   "--credentials", self.host.credentials, "--user", self.user,
                   "--timeout", str(self.bound_s), "--json", command_name(operation), *arguments]
        started = time.monotonic()
        try:
            done = subprocess.run(command, capture_output=True, text=True,
                                  timeout=self.bound_s + 5)
        except subprocess.TimeoutExpired:
            return Outcome(name, operation, started, time.monotonic(), FAILURE,
                           f"ilmctl did not end within {self.bound_s + 5} s")
        ended = time.monotonic()
        said = (done.stderr or done.stdout).strip()
        if done.returncode == 0:
            return Outcome(name, operation, started, ended, ANSWER)
        if done.returncode == 1:
            try:
                text = json.loads(done.stdout)["fault"]["text"]
            except (ValueError, KeyError, TypeError):
                text = f"ilmctl said a fault but printed no JSON fault: {done.stdout!r}"
            return Outcome(name, operation, started, ended, FAULT, text)
        return Outcome(name, operation, started, ended, FAILURE,
                       f"ilmctl exit status {done.returncode}: {said}")

    def close(self):
        pass
