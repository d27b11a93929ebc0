"""The call room's ringing, notices and call API steps, with members played
by this test (no XMPP server: the component's stanzas are collected)."""

import asyncio
import unittest

import support
from room_members import DOMAIN, ROOM, Collected, FakeMember

import room_component  # noqa: E402  (room_members puts the stand-ins on the path)


class RingingAndNoticesTest(unittest.TestCase):
    def setUp(self):
        self.c = Collected()
        self.addCleanup(lambda: [s.close() for s in self.c.sockets])

    def invite(self, notification):
        return self.c.feed("<iq type='set' id='i' from='alice@rellix.test/r' to='%s'><invite xmlns='kavora:muc#tavlo'>"
                           "<invite-type>TAVLO</invite-type><notification-type>%s</notification-type>"
                           "<invitee kavora-user-id='1002'/></invite></iq>" % (ROOM, notification))

    def test_a_ring_or_ding_becomes_the_invitees_payload(self):
        FakeMember(self.c, "alice", 1).join()
        for notification, sound in (("RING", "ring.caf"), ("DING", "default")):
            with self.subTest(notification):
                self.c.rings.clear()
                self.assertEqual(self.invite(notification)[0].get("type"), "result")
                self.assertEqual(len(self.c.rings), 1)
                payload = self.c.rings[0]["payload"]
                self.assertEqual(payload["hid"], "call-1")
                account, inviter, nick = payload["d"].split(":")
                self.assertEqual((account, inviter), ("1002", "alice@rellix.test"))
                self.assertTrue(nick)
                self.assertEqual(payload["aps"]["sound"], sound)

    def test_joins_and_leaves_drive_the_call_and_the_last_leave_ends_it(self):
        a, b = FakeMember(self.c, "alice", 1), FakeMember(self.c, "bob", 2)
        a.join()
        b.join()
        for m in (a, b):
            self.c.feed("<presence type='unavailable' from='%s' to='%s/%s'/>" % (m.jid, ROOM, m.nick))
        self.assertEqual([(x["person"], x["action"]) for x in self.c.calls.actions],
                         [("alice@rellix.test", "join"), ("bob@rellix.test", "join"), ("alice@rellix.test", "leave"),
                          ("bob@rellix.test", "end")])

    def test_a_notice_is_published_on_the_notice_node(self):
        FakeMember(self.c, "alice", 1).join()
        self.c.out.clear()
        item_id = self.c.publish_notice(self.c.room("call-1"), "interrupt", "Recording <on>")
        pushed = self.c.out[0]
        items = pushed.find("{http://jabber.org/protocol/pubsub#event}event/"
                            "{http://jabber.org/protocol/pubsub#event}items")
        self.assertEqual(items.get("node"), "kavora:muc#unsupported")
        item = items[0]
        self.assertEqual(item.get("id"), item_id)
        hint = item[0][0]
        self.assertEqual(hint.tag, "{kavora:pubsub}interrupt-if-unsupported")
        self.assertEqual(hint.text, "Recording <on>")
        self.assertIn(item_id, self.c.room("call-1").nodes["kavora:muc#unsupported"])
        with self.assertRaises(ValueError):
            self.c.publish_notice(self.c.room("call-1"), "shout", "x")


@unittest.skipUnless(support.HAVE_SCHEMA, "the call API needs the message schema")
class CallApiTest(unittest.TestCase):
    """Joins and leaves through the stand-ins' call API: the conversation
    gets the call's events, and the last leave ends the call."""

    @classmethod
    def setUpClass(cls):
        cls.client = support.Running.start()

    @classmethod
    def tearDownClass(cls):
        support.Running.stop()

    def test_the_rooms_joins_and_leaves_reach_the_conversation(self):
        c = self.client
        alice, _ = support.new_account(c, "Alice")
        bob, _ = support.new_account(c, "Bob")
        conv = c.control("POST", "/conversations", {"creator": alice["id"], "participants": [bob["id"]],
                                                    "status": "active"})
        # The call is made (and started by Alice) through the call API; its id names the room.
        tavlo = c.control("POST", "/calls", {"person": alice["id"], "conversation": conv["id"], "action": "join"})
        node = tavlo["id"]
        control = c.url("control") + "/control"

        async def scenario():
            component = Collected()
            component.calls = room_component.CallDriver(control, c.control_token)
            room = "%s@%s" % (node, DOMAIN)
            members = []
            for person in (bob, alice):
                email = c.control("GET", "/people/" + person["id"])["emails"][0]
                members.append((email, "%s/r" % email, email.split("@")[0].replace(".", "-")))
            seen = []

            async def step(text):
                component.feed(text)
                for _ in range(100):
                    await asyncio.sleep(0.05)
                    if len(component.calls.actions) > len(seen):
                        break
                seen.append(component.calls.actions[-1])
                return c.control("GET", "/conversations/" + conv["id"])

            before = len(c.control("GET", "/conversations/" + conv["id"])["events"])
            for email, full, nick in members:
                state = await step("<presence from='%s' to='%s/%s'/>" % (full, room, nick))
                self.assertTrue(state["hasActiveTavlo"])
            email, full, nick = members[0]
            await step("<presence type='unavailable' from='%s' to='%s/%s'/>" % (full, room, nick))
            email, full, nick = members[1]
            state = await step("<presence type='unavailable' from='%s' to='%s/%s'/>" % (full, room, nick))
            self.assertEqual([a["action"] for a in seen], ["join", "join", "leave", "end"])
            self.assertEqual([a["status"] for a in seen], [200] * 4, seen)
            self.assertFalse(state["hasActiveTavlo"], "the room is empty: the call ended")
            self.assertEqual(len(state["events"]) - before, 4)
            await component.calls.close()
        asyncio.run(scenario())

    def test_a_call_made_for_invitees_is_their_conversations_and_its_ring_rings_them(self):
        c = self.client
        alice, token = support.new_account(c, "Alice")
        bob, _ = support.new_account(c, "Bob")
        resolve = support.Running.pb.TAPBTavloResolveRequest()
        resolve.inviteeArray.add().terrelId = bob["id"]
        tavlo_id = c.call_api(token, "tavlos/resolve", resolve).tavloId
        self.assertTrue(tavlo_id)
        # A one-to-one of the two, Bob invited, holds the call; resolving
        # again finds the same call.
        call = c.control("GET", "/calls/" + tavlo_id)
        self.assertTrue(call["conversation"], call)
        conv = c.control("GET", "/conversations/" + call["conversation"])
        self.assertEqual(sorted(conv["members"]), sorted([alice["id"], bob["id"]]))
        self.assertEqual(conv["type"], 1)
        self.assertEqual(c.call_api(token, "tavlos/resolve", resolve).tavloId, tavlo_id)
        details = c.call_api(token, "tavlos/query", support.Running.pb.TAPBTavloQueryRequest(tavloId=tavlo_id))
        self.assertEqual(details.tavlo.conversationId.id_p, conv["id"])
        control = c.url("control") + "/control"

        async def scenario():
            component = Collected()
            component.calls = room_component.CallDriver(control, c.control_token)
            room = "%s@%s" % (tavlo_id, DOMAIN)
            email = c.control("GET", "/people/" + alice["id"])["emails"][0]
            component.feed("<presence from='%s/r' to='%s/alice'/>" % (email, room))
            for _ in range(100):
                if component.calls.actions:
                    break
                await asyncio.sleep(0.05)
            # The conversation form of the invite names no one: the call's
            # own people are rung, its maker left out.
            component.feed("<iq type='set' id='i' from='%s/r' to='%s'><invite xmlns='kavora:muc#tavlo'>"
                           "<invite-type>TAVLO_SYNC</invite-type><notification-type>RING</notification-type>"
                           "<tavlo-invite-conversation/></invite></iq>" % (email, room))
            for _ in range(100):
                if component.calls.rings:
                    break
                await asyncio.sleep(0.05)
            self.assertEqual([r["person"] for r in component.calls.rings], [bob["id"]])
            self.assertEqual(component.calls.rings[0]["payload"]["hid"], tavlo_id)
            await component.calls.close()
        asyncio.run(scenario())


if __name__ == "__main__":
    unittest.main()
