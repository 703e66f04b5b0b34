"""plain-host as a host of the module: it serves the module after calling
its init from inside wsd_services_register_init (--init-in-register) as
well as after dlopen, registers the service once either way, checks access
with wsd-host's check (a wrong password is fault 13, "Sender not
authorized"), and serves the WSDL with its own address."""
import unittest
import urllib.request

import e2e_stack as e2e
from e2e_stack import envelope, post, security_header

ACTIVATE = "<ilm:ActivateLight><ilm:LightID>led0</ilm:LightID></ilm:ActivateLight>"
REGISTERED = "module registered service http://www.example.com/pelzo/ws/light"


class PlainHost(unittest.TestCase):
    def setUp(self):
        self.workspace = e2e.Workspace()
        self.addCleanup(self.workspace.close)
        self.camera = e2e.Camera(self.workspace)
        self.addCleanup(self.camera.stop)

    def test_serves_the_module_whenever_its_init_runs(self):
        for args in ((), ("--init-in-register",)):
            with self.subTest(args=args):
                host = e2e.Host(self.workspace, self.camera.env, extra=args,
                                program="ILM_E2E_PLAIN_HOST", name="plain" + "".join(args))
                try:
                    status, text = post(host, envelope(ACTIVATE,
                                                       security_header("admin", host.password("admin"))))
                    self.assertEqual(status, 200, text)
                    self.assertNotIn("Fault>", text)
                    self.assertEqual(host.log().count(REGISTERED), 1, host.log())

                    status, text = post(host, envelope(ACTIVATE, security_header("admin", "wrong")))
                    self.assertIn("Sender not authorized", text)
                    self.assertIn("NotAuthorized", text)

                    wsdl = urllib.request.urlopen(host.url("/onvif/services?wsdl"), timeout=10).read()
                    self.assertIn(host.url("/onvif/services").encode(), wsdl)
                finally:
                    host.stop()


if __name__ == "__main__":
    unittest.main()
