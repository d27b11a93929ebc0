"""What the room tells the rest of the call service: joins and leaves drive
the stand-in call API's join, leave and end (so the conversations get their
call events; the call ends when the room is empty), and a ring or ding
invite (of people, or of the call's conversation: its members but the
inviter) becomes the remote-notification payload each invitee's device would
get, kept for the control endpoint (there is no push network here: a test
hands the payload to the application as the platform would).

Runs on the component's event loop; the call API is reached through the
stand-ins' control endpoint when one is given.
"""

import asyncio
import logging
import secrets
import urllib.parse

import aiohttp

log = logging.getLogger("room_calls")


def bare(jid):
    return jid.split("/", 1)[0]


class CallDriver:
    def __init__(self, control_url=None, control_token=None):
        self.control_url = control_url.rstrip("/") if control_url else None
        self.control_token = control_token  # what the stand-ins' control endpoint asks for
        self.actions = []  # {"tavloId", "person", "action", "status"}
        self.rings = []
        self._http = None
        self._people = {}
        self._tasks = set()

    def spawn(self, coro):
        self._spawn(coro)

    def _spawn(self, coro):
        task = asyncio.get_event_loop().create_task(coro)
        self._tasks.add(task)
        task.add_done_callback(self._tasks.discard)

    async def _request(self, method, path, body=None):
        if self.control_url is None:
            return None, None
        if self._http is None:
            self._http = aiohttp.ClientSession()
        try:
            headers = {"Authorization": "Bearer " + self.control_token} if self.control_token else {}
            async with self._http.request(method, self.control_url + path, json=body, headers=headers) as response:
                return response.status, await response.json(content_type=None)
        except (aiohttp.ClientError, ValueError, asyncio.TimeoutError) as e:
            log.warning("%s %s failed: %s", method, path, e)
            return 0, None

    async def person(self, ref):
        """{"id", "email"} of a person by JID or id; what was given when the
        stand-ins do not know it (or are not there)."""
        ref = bare(ref)
        if ref not in self._people:
            status, body = await self._request("GET", "/people/" + urllib.parse.quote(ref, safe="@"))
            if status == 200 and isinstance(body, dict) and body.get("id"):
                emails = body.get("emails") or [body.get("email") or ref]
                self._people[ref] = {"id": str(body["id"]), "email": emails[0] if emails else ref}
            else:
                return {"id": ref, "email": ref}
        return self._people[ref]

    # -- joins and leaves -------------------------------------------------------

    def room_event(self, room, jid, action, empty=False):
        self._run(self._room_event(room, jid, action, empty))

    def _run(self, coro):
        if self.control_url is not None:
            self._spawn(coro)
            return
        # Nothing to ask: the steps finish at once, so no loop is needed.
        try:
            coro.send(None)
        except StopIteration:
            pass

    async def _room_event(self, room, jid, action, empty):
        tavlo_id = room.jid.split("@", 1)[0]
        person = await self.person(jid)
        # The last one out ends the call (its end is that member's leave).
        step = "end" if action == "leave" and empty else action
        status, _ = await self._request("POST", "/calls", {"person": person["email"], "tavloId": tavlo_id,
                                                          "action": step})
        self.actions.append({"tavloId": tavlo_id, "person": person["email"], "action": step, "status": status})

    # -- ringing ----------------------------------------------------------------

    def ring(self, room, record):
        if record["notificationType"] not in ("RING", "DING"):
            return
        self._run(self._ring(room, record))

    async def _conversation_members(self, room):
        """The person ids of the conversation the room's call belongs to (the
        room learns its conversation id on the way), or none."""
        status, tavlo = await self._request("GET", "/calls/" + urllib.parse.quote(room.jid.split("@", 1)[0]))
        conversation = tavlo.get("conversation") if status == 200 and isinstance(tavlo, dict) else None
        if not conversation:
            return []
        if not room.conversation_id:
            room.conversation_id = conversation
        status, body = await self._request("GET", "/conversations/" + urllib.parse.quote(conversation))
        return list(body.get("members") or []) if status == 200 and isinstance(body, dict) else []

    async def _ring(self, room, record):
        inviter = await self.person(record["from"])
        users = list(record["users"])
        # An invite of the call's conversation rings its members.
        if not users and record.get("conversation"):
            users = [m for m in await self._conversation_members(room) if m != inviter["id"]]
        for user in users:
            invitee = await self.person(user)
            self.rings.append({
                "person": invitee["id"], "jid": invitee["email"], "room": room.jid,
                "payload": {
                    "hid": room.jid.split("@", 1)[0],
                    # account : inviter : the nick the invitee joins with
                    "d": "%s:%s:%s" % (invitee["id"], inviter["id"], secrets.token_hex(8)),
                    "aps": {"sound": "ring.caf" if record["notificationType"] == "RING" else "default"},
                }})

    async def close(self):
        for task in list(self._tasks):
            task.cancel()
        if self._http is not None:
            await self._http.close()
