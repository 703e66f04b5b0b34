#!/usr/bin/python3
"""Whether a client is served while many addresses hold the host's slots
without requests: wsd-host with the module and the camera stand-ins, HTTP
and HTTPS, over loopback only. Prints Markdown.

For each count of attacking addresses (127.0.1.1 onwards), the attackers
(tests/e2e/slot_attack.py, in processes of their own) each keep 80
connections open, a third idle, a third trickling a head a byte every
0.5 s, a third half-open TLS (a ClientHello, then nothing), and connect
again as fast as the host closes one. After FILL seconds, a client on
127.0.0.2 makes TRIES tries, one after the other, each a new connection
with one signed GetNumberOfLeds; a try that has no answer within
TRY-TIMEOUT seconds counts as not served. Target: at least 99 % of the
tries answered 200 within 1 s, over each of HTTP and HTTPS.

With --reference-build-dir, the same rows run first against the host and
module of that build (another checkout's, say the main branch's), in the
same run and table; the exit status is this build's.

    fair_slots.py --build-dir DIR [--attackers 20,100] [--tries 200]
                  [--fill S] [--try-timeout S] [--host-option OPTION]...
                  [--reference-build-dir DIR --reference-label TEXT]
"""
import argparse
import os
import statistics
import sys
import time

import bench_stack
from slow_clients import signed_request

PROGRAM = "fair_slots"
CLIENT = "127.0.0.2"
TARGET_S = 1.0
TARGET_SHARE = 0.99
ROW_PAUSE_S = 3


def say(text):
    bench_stack.say(PROGRAM, text)


def row(label, e2e, host, attack_module, attackers, tls, args):
    address = host.tls_address if tls else host.address
    context = host.tls_context() if tls else None
    attack = attack_module.Attack(host.address, host.tls_address, attackers,
                                  duration_s=args.fill + args.tries * args.try_timeout + 30)
    try:
        time.sleep(args.fill)
        started = time.monotonic()
        results = [attack_module.try_once(address, signed_request(e2e, host), CLIENT, args.try_timeout, context)
                   for _ in range(args.tries)]
        elapsed = time.monotonic() - started
    finally:
        connections = attack.connections()
        attack.stop()
    served = [seconds for status, seconds in results if status == 200]
    within = sum(1 for seconds in served if seconds <= TARGET_S)
    others = {}
    for status, _ in results:
        if status != 200:
            others[str(status)] = others.get(str(status), 0) + 1
    rate = sum(connections.values()) / (args.fill + elapsed)
    rss = bench_stack.resident_kib(host.process.pid) / 1024
    median = f"{statistics.median(served) * 1000:.1f}" if served else "–"
    p99 = f"{sorted(served)[max(0, int(len(served) * 0.99) - 1)] * 1000:.1f}" if served else "–"
    share = within / len(results)
    verdict = "met" if share >= TARGET_SHARE else "**missed**"
    other_text = ", ".join(f"{n} {kind}" for kind, n in sorted(others.items())) or "none"
    print(f"| {label} | {attackers} | {'HTTPS' if tls else 'HTTP'} | {len(results)} | {len(served)} | {within} | "
          f"{share * 100:.1f} % | {median} | {p99} | {other_text} | {rate:,.0f} | {rss:.0f} | {verdict} |", flush=True)
    return share >= TARGET_SHARE


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--attackers", default="20,100")
    parser.add_argument("--tries", type=int, default=200)
    parser.add_argument("--fill", type=float, default=3.0)
    parser.add_argument("--try-timeout", type=float, default=2.0)
    parser.add_argument("--host-option", action="append", default=[])
    parser.add_argument("--reference-build-dir")
    parser.add_argument("--reference-label", default="reference")
    args = parser.parse_args()
    counts = [int(n) for n in args.attackers.split(",")]
    builds = [(args.reference_label, args.reference_build_dir)] if args.reference_build_dir else []
    builds.append(("this build", args.build_dir))
    for _, build_dir in builds:
        env = bench_stack.stack_environment(build_dir)
        for needed in (env["ILM_E2E_HOST"], env["ILM_E2E_MODULE"]):
            if not os.access(needed, os.R_OK):
                say(f"{needed} is missing; build it first (scripts/bench.sh does)")
                return 2
    bench_stack.e2e_stack(args.build_dir)
    import slot_attack
    slot_attack.raise_open_file_limit(slot_attack.attacker_file_limit(max(counts)) + 4096)

    print(f"Attackers: {slot_attack.ADDRESS_CONNECTIONS} connections per address, kinds "
          f"{', '.join(slot_attack.KINDS)} in turn, each connecting again as soon as the host closes it; "
          f"the client on {CLIENT}: {args.tries} tries per row after {args.fill:g} s of attack, "
          f"each given {args.try_timeout:g} s. Host options: {' '.join(args.host_option) or 'the defaults'}.")
    print()
    print("| host | attacking addresses | client over | tries | answered 200 | within 1 s | share within 1 s | "
          "median ms | p99 ms | other outcomes | attackers' connections/s | host RSS MiB after | target ≥ 99 % |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    met = True
    for label, build_dir in builds:
        with bench_stack.camera_and_host(build_dir, tuple(args.host_option), PROGRAM, tls=True) as (
                e2e, _workspace, _camera, host):
            for attackers in counts:
                for tls in (False, True):
                    say(f"{label}: {attackers} attacking addresses, client over {'HTTPS' if tls else 'HTTP'}")
                    row_met = row(label, e2e, host, slot_attack, attackers, tls, args)
                    if build_dir == args.build_dir:
                        met = row_met and met
                    time.sleep(ROW_PAUSE_S)
    print()
    print("Median and p99 are of the answered tries' times (connect, handshake, request, answer).")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
