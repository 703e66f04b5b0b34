"""The README's walk-through, command by command, on a stack with every
default (the source tree's lights, the camera stand-in's own zoom): each
command must print what the README shows. And the README's sample of what
scripts/run.sh prints once the service is up is what run.sh prints, line
for line, with the README's sample addresses."""
import os
import re
import shlex
import subprocess
import unittest

import e2e_stack as e2e

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
README = os.path.join(ROOT, "README.md")
RUN_SH = os.path.join(ROOT, "scripts", "run.sh")
MARKER = "<!-- walk-through -->"
# The values the README's sample shows for run.sh's variables.
RUN_SAMPLE_VALUES = {
    "${endpoint%/onvif/services}": "http://127.0.0.1:8080",
    "$https_endpoint": "https://127.0.0.1:8443/onvif/services",
    "$endpoint": "http://127.0.0.1:8080/onvif/services",
    "$console_url": "http://127.0.0.1:8081/",
    "$certificate": "/tmp/ilm-run.XXXXXX/https-cert.pem",
    "$credentials": "/tmp/ilm-run.XXXXXX/credentials",
    "$DBUS_SYSTEM_BUS_ADDRESS": "unix:path=/tmp/ilm-run.XXXXXX/camera/bus,guid=…",
    "$ilmctl": "build/run/tools/ilmctl/ilmctl",
}


def walkthrough_steps(text):
    """[(command line, expected output)] of the console block after MARKER."""
    after = text.split(MARKER, 1)[1]
    block = re.search(r"```console\n(.*?)```", after, re.S).group(1)
    steps = []
    for line in block.splitlines():
        if line.startswith("$ "):
            steps.append([line[2:], ""])
        elif steps:
            steps[-1][1] += line + "\n"
    return [tuple(step) for step in steps]


class Walkthrough(e2e.ServiceStack):
    def run_step(self, command):
        words = shlex.split(command)
        if words[0] == "ilmctl":
            status, out, err = e2e.ilmctl(self.host, *words[1:], user="operator")
        elif words[0] == "gdbus":
            done = subprocess.run(words, capture_output=True, text=True, timeout=30,
                                  env=dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.camera.address))
            status, out, err = done.returncode, done.stdout, done.stderr
        else:
            self.fail(f"the walk-through runs {words[0]!r}, which this test cannot follow")
        self.assertEqual(status, 0, err)
        return out

    def test_every_step_prints_what_the_readme_shows(self):
        with open(README) as file:
            steps = walkthrough_steps(file.read())
        self.assertTrue(any("SetZoom" in command for command, _ in steps), steps)
        for command, shown in steps:
            with self.subTest(command):
                self.assertEqual(self.run_step(command), shown)


class RunSample(unittest.TestCase):
    def test_the_readme_shows_what_run_sh_prints(self):
        with open(RUN_SH) as file:
            printed = re.search(r"^cat <<INFO\n(.*?)^INFO$", file.read(), re.S | re.M).group(1)
        # The here-document as the shell expands it, with the sample's values.
        printed = printed.replace("\\\\", "\\")
        for name, value in RUN_SAMPLE_VALUES.items():
            printed = printed.replace(name, value)
        self.assertNotIn("$", printed, "a variable the sample has no value for")
        with open(README) as file:
            text = file.read()
        sample = re.search(r"```text\n(\nThe light service is up\..*?)```", text, re.S)
        self.assertIsNotNone(sample, "the README shows no sample of run.sh's output")
        self.assertEqual(sample.group(1), printed)


if __name__ == "__main__":
    unittest.main()
