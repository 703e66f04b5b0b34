"""The end-to-end stack for tests: a bus (the camera from camera-up, or a bare
private dbus-daemon for the probe module), the development host wsd-host on
a free port with fresh credentials, and clients: zeep loading the served WSDL,
raw SOAP posts with hand-made tokens, ilmctl, and the control interfaces of
the stand-ins. Everything runs in a temporary directory and is always torn
down. Every answer that post(), ResponseReader and the zeep clients get is
checked against the host's served schema (answer_schema.py).

Paths come from the environment that CTest sets (see CMakeLists.txt):
ILM_E2E_HOST, ILM_E2E_PLAIN_HOST, ILM_E2E_MODULE, ILM_E2E_PROBE_DIR, ILM_E2E_ILMCTL,
ILM_E2E_BUILD_DIR, ILM_E2E_CAMERA_UP, ILM_E2E_BUS_CONFIG, and for the gSOAP
client ILM_E2E_WSDL2H, ILM_E2E_SOAPCPP2, ILM_E2E_GSOAP_IMPORT_DIR,
ILM_E2E_CXX, ILM_E2E_GSOAP_CFLAGS, ILM_E2E_GSOAP_LIBS.
"""
import base64
import datetime
import hashlib
import http.client
import os
import re
import secrets
import shutil
import signal
import ssl
import subprocess
import tempfile
import time
import unittest
import urllib.parse

from gi.repository import Gio, GLib

import answer_schema
from answer_schema import NS, SOAP11, SOAP12  # the service's and the envelopes' namespaces
WSSE = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd"
WSU = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd"
DIGEST = ("http://docs.oasis-open.org/wss/2004/01/"
          "oasis-200401-wss-username-token-profile-1.0#PasswordDigest")
TEXT = ("http://docs.oasis-open.org/wss/2004/01/"
        "oasis-200401-wss-username-token-profile-1.0#PasswordText")
BASE64 = ("http://docs.oasis-open.org/wss/2004/01/"
          "oasis-200401-wss-soap-message-security-1.0#Base64Binary")

START_TIMEOUT_S = 15


def path(name):
    value = os.environ.get(name)
    if not value:
        raise RuntimeError(f"{name} is not set: run the end-to-end tests through ctest")
    return value


def probe_module(variant=""):
    return os.path.join(path("ILM_E2E_PROBE_DIR"), f"probe_module{variant}.so")


class Workspace:
    """A temporary directory, removed on close."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="ilm-e2e-")

    def file(self, name):
        return os.path.join(self.dir, name)

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def write_credentials(file_name, users, mode=0o600):
    """users: {name: (level, password)}."""
    fd = os.open(file_name, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w") as f:
        for name, (level, password) in users.items():
            f.write(f"{name}:{level}:{password}\n")
    os.chmod(file_name, mode)


def fresh_users():
    return {
        "admin": ("Administrator", secrets.token_urlsafe(12)),
        "operator": ("Operator", secrets.token_urlsafe(12)),
        "viewer": ("User", secrets.token_urlsafe(12)),
    }


def make_certificate(workspace, name="tls"):
    """A self-signed EC certificate for 127.0.0.1 and localhost, made now,
    and its key: (certificate path, key path)."""
    certificate, key = workspace.file(name + "-cert.pem"), workspace.file(name + "-key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                    "-nodes", "-keyout", key, "-out", certificate, "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"],
                   check=True, capture_output=True, timeout=30)
    return certificate, key


class PrivateBus:
    """A bare dbus-daemon playing the system bus (for the probe module)."""

    def __init__(self, workspace):
        self.process = subprocess.Popen(
            ["dbus-daemon", "--nofork", "--config-file=" + path("ILM_E2E_BUS_CONFIG"),
             "--address=unix:dir=" + workspace.dir, "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, start_new_session=True)
        self.address = self.process.stdout.readline().strip()
        if not self.address:
            self.stop()
            raise RuntimeError("dbus-daemon did not start")
        self.env = {"DBUS_SYSTEM_BUS_ADDRESS": self.address}

    def stop(self):
        stop_process(self.process)


class Camera:
    """The camera's stand-ins on their private bus, through camera-up."""

    def __init__(self, workspace, ptz=False, light_config=None):
        self.runtime = workspace.file("camera")
        command = [path("ILM_E2E_CAMERA_UP"), "--background", "--build-dir",
                   path("ILM_E2E_BUILD_DIR"), "--runtime-dir", self.runtime]
        if ptz:
            command.append("--ptz")
        if light_config:
            config = workspace.file("lights.conf")
            with open(config, "w") as f:
                f.write(light_config)
            command += ["--light-config", config]
        done = subprocess.run(command, capture_output=True, text=True, timeout=60)
        if done.returncode != 0:
            self.stop()
            raise RuntimeError("camera-up failed:\n" + done.stderr)
        self.env = dict(re.findall(r"^export (\w+)=(\S+)$", done.stdout, re.M))
        self.address = self.env["DBUS_SYSTEM_BUS_ADDRESS"]
        self.bus = Gio.DBusConnection.new_for_address_sync(
            self.address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

    def call(self, name, path_, interface, method, args=None, reply=None):
        result = self.bus.call_sync(name, path_, interface, method, args,
                                    GLib.VariantType(reply) if reply else None,
                                    Gio.DBusCallFlags.NONE, 10000, None)
        return result.unpack() if result else None

    # The light-control daemon's test interface.
    def light_control(self, method, args=None, reply=None):
        return self.call("com.vorq.LightControl", "/com/vorq/LightControl",
                         "com.vorq.LightControl.Test", method, args, reply)

    def light_calls(self):
        """[(time_ns, function, arguments, error code)] since the last clear."""
        (calls,) = self.light_control("GetCalls")
        return [(c[0], c[1], list(c[2]), c[3]) for c in calls]

    def light_state(self, light):
        (state,) = self.light_control("GetLightState", GLib.Variant("(s)", (light,)))
        return state

    def inject_light_error(self, function, code, message, count=1):
        self.light_control("InjectError", GLib.Variant("(sisu)",
                                  (function, code, message, count)))

    def reset_lights(self):
        self.light_control("ClearInjectedErrors")
        self.light_control("Reset")
        self.light_control("ClearCalls")

    # The camera services' control interface.
    def camera(self, method, args=None, reply=None):
        return self.call("com.vorq.CameraStandIn", "/com/vorq/CameraStandIn",
                         "com.vorq.CameraStandIn.Control", method, args, reply)

    def camera_calls(self):
        """Method calls the camera services received, without GIO's own
        housekeeping: [{time, service, member, args, reply}]."""
        (calls,) = self.camera("GetCalls")
        return [{"time": c[0], "service": c[1], "member": c[6], "args": list(c[8]), "reply": c[11]}
                for c in calls if not c[10]]

    def reset_camera(self, illuminance=1):
        self.camera("ClearRules")
        self.camera("SetIlluminance", GLib.Variant("(i)", (illuminance,)))
        self.camera("ClearCalls")

    def ir_cut_states(self):
        return self.camera("GetIrCutStates")

    def stop(self):
        subprocess.run([path("ILM_E2E_CAMERA_UP"), "--stop", "--runtime-dir", self.runtime],
                       capture_output=True, timeout=60)


class ServiceStack(unittest.TestCase):
    """A test class's whole service: the camera through camera-up (its lights
    from light_config, None for the source tree's) and wsd-host with the
    module."""
    light_config = None

    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace()
        try:
            cls.camera = Camera(cls.workspace, light_config=cls.light_config)
        except Exception:
            cls.workspace.close()
            raise
        try:
            cls.host = Host(cls.workspace, cls.camera.env)
        except Exception:
            cls.camera.stop()
            cls.workspace.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.host.stop()
        cls.camera.stop()
        cls.workspace.close()


def stop_process(process, timeout=10):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    for stream in (process.stdout, process.stderr):
        if stream:
            stream.close()


# The hosts the module's promises are tested in: wsd-host, and plain-host
# (standins/plain-host) holding nothing, holding GIO's shared system-bus
# connection without iterating any context, and holding it with
# exit-on-close off while it runs the default context. (name, program
# variable, arguments)
HOSTS = (
    ("wsd-host", "ILM_E2E_HOST", ()),
    ("plain-host", "ILM_E2E_PLAIN_HOST", ()),
    ("plain-host --hold-bus", "ILM_E2E_PLAIN_HOST", ("--hold-bus",)),
    ("plain-host --hold-bus-iterate", "ILM_E2E_PLAIN_HOST", ("--hold-bus-iterate",)),
)

# GLib's own complaints, as its default log handler prints them.
GLIB_COMPLAINT = re.compile(r"\b[\w-]+-(CRITICAL|WARNING) \*\*")


def glib_complaints(log):
    return [line for line in log.splitlines() if GLIB_COMPLAINT.search(line)]


class Host:
    """wsd-host (or another host program) on a free port, its log
    (--log-stderr) in a file."""

    def __init__(self, workspace, env, module=None, users=None, extra=(), name="host", tls=False,
                 program="ILM_E2E_HOST"):
        """tls: HTTPS too, on a port of its own, with a certificate made for
        this host (self.ca). program: the variable naming the host's
        program (HOSTS)."""
        self.workspace = workspace
        self.ca = None
        if tls:
            self.ca, key = make_certificate(workspace, name + "-tls")
            extra = ("--tls-port", "0", "--tls-cert", self.ca, "--tls-key", key, *extra)
        self.users = users or fresh_users()
        self.credentials = workspace.file(name + "-users")
        write_credentials(self.credentials, self.users)
        self.log_path = workspace.file(name + ".log")
        ready = workspace.file(name + ".ready")
        self.command = [path(program), "--module", module or path("ILM_E2E_MODULE"),
                        "--credentials", self.credentials, "--port", "0", "--ready-file", ready,
                        "--log-stderr", *extra]
        self.env = dict(os.environ, **env)
        self.log_file = open(self.log_path, "w")
        self.process = subprocess.Popen(self.command, stdout=self.log_file, stderr=subprocess.STDOUT,
                                        env=self.env, start_new_session=True)
        deadline = time.monotonic() + START_TIMEOUT_S
        while not (os.path.exists(ready) and os.path.getsize(ready)):
            if self.process.poll() is not None or time.monotonic() > deadline:
                log = self.log()
                self.stop()
                raise RuntimeError(f"{os.path.basename(self.command[0])} did not start ({self.process.returncode}):\n{log}")
            time.sleep(0.05)
        with open(ready) as f:
            endpoints = f.read().split()
        # The first endpoint is the plain one, when the host serves plain HTTP.
        self.endpoint = endpoints[0]
        self.tls_endpoint = next((e for e in endpoints if e.startswith("https://")), None)
        parsed = urllib.parse.urlparse(self.endpoint)
        self.address = (parsed.hostname, parsed.port)
        if self.tls_endpoint:
            parsed = urllib.parse.urlparse(self.tls_endpoint)
            self.tls_address = (parsed.hostname, parsed.port)

    def url(self, path_, tls=False):
        if tls:
            return f"https://{self.tls_address[0]}:{self.tls_address[1]}{path_}"
        return f"http://{self.address[0]}:{self.address[1]}{path_}"

    def tls_context(self):
        """A client context that trusts this host's certificate alone."""
        return ssl.create_default_context(cafile=self.ca)

    def connection(self, tls=False, timeout=15):
        if tls:
            return http.client.HTTPSConnection(*self.tls_address, timeout=timeout,
                                               context=self.tls_context())
        return http.client.HTTPConnection(*self.address, timeout=timeout)

    def log(self):
        with open(self.log_path) as f:
            return f.read()

    def wait_for_log(self, text, timeout=5):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.log():
                return True
            time.sleep(0.05)
        return False

    def password(self, user):
        return self.users[user][1]

    def running(self):
        return self.process.poll() is None

    def stop(self):
        stop_process(self.process)
        self.log_file.close()


def run_host_once(env, args, timeout=20):
    """Runs wsd-host expecting it to refuse to start; (status, output)."""
    done = subprocess.run([path("ILM_E2E_HOST"), *args], capture_output=True, text=True,
                          env=dict(os.environ, **env), timeout=timeout)
    return done.returncode, done.stdout + done.stderr


def created_now(offset_s=0):
    when = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=offset_s)
    return when.strftime("%Y-%m-%dT%H:%M:%SZ")


def security_header(user, password, created=None, nonce=None, password_type=DIGEST,
                    must_understand=None, soap=SOAP12):
    """A wsse:Security header with one UsernameToken, as a client writes it."""
    nonce = os.urandom(16) if nonce is None else nonce
    created = created or created_now()
    if password_type == DIGEST:
        password_text = base64.b64encode(
            hashlib.sha1(nonce + created.encode() + password.encode()).digest()).decode()
    else:
        password_text = password
    mu = f' env:mustUnderstand="{must_understand}"' if must_understand else ""
    type_attr = f' Type="{password_type}"' if password_type else ""
    return (f'<wsse:Security xmlns:wsse="{WSSE}" xmlns:wsu="{WSU}"{mu}><wsse:UsernameToken>'
            f"<wsse:Username>{user}</wsse:Username>"
            f"<wsse:Password{type_attr}>{password_text}</wsse:Password>"
            f'<wsse:Nonce EncodingType="{BASE64}">{base64.b64encode(nonce).decode()}</wsse:Nonce>'
            f"<wsu:Created>{created}</wsu:Created></wsse:UsernameToken></wsse:Security>")


def envelope(body, header="", soap=SOAP12):
    head = f"<env:Header>{header}</env:Header>" if header else ""
    return (f'<?xml version="1.0" encoding="UTF-8"?><env:Envelope xmlns:env="{soap}" '
            f'xmlns:ilm="{NS}">{head}<env:Body>{body}</env:Body></env:Envelope>')


def post(host, data, soap=SOAP12, path_="/onvif/services", connection=None, headers=None, tls=False):
    """POSTs data (text or bytes), over HTTPS with tls; (status, body text)."""
    own = connection is None
    connection = connection or host.connection(tls)
    content_type = ("application/soap+xml; charset=utf-8" if soap == SOAP12
                    else "text/xml; charset=utf-8")
    body = data.encode() if isinstance(data, str) else data
    connection.request("POST", path_, body=body,
                       headers={"Content-Type": content_type, **(headers or {})})
    response = connection.getresponse()
    text = response.read().decode(errors="replace")
    if own:
        connection.close()
    answer_schema.check_answer(host, text)
    return response.status, text


def get(host, path_, tls=False):
    connection = host.connection(tls)
    connection.request("GET", path_)
    response = connection.getresponse()
    text = response.read().decode(errors="replace")
    connection.close()
    return response.status, text


class ServiceClient:
    """A zeep client whose .service reaches the operations of the four ports
    of one SOAP version (zeep's own .service is the first port's). checker:
    the client's answer_schema.zeep_checker, if it has one."""

    PORTS = {
        SOAP11: ("LightBinding", "IntensityBinding", "AngleOfIlluminationBinding",
                 "DayNightBinding"),
        SOAP12: ("LightSoap12Binding", "IntensitySoap12Binding",
                 "AngleOfIlluminationSoap12Binding", "DayNightSoap12Binding"),
    }

    def __init__(self, client, soap=SOAP11, checker=None):
        self.zeep = client
        self.checker = checker
        self.service = self
        self.ports = self.PORTS[soap]
        self._ports = [client.bind("LightService", port) for port in self.ports]

    def port_of(self, operation):
        """The name of the port that binds operation."""
        for name, port in zip(self.ports, self._ports):
            if operation in port._binding._operations:
                return name
        raise AttributeError("no operation " + operation)

    def __getattr__(self, operation):
        for port in self._ports:
            try:
                return getattr(port, operation)
            except AttributeError:
                pass
        raise AttributeError("no operation " + operation)


def zeep_client(host, user=None, password=None, wsdl_path="/onvif/services?wsdl", wsse=None,
                soap=SOAP11, tls=False, digest=False, **token):
    """Over HTTPS with tls, trusting the host's certificate (requests'
    verify=); with digest, the user's HTTP Digest credentials (requests'
    HTTPDigestAuth) instead of a UsernameToken."""
    import requests
    import zeep
    from requests.auth import HTTPDigestAuth
    from zeep.transports import Transport
    from zeep.wsse.username import UsernameToken
    if user and wsse is None and not digest:
        wsse = UsernameToken(user, password, use_digest=True, **token)
    transport = None
    if tls or digest:
        session = requests.Session()
        if tls:
            session.verify = host.ca
            # Else REQUESTS_CA_BUNDLE, where set, replaces the session's verify.
            session.trust_env = False
        if digest:
            session.auth = HTTPDigestAuth(user, password)
        transport = Transport(session=session)
    checker = answer_schema.zeep_checker(host)
    return ServiceClient(zeep.Client(host.url(wsdl_path, tls), wsse=wsse, transport=transport,
                                     plugins=[checker]), soap, checker)


def ilmctl(host, *args, user="admin", env=None, credentials=True, endpoint=None):
    command = [path("ILM_E2E_ILMCTL"), "--endpoint", endpoint or host.endpoint]
    if credentials and user:
        command += ["--credentials", host.credentials, "--user", user]
    done = subprocess.run(command + list(args), capture_output=True, text=True, timeout=30,
                          env=dict(os.environ, **(env or {})))
    return done.returncode, done.stdout, done.stderr


def request_bytes(body, soap=SOAP12, path_="/onvif/services", headers=None, content_length=None):
    """One whole POST as a client sends it, for raw sockets; content_length
    declares another length than the body's."""
    data = body.encode() if isinstance(body, str) else body
    content_type = ("application/soap+xml; charset=utf-8" if soap == SOAP12
                    else "text/xml; charset=utf-8")
    length = len(data) if content_length is None else content_length
    lines = [f"POST {path_} HTTP/1.1", "Host: 127.0.0.1", f"Content-Type: {content_type}",
             f"Content-Length: {length}", *(f"{k}: {v}" for k, v in (headers or {}).items())]
    return ("\r\n".join(lines) + "\r\n\r\n").encode() + data


class ResponseReader:
    """Reads the HTTP answers on one socket one after the other (pipelined
    answers included); the socket's timeout bounds each read."""

    class _Kept:
        """The socket's file, which each answer must leave open for the next."""

        def __init__(self, file):
            self.file = file

        def __getattr__(self, name):
            return getattr(self.file, name)

        def close(self):
            pass

    def __init__(self, sock):
        self.file = self._Kept(sock.makefile("rb"))

    def makefile(self, *_args, **_kwargs):
        return self.file

    def next(self):
        """(status, headers as a dict with lower-case names, body text)."""
        response = http.client.HTTPResponse(self)
        response.begin()
        body = response.read().decode(errors="replace")
        # Not told the host: its answers are checked against the build's schema.
        answer_schema.check_answer(None, body)
        return response.status, {k.lower(): v for k, v in response.getheaders()}, body
