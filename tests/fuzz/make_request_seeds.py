#!/usr/bin/python3
"""Writes the seed corpus of request_fuzzer: whole HTTP requests as a client
sends them to the development host.

Every one of the 22 operations, in SOAP 1.2 and 1.1, signed with a valid
UsernameToken (PasswordDigest) of a user whose level allows it, and unsigned
(answered 401 with Digest challenges); then requests that the host or the
module must refuse: a wrong password, a plain-text password, a level too
low, a malformed token, Digest credentials that fail, two identities in one
request, XML cut short, a body longer or shorter than its Content-Length, an
unknown operation or path, envelopes of another SOAP version, header blocks
marked mustUnderstand that the host does not know, and the WSDL and schema
GETs.

The users, passwords and Created time are the ones request_fuzzer.cpp fixes,
and each nonce is derived from the seed's name, so the same file is the same
request on every run.

  tests/fuzz/make_request_seeds.py [DIR]           writes them (default: corpus/request here)
  tests/fuzz/make_request_seeds.py --check FUZZER [DIR]
      checks that DIR holds exactly these seeds and that FUZZER (request_fuzzer)
      answers each as expected: signed ones with the operation's response,
      unsigned and refused ones with the not-authorised fault
"""
import argparse
import hashlib
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from e2e_stack import SOAP11, SOAP12, TEXT, envelope, security_header  # noqa: E402

# Must match request_fuzzer.cpp.
USERS = {"admin": "fuzz-admin-secret", "operator": "fuzz-operator-secret", "viewer": "fuzz-viewer-secret"}
CREATED = "2026-01-01T00:00:00Z"

LIGHT = "<ilm:LightID>led0</ilm:LightID>"
ENABLED = "<ilm:Enabled>true</ilm:Enabled>"
# Each operation with the members of its request element, in schema order.
OPERATIONS = {
    "ActivateLight": LIGHT,
    "DeactivateLight": LIGHT,
    "EnableLight": LIGHT,
    "DisableLight": LIGHT,
    "GetLightStatus": LIGHT,
    "GetNumberOfLeds": LIGHT,
    "GetLightInformation": "",
    "GetServiceCapabilities": "",
    "SetIndividualIntensity": LIGHT + "<ilm:LedIndex>0</ilm:LedIndex><ilm:Intensity>50</ilm:Intensity>",
    "GetIndividualIntensity": LIGHT + "<ilm:LedIndex>1</ilm:LedIndex>",
    "GetValidIntensity": LIGHT,
    "GetManualIntensity": LIGHT,
    "SetManualIntensity": LIGHT + "<ilm:Intensity>75</ilm:Intensity>",
    "SetAutomaticIntensityMode": LIGHT + ENABLED,
    "GetCurrentIntensity": LIGHT,
    "GetValidAngleOfIllumination": LIGHT,
    "SetAutomaticAngleOfIlluminationMode": LIGHT + ENABLED,
    "GetCurrentAngleOfIllumination": LIGHT,
    "SetManualAngleOfIllumination": LIGHT + "<ilm:Angle>30</ilm:Angle>",
    "GetManualAngleOfIllumination": LIGHT,
    "SetLightSynchronizeDayNightMode": LIGHT + ENABLED,
    "GetLightSynchronizeDayNightMode": LIGHT,
}


def nonce_for(name):
    return hashlib.sha1(name.encode()).digest()[:16]


def token(name, user, password=None, **options):
    return security_header(user, USERS[user] if password is None else password, created=CREATED,
                           nonce=nonce_for(name), **options)


def body(operation, members=None):
    members = OPERATIONS[operation] if members is None else members
    return f"<ilm:{operation}>{members}</ilm:{operation}>"


def http_post(payload, soap=SOAP12, path="/onvif/services", content_length=None, extra_headers=""):
    data = payload.encode() if isinstance(payload, str) else payload
    content_type = ("application/soap+xml; charset=utf-8" if soap == SOAP12
                    else 'text/xml; charset=utf-8\r\nSOAPAction: ""')
    length = len(data) if content_length is None else content_length
    head = (f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nContent-Type: {content_type}\r\n"
            f"{extra_headers}Content-Length: {length}\r\n\r\n")
    return head.encode() + data


def http_get(target):
    return f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n".encode()


def user_for(operation):
    return "viewer" if operation.startswith("Get") else "operator"


# The fuzzer runs without the camera's D-Bus services (image control, PTZ,
# optics): these operations need one of them and fail even when signed.
NEEDS_THE_BUS = {"DeactivateLight", "SetAutomaticAngleOfIlluminationMode", "SetLightSynchronizeDayNightMode"}
NOT_AUTHORIZED = "ter:NotAuthorized"
REFUSED = ("400", NOT_AUTHORIZED)
CHALLENGED = ("401", NOT_AUTHORIZED)
INCOMPLETE = ("400", "Request incomplete or not XML")
ANY_ANSWER = (None, None)


def fault_status(soap):
    """A SOAP 1.1 fault comes with 500; a SOAP 1.2 sender fault with 400."""
    return "400" if soap == SOAP12 else "500"


def seeds():
    """(name, request bytes, (status, text)): the answer must have that
    status code and hold that text; None leaves either open."""
    for operation in OPERATIONS:
        for soap, version in ((SOAP12, "soap12"), (SOAP11, "soap11")):
            name = f"{operation}-{version}-signed"
            header = token(name, user_for(operation), soap=soap)
            answer = ((fault_status(soap), "An unknown fault has occurred") if operation in NEEDS_THE_BUS
                      else ("200", f"<ilm:{operation}Response"))
            yield name, http_post(envelope(body(operation), header, soap=soap), soap), answer
            yield (f"{operation}-{version}-unsigned", http_post(envelope(body(operation), soap=soap), soap),
                   CHALLENGED)

    def signed(name, operation="GetLightStatus", user="viewer", members=None, **options):
        return envelope(body(operation, members), token(name, user, **options))

    yield "refused-wrong-password", http_post(signed("refused-wrong-password", password="not-it")), REFUSED
    yield ("refused-unknown-user",
           http_post(envelope(body("GetLightStatus"),
                              security_header("nobody", "x", created=CREATED, nonce=nonce_for("unknown-user")))),
           REFUSED)
    yield ("refused-plain-text-password", http_post(signed("refused-plain-text-password", password_type=TEXT)),
           REFUSED)
    yield ("refused-level-too-low",
           http_post(signed("refused-level-too-low", "SetManualIntensity", members=OPERATIONS["SetManualIntensity"])),
           REFUSED)
    yield ("refused-created-malformed",
           http_post(signed("refused-created-malformed").replace(CREATED, "2026-13-45T99:00:00Z")), REFUSED)
    yield ("refused-nonce-not-base64",
           http_post(signed("refused-nonce-not-base64").replace('Base64Binary">', 'Base64Binary">!!not base64!!', 1)),
           REFUSED)
    # Digest nonces are the host's own (a key made at start): none here passes.
    digest = ('Authorization: Digest username="viewer", realm="wsd-host", nonce="' + "0" * 64 +
              '", uri="/onvif/services", algorithm=SHA-256, qop=auth, nc=00000001, cnonce="c", '
              'response="' + "0" * 64 + '"\r\n')
    yield ("digest-forged-nonce", http_post(envelope(body("GetLightStatus")), extra_headers=digest), CHALLENGED)
    yield ("digest-malformed",
           http_post(envelope(body("GetLightStatus")), extra_headers='Authorization: Digest username="viewer\r\n'),
           CHALLENGED)
    yield "digest-empty-post", http_post(b""), CHALLENGED
    yield ("two-authorization-headers",
           http_post(envelope(body("GetLightStatus")), extra_headers=digest + digest), REFUSED)
    two_tokens = token("two-tokens", "viewer").replace(
        "</wsse:Security>", re.search(r"<wsse:UsernameToken>.*</wsse:UsernameToken>",
                                      token("two-tokens-second", "admin")).group(0) + "</wsse:Security>")
    yield "two-username-tokens", http_post(envelope(body("GetLightStatus"), two_tokens)), REFUSED
    yield ("token-and-digest-of-different-users",
           http_post(envelope(body("GetLightStatus"), token("token-and-digest", "operator")), extra_headers=digest),
           REFUSED)
    yield ("signed-admin-must-understand",
           http_post(envelope(body("EnableLight"),
                              token("signed-admin-must-understand", "admin", must_understand="true"))),
           ("200", "<ilm:EnableLightResponse"))
    # Envelopes of another SOAP version, and header blocks the host must
    # understand but does not know.
    status_body = body("GetLightStatus")
    foreign = envelope(status_body, token("version-mismatch", "viewer"), soap="urn:example:envelope")
    yield ("version-mismatch-soap11-type", http_post(foreign, SOAP11),
           ("500", "<faultcode>SOAP-ENV:VersionMismatch</faultcode>"))
    yield "version-mismatch-soap12-type", http_post(foreign, SOAP12), ("500", "<SOAP-ENV:Upgrade>")
    audit = '<x:Audit xmlns:x="urn:example:audit" env:mustUnderstand="{}">on</x:Audit>'
    for soap, version in ((SOAP12, "soap12"), (SOAP11, "soap11")):
        name = f"must-understand-unknown-{version}"
        yield (name, http_post(envelope(status_body, token(name, "viewer", soap=soap) + audit.format("1"), soap=soap),
                               soap),
               ("500", "SOAP-ENV:MustUnderstand"))
    name = "must-understand-off-unknown"
    yield (name, http_post(envelope(status_body, token(name, "viewer") + audit.format("0"))),
           ("200", "<ilm:GetLightStatusResponse"))
    # What these get depends on the light-control client's answers.
    yield ("other-light-id", http_post(signed("other-light-id", members="<ilm:LightID>lamp9</ilm:LightID>")),
           ANY_ANSWER)
    yield ("intensity-out-of-range",
           http_post(signed("intensity-out-of-range", "SetManualIntensity", "operator",
                            members=LIGHT + "<ilm:Intensity>1000</ilm:Intensity>")), ANY_ANSWER)
    yield "missing-light-id", http_post(signed("missing-light-id", members="")), ANY_ANSWER
    yield ("intensity-not-a-number",
           http_post(signed("intensity-not-a-number", "SetManualIntensity", "operator",
                            members=LIGHT + "<ilm:Intensity>lots</ilm:Intensity>")),
           ("400", "invalid value in element 'ilm:Intensity'"))
    yield ("unknown-operation", http_post(envelope("<ilm:SwitchEverythingOff/>")),
           ("400", "ilm:SwitchEverythingOff"))
    yield ("unknown-path", http_post(envelope(body("GetLightInformation")), path="/elsewhere"),
           ("400", "No service at this path"))
    whole = envelope(body("GetLightInformation"), token("cut-short", "viewer"))
    yield "cut-short", http_post(whole[: len(whole) // 2]), INCOMPLETE
    yield "content-length-short", http_post(whole, content_length=len(whole) // 3), ANY_ANSWER
    yield "content-length-long", http_post(whole, content_length=len(whole) + 100), ANY_ANSWER
    yield ("content-length-too-large", http_post(whole, content_length=10 ** 9),
           ("413", "Request too large"))
    yield "not-xml", http_post(b"\x00\xffhello, light\r\n"), INCOMPLETE
    yield "deep-nesting", http_post(envelope("<a>" * 64 + "</a>" * 64)), ("400", None)
    chunked = envelope(body("GetNumberOfLeds"), token("chunked", "viewer")).encode()
    yield ("chunked",
           b"POST /onvif/services HTTP/1.1\r\nHost: 127.0.0.1\r\n"
           b"Content-Type: application/soap+xml\r\nTransfer-Encoding: chunked\r\n\r\n" +
           f"{len(chunked):x}\r\n".encode() + chunked + b"\r\n0\r\n\r\n",
           ("200", "<ilm:GetNumberOfLedsResponse"))
    # A request line that reads as a status line: once answered with that
    # status (a redirect to the Host header's address) and the body, token
    # and all, copied into the fault.
    yield ("status-line-as-request-line",
           b"HTTP/1.1 303 See Other\r\nContent-Length: 38\r\n\r\n<wsse:Password>secret</wsse:Password>\n",
           ("400", None))
    yield "redirect-to-host-header", b"GET 302\r\nHost: elsewhere.example\r\n\r\n", ("400", None)
    yield ("status-as-request-target",
           b"POST 303 HTTP/1.1\r\nHost: elsewhere.example\r\nContent-Length: 38\r\n\r\n"
           b"<wsse:Password>secret</wsse:Password>\n",
           ("400", None))
    yield "status-as-request-target-smallest", b"l 303 HTTP/1.1\n\n", ("400", None)
    yield "get-wsdl", http_get("/onvif/services?wsdl"), ("200", "<definitions")
    yield "get-xsd", http_get("/onvif/ilm.xsd"), ("200", "<schema")
    yield "get-unknown", http_get("/nothing/here"), ("404", None)


BEGINS = b"request_fuzzer: answer begins\n"
ENDS = b"\nrequest_fuzzer: answer ends\n"


def check(directory, fuzzer):
    """Checks that the committed seeds are what this script writes and that
    request_fuzzer answers each as expected; returns the problems."""
    problems = []
    expected = {}
    for name, data, answer in seeds():
        file_name = os.path.join(directory, name + ".http")
        expected[file_name] = answer
        try:
            with open(file_name, "rb") as file:
                if file.read() != data:
                    problems.append(f"{name}: differs from what this script writes (run it again)")
        except FileNotFoundError:
            problems.append(f"{name}: missing (run this script)")
    for file_name in sorted(os.listdir(directory)):
        if os.path.join(directory, file_name) not in expected:
            problems.append(f"{file_name}: not written by this script (remove it)")
    files = sorted(f for f in expected if os.path.exists(f))
    done = subprocess.run([fuzzer, *files], capture_output=True, timeout=600,
                          env=dict(os.environ, REQUEST_FUZZER_SHOW_ANSWERS="1"))
    if done.returncode != 0:
        problems.append(f"{fuzzer} failed ({done.returncode}):\n" + done.stderr.decode(errors="replace")[-3000:])
    answers = {}
    for part in done.stderr.split(b"Running: ")[1:]:
        file_name = part.split(b"\n", 1)[0].decode()
        if BEGINS in part and ENDS in part:
            answers[file_name] = part.split(BEGINS, 1)[1].split(ENDS, 1)[0].decode(errors="replace")
    for file_name in files:
        name = os.path.basename(file_name)
        status, text = expected[file_name]
        answer = answers.get(file_name)
        if answer is None:
            problems.append(f"{name}: no answer seen")
        elif status and not answer.startswith(f"HTTP/1.1 {status} "):
            problems.append(f"{name}: status line {answer.splitlines()[0] if answer else '(none)'!r}, not {status}")
        elif text and text not in answer:
            problems.append(f"{name}: answer without {text!r}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("directory", nargs="?", default=os.path.join(HERE, "corpus", "request"))
    parser.add_argument("--check", metavar="REQUEST_FUZZER",
                        help="do not write: check the seeds in DIRECTORY and their answers")
    args = parser.parse_args()
    if args.check:
        problems = check(args.directory, args.check)
        for problem in problems:
            print(problem)
        print(f"{len(problems)} problems with the seeds in {args.directory}")
        return 1 if problems else 0
    os.makedirs(args.directory, exist_ok=True)
    count = 0
    for name, data, _ in seeds():
        with open(os.path.join(args.directory, name + ".http"), "wb") as file:
            file.write(data)
        count += 1
    print(f"wrote {count} seeds to {args.directory}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
