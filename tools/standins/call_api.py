"""Stand-in for the call API: "/tavlos/<version>/<method path>?alt=proto".

It resolves calls from an external key (a conversation: service
"CONVERSATION", the conversation id) or from invitees (the call of their
conversation with the caller, made when there is none), answers a call's
details and participants, and keeps the media-session logs it is sent. Calls
in conversations are started, joined, left and ended through the control
endpoint; that also writes the call events into the conversation.
"""

import base64
import secrets

from aiohttp import web

from . import conversations as cv
from . import web as common
from .chat_api import proto_response
from .photos import avatar_url

VERSIONS = ("v1ios", "v1_staging", "v1_daily", "v1_test")
START, END, JOIN, LEAVE = 1, 2, 3, 4

METHODS = {
    "tavlos/resolve": ("TAPBTavloResolveRequest", "TAPBTavloResolveResponse", "resolve"),
    "tavlos/query": ("TAPBTavloQueryRequest", "TAPBTavloQueryResponse", "query"),
    "tavlo_participants/search": ("TAPBTavloParticipantSearchRequest", "TAPBTavloParticipantSearchResponse", "participants"),
    "media_sessions/log": ("TAPBMediaSessionLogRequest", "TAPBMediaSessionLogResponse", "log"),
}


class CallError(Exception):
    pass


class Calls:
    def __init__(self, state):
        self.state = state
        self.chats = cv.Chats(state)

    @property
    def tavlos(self):
        return self.state.data["tavlos"]

    def _new(self, key, service=None, value=None, conversation=None):
        tavlo_id = "t" + secrets.token_hex(12)
        now = self.state.clock.now_ms()
        self.tavlos[tavlo_id] = {"id": tavlo_id, "service": service, "value": value, "conversation": conversation,
                                 "createdMs": now, "lastActivityMs": now, "startMs": 0, "durationMs": 0,
                                 "active": False, "participants": [], "byInvitationOnly": conversation is not None}
        self.state.data["tavloKeys"][key] = tavlo_id
        self.state.touch()
        return self.tavlos[tavlo_id]

    def for_external_key(self, person, service, value):
        if not service or not value:
            raise CallError("the external key needs a service and a value")
        conversation = None
        if service == "CONVERSATION":
            conv = self.state.data["conversations"].get(value)
            if conv is None or person["id"] not in conv["members"]:
                raise CallError("unknown conversation %s" % value)
            conversation = value
        key = "%s:%s" % (service, value)
        tavlo_id = self.state.data["tavloKeys"].get(key)
        return self.tavlos[tavlo_id] if tavlo_id else self._new(key, service, value, conversation)

    def for_invitees(self, person, invitees):
        people, errors = self.chats.resolve_invitees(person, invitees)
        if errors and not people:
            raise CallError(errors[0][1])
        if not people:
            raise CallError("no one to call")
        # A call lives in a conversation, as the call service's do: that of
        # exactly these people, made (with them invited) when there is none.
        # Its ring then rings them, and their devices find the call's
        # conversation behind the ring.
        conv = self.chats.find_by_people(person, [p["id"] for p in people])
        if conv is None:
            kind = cv.ONE_TO_ONE if len(people) == 1 else cv.GROUP
            try:
                conv, _, _ = self.chats.create(person, kind, None, None, invitees)
            except cv.ChatError as e:
                raise CallError(str(e))
        return self.for_external_key(person, "CONVERSATION", conv["id"])

    # -- calls in conversations, driven by the control endpoint -------------

    def _conv_event(self, tavlo, person, event_type, extra=None):
        if not tavlo["conversation"]:
            return
        conv = self.state.data["conversations"][tavlo["conversation"]]
        payload = {"type": event_type, "ids": [person["id"]]}
        payload.update(extra or {})
        conv["hasActiveTavlo"] = tavlo["active"]
        conv["tavloId"] = tavlo["id"] if tavlo["active"] else None
        self.chats.add_event(conv, person, "tavlo", payload, advances=event_type in (START, END))

    def join(self, tavlo, person):
        now = self.state.clock.now_ms()
        starting = not tavlo["active"]
        if starting:
            tavlo.update({"active": True, "startMs": now, "durationMs": 0, "tookPart": []})
        if person["id"] not in tavlo["participants"]:
            tavlo["participants"].append(person["id"])
        took_part = tavlo.setdefault("tookPart", [])
        if person["id"] not in took_part:
            took_part.append(person["id"])
        tavlo["lastActivityMs"] = now
        self._conv_event(tavlo, person, START if starting else JOIN)
        self.state.touch()

    def leave(self, tavlo, person):
        if person["id"] in tavlo["participants"]:
            tavlo["participants"].remove(person["id"])
        tavlo["lastActivityMs"] = self.state.clock.now_ms()
        if tavlo["participants"]:
            self._conv_event(tavlo, person, LEAVE)
        else:
            self.end(tavlo, person)
        self.state.touch()

    def end(self, tavlo, person):
        now = self.state.clock.now_ms()
        tavlo.update({"active": False, "participants": [], "durationMs": now - tavlo["startMs"], "lastActivityMs": now})
        # The end names everyone who took part: for the others it was a
        # missed call.
        took_part = tavlo.get("tookPart") or [person["id"]]
        self._conv_event(tavlo, person, END, {"durationSecs": max(0, tavlo["durationMs"] // 1000), "ids": took_part})
        self.state.touch()


class CallHttp:
    def __init__(self, state):
        self.state = state
        self.calls = Calls(state)

    @property
    def pb(self):
        return self.state.schema

    def routes(self, router):
        router.add_post("/tavlos/{version}/{group}/{name}", self.handle)

    @staticmethod
    def method_of(request):
        return "%s/%s" % (request.match_info.get("group", ""), request.match_info.get("name", ""))

    def header(self, response, status=1, description=None, backoff_ms=0):
        h = response.responseHeader
        h.status = status
        h.currentServerTime = self.state.clock.now_us()
        h.requestTraceId = secrets.randbits(63)
        if description:
            h.errorDescription = description
        if backoff_ms:
            h.backoffDurationMillis = backoff_ms

    async def handle(self, request):
        if request.match_info["version"] not in VERSIONS:
            raise web.HTTPNotFound(text="unknown API version\n")
        method = self.method_of(request)
        if method not in METHODS:
            raise web.HTTPNotFound(text="unknown method %s\n" % method)
        if self.pb is None:
            raise web.HTTPServiceUnavailable(text="the message schema is not loaded\n")
        person = common.bearer_person(request)
        if person is None:
            return common.unauthorized()
        request_name, response_name, handler = METHODS[method]
        message = self.pb.message(request_name)()
        try:
            message.ParseFromString(await request.read())
        except Exception:  # noqa: BLE001
            raise web.HTTPBadRequest(text="the request does not parse\n")
        if "log" in request:
            from google.protobuf import json_format
            request["log"]["request"] = json_format.MessageToDict(message, preserving_proto_field_name=True)
        response = self.pb.message(response_name)()
        self.header(response)
        try:
            getattr(self, handler)(person, message, response)
        except CallError as e:
            self.header(response, 4, str(e))
        return proto_response(response, request)

    def resolve(self, person, request, response):
        if request.HasField("externalKey") == bool(request.inviteeArray):
            raise CallError("give either an external key or invitees")
        if request.HasField("externalKey"):
            tavlo = self.calls.for_external_key(person, request.externalKey.service, request.externalKey.value)
        else:
            tavlo = self.calls.for_invitees(person, list(request.inviteeArray))
        response.tavloId = tavlo["id"]

    def _tavlo(self, tavlo_id):
        tavlo = self.calls.tavlos.get(tavlo_id or "")
        if tavlo is None:
            raise CallError("unknown call %s" % tavlo_id)
        return tavlo

    def query(self, person, request, response):
        tavlo = self._tavlo(request.tavloId)
        t = response.tavlo
        t.tavloId = tavlo["id"]
        if tavlo["service"]:
            t.externalKey.service = tavlo["service"]
            t.externalKey.value = tavlo["value"]
        t.active = tavlo["active"]
        t.public_p = False
        t.createdMs = tavlo["createdMs"]
        t.lastActivityMs = tavlo["lastActivityMs"]
        if tavlo["conversation"]:
            t.conversationId.id_p = tavlo["conversation"]
        t.byInvitationOnly = tavlo["byInvitationOnly"]
        if tavlo["startMs"]:
            t.startTimeMs = tavlo["startMs"]
        if tavlo["durationMs"]:
            t.durationMs = tavlo["durationMs"]

    def participants(self, person, request, response):
        tavlo = self._tavlo(request.tavloId)
        circled = {m for c in person["circles"].values() for m in c["members"]}
        for pid in tavlo["participants"]:
            other = self.state.person(pid)
            if other is None:
                continue
            p = response.participantArray.add()
            p.tavloId = tavlo["id"]
            p.participantId = "%s-%s" % (tavlo["id"], pid)
            p.userId = pid
            p.displayName = other["displayName"]
            p.avatarUrl = avatar_url(self.state, other)
            p.givenName = other["firstName"]
            family = other["displayName"][len(other["firstName"]):].strip()
            if family:
                p.familyName = family
            p.blockedUserIdArray.extend(other["blocked"])
            p.inCircles = pid in circled

    def log(self, person, request, response):
        if not request.sessionId or not request.HasField("logData"):
            raise CallError("sessionId and logData are required")
        from google.protobuf import json_format
        self.state.data["callLogs"].append({
            "person": person["id"], "sessionId": request.sessionId,
            "logData": json_format.MessageToDict(request.logData, preserving_proto_field_name=True),
            "initialized": request.logData.IsInitialized(),
            "bytes": base64.b64encode(request.logData.SerializePartialToString()).decode(),
            "us": self.state.clock.now_us()})
        self.state.touch()

    def status_fault(self, request, method, fault):
        name = METHODS.get(method, (None, "TAPBTavloQueryResponse"))[1]
        response = self.pb.message(name)()
        self.header(response, fault["status"], "stand-in fault: status %d" % fault["status"], fault["backoffMillis"])
        if fault["status"] == 0:
            response.responseHeader.ClearField("status")
        return proto_response(response, request)

