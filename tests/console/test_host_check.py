"""The console's token check through the host (host_check_probe, on
standins/console/host_check.cpp) against a running wsd-host: each verdict,
a nonce spent once for both, and the guessing budget's 429."""
import subprocess
import unittest

import e2e_stack


class HostCheck(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workspace = e2e_stack.Workspace()
        cls.bus = e2e_stack.PrivateBus(cls.workspace)
        cls.host = e2e_stack.Host(cls.workspace, cls.bus.env, module=e2e_stack.probe_module(),
                                  extra=["--guesses-per-user", "3"])

    @classmethod
    def tearDownClass(cls):
        cls.host.stop()
        cls.bus.stop()
        cls.workspace.close()

    def check(self, user, password, nonce, action="console:ChangeScene"):
        done = subprocess.run([e2e_stack.path("ILM_HOST_CHECK_PROBE"), self.host.url("/access/check"),
                               user, password, nonce, action],
                              capture_output=True, text=True, timeout=60, check=True)
        return done.stdout.split()

    def test_each_verdict_and_one_use_of_a_nonce(self):
        operator = self.host.password("operator")
        self.assertEqual(self.check("operator", operator, "hc-1"), ["accepted", "operator", "Operator", "0"])
        self.assertEqual(self.check("operator", operator, "hc-1")[0], "wrong-credentials",
                         "a replay")
        self.assertEqual(self.check("viewer", self.host.password("viewer"), "hc-2")[0], "not-permitted")
        self.assertEqual(self.check("operator", "guess", "hc-3")[0], "wrong-credentials")

    def test_a_spent_budget_is_throttled_with_the_hosts_retry_after(self):
        for i in range(3):
            self.assertEqual(self.check("admin", "guess", f"hc-admin-{i}")[0], "wrong-credentials")
        verdict, _, _, retry_after = self.check("admin", self.host.password("admin"), "hc-admin-right")
        self.assertEqual(verdict, "throttled")
        self.assertTrue(1 <= int(retry_after) <= 61, retry_after)
        self.assertTrue(self.host.wait_for_log("user admin locked: 3 wrong passwords in the last 60 s"))

    def test_no_host_is_unavailable(self):
        self.assertEqual(subprocess.run([e2e_stack.path("ILM_HOST_CHECK_PROBE"), "http://127.0.0.1:9/access/check",
                                         "admin", "x", "n", "console:ChangeScene"],
                                        capture_output=True, text=True, timeout=60).stdout.split()[0],
                         "unavailable")


if __name__ == "__main__":
    unittest.main()
