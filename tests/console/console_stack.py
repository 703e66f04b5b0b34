"""The console stack for tests: the camera (camera-up), wsd-host allowing
the console's origin, and ilm-console on loopback, all on free ports in a
temporary directory, always torn down. Builds on the end-to-end stack
(tests/e2e/e2e_stack.py); ILM_CONSOLE is the built ilm-console."""
import base64
import hashlib
import http.client
import json
import os
import socket
import subprocess
import time
import urllib.parse

import e2e_stack

START_TIMEOUT_S = 15


def free_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def token(user, password, nonce=None, created=None):
    """A UsernameToken with a PasswordDigest, as the page makes it."""
    nonce = nonce or os.urandom(16)
    created = created or e2e_stack.created_now()
    digest = hashlib.sha1(nonce + created.encode() + password.encode()).digest()
    return {"username": user, "password": base64.b64encode(digest).decode(),
            "nonce": base64.b64encode(nonce).decode(), "created": created}


def feed_path(signed):
    """/feed with the token's fields in the query; bare /feed for None."""
    return "/feed" + ("?" + urllib.parse.urlencode(signed) if signed else "")


class Feed:
    """One reader of the console's live feed (GET /feed), signed with
    `signed` (a token) when given."""

    def __init__(self, console_url, signed=None, timeout=10):
        host, port = console_url.split("//")[1].rstrip("/").split(":")
        self.connection = http.client.HTTPConnection(host, int(port), timeout=timeout)
        self.connection.request("GET", feed_path(signed))
        self.response = self.connection.getresponse()

    def next_event(self):
        """(event name, its data decoded from JSON); the socket's timeout
        bounds the wait."""
        name = None
        while True:
            line = self.response.fp.readline().decode()
            if not line:
                raise RuntimeError("the feed ended")
            # Chunk sizes and blank lines lie between the event lines.
            if line.startswith("event: "):
                name = line[7:].strip()
            elif line.startswith("data: ") and name:
                return name, json.loads(line[6:])

    def next_state(self):
        while True:
            name, data = self.next_event()
            if name == "state":
                return data

    def close(self):
        self.connection.close()


class Console:
    """ilm-console serving on a free loopback port, its log in a file."""

    def __init__(self, workspace, env, credentials, endpoint, port=0, extra=()):
        self.log_path = workspace.file("console.log")
        ready = workspace.file("console.ready")
        command = [e2e_stack.path("ILM_CONSOLE"), "--credentials", credentials,
                   "--endpoint", endpoint, "--port", str(port), "--ready-file", ready, *extra]
        self.log_file = open(self.log_path, "w")
        self.process = subprocess.Popen(command, stdout=self.log_file, stderr=subprocess.STDOUT,
                                        env=dict(os.environ, **env), start_new_session=True)
        deadline = time.monotonic() + START_TIMEOUT_S
        while not (os.path.exists(ready) and os.path.getsize(ready)):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError(f"ilm-console did not start:\n{self.log()}")
            time.sleep(0.05)
        with open(ready) as f:
            self.url = f.read().strip()

    def log(self):
        with open(self.log_path) as f:
            return f.read()

    def stop(self):
        """Stops the console; its exit status (0 when SIGTERM ended it cleanly)."""
        e2e_stack.stop_process(self.process)
        self.log_file.close()
        return self.process.returncode


class Stack:
    """Camera, host and console; .stop() tears down what started."""

    def __init__(self, ptz=False, console_extra=()):
        self.workspace = e2e_stack.Workspace()
        self.camera = self.host = self.console = None
        try:
            self.camera = e2e_stack.Camera(self.workspace, ptz=ptz)
            # The host must know the console's origin before the console
            # listens: a port found free may be taken meanwhile, so a few
            # tries.
            for attempt in range(3):
                console_port = free_port()
                self.origin = f"http://127.0.0.1:{console_port}"
                self.host = e2e_stack.Host(self.workspace, self.camera.env,
                                           extra=["--console-origin", self.origin],
                                           name=f"host{attempt}")
                try:
                    self.console = Console(self.workspace, self.camera.env,
                                           self.host.credentials, self.host.endpoint,
                                           port=console_port, extra=console_extra)
                    break
                except RuntimeError:
                    self.host.stop()
                    self.host = None
                    if attempt == 2:
                        raise
        except BaseException:
            self.stop()
            raise

    def stop(self):
        status, log = 0, ""
        if self.console:
            status, log = self.console.stop(), self.console.log()
        for part in (self.host, self.camera):
            if part:
                part.stop()
        self.workspace.close()
        if status != 0:
            raise RuntimeError(f"ilm-console ended with status {status}:\n{log}")
