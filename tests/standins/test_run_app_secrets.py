"""tools/run-app.sh's control requests as it makes the demo accounts: the
account's JSON (its password) and the control token reach the request on
standard input and from the token's file, never on a command line, which
every user of the machine can read in /proc."""

import json
import os
import re
import shutil
import stat
import subprocess
import tempfile
import unittest

import support

RUN_APP = os.path.join(os.path.dirname(support.TOOLS), "tools", "run-app.sh")


def function(name):
    """The text of a shell function of run-app.sh."""
    with open(RUN_APP) as f:
        text = f.read()
    match = re.search(r"^%s\(\) \{.*?^\}" % re.escape(name), text, re.S | re.M)
    if match is None:
        raise AssertionError("run-app.sh has no %s()" % name)
    return match.group(0)


class RunAppControlTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="run-app-control-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def test_the_password_and_the_token_stay_off_every_command_line(self):
        # A python that notes its command line and what it read, then runs the
        # script with the request answered in place of the stand-ins.
        seen = os.path.join(self.dir, "seen.json")
        python = os.path.join(self.dir, "python")
        with open(python, "w") as f:
            f.write("#!/usr/bin/python3\nimport json, sys\n"
                    "code = sys.argv[2]\nargv = sys.argv[2:]\n"
                    "data = sys.stdin.buffer.read()\n"
                    "json.dump({'argv': sys.argv, 'stdin': data.decode()}, open(%r, 'w'))\n"
                    "import io\nsys.stdin = io.TextIOWrapper(io.BytesIO(data))\n"
                    "import urllib.request\n"
                    "urllib.request.urlopen = lambda req, timeout: io.BytesIO(json.dumps("
                    "{'url': req.full_url, 'auth': req.get_header('Authorization'), "
                    "'body': req.data.decode()}).encode())\n"
                    "sys.argv = ['-c'] + argv[1:]\nexec(code)\n" % seen)
        os.chmod(python, stat.S_IRWXU)
        token_file = os.path.join(self.dir, "control-token")
        with open(token_file, "w") as f:
            f.write("the-control-token\n")
        password = "pw-of-the-demo-4711"
        script = "%s\ncontrol /people '{\"email\": \"demo@rellix.test\", \"password\": \"%s\"}'\n" % (
            function("control"), password)
        env = dict(os.environ, python=python, control_url="http://127.0.0.1:1/control",
                   control_token_file=token_file)
        out = subprocess.run(["/bin/bash", "-c", "python=$python; " + script], env=env, capture_output=True,
                             text=True, timeout=30)
        self.assertEqual(out.returncode, 0, out.stderr)
        request = json.loads(out.stdout)
        self.assertEqual(request["url"], "http://127.0.0.1:1/control/people")
        self.assertEqual(request["auth"], "Bearer the-control-token")
        self.assertEqual(json.loads(request["body"])["password"], password)
        with open(seen) as f:
            recorded = json.load(f)
        command_line = " ".join(recorded["argv"])
        self.assertNotIn(password, command_line)
        self.assertNotIn("the-control-token", command_line)
        self.assertIn(password, recorded["stdin"])


if __name__ == "__main__":
    unittest.main()
