"""Bounded versions of bench/load/guessing.py, the targets asserted as
counts: guesses from many addresses checked no more than the budgets allow
(scaled down with --guesses-per-user and --guesses-per-host), refused
unchecked with 429 and Retry-After while spent but for the user's own
address; a viewer's flood of fresh nonces (replay records scaled down with
--nonce-cache, --time-window and --digest-nonce-record) leaves every admin
login and operator request passing; and the log lines of floods limited
to one every ten seconds."""
import os
import re
import sys
import time
import unittest

import e2e_stack

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "bench", "load"))
import guessing  # noqa: E402

GUESS_SECONDS = 4
FLOOD_SECONDS = 6


class Stack(unittest.TestCase):
    host_options = ()

    @classmethod
    def setUpClass(cls):
        cls.workspace = e2e_stack.Workspace()
        cls.camera = e2e_stack.Camera(cls.workspace)
        cls.host = e2e_stack.Host(cls.workspace, cls.camera.env, extra=cls.host_options)

    @classmethod
    def tearDownClass(cls):
        cls.host.stop()
        cls.camera.stop()
        cls.workspace.close()


class GuessingBudgets(Stack):
    host_options = ("--guesses-per-user", "20", "--guesses-per-host", "50")

    def test_one_users_guesses_from_many_addresses_are_checked_within_its_budget(self):
        # The operator signs in from 127.0.0.2 first.
        right = guessing.signed_request(e2e_stack, "operator", self.host.password("operator"))
        self.assertEqual(guessing.exchange(self.host, right, "127.0.0.2")[0], 200)
        run = guessing.guess(self.host, e2e_stack, 1000, "user", GUESS_SECONDS)
        self.assertGreater(run["sent"], 100, run)
        self.assertLessEqual(run["checked"], 20, run)
        self.assertGreaterEqual(run["checked"], 19, run)
        # Spent: the right password is refused unchecked from a new address,
        # and passes at once from where the operator signed in.
        status, head, body = guessing.exchange(self.host, guessing.signed_request(
            e2e_stack, "operator", self.host.password("operator")), "127.9.9.9")
        self.assertEqual(status, 429)
        self.assertTrue(1 <= int(re.search(r"(?im)^retry-after:\s*(\d+)", head).group(1)) <= 61)
        self.assertIn(b"Sender not authorized", body)
        started = time.monotonic()
        self.assertEqual(guessing.exchange(self.host, guessing.signed_request(
            e2e_stack, "operator", self.host.password("operator")), "127.0.0.2")[0], 200)
        self.assertLess(time.monotonic() - started, 2)
        self.assertEqual(self.host.log().count("user operator locked: "), 1)

        # Host-wide, over other users and unknown names.
        run = guessing.guess(self.host, e2e_stack, 1000, "host", GUESS_SECONDS)
        checked_in_minute = run["checked"] + 20
        self.assertLessEqual(checked_in_minute, 50, run)
        self.assertIn("all users locked: ", self.host.log())


class ViewerFlood(Stack):
    host_options = ("--nonce-cache", "2000", "--time-window", "30", "--digest-nonce-record", "500")

    def test_a_viewers_flood_leaves_admin_and_operator_passing_and_the_log_short(self):
        counts = guessing.flood(self.host, e2e_stack, FLOOD_SECONDS, 30)
        # The viewer filled its own records...
        self.assertGreater(counts["viewer_tokens"], counts["viewer_tokens_ok"], counts)
        self.assertGreater(counts["viewer_digest"], counts["viewer_digest_ok"], counts)
        # ...and nobody else's.
        for who in ("admin_token", "admin_digest", "operator"):
            self.assertGreater(counts[who], 0, counts)
            self.assertEqual(counts[who + "_ok"], counts[who], (who, counts))
        log = self.host.log()
        for reason in ("nonce cache full of unexpired nonces",
                       "Digest nonce-count record full of unexpired nonces"):
            lines = sum(1 for line in log.splitlines() if line.endswith(reason) or reason + " (and " in line)
            self.assertGreaterEqual(lines, 1, reason)
            self.assertLessEqual(lines, 1 + FLOOD_SECONDS // 10 + 1, reason)

    def test_replayed_nonces_are_logged_once_then_counted(self):
        token = guessing.signed_request(e2e_stack, "admin", self.host.password("admin"))
        self.assertEqual(guessing.exchange(self.host, token)[0], 200)
        # From many addresses, so that the slow-down of one holds none back.
        started = time.monotonic()
        for i in range(300):
            self.assertEqual(guessing.exchange(self.host, token, guessing.address(3000 + i))[0], 500)
        lines = [line for line in self.host.log().splitlines() if "replayed nonce" in line]
        self.assertGreaterEqual(len(lines), 1)
        self.assertLessEqual(len(lines), 1 + int(time.monotonic() - started) // 10, lines[:5])


if __name__ == "__main__":
    unittest.main()
