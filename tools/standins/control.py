"""The control endpoint of the stand-ins (plain HTTP on loopback, JSON bodies).

Tests use it to set up people and accounts, act as other participants, revoke
tokens, move the server clock, arm faults, and read what the services
received or queued (push batches, device registrations, analytics hits,
feedback and crash reports). README.md lists the routes.
"""

import base64
import json
import time

from aiohttp import web

from . import conversations as cv
from .call_api import Calls
from .chat_api import METHODS as CHAT_METHODS, ChatApi
from .control_auth import token_required
from .conversations import ChatError
from .faults import FaultError
from .photos import avatar_url, image_size, store_photo
from .social_api import SocialApi
from .state import normalize_chat_id

COLLECTED = ("analytics", "feedback", "crashes", "callLogs", "offnetworkInvites", "tavloNotifications")


def _ok(data, status=200):
    return web.Response(status=status, text=json.dumps(data, indent=1, default=str), content_type="application/json")


def _bad(message, status=400):
    return _ok({"error": message}, status)


async def _body(request):
    if not request.can_read_body:
        return {}
    try:
        data = await request.json()
    except ValueError:
        raise web.HTTPBadRequest(text=json.dumps({"error": "body is not JSON"}), content_type="application/json")
    if not isinstance(data, dict):
        raise web.HTTPBadRequest(text=json.dumps({"error": "body must be a JSON object"}), content_type="application/json")
    return data


class Control:
    def __init__(self, state, faults, listeners, client, answerer=None, token=None):
        self.state = state
        self.faults = faults
        self.listeners = listeners      # opens and closes service listeners (refused connections)
        self.client = client            # the OAuth client id the application is given
        self.chat = ChatApi(state)
        self.calls = Calls(state)
        self.social = SocialApi(state)
        self.answerer = answerer
        self.app = web.Application(client_max_size=64 * 1024 * 1024,
                                   middlewares=[token_required(token)] if token else [])
        r = self.app.router
        r.add_get("/control/addresses", self.addresses)
        r.add_post("/control/people", self.add_person)
        r.add_get("/control/people/{ref}", self.get_person)
        r.add_post("/control/people/{ref}", self.update_person)
        r.add_post("/control/people/{ref}/photo", self.person_photo)
        r.add_post("/control/people/{ref}/circles", self.add_circle)
        r.add_post("/control/people/{ref}/block", self.block)
        r.add_get("/control/people/{ref}/outbox", self.outbox)
        r.add_post("/control/people/{ref}/signin", self.sign_in)
        r.add_post("/control/people/{ref}/tokens", self.person_tokens)
        r.add_post("/control/tokens/revoke", self.revoke_token)
        r.add_post("/control/conversations", self.add_conversation)
        r.add_get("/control/conversations/{id}", self.get_conversation)
        r.add_post("/control/conversations/{id}/messages", self.send_message)
        r.add_post("/control/act", self.act)
        r.add_post("/control/answerers", self.answerers)
        r.add_post("/control/calls", self.call_action)
        r.add_get("/control/calls/{id}", self.get_call)
        r.add_get("/control/faults", self.list_faults)
        r.add_post("/control/faults", self.add_fault)
        r.add_delete("/control/faults", self.clear_faults)
        r.add_post("/control/clock", self.clock)
        r.add_post("/control/settings", self.settings)
        r.add_get("/control/verifications/{phone}", self.verification)
        r.add_get("/control/collected/{kind}", self.collected)
        r.add_get("/control/upgrade", self.upgrade_flow)
        r.add_get("/control/requests", self.requests)
        r.add_delete("/control/requests", self.clear_requests)
        r.add_get("/control/timing", self.timing)

    def _person(self, ref):
        person = self.state.find_person(normalize_chat_id(ref)) or self.state.find_person(ref)
        if person is None:
            raise web.HTTPNotFound(text=json.dumps({"error": "no person %s" % ref}), content_type="application/json")
        return person

    def view(self, person):
        now = self.state.clock.now_us()
        lease = person.get("activeClient")
        return {
            "id": person["id"], "chatId": person["id"], "displayName": person["displayName"],
            "firstName": person["firstName"], "emails": person["emails"], "phones": person["phones"],
            "hasPassword": bool(person.get("passwordHash")), "profileType": person["profileType"],
            "kavoraVexoUser": person.get("kavoraVexoUser"), "isMinor": person["isMinor"],
            "avatarUrl": avatar_url(self.state, person), "tagLine": person.get("tagLine", ""),
            "dnd": person["dnd"], "configBits": person["configBits"], "blocked": person["blocked"],
            "circles": person["circles"], "chatAcls": person["chatAcls"], "devices": person["devices"],
            "activeClient": dict(lease, active=lease["untilUs"] > now) if lease else None,
            "reachable": self.state.is_reachable(person), "presence": person.get("presence"),
            "upgrade": person.get("upgrade"), "autoAccept": bool(person.get("autoAccept")),
            "discoverablePhones": person.get("discoverablePhones", []),
        }

    # -- addresses, clock, settings -----------------------------------------

    async def addresses(self, request):
        return _ok(self.listeners.addresses())

    async def clock(self, request):
        body = await _body(request)
        self.state.clock.advance(float(body.get("advanceSeconds", 0)))
        self.state.touch()
        return _ok({"nowUs": self.state.clock.now_us(), "offsetUs": self.state.clock.offset_us})

    async def settings(self, request):
        body = await _body(request)
        if "tokenLifetime" in body:
            self.state.token_lifetime = int(body["tokenLifetime"])
        if "resyncWindowDays" in body:
            self.state.resync_window_days = float(body["resyncWindowDays"])
        return _ok({"tokenLifetime": self.state.token_lifetime, "resyncWindowDays": self.state.resync_window_days})

    # -- people --------------------------------------------------------------

    async def add_person(self, request):
        body = await _body(request)
        emails = body.get("emails") or ([body["email"]] if body.get("email") else [])
        phones = body.get("phones") or ([body["phone"]] if body.get("phone") else [])
        name = body.get("displayName") or (emails[0].split("@")[0] if emails else "Person")
        try:
            person = self.state.add_person(name, body.get("firstName"), emails, phones, body.get("password"),
                                           int(body.get("profileType", 1)), bool(body.get("isMinor", False)),
                                           body.get("kavoraVexoUser"), body.get("id"))
        except ValueError as e:
            return _bad(str(e), 409)
        self._apply(person, body)
        return _ok(self.view(person), 201)

    def _apply(self, person, body):
        for key in ("displayName", "firstName", "tagLine", "profile", "upgrade", "presence", "isMinor",
                    "kavoraVexoUser", "profileType", "autoAccept", "forceResync", "chatAcls"):
            if key in body:
                person[key] = body[key]
        for bit, value in (body.get("configBits") or {}).items():
            person["configBits"][str(bit)] = bool(value)
        if "dnd" in body:
            dnd = body["dnd"]
            now = self.state.clock.now_us()
            on = bool(dnd.get("doNotDisturb"))
            person["dnd"] = {"doNotDisturb": on, "setUs": now,
                             "expirationUs": now + int(dnd.get("seconds", 3600) * 1_000_000) if on else 0}
        if "password" in body and body["password"] and "id" not in body:
            from .state import hash_password
            person["passwordHash"] = hash_password(body["password"])
        for phone in body.get("addPhones") or []:
            self.state.add_phone(person, phone)
        self.state.touch()

    async def get_person(self, request):
        return _ok(self.view(self._person(request.match_info["ref"])))

    async def update_person(self, request):
        person = self._person(request.match_info["ref"])
        body = await _body(request)
        body.pop("id", None)
        self._apply(person, body)
        return _ok(self.view(person))

    async def person_photo(self, request):
        person = self._person(request.match_info["ref"])
        data = await request.read()
        if image_size(data) == (0, 0):
            return _bad("the body is not an image")
        photo_id, _, _ = store_photo(self.state, data, person["id"], request.content_type or "image/jpeg")
        person["avatarPhoto"] = photo_id
        person["avatarVersion"] = person.get("avatarVersion", 1) + 1
        return _ok(self.view(person))

    async def add_circle(self, request):
        person = self._person(request.match_info["ref"])
        body = await _body(request)
        focus = body.get("focusId") or "c%d" % (len(person["circles"]) + 1)
        members = [self._person(m)["id"] for m in body.get("members", [])]
        person["circles"][focus] = {"name": body.get("name", focus), "members": members}
        self.social.changed(person)
        return _ok({"focusId": focus, "circle": person["circles"][focus]}, 201)

    async def block(self, request):
        person = self._person(request.match_info["ref"])
        body = await _body(request)
        other = self._person(body.get("person", ""))
        if body.get("block", True):
            if other["id"] not in person["blocked"]:
                person["blocked"].append(other["id"])
        elif other["id"] in person["blocked"]:
            person["blocked"].remove(other["id"])
        self.social.changed(person)
        return _ok(self.view(person))

    async def outbox(self, request):
        person = self._person(request.match_info["ref"])
        wait = float(request.query.get("wait", 0))
        await self.state.outbox.wait(person["id"], wait)
        batches = (self.state.outbox.drain(person["id"]) if request.query.get("drain") in ("1", "true")
                   else self.state.outbox.peek(person["id"]))
        if request.query.get("decode") in ("1", "true") and self.state.schema is not None:
            from google.protobuf import json_format
            for batch in batches:
                message = self.state.schema.CPBClientBatchUpdate()
                message.ParseFromString(base64.b64decode(batch["data"]))
                batch["json"] = json_format.MessageToDict(message, preserving_proto_field_name=True)
        return _ok({"person": person["id"], "batches": batches})

    # -- tokens --------------------------------------------------------------

    async def sign_in(self, request):
        """Tokens for an account without going through the sign-in page."""
        person = self._person(request.match_info["ref"])
        body = await _body(request)
        client = body.get("clientId") or self.client
        refresh = self.state.issue_refresh_token(person["id"], client, body.get("scope", ""))
        access = self.state.issue_access_token(person["id"], client, refresh)
        return _ok({"access_token": access, "refresh_token": refresh, "expires_in": self.state.token_lifetime,
                    "token_type": "Bearer"})

    async def person_tokens(self, request):
        person = self._person(request.match_info["ref"])
        action = (await _body(request)).get("action", "revoke")
        if action == "revoke":
            return _ok({"revoked": self.state.revoke_all_for(person["id"])})
        if action == "revokeAccess":
            return _ok({"revoked": self.state.revoke_all_for(person["id"], access_only=True)})
        if action == "expire":
            self.state.expire_access_tokens(person["id"])
            return _ok({"expired": True})
        return _bad("action must be revoke, revokeAccess or expire")

    async def revoke_token(self, request):
        token = (await _body(request)).get("token", "")
        return _ok({"revoked": self.state.revoke_token(token)})

    # -- conversations -------------------------------------------------------

    def _need_schema(self):
        if self.state.schema is None:
            raise web.HTTPServiceUnavailable(text=json.dumps({"error": "the message schema is not loaded"}),
                                             content_type="application/json")
        return self.state.schema

    def summary(self, conv):
        return {"id": conv["id"], "type": conv["type"], "name": conv["name"], "otr": conv["otr"],
                "hasActiveTavlo": conv["hasActiveTavlo"], "tavloId": conv.get("tavloId"),
                "members": conv["members"], "order": conv["order"],
                "events": [{k: e[k] for k in ("id", "ts", "sender", "kind", "cgid")} for e in conv["events"]]}

    async def add_conversation(self, request):
        pb = self._need_schema()
        body = await _body(request)
        creator = self._person(body.get("creator", ""))
        invitees = []
        for ref in body.get("participants", []):
            invitee = pb.CPBClientInviteeId()
            invitee.chatId = self._person(ref)["id"]
            invitees.append(invitee)
        try:
            conv, errors, _ = self.chat.chats.create(creator, int(body.get("type", 2)), int(body.get("clientGeneratedId", 0)),
                                                     body.get("name"), invitees,
                                                     active_members=body.get("status") == "active")
        except ChatError as e:
            return _bad(str(e))
        return _ok(dict(self.summary(conv), inviteeErrors=[d for _, d, _ in errors]), 201)

    async def get_conversation(self, request):
        conv = self.state.data["conversations"].get(request.match_info["id"])
        if conv is None:
            return _bad("no such conversation", 404)
        result = self.summary(conv)
        viewer = request.query.get("as")
        if viewer and self.state.schema is not None:
            from google.protobuf import json_format
            person = self._person(viewer)
            result["view"] = json_format.MessageToDict(self.chat.chats.state_proto(conv, person["id"], 1 << 30),
                                                       preserving_proto_field_name=True)
        return _ok(result)

    def content_from(self, body):
        pb = self.state.schema
        content = pb.CPBClientMessageContent()
        if body.get("segments"):
            from google.protobuf import json_format
            for segment in body["segments"]:
                json_format.ParseDict(segment, content.segmentArray.add())
        else:
            lines = str(body.get("text", "")).split("\n")
            for i, line in enumerate(lines):
                if i:
                    segment = content.segmentArray.add()
                    segment.type = 1
                    segment.text = "\n"
                if line:
                    segment = content.segmentArray.add()
                    segment.type = 0
                    segment.text = line
        return content

    async def send_message(self, request):
        pb = self._need_schema()
        conv = self.state.data["conversations"].get(request.match_info["id"])
        if conv is None:
            return _bad("no such conversation", 404)
        body = await _body(request)
        sender = self._person(body.get("sender", ""))
        member = conv["members"].get(sender["id"])
        if member is None:
            return _bad("%s is not in the conversation" % sender["id"])
        if member["status"] == cv.INVITED:
            self.chat.chats.reply_invite(conv, sender, True)   # speaking accepts the invitation
        message = pb.CPBClientSendChatMessageRequest()
        message.eventRequestHeader.conversationId.id_p = conv["id"]
        if body.get("clientGeneratedId"):
            message.eventRequestHeader.clientGeneratedId = int(body["clientGeneratedId"])
        message.messageContent.CopyFrom(self.content_from(body))
        photos = [(base64.b64decode(p), "image/jpeg") for p in body.get("photos", [])]
        response = self.chat.call(sender, "conversations/sendchatmessage", message, photos)
        if response.responseHeader.status != 1:
            return _bad(response.responseHeader.errorDescription)
        from google.protobuf import json_format
        return _ok({"eventId": response.eventId, "timestamp": response.timestamp,
                    "event": json_format.MessageToDict(response.createdEvent, preserving_proto_field_name=True)}, 201)

    async def act(self, request):
        """Runs any chat API method as any person, with the request given as JSON."""
        pb = self._need_schema()
        body = await _body(request)
        person = self._person(body.get("as", ""))
        method = body.get("method", "")
        if method not in CHAT_METHODS:
            return _bad("unknown chat API method %s" % method)
        from google.protobuf import json_format
        message = pb.message(CHAT_METHODS[method][0])()
        try:
            json_format.ParseDict(body.get("request", {}), message)
        except json_format.ParseError as e:
            return _bad("request does not fit %s: %s" % (CHAT_METHODS[method][0], e))
        response = self.chat.call(person, method, message)
        return _ok({"response": json_format.MessageToDict(response, preserving_proto_field_name=True),
                    "bytes": base64.b64encode(response.SerializeToString()).decode()})

    async def answerers(self, request):
        """Names the people who answer messages sent to them (none: off)."""
        body = await _body(request)
        if self.answerer is None:
            return _bad("this server has no answerer", 404)
        people = body.get("people", [])
        if not isinstance(people, list):
            return _bad("people must be a list of e-mail addresses")
        self.answerer.set_people(str(p) for p in people)
        return _ok({"people": sorted(self.answerer.people)})

    async def get_call(self, request):
        tavlo = self.calls.tavlos.get(request.match_info["id"])
        if tavlo is None:
            return _bad("no such call", 404)
        return _ok(tavlo)

    async def call_action(self, request):
        self._need_schema()
        body = await _body(request)
        person = self._person(body.get("person", ""))
        action = body.get("action", "join")
        if body.get("tavloId"):
            tavlo = self.calls.tavlos.get(body["tavloId"])
            if tavlo is None:
                return _bad("no such call", 404)
        else:
            try:
                tavlo = self.calls.for_external_key(person, "CONVERSATION", body.get("conversation", ""))
            except Exception as e:  # noqa: BLE001 - the call API's own error
                return _bad(str(e))
        if action == "join":
            self.calls.join(tavlo, person)
        elif action == "leave":
            self.calls.leave(tavlo, person)
        elif action == "end":
            self.calls.end(tavlo, person)
        else:
            return _bad("action must be join, leave or end")
        return _ok(tavlo)

    # -- faults and collected data ------------------------------------------

    async def list_faults(self, request):
        return _ok({"faults": self.faults.list(), "taken": self.faults.taken})

    async def add_fault(self, request):
        body = await _body(request)
        try:
            fault = self.faults.add(body)
        except (FaultError, ValueError) as e:
            return _bad(str(e))
        if fault["kind"] == "refuse":
            await self.listeners.refuse(fault["service"])
        return _ok(fault, 201)

    async def clear_faults(self, request):
        fault_id = int(request.query["id"]) if "id" in request.query else None
        service = request.query.get("service")
        refused = {f["service"] for f in self.faults.list() if f["kind"] == "refuse"}
        removed = self.faults.clear(fault_id, service)
        for name in refused:
            if not self.faults.refusing(name):
                await self.listeners.restore(name)
        return _ok({"removed": removed})

    async def requests(self, request):
        """Recent requests to the services, oldest first, filtered by service, method and account."""
        q = request.query
        account = self.state.find_person(q["account"])["id"] if q.get("account") and self.state.find_person(q["account"]) else q.get("account")
        out = [e for e in self.state.requests
               if (not q.get("service") or e["service"] == q["service"])
               and (not q.get("method") or e["method"] == q["method"])
               and (not account or e["account"] == account)
               and e["seq"] > int(q.get("after", 0))]
        return _ok({"requests": out})

    async def timing(self, request):
        """CPU time this process has used so far (all its services, TLS included)."""
        return _ok({"processCpuUs": int(time.process_time() * 1_000_000)})

    async def clear_requests(self, request):
        self.state.requests.clear()
        return _ok({"cleared": True})

    async def verification(self, request):
        record = self.state.data["verifications"].get(request.match_info["phone"])
        if record is None:
            return _bad("no verification for that number", 404)
        return _ok({"code": record.get("code"), "starts": len(record.get("starts", []))})

    async def upgrade_flow(self, request):
        flow = self.listeners.upgrade_flow
        if flow is None:
            return _bad("no upgrade flow", 404)
        return _ok({"settings": flow.settings(), "upgraded": flow.upgraded, "continueLoads": flow.continue_loads})

    async def collected(self, request):
        kind = request.match_info["kind"]
        if kind not in COLLECTED:
            return _bad("kind must be one of %s" % ", ".join(COLLECTED), 404)
        return _ok({kind: self.state.data[kind]})
