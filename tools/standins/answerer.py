"""The answerer: people of the demo (Alex and Sam, or whoever a test names)
who answer a message sent to a conversation they are in, the way a person
would: typing first, then a short reply. They act through the control
endpoint like any test: the typing through POST /control/act, the reply
through POST /control/conversations/<id>/messages, so the application gets
both over its push path (the outbox) exactly as from a real person.

Off until asked: `--answerers alex@rellix.test,sam@rellix.test` at launch,
or POST /control/answerers {"people": [...]} (an empty list turns it off).
Answerers never answer each other, so two of them in one conversation
answer the user once each and then stay quiet.
"""

import asyncio
import json
import logging

from .conversations import ACTIVE, INVITED

log = logging.getLogger("standins.answerer")

DEMO_ANSWERERS = ("alex@rellix.test", "sam@rellix.test")
TYPING_STARTED, TYPING_STOPPED = 1, 3
TYPING_SECONDS = 0.3


def message_text(pb, content_bytes):
    """The plain text of a stored message content (its text segments)."""
    if pb is None:
        return ""
    content = pb.CPBClientMessageContent()
    try:
        content.ParseFromString(content_bytes)
    except Exception:   # a message that does not decode has no text to quote
        return ""
    return "".join(segment.text for segment in content.segmentArray)


def reply_for(name, text):
    first = (name or "").split(" ")[0] or "Me"
    return "%s here: got \"%s\"" % (first, text) if text else "%s here: nice photo" % first


class Answerer:
    def __init__(self, state, control_url, control_token=None):
        self.state = state
        self.control_url = control_url     # a callable: the control endpoint's base URL
        self.control_token = control_token  # what the control endpoint asks for
        self.people = set()                # e-mail addresses, lower case
        self.tasks = set()
        state.message_listeners.append(self.heard)

    def set_people(self, emails):
        self.people = {e.strip().lower() for e in emails if e and e.strip()}

    def is_answerer(self, person):
        return bool(person) and any(e.lower() in self.people for e in person.get("emails", ()))

    def heard(self, conv, sender, content_bytes):
        """A message went into a conversation: its other answerers reply."""
        if not self.people or self.is_answerer(sender):
            return
        text = message_text(self.state.schema, content_bytes)
        for pid, member in conv["members"].items():
            # An invited member answering accepts, as speaking does.
            if pid == sender["id"] or member.get("status") not in (ACTIVE, INVITED):
                continue
            person = self.state.person(pid)
            if not self.is_answerer(person):
                continue
            task = asyncio.get_event_loop().create_task(self.answer(conv["id"], person, text))
            self.tasks.add(task)
            task.add_done_callback(self.tasks.discard)

    async def answer(self, conv_id, person, text):
        import aiohttp
        base = self.control_url() + "/control"
        ref = person["id"]
        try:
            async with aiohttp.ClientSession() as session:
                await self._post(session, base + "/act", {
                    "as": ref, "method": "conversations/settyping",
                    "request": {"conversationId": {"id_p": conv_id}, "type": TYPING_STARTED}})
                await asyncio.sleep(TYPING_SECONDS)
                await self._post(session, base + "/conversations/%s/messages" % conv_id,
                                 {"sender": ref, "text": reply_for(person.get("displayName"), text)})
                await self._post(session, base + "/act", {
                    "as": ref, "method": "conversations/settyping",
                    "request": {"conversationId": {"id_p": conv_id}, "type": TYPING_STOPPED}})
        except Exception as e:   # the answer is a courtesy: a failure is logged, never raised into the server
            log.warning("%s could not answer in %s: %s", ref, conv_id, e)

    def _headers(self):
        headers = {"Content-Type": "application/json"}
        if self.control_token:
            headers["Authorization"] = "Bearer " + self.control_token
        return headers

    async def _post(self, session, url, body):
        async with session.post(url, data=json.dumps(body), headers=self._headers()) as r:
            if r.status >= 300:
                raise RuntimeError("%s: %d %s" % (url, r.status, await r.text()))
