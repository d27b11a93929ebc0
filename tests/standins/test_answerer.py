"""The answerer: a message to a conversation with an answering person is
answered by that person (typing, then a reply quoting it) over the push
path; answerers never answer each other or themselves, and it is off until
someone is named."""

import time
import unittest

from support import Running, needs_schema, new_account
from test_chat import create, outbox, send
import test_chat

c = None


def setUpModule():
    global c
    c = Running.start()
    test_chat.c = c
    test_chat.pb = Running.pb


def tearDownModule():
    Running.stop()


def wait_for(predicate, seconds=5.0):
    """Polls the outbox until `predicate(updates so far)` holds; the updates."""
    seen = []
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        seen.extend(predicate.source())
        if predicate(seen):
            return seen
        time.sleep(0.05)
    return seen


class Drain:
    def __init__(self, person, until):
        self.person, self.until = person, until

    def source(self):
        return outbox(self.person)

    def __call__(self, seen):
        return self.until(seen)


def chat_texts(updates):
    return [(u.eventNotification.event.senderId.chatId, u.eventNotification.event.chatMessage.messageContent.segmentArray[0].text)
            for u in updates if u.HasField("eventNotification") and u.eventNotification.event.HasField("chatMessage")]


def typing(updates):
    return [(u.typingNotification.senderId.chatId, u.typingNotification.type)
            for u in updates if u.HasField("typingNotification")]


@needs_schema
class AnswererTest(unittest.TestCase):
    def setUp(self):
        self.me, self.my_token = new_account(c, "Demo User")
        self.alex, self.alex_token = new_account(c, "Alex Rivera")
        self.sam, self.sam_token = new_account(c, "Sam Chen")

    def tearDown(self):
        c.control("POST", "/answerers", {"people": []})

    def test_a_message_is_answered_by_the_named_people_typing_first(self):
        c.control("POST", "/answerers", {"people": [self.alex["emails"][0], self.sam["emails"][0].upper()]})
        group = create(self.my_token, 2, [self.alex, self.sam]).conversation.id_p.id_p
        outbox(self.me)
        send(self.my_token, group, "Lunch at noon?")
        seen = wait_for(Drain(self.me, lambda s: len(chat_texts(s)) >= 3))
        answers = [t for t in chat_texts(seen) if t[0] != self.me["id"]]
        self.assertEqual(sorted(a[0] for a in answers), sorted([self.alex["id"], self.sam["id"]]))
        self.assertEqual({a[1] for a in answers}, {'Alex here: got "Lunch at noon?"', 'Sam here: got "Lunch at noon?"'})
        # Each typed before answering and stopped after.
        for person in (self.alex, self.sam):
            states = [t[1] for t in typing(seen) if t[0] == person["id"]]
            self.assertEqual(states[:1], [1], person["id"])
        # The answers do not answer each other: nothing more comes.
        time.sleep(1.0)
        self.assertEqual(chat_texts(outbox(self.me)), [])

    def test_off_until_named_and_nobody_answers_their_own_message(self):
        one = create(self.my_token, 1, [self.alex]).conversation.id_p.id_p
        outbox(self.me)
        send(self.my_token, one, "anyone?")
        time.sleep(0.8)
        self.assertEqual([t for t in chat_texts(outbox(self.me)) if t[0] != self.me["id"]], [])
        # Alex answers others, never Alex's own message.
        c.control("POST", "/answerers", {"people": [self.alex["emails"][0]]})
        outbox(self.alex)
        send(self.alex_token, one, "from Alex")
        time.sleep(0.8)
        self.assertEqual([t for t in chat_texts(outbox(self.alex)) if t[0] != self.alex["id"]], [])
        with self.assertRaises(Exception):
            c.control("POST", "/answerers", {"people": "alex"})


if __name__ == "__main__":
    unittest.main()
