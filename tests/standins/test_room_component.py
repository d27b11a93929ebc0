"""The call-room component's behaviour, stanza by stanza: what it answers
and what it sends to the room's members (no server needed: its output is
collected)."""

import asyncio
import hashlib
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.request
import xml.etree.ElementTree as ET

import support
from test_push_component import SECRET, ScriptedServer, command_line, secret_file

sys.path.insert(0, os.path.join(support.TOOLS, "standins"))
import room_component  # noqa: E402

DOMAIN = "rooms.rellix.test"
ROOM = "call-1@" + DOMAIN


def parse(text):
    return ET.fromstring(text.replace("<iq ", "<iq xmlns='jabber:component:accept' ", 1)
                         .replace("<presence", "<presence xmlns='jabber:component:accept'", 1)
                         .replace("<message", "<message xmlns='jabber:component:accept'", 1))


class Collected(room_component.RoomComponent):
    def __init__(self):
        super().__init__(DOMAIN, "secret")
        self.out = []

    def send(self, text):
        self.out.append(ET.fromstring(text))

    def feed(self, text):
        self.out.clear()
        self.handle(parse(text))
        return list(self.out)


def join(component, nick, full):
    return component.feed("<presence from='%s' to='%s/%s'><x xmlns='http://jabber.org/protocol/muc'/></presence>"
                          % (full, ROOM, nick))


class RoomComponentProcessTest(unittest.IsolatedAsyncioTestCase):
    """The component as run-app.sh and the tests start it: its secrets come
    from files, and its control endpoint hands nothing out without the token."""

    async def test_the_secrets_stay_off_the_command_line_and_the_control_endpoint_asks_for_the_token(self):
        server = ScriptedServer()
        port = await server.start()
        folder = tempfile.mkdtemp(prefix="room-component-")
        self.addCleanup(shutil.rmtree, folder, True)
        secret = secret_file()
        self.addCleanup(os.remove, secret)
        token_file = os.path.join(folder, "control-token")
        process = await asyncio.create_subprocess_exec(
            "/usr/bin/python3", os.path.join(support.TOOLS, "standins", "room_component.py"),
            "--server", "127.0.0.1:%d" % port, "--domain", DOMAIN, "--secret-file", secret,
            "--control-token-file", token_file, "--media-endpoint",
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            line = (await asyncio.wait_for(process.stdout.readline(), 20)).decode().strip()
            self.assertTrue(line.startswith("room component ready "), line)
            url = line.split()[-1]
            self.assertEqual(server.handshake, hashlib.sha1(("sid1" + SECRET).encode()).hexdigest())
            self.assertEqual(stat.S_IMODE(os.stat(token_file).st_mode), 0o600)
            with open(token_file) as f:
                token = f.read().strip()
            seen = command_line(process.pid)
            self.assertNotIn(SECRET.encode(), seen)
            self.assertNotIn(token.encode(), seen)

            def get(path, headers):
                try:
                    with urllib.request.urlopen(urllib.request.Request(url + path, headers=headers), timeout=10) as r:
                        return r.status, json.loads(r.read())
                except urllib.error.HTTPError as e:
                    return e.code, None
            loop = asyncio.get_running_loop()
            for path in ("/media", "/media/tee", "/sessions", "/invites"):
                for what, headers in (("no token", {}), ("a wrong one", {"Authorization": "Bearer x" + token})):
                    with self.subTest(path=path, what=what):
                        status, _ = await loop.run_in_executor(None, get, path, headers)
                        self.assertEqual(status, 401)
            status, body = await loop.run_in_executor(None, get, "/media", {"Authorization": "Bearer " + token})
            self.assertEqual((status, body["members"]), (200, []))
        finally:
            process.terminate()
            await asyncio.wait_for(process.wait(), 10)
            server.server.close()


class RoomComponentTest(unittest.TestCase):
    def setUp(self):
        self.c = Collected()

    def test_lookup_names_the_call_room(self):
        out = self.c.feed("<iq type='set' id='1' from='a@rellix.test/r' to='%s'><query xmlns='jabber:iq:search'>"
                          "<tavlo-id>call-1</tavlo-id></query></iq>" % DOMAIN)
        item = out[0].find("{jabber:iq:search}query/{jabber:iq:search}item")
        self.assertEqual(out[0].get("type"), "result")
        self.assertEqual(item.get("jid"), ROOM)
        self.assertEqual(item.findtext("{jabber:iq:search}room-domain"), DOMAIN)
        bad = self.c.feed("<iq type='set' id='2' from='a@rellix.test/r' to='%s'><query xmlns='jabber:iq:search'>"
                          "<tavlo-id>x@y</tavlo-id></query></iq>" % DOMAIN)
        self.assertEqual(bad[0].get("type"), "error")

    def test_members_see_the_others_first_and_a_taken_nick_is_refused(self):
        join(self.c, "bob", "bob@rellix.test/r")
        out = join(self.c, "alice", "alice@rellix.test/r")
        seen = [(p.get("from"), p.get("to"), p.find(".//{http://jabber.org/protocol/muc#user}status") is not None)
                for p in out]
        self.assertEqual(seen[0], (ROOM + "/bob", "alice@rellix.test/r", False))
        self.assertIn((ROOM + "/alice", "alice@rellix.test/r", True), seen)
        self.assertIn((ROOM + "/alice", "bob@rellix.test/r", False), seen)
        refused = join(self.c, "bob", "mallory@rellix.test/r")
        self.assertEqual(refused[0].get("type"), "error")
        self.assertIsNotNone(refused[0].find(".//{urn:ietf:params:xml:ns:xmpp-stanzas}conflict"))

    def test_pubsub_items_are_pushed_with_their_publisher_and_retracted(self):
        join(self.c, "alice", "alice@rellix.test/r")
        join(self.c, "bob", "bob@rellix.test/r")
        out = self.c.feed("<iq type='set' id='p' from='bob@rellix.test/r' to='%s'><pubsub "
                          "xmlns='http://jabber.org/protocol/pubsub'><publish node='kavora:muc#media'>"
                          "<item id='audio-mute:alice'><audio-mute xmlns='kavora:muc#media' nick='alice'/></item>"
                          "</publish></pubsub></iq>" % ROOM)
        self.assertEqual(out[0].get("type"), "result")
        pushes = [m for m in out if m.tag.endswith("message")]
        self.assertEqual(sorted(m.get("to") for m in pushes), ["alice@rellix.test/r", "bob@rellix.test/r"])
        item = pushes[0].find(".//{http://jabber.org/protocol/pubsub#event}item")
        self.assertEqual(item.get("publisher"), ROOM + "/bob")
        self.assertEqual(pushes[0].get("from"), ROOM)

        got = self.c.feed("<iq type='get' id='g' from='alice@rellix.test/r' to='%s'><pubsub "
                          "xmlns='http://jabber.org/protocol/pubsub'><items node='kavora:muc#media'/></pubsub></iq>"
                          % ROOM)
        self.assertEqual(len(got[0].findall(".//{http://jabber.org/protocol/pubsub}item")), 1)
        out = self.c.feed("<iq type='set' id='r' from='bob@rellix.test/r' to='%s'><pubsub "
                          "xmlns='http://jabber.org/protocol/pubsub'><retract node='kavora:muc#media' notify='true'>"
                          "<item id='audio-mute:alice'/></retract></pubsub></iq>" % ROOM)
        self.assertEqual(len([m for m in out if m.find(".//{http://jabber.org/protocol/pubsub#event}retract")
                              is not None]), 2)
        # A stranger may not publish into the room.
        out = self.c.feed("<iq type='set' id='s' from='eve@rellix.test/r' to='%s'><pubsub "
                          "xmlns='http://jabber.org/protocol/pubsub'><publish node='kavora:muc#media'><item id='x'/>"
                          "</publish></pubsub></iq>" % ROOM)
        self.assertEqual([m.get("type") for m in out], ["error"])

    def test_a_subject_change_reaches_every_member_as_a_subject_message(self):
        join(self.c, "alice", "alice@rellix.test/r")
        join(self.c, "bob", "bob@rellix.test/r")
        room = self.c.room("call-1")
        for text in ("Plans <for> Friday", ""):
            self.c.out.clear()
            self.c.send_subject(room, text)
            self.assertEqual(sorted(m.get("to") for m in self.c.out), ["alice@rellix.test/r", "bob@rellix.test/r"])
            for m in self.c.out:
                self.assertEqual((m.get("type"), m.get("from")), ("groupchat", ROOM))
                self.assertEqual(m.findtext("subject"), text)
                self.assertIsNone(m.find("body"))
            self.assertEqual(room.subject, text)

    def test_invites_disco_and_session_hook(self):
        join(self.c, "alice", "alice@rellix.test/r")
        self.c.feed("<iq type='set' id='i' from='alice@rellix.test/r' to='%s'><invite xmlns='kavora:muc#tavlo' "
                    "create-activity='true'><invite-type>TAVLO</invite-type><notification-type>RING"
                    "</notification-type><invitee kavora-user-id='u1'/><public/></invite></iq>" % ROOM)
        self.assertEqual(self.c.invites[0]["users"], ["u1"])
        self.assertTrue(self.c.invites[0]["public"])
        self.assertEqual(self.c.invites[0]["notificationType"], "RING")
        self.c.rooms["call-1"].fields = {"a": "1"}
        out = self.c.feed("<iq type='get' id='d' from='alice@rellix.test/r' to='%s'>"
                          "<query xmlns='http://jabber.org/protocol/disco#info'/></iq>" % ROOM)
        features = [f.get("var") for f in out[0].iter("{http://jabber.org/protocol/disco#info}feature")]
        self.assertIn("muc_lite", features)
        # Rooms made full (run-app --full-rooms) leave the lite feature out.
        self.c.lite_rooms = False
        out = self.c.feed("<iq type='get' id='d2' from='alice@rellix.test/r' to='%s'>"
                          "<query xmlns='http://jabber.org/protocol/disco#info'/></iq>" % ROOM)
        features = [f.get("var") for f in out[0].iter("{http://jabber.org/protocol/disco#info}feature")]
        self.assertNotIn("muc_lite", features)
        self.assertIn("http://jabber.org/protocol/muc", features)
        self.c.lite_rooms = True
        jingle = ("<iq type='set' id='j' from='alice@rellix.test/r' to='%s/bob'><jingle xmlns='urn:xmpp:jingle:1' "
                  "action='session-initiate'/></iq>" % ROOM)
        self.assertEqual(self.c.feed(jingle)[0].get("type"), "error")
        self.c.session_answerer = lambda room, stanza: "<iq type='result' id='j'/>"
        self.assertEqual(self.c.feed(jingle)[0].get("type"), "result")

    def test_session_answerer_accepts_offers_and_follows_each_session(self):
        self.c.session_answerer = self.c.answer_session
        p2p = "http://www.kavora.com/transport/p2p"
        offer = ("<iq type='set' id='o' from='alice@rellix.test/r' to='%s'><jingle xmlns='urn:xmpp:jingle:1' "
                 "action='session-initiate' sid='s1' initiator='alice@rellix.test/r'><content name='audio' "
                 "creator='initiator'><description xmlns='urn:xmpp:jingle:apps:rtp:1' media='audio'>"
                 "<payload-type id='103' name='ISAC' clockrate='16000'/><payload-type id='0' name='PCMU' "
                 "clockrate='8000'/></description><transport xmlns='%s'/></content></jingle></iq>" % (ROOM, p2p))
        out = self.c.feed(offer)
        self.assertEqual([m.get("type") for m in out], ["result", "set"])
        self.assertEqual(out[0].get("id"), "o")
        accept = out[1].find("{urn:xmpp:jingle:1}jingle")
        self.assertEqual((accept.get("action"), accept.get("sid")), ("session-accept", "s1"))
        self.assertEqual(out[1].get("to"), "alice@rellix.test/r")
        payloads = accept.findall(".//{urn:xmpp:jingle:apps:rtp:1}payload-type")
        self.assertEqual([(p.get("id"), p.get("name"), p.get("clockrate")) for p in payloads],
                         [("103", "ISAC", "16000")])
        self.assertIsNotNone(accept.find("{urn:xmpp:jingle:1}content/{%s}transport" % p2p))

        def action(name, sender="alice@rellix.test/r", sid="s1"):
            return self.c.feed("<iq type='set' id='x' from='%s' to='%s'><jingle xmlns='urn:xmpp:jingle:1' "
                               "action='%s' sid='%s'/></iq>" % (sender, ROOM, name, sid))

        self.assertEqual(action("transport-info")[0].get("type"), "result")
        # A second offer for the same session, a stranger and an unknown
        # session are refused; an offer with nothing to answer is too.
        self.assertEqual(self.c.feed(offer)[0].get("type"), "error")
        self.assertEqual(action("session-terminate", sender="eve@rellix.test/r")[0].get("type"), "error")
        self.assertEqual(action("transport-info", sid="s2")[0].get("type"), "error")
        empty = offer.replace("sid='s1'", "sid='s3'").replace(
            "<payload-type id='103' name='ISAC' clockrate='16000'/><payload-type id='0' name='PCMU' "
            "clockrate='8000'/>", "")
        self.assertEqual(self.c.feed(empty)[0].get("type"), "error")
        self.assertEqual(action("session-terminate")[0].get("type"), "result")
        self.assertEqual(self.c.sessions["s1"]["actions"],
                         ["session-initiate", "sent session-accept", "transport-info", "session-terminate"])
        self.assertNotIn("s3", self.c.sessions)

    def test_conversation_id_request_reports_who_answered(self):
        join(self.c, "alice", "alice@rellix.test/r")
        join(self.c, "bob", "bob@rellix.test/r")

        async def scenario():
            self.c.out.clear()
            task = asyncio.get_running_loop().create_task(
                self.c.request_conversation_id(self.c.rooms["call-1"], "conv-1", 0.5))
            await asyncio.sleep(0)
            request = [iq for iq in self.c.out if iq.get("to") == "alice@rellix.test/r"][0]
            self.c.handle(parse("<iq type='result' id='%s' from='alice@rellix.test/r' to='%s'/>"
                                % (request.get("id"), ROOM)))
            return await task

        answer = asyncio.run(scenario())
        self.assertEqual(answer, {"answered": ["alice@rellix.test/r"], "unanswered": ["bob@rellix.test/r"]})


if __name__ == "__main__":
    unittest.main()
