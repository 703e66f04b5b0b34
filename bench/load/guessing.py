#!/usr/bin/python3
"""Password guessing and replay-record floods against wsd-host with the
module and the camera stand-ins, over loopback only, each phase bounded in
time. Prints Markdown.

1. Guessing: wrong-password tokens as fast as GUESS_THREADS threads can
   send them, each on a new connection from one of N source addresses
   (127.x.y.z, N = 1, 64, 1000, 5000), never waiting for an answer longer
   than ANSWER_WAIT_S (a guesser does not wait for the slow-down), for
   --guess-seconds each: all for one user ("per user"), or spread over
   unknown names and every user ("host-wide"). Counted from the host's log:
   the passwords it checked (a "wrong password" or "unknown user" line), a
   second over the run and the most in any 60 s (which the budgets bound:
   a run of a minute or less can hold the budget of the minute before its
   first second and of its last); and from the answers: refusals without a
   check (429). Also the
   host's CPU time per guess sent (utime + stime of the process).
   Targets: per user at most 600 checked in any minute (10 a second),
   host-wide at most 3000 (50 a second); run --guess-seconds 90 or more.
2. Flood: the viewer sends signed GetLightInformation requests with fresh
   nonces and Created as far ahead as the window allows, and Digest requests
   each with a fresh challenge nonce, as fast as FLOOD_THREADS threads can,
   for --flood-seconds; meanwhile admin signs in once a second with a token
   and with Digest (a fresh challenge each time, as curl --digest does), and
   the operator sends signed requests. Target: every admin login and every
   operator request passes.

    guessing.py --build-dir DIR [--guess-seconds S] [--flood-seconds S]
                [--addresses 1,64,1000,5000] [--host-option OPTION ...]
"""
import argparse
import base64
import hashlib
import os
import re
import socket
import sys
import threading
import time

import bench_stack

PROGRAM = "guessing.py"
GUESS_THREADS = 48
FLOOD_THREADS = 8
ANSWER_WAIT_S = 0.02
READ_TIMEOUT_S = 15
SERVICE_PATH = "/onvif/services"
INFORMATION = "<ilm:GetLightInformation/>"
CHECKED = re.compile(r"refused(?: for user \S+)?: (wrong password|unknown user)$", re.M)


def address(index):
    """The index-th source address of 127.0.0.0/8 (127.0.0.1 is the host's)."""
    n = index + 256
    return f"127.{n // 65536 % 256}.{n // 256 % 256}.{n % 256}"


def request_bytes(e2e, body, headers=()):
    data = body.encode()
    lines = [f"POST {SERVICE_PATH} HTTP/1.1", "Host: 127.0.0.1", "Content-Type: text/xml; charset=utf-8",
             f"Content-Length: {len(data)}", *headers, "", ""]
    return "\r\n".join(lines).encode() + data


def signed_request(e2e, user, password, created=None):
    header = e2e.security_header(user, password, created=created, soap=e2e.SOAP11)
    return request_bytes(e2e, e2e.envelope(INFORMATION, header, soap=e2e.SOAP11))


def read_answer(sock):
    """(status, headers text, body) of one answer; status 0 when none came."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            return 0, "", b""
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    head = head.decode(errors="replace")
    length = int(re.search(r"(?im)^content-length:\s*(\d+)", head).group(1))
    while len(body) < length:
        chunk = sock.recv(65536)
        if not chunk:
            break
        body += chunk
    return int(head.split()[1]), head, body


def exchange(host, data, source="127.0.0.1", timeout=READ_TIMEOUT_S):
    with socket.create_connection(host.address, timeout=timeout, source_address=(source, 0)) as sock:
        sock.sendall(data)
        return read_answer(sock)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def guess(host, e2e, addresses, scope, seconds, threads=GUESS_THREADS):
    """One guessing run; a dict of what it measured."""
    users = list(host.users)
    log_start = len(host.log())
    cpu_start = cpu_seconds(host.process.pid)
    counts = {"sent": 0, "unchecked": 0}
    lock = threading.Lock()
    stop = time.monotonic() + seconds
    serial = [0]

    def guesser(index):
        i = index
        while time.monotonic() < stop:
            with lock:
                serial[0] += 1
                n = serial[0]
            if scope == "user":
                name = "operator"
            else:
                name = users[n % len(users)] if n % 4 == 0 else f"guess{n % 9973}"
            data = signed_request(e2e, name, f"guess-{n}")
            status = 0
            try:
                with socket.create_connection(host.address, timeout=2,
                                              source_address=(address(i % addresses), 0)) as sock:
                    sock.sendall(data)
                    sock.settimeout(ANSWER_WAIT_S)
                    try:
                        status = int(sock.recv(16)[9:12] or 0)
                    except (socket.timeout, ValueError):
                        pass
            except OSError:
                continue
            with lock:
                counts["sent"] += 1
                counts["unchecked"] += status == 429
            i += threads

    # When each check was logged, to the tenth of a second: the budgets are
    # over any minute, so the most in one is what is compared with them.
    checks = []
    watching = threading.Event()

    def watcher():
        seen = log_start
        while True:
            done = watching.is_set()
            text = host.log()
            found = len(CHECKED.findall(text[seen:]))
            seen = len(text)
            checks.extend([time.monotonic()] * found)
            if done:
                return
            time.sleep(0.1)

    workers = [threading.Thread(target=guesser, args=(k,)) for k in range(threads)]
    watch = threading.Thread(target=watcher)
    started = time.monotonic()
    watch.start()
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    elapsed = time.monotonic() - started
    time.sleep(1)  # the last answers' log lines
    watching.set()
    watch.join()
    cpu = cpu_seconds(host.process.pid) - cpu_start
    most = 0
    first = 0
    for last, at in enumerate(checks):
        while at - checks[first] >= 60:
            first += 1
        most = max(most, last - first + 1)
    return {"addresses": addresses, "scope": scope, "seconds": elapsed, "sent": counts["sent"],
            "checked": len(checks), "most_in_a_minute": most, "unchecked": counts["unchecked"],
            "cpu_us": 1e6 * cpu / max(counts["sent"], 1)}


def digest_login(host, user, password, source="127.0.0.1"):
    """A whole Digest login, as curl --digest makes it: an empty POST for
    the challenge, then the request with the response; its final status."""
    status, head, _ = exchange(host, request_bytes(None, ""), source)
    challenge = next((line for line in head.split("\r\n")
                      if line.lower().startswith("www-authenticate:") and "SHA-256" in line), None)
    if status != 401 or not challenge:
        return status
    nonce = re.search(r'nonce="([^"]+)"', challenge).group(1)
    return digest_request(host, user, password, nonce, source)


def digest_request(host, user, password, nonce, source="127.0.0.1", nc="00000001"):
    import e2e_stack as e2e
    sha = lambda text: hashlib.sha256(text.encode()).hexdigest()
    cnonce = base64.b16encode(os.urandom(8)).decode().lower()
    ha1 = sha(f"{user}:wsd-host:{password}")
    ha2 = sha(f"POST:{SERVICE_PATH}")
    response = sha(f"{ha1}:{nonce}:{nc}:{cnonce}:auth:{ha2}")
    authorization = (f'Authorization: Digest username="{user}", realm="wsd-host", nonce="{nonce}", '
                     f'uri="{SERVICE_PATH}", response="{response}", algorithm=SHA-256, qop=auth, '
                     f'nc={nc}, cnonce="{cnonce}"')
    body = e2e.envelope(INFORMATION, soap=e2e.SOAP11)
    return exchange(host, request_bytes(e2e, body, [authorization]), source)[0]


def fresh_digest_nonce(sock_host, e2e):
    status, head, _ = exchange(sock_host, request_bytes(e2e, ""))
    match = re.search(r'nonce="([^"]+)"', head)
    return match.group(1) if match else None


def flood(host, e2e, seconds, window_s, threads=FLOOD_THREADS, operator_every_s=0.05):
    """The viewer's flood beside admin's logins and the operator's requests."""
    viewer = host.password("viewer")
    counts = {"viewer_tokens": 0, "viewer_tokens_ok": 0, "viewer_digest": 0, "viewer_digest_ok": 0,
              "admin_token": 0, "admin_token_ok": 0, "admin_digest": 0, "admin_digest_ok": 0,
              "operator": 0, "operator_ok": 0, "other_answers": {}}
    lock = threading.Lock()
    stop = time.monotonic() + seconds

    def count(key, ok):
        with lock:
            counts[key] += 1
            counts[key + "_ok"] += ok

    def token_flooder(k):
        # A refusal closes the connection: then a new one.
        while time.monotonic() < stop:
            with socket.create_connection(host.address, timeout=READ_TIMEOUT_S,
                                          source_address=(address(k), 0)) as sock:
                while time.monotonic() < stop:
                    sock.sendall(signed_request(e2e, "viewer", viewer, created=e2e.created_now(window_s - 1)))
                    status, head, _ = read_answer(sock)
                    count("viewer_tokens", status == 200)
                    if status != 200 or re.search(r"(?im)^connection:\s*close", head):
                        break

    def digest_flooder(k):
        while time.monotonic() < stop:
            # Each 401 brings a fresh nonce; each is used once.
            nonce = fresh_digest_nonce(host, e2e)
            if nonce:
                count("viewer_digest", digest_request(host, "viewer", viewer, nonce,
                                                      address(100 + k)) == 200)

    def admin():
        while time.monotonic() < stop:
            count("admin_token", exchange(host, signed_request(e2e, "admin", host.password("admin")),
                                          "127.0.0.1")[0] == 200)
            count("admin_digest", digest_login(host, "admin", host.password("admin")) == 200)
            time.sleep(1)

    def operator():
        while time.monotonic() < stop:
            status, _, body = exchange(host, signed_request(e2e, "operator", host.password("operator"),
                                                            created=e2e.created_now(window_s - 1)),
                                       "127.0.0.2")
            count("operator", status == 200)
            if status != 200:
                with lock:
                    key = f"operator {status}"
                    counts["other_answers"][key] = counts["other_answers"].get(key, 0) + 1
            time.sleep(operator_every_s)

    workers = [threading.Thread(target=token_flooder, args=(k,)) for k in range(threads // 2)]
    workers += [threading.Thread(target=digest_flooder, args=(k,)) for k in range(threads - threads // 2)]
    workers += [threading.Thread(target=admin), threading.Thread(target=operator)]
    started = time.monotonic()
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    counts["seconds"] = time.monotonic() - started
    return counts


def print_guesses(rows):
    print("| addresses | guessing | guesses sent/s | passwords checked/s over the run |"
          " most checked in any 60 s (/s) | refused unchecked (429)/s | host CPU µs per guess sent |")
    print("|---|---|---|---|---|---|---|")
    for r in rows:
        s = r["seconds"]
        print(f"| {r['addresses']} | {'one user' if r['scope'] == 'user' else 'host-wide'} | "
              f"{r['sent'] / s:.0f} | {r['checked'] / s:.1f} | {r['most_in_a_minute']} "
              f"({r['most_in_a_minute'] / 60:.1f}) | {r['unchecked'] / s:.0f} | {r['cpu_us']:.0f} |")


def print_flood(c):
    s = c["seconds"]
    print(f"Over {s:.0f} s: the viewer sent {c['viewer_tokens']} signed requests ({c['viewer_tokens'] / s:.0f}/s, "
          f"{c['viewer_tokens_ok']} passed) and {c['viewer_digest']} Digest requests with fresh nonces "
          f"({c['viewer_digest'] / s:.0f}/s, {c['viewer_digest_ok']} passed).\n")
    print("| who | requests | passed |\n|---|---|---|")
    print(f"| admin, token login | {c['admin_token']} | {c['admin_token_ok']} |")
    print(f"| admin, Digest login (fresh challenge) | {c['admin_digest']} | {c['admin_digest_ok']} |")
    print(f"| operator, signed requests (Created ahead) | {c['operator']} | {c['operator_ok']} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--guess-seconds", type=float, default=90)
    parser.add_argument("--flood-seconds", type=float, default=600)
    parser.add_argument("--addresses", default="1,64,1000,5000")
    parser.add_argument("--host-option", action="append", default=[],
                        help="an option for wsd-host (repeat), e.g. --host-option=--nonce-cache=20000")
    args = parser.parse_args()
    if not bench_stack.all_built(args.build_dir, PROGRAM):
        return 1
    options = [o for option in args.host_option for o in option.split("=", 1)]
    window = 300
    if "--time-window" in options:
        window = int(options[options.index("--time-window") + 1])
    print("\n### Guessing passwords\n")
    print(f"Command: `bench/load/guessing.py --guess-seconds {args.guess_seconds:g} --addresses "
          f"{args.addresses}` ({GUESS_THREADS} threads, a new connection per guess, answers awaited "
          f"{ANSWER_WAIT_S * 1000:.0f} ms at most; host options: {' '.join(options) or 'defaults'})\n")
    rows = []
    for scope in ("user", "host"):
        for n in [int(a) for a in args.addresses.split(",")]:
            # A fresh host for each row: no budget or slow-down left over.
            with bench_stack.camera_and_host(args.build_dir, options, PROGRAM) as (e2e, _, _, host):
                bench_stack.say(PROGRAM, f"guessing ({scope}) from {n} addresses for {args.guess_seconds:g} s")
                rows.append(guess(host, e2e, n, scope, args.guess_seconds))
    print_guesses(rows)
    if args.flood_seconds > 0:
        print("\n### The viewer's flood of fresh nonces\n")
        print(f"Command: `bench/load/guessing.py --flood-seconds {args.flood_seconds:g}` ({FLOOD_THREADS} "
              f"threads; host options: {' '.join(options) or 'defaults'})\n")
        with bench_stack.camera_and_host(args.build_dir, options, PROGRAM) as (e2e, _, _, host):
            bench_stack.say(PROGRAM, f"viewer flooding for {args.flood_seconds:g} s")
            print_flood(flood(host, e2e, args.flood_seconds, window))
    return 0


if __name__ == "__main__":
    sys.exit(main())
