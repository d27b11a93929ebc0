"""Shared fixture of the stand-in tests: one set of stand-ins per test module."""

import os
import shutil
import sys
import tempfile
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "tools")
if TOOLS not in sys.path:
    sys.path.insert(0, TOOLS)

from standins import client, schema  # noqa: E402

SCHEMA_DIR = os.environ.get("STANDINS_SCHEMA_DIR") or schema.DEFAULT_SCHEMA_DIR
HAVE_SCHEMA = schema.available(SCHEMA_DIR)
needs_schema = unittest.skipUnless(HAVE_SCHEMA, "no .proto files in %s" % SCHEMA_DIR)

_counter = [0]


class Running:
    """Started by setUpModule, stopped by tearDownModule."""
    launched = None
    state_dir = None
    pb = None

    @classmethod
    def start(cls, extra=()):
        cls.state_dir = tempfile.mkdtemp(prefix="standins-test-")
        cls.launched = client.Launched(cls.state_dir, SCHEMA_DIR if HAVE_SCHEMA else None, extra=extra)
        if HAVE_SCHEMA:
            cls.pb = schema.load(SCHEMA_DIR)
            cls.launched.client._pb = cls.pb
        return cls.launched.client

    @classmethod
    def stop(cls):
        code = cls.launched.stop() if cls.launched else 0
        shutil.rmtree(cls.state_dir, ignore_errors=True)
        return code


def new_account(c, name="User", password="pw-1234", **extra):
    """An account with a unique e-mail address; (person view, access token)."""
    _counter[0] += 1
    email = "%s.%d.%d@example.com" % (name.lower().replace(" ", "."), os.getpid(), _counter[0])
    body = {"email": email, "password": password, "displayName": name}
    body.update(extra)
    person = c.control("POST", "/people", body)
    token = c.control("POST", "/people/%s/signin" % person["id"])["access_token"]
    return person, token
