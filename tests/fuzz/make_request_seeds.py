#!/usr/bin/python3
"""Writes the seed corpus of request_fuzzer: whole HTTP requests as a client
sends them to the development host.

Every one of the 22 operations, in SOAP 1.2 and 1.1, signed with a valid
UsernameToken (PasswordDigest) of a user whose level allows it, and unsigned;
then requests that the host or the module must refuse: a wrong password, a
plain-text password, a level too low, a malformed token, XML cut short, a
body longer or shorter than its Content-Length, an unknown operation or path,
and the WSDL and schema GETs.

The users, passwords and Created time are the ones request_fuzzer.cpp fixes,
and each nonce is derived from the seed's name, so the same file is the same
request on every run.

  tests/fuzz/make_request_seeds.py [OUTPUT_DIR]   (default: corpus/request beside this file)
"""
import hashlib
import os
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


def seeds():
    for operation in OPERATIONS:
        for soap, version in ((SOAP12, "soap12"), (SOAP11, "soap11")):
            name = f"{operation}-{version}-signed"
            header = token(name, user_for(operation), soap=soap)
            yield name, http_post(envelope(body(operation), header, soap=soap), soap)
            yield f"{operation}-{version}-unsigned", http_post(envelope(body(operation), soap=soap), soap)

    def signed(name, operation="GetLightStatus", user="viewer", members=None, **options):
        return envelope(body(operation, members), token(name, user, **options))

    yield "refused-wrong-password", http_post(signed("refused-wrong-password", password="not-it"))
    yield "refused-unknown-user", http_post(envelope(body("GetLightStatus"),
                                                     security_header("nobody", "x", created=CREATED,
                                                                     nonce=nonce_for("unknown-user"))))
    yield "refused-plain-text-password", http_post(signed("refused-plain-text-password", password_type=TEXT))
    yield "refused-level-too-low", http_post(signed("refused-level-too-low", "SetManualIntensity",
                                                    members=OPERATIONS["SetManualIntensity"]))
    yield "refused-created-malformed", http_post(
        signed("refused-created-malformed").replace(CREATED, "2026-13-45T99:00:00Z"))
    yield "refused-nonce-not-base64", http_post(
        signed("refused-nonce-not-base64").replace('Base64Binary">', 'Base64Binary">!!not base64!!', 1))
    yield "signed-admin-must-understand", http_post(
        envelope(body("EnableLight"), token("signed-admin-must-understand", "admin", must_understand="true")))
    yield "invalid-light-id", http_post(signed("invalid-light-id", members="<ilm:LightID>lamp9</ilm:LightID>"))
    yield "intensity-out-of-range", http_post(signed(
        "intensity-out-of-range", "SetManualIntensity", "operator",
        members=LIGHT + "<ilm:Intensity>1000</ilm:Intensity>"))
    yield "intensity-not-a-number", http_post(signed(
        "intensity-not-a-number", "SetManualIntensity", "operator",
        members=LIGHT + "<ilm:Intensity>lots</ilm:Intensity>"))
    yield "missing-light-id", http_post(signed("missing-light-id", members=""))
    yield "unknown-operation", http_post(envelope("<ilm:SwitchEverythingOff/>"))
    yield "unknown-path", http_post(envelope(body("GetLightInformation")), path="/elsewhere")
    whole = envelope(body("GetLightInformation"), token("cut-short", "viewer"))
    yield "cut-short", http_post(whole[: len(whole) // 2])
    yield "content-length-short", http_post(whole, content_length=len(whole) // 3)
    yield "content-length-long", http_post(whole, content_length=len(whole) + 100)
    yield "content-length-too-large", http_post(whole, content_length=10 ** 9)
    yield "not-xml", http_post(b"\x00\xffhello, light\r\n")
    yield "deep-nesting", http_post(envelope("<a>" * 64 + "</a>" * 64))
    chunked = envelope(body("GetNumberOfLeds"), token("chunked", "viewer")).encode()
    yield "chunked", (b"POST /onvif/services HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                      b"Content-Type: application/soap+xml\r\nTransfer-Encoding: chunked\r\n\r\n" +
                      f"{len(chunked):x}\r\n".encode() + chunked + b"\r\n0\r\n\r\n")
    yield "get-wsdl", http_get("/onvif/services?wsdl")
    yield "get-xsd", http_get("/onvif/ilm.xsd")
    yield "get-unknown", http_get("/nothing/here")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "corpus", "request")
    os.makedirs(out, exist_ok=True)
    count = 0
    for name, data in seeds():
        with open(os.path.join(out, name + ".http"), "wb") as file:
            file.write(data)
        count += 1
    print(f"wrote {count} seeds to {out}")


if __name__ == "__main__":
    main()
