"""The README's walk-through, command by command, on a stack with every
default (the source tree's lights, the camera stand-in's own zoom): each
command must print what the README shows."""
import os
import re
import shlex
import subprocess
import unittest

import e2e_stack as e2e

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
MARKER = "<!-- walk-through -->"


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


if __name__ == "__main__":
    unittest.main()
