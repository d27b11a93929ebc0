"""The launcher: addresses file, clean stop on SIGTERM, the CA kept in the state
folder, state kept in the SQLite file across restarts, and the scripted session."""

import base64
import io
import json
import os
import re
import shutil
import socket
import stat
import tempfile
import unittest

from support import HAVE_SCHEMA, SCHEMA_DIR, needs_schema

from standins import client, schema, tls
from standins.session import Session


class LauncherTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="standins-launch-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self):
        launched = client.Launched(self.dir, SCHEMA_DIR if HAVE_SCHEMA else None,
                                   db=os.path.join(self.dir, "state.sqlite"))
        if HAVE_SCHEMA:
            launched.client._pb = schema.load(SCHEMA_DIR)
        return launched

    def test_restart_keeps_the_ca_accounts_tokens_and_conversations(self):
        first = self.start()
        c = first.client
        addresses_path = first.addresses_path
        self.assertEqual(stat.S_IMODE(os.stat(addresses_path).st_mode), 0o600)
        with open(addresses_path) as f:
            addresses = json.load(f)
        for name in ("chat", "call", "social", "oauth", "photos", "analytics", "feedback", "crash", "control"):
            self.assertIn(name, addresses["services"])
        with open(addresses["caCertificate"]) as f:
            ca = f.read()
        person = c.control("POST", "/people", {"email": "keep@example.com", "password": "pw", "displayName": "Kept"})
        tokens = c.sign_in("keep@example.com", "pw")
        conv_id = None
        if HAVE_SCHEMA:
            other = c.control("POST", "/people", {"email": "other@example.com", "displayName": "Other"})
            conv_id = c.control("POST", "/conversations", {"creator": person["id"], "type": 1,
                                                           "participants": [other["id"]], "status": "active"})["id"]
            c.control("POST", "/conversations/%s/messages" % conv_id, {"sender": other["id"], "text": "still here"})
        self.assertEqual(first.stop(), 0)
        self.assertFalse(os.path.exists(addresses_path))

        second = self.start()
        try:
            c = second.client
            with open(c.addresses["caCertificate"]) as f:
                self.assertEqual(f.read(), ca)
            status, _, _ = c.request("GET", c.addresses["oauth"]["userInfoUrl"],
                                     headers={"Authorization": "Bearer " + tokens["access_token"]})
            self.assertEqual(status, 200)
            self.assertEqual(c.sign_in("keep@example.com", "pw")["token_type"], "Bearer")
            if conv_id:
                kept = c.control("GET", "/conversations/%s" % conv_id)
                self.assertEqual(len(kept["events"]), 1)
        finally:
            second.stop()

    def test_the_state_is_owner_only_and_the_control_endpoint_asks_for_its_token(self):
        db = os.path.join(self.dir, "state.sqlite")
        with open(db, "w"):
            pass
        os.chmod(db, 0o644)  # as an earlier run left it
        os.chmod(self.dir, 0o755)
        launched = self.start()
        try:
            c = launched.client
            self.assertEqual(stat.S_IMODE(os.stat(db).st_mode), 0o600, "every account's tokens are in it")
            self.assertEqual(stat.S_IMODE(os.stat(self.dir).st_mode), 0o700)
            token_file = c.addresses["controlTokenFile"]
            self.assertEqual(os.path.dirname(token_file), self.dir)
            self.assertEqual(stat.S_IMODE(os.stat(token_file).st_mode), 0o600)
            with open(token_file) as f:
                token = f.read().strip()
            self.assertNotIn(token, json.dumps(c.addresses), "the addresses name the file, not the token")
            url = c.url("control") + "/control/people"
            body = json.dumps({"email": "nobody@example.com", "password": "pw"}).encode()
            for what, headers in (("no token", {}), ("a wrong one", {"Authorization": "Bearer " + token[:-1]}),
                                  ("another scheme", {"Authorization": "Basic " + token})):
                with self.subTest(what):
                    status, _, _ = c.request("POST", url, body, dict(headers, **{"Content-Type": "application/json"}))
                    self.assertEqual(status, 401)
            with self.assertRaises(client.HttpError, msg="none of them made the account"):
                c.control("GET", "/people/nobody@example.com")
            self.assertEqual(c.control("POST", "/people", {"email": "somebody@example.com", "password": "pw"})
                             ["emails"], ["somebody@example.com"])
        finally:
            launched.stop()
        # The token is the folder's: the next run asks for the same one.
        again = self.start()
        try:
            self.assertEqual(again.client.control_token, token)
        finally:
            again.stop()

    @needs_schema
    def test_a_photo_stored_in_one_run_loads_in_the_next(self):
        from PIL import Image
        first = self.start()
        try:
            c = first.client
            ports = {name: s["port"] for name, s in c.addresses["services"].items()}
            sender = c.control("POST", "/people", {"email": "snap@example.com", "displayName": "Snap"})
            other = c.control("POST", "/people", {"email": "look@example.com", "displayName": "Look"})
            conv_id = c.control("POST", "/conversations", {"creator": sender["id"], "type": 1,
                                                           "participants": [other["id"]], "status": "active"})["id"]
            out = io.BytesIO()
            Image.new("RGB", (40, 30), (200, 10, 10)).save(out, "JPEG")
            sent = c.control("POST", "/conversations/%s/messages" % conv_id,
                             {"sender": sender["id"], "text": "look",
                              "photos": [base64.b64encode(out.getvalue()).decode()]})
            urls = re.findall(r"https://127\.0\.0\.1:\d+/[^\"]+", json.dumps(sent["event"]))
            self.assertTrue(urls, sent)
        finally:
            self.assertEqual(first.stop(), 0)
        second = self.start()
        try:
            self.assertEqual({name: s["port"] for name, s in second.client.addresses["services"].items()}, ports)
            status, _, body = second.client.request("GET", urls[0])
            self.assertEqual((status, Image.open(io.BytesIO(body)).size), (200, (40, 30)))
        finally:
            second.stop()

    def test_a_kept_port_taken_meanwhile_gives_way_to_a_new_one(self):
        first = self.start()
        photos = first.client.addresses["services"]["photos"]["port"]
        self.assertEqual(first.stop(), 0)
        with socket.socket() as holder:
            holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            holder.bind(("127.0.0.1", photos))
            holder.listen()
            second = self.start()
            try:
                port = second.client.addresses["services"]["photos"]["port"]
                self.assertNotEqual(port, photos)
                status, _, _ = second.client.request("GET", second.client.addresses["endpoints"]["photos"] + "/nothing")
                self.assertNotEqual(status, 0)
            finally:
                second.stop()
        third = self.start()
        try:
            # The new port is the one kept from then on.
            self.assertEqual(third.client.addresses["services"]["photos"]["port"], port)
        finally:
            third.stop()

    def test_servers_present_a_certificate_of_the_test_ca_for_loopback(self):
        launched = self.start()
        try:
            import socket
            import ssl
            ctx = tls.client_context(launched.client.addresses["caCertificate"])
            port = launched.client.addresses["services"]["oauth"]["port"]
            for host in ("localhost", "127.0.0.1"):
                with socket.create_connection(("127.0.0.1", port)) as raw:
                    with ctx.wrap_socket(raw, server_hostname=host) as s:
                        self.assertTrue(s.getpeercert())
            with socket.create_connection(("127.0.0.1", port)) as raw:
                with self.assertRaises(ssl.SSLCertVerificationError):
                    ssl.create_default_context().wrap_socket(raw, server_hostname="127.0.0.1")
        finally:
            launched.stop()

    @needs_schema
    def test_scripted_session(self):
        launched = self.start()
        try:
            Session(launched.client, launched.client.pb, say=lambda line: None).run()
        finally:
            launched.stop()


if __name__ == "__main__":
    unittest.main()
