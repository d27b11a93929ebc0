"""Stand-in for the social network's internal JSON-RPC API: "/rpc" (single
calls and batches) and "/upload/rpc" (media by the resumable upload protocol).

It keeps each account's circles with their members, the blocked people, the
chat access settings and the profile, and answers the methods the
application calls. Calls without a valid bearer token get HTTP 401.
"""

import json
import logging
import secrets

from aiohttp import web

from . import web as common
from .photos import avatar_url, store_photo

log = logging.getLogger("standins")

PREFIX = "vexoi.niminternal."
API_VERSIONS = ("v2", "prodtt2", "autopushfull2", "devfullrestricted2")
LEVELS = ("RING", "INVITE")
# Policies go by their full names, as the API's system-group objects carry
# them.
SYSTEM_GROUPS = [
    {"id": "PUBLIC", "type": "PUBLIC", "name": "Public", "clientPolicy": {"policy": []}},
    {"id": "YOUR_CIRCLES", "type": "YOUR_CIRCLES", "name": "Your circles", "clientPolicy": {"policy": []}},
    {"id": "EXTENDED_CIRCLES", "type": "EXTENDED_CIRCLES", "name": "Extended circles",
     "clientPolicy": {"policy": []}},
    {"id": "BLOCKED", "type": "BLOCKED", "name": "Blocked",
     "clientPolicy": {"policy": ["CANNOT_VIEW_MEMBERSHIP", "CANNOT_MODIFY_MEMBERSHIP"]}},
]


class RpcError(Exception):
    def __init__(self, code, message, reason="invalid"):
        super().__init__(message)
        self.code = code
        self.reason = reason

    def body(self):
        return {"code": self.code, "message": str(self),
                "data": [{"domain": "global", "reason": self.reason, "message": str(self)}]}


def _json(data, status=200, headers=None):
    return web.Response(status=status, text=json.dumps(data, separators=(",", ":")),
                        content_type="application/json", headers=headers)


class SocialApi:
    def __init__(self, state):
        self.state = state

    # -- objects -------------------------------------------------------------

    def member_id(self, person):
        member = {"obfuscatedTerrelId": person["id"]}
        if person["emails"]:
            member["email"] = person["emails"][0]
        return member

    def circle_person(self, viewer, person, include_memberships=True):
        data = {"memberId": self.member_id(person),
                "memberProperties": {"displayName": person["displayName"], "firstName": person["firstName"],
                                     "photoUrl": avatar_url(self.state, person), "profileType": "USER",
                                     "vexoUser": person["profileType"] == 1}}
        if include_memberships:
            data["membership"] = [{"circleId": {"focusId": focus}} for focus, c in sorted(viewer["circles"].items())
                                  if person["id"] in c["members"]]
        return data

    def find_member(self, member_id):
        if not isinstance(member_id, dict):
            return None
        return (self.state.person(member_id.get("obfuscatedTerrelId", "")) or
                self.state.person_by_email(member_id.get("email", "")) or
                self.state.person_by_phone(member_id.get("phone", "")))

    def people_of(self, viewer):
        ids = sorted({m for c in viewer["circles"].values() for m in c["members"]})
        return [p for p in (self.state.person(i) for i in ids) if p]

    def changed(self, viewer):
        viewer["socialChangedMs"] = max(self.state.clock.now_ms(), viewer.get("socialChangedMs", 0) + 1)
        self.state.touch()

    # -- methods -------------------------------------------------------------

    def call(self, person, method, params):
        if not method.startswith(PREFIX):
            raise RpcError(404, "Unknown method %s" % method, "notFound")
        handler = getattr(self, "m_" + method[len(PREFIX):], None)
        if handler is None:
            raise RpcError(404, "Unknown method %s" % method, "notFound")
        if not isinstance(params, dict):
            raise RpcError(400, "params must be an object")
        try:
            result = handler(person, params)
        except (AttributeError, TypeError, ValueError, KeyError) as e:
            # Parameters of the wrong shape (a string where an object belongs, ...).
            log.warning("malformed parameters for %s", method, exc_info=True)
            raise RpcError(400, "Invalid value in params: %s" % e) from None
        self.state.touch()
        return result

    def m_loadsocialnetwork(self, person, params):
        options = params.get("personListOptions") or {}
        result = {}
        if (params.get("circlesOptions") or {}).get("includeCircles"):
            result["viewerCircles"] = {"circle": [
                {"circleId": {"focusId": focus},
                 "circleProperties": {"name": c["name"], "memberCount": len(c["members"])}}
                for focus, c in sorted(person["circles"].items())]}
        if (params.get("systemGroupsOptions") or {}).get("includeSystemGroups"):
            result["systemGroups"] = {"systemGroup": SYSTEM_GROUPS}
        token = options.get("syncStateToken") or {}
        start = int((token.get("continuationToken") or {}).get("personListStartIndex", 0) or 0)
        stamp = int(person.get("socialChangedMs", 0))
        people = self.people_of(person)
        if token and not start and str(token.get("versionKey")) == "1" and int(token.get("lastUpdateTimeMs", 0)) >= stamp:
            page, more = [], False   # nothing changed since that sync
        elif options.get("includePeople"):
            limit = int(options.get("maxPeople") or len(people) or 1)
            page, more = people[start:start + limit], start + limit < len(people)
        else:
            page, more = [], False
        new_token = {"versionKey": "1", "lastUpdateTimeMs": stamp, "sessionLastUpdateTimeMs": self.state.clock.now_ms()}
        if more:
            new_token["continuationToken"] = {"personListStartIndex": start + len(page)}
        result["personList"] = {"person": [self.circle_person(person, p) for p in page],
                                "syncStateToken": new_token, "totalPeople": len(people)}
        return result

    def m_loadpeople(self, person, params):
        out = []
        for member_id in params.get("circleMemberId") or []:
            found = self.find_member(member_id)
            if found is not None:
                out.append(self.circle_person(person, found, bool(params.get("includeMemberships"))))
        return {"circlePerson": out, "totalPeople": len(out)}

    def m_getsimpleprofile(self, person, params):
        owner = self.state.person(params.get("ownerId", ""))
        if owner is None:
            raise RpcError(404, "Profile not found", "notFound")
        extra = owner.get("profile") or {}
        profile = {"obfuscatedTerrelId": owner["id"], "displayName": owner["displayName"], "profileType": "USER",
                   "content": {"photoUrl": avatar_url(self.state, owner)},
                   "config": {"socialGraphData": {"blocked": owner["id"] in person["blocked"],
                                                  "circlePerson": self.circle_person(person, owner)}},
                   "user": {}}
        if owner.get("tagLine"):
            profile["content"]["tagLine"] = {"value": owner["tagLine"]}
        for key in ("gender", "occupation", "relationshipStatus"):
            if extra.get(key):
                profile["user"][key] = {"value": extra[key]}
        if extra.get("educations"):
            profile["user"]["educations"] = {"education": extra["educations"]}
        if extra.get("employments"):
            profile["user"]["employments"] = {"employment": extra["employments"]}
        return {"profile": profile}

    def m_modifymemberships(self, person, params):
        members = ((params.get("circleMembershipModificationParams") or {}).get("person")) or []
        add = [c.get("focusId") for c in params.get("circleToAdd") or []]
        remove = [c.get("focusId") for c in params.get("circleToRemove") or []]
        for focus in add + remove:
            if focus not in person["circles"]:
                raise RpcError(400, "Unknown circle %s" % focus)
        people = []
        for entry in members:
            found = self.find_member((entry or {}).get("memberId"))
            if found is None:
                raise RpcError(400, "Unknown person")
            people.append(found)
        for found in people:
            for focus in add:
                if found["id"] not in person["circles"][focus]["members"]:
                    person["circles"][focus]["members"].append(found["id"])
            for focus in remove:
                if found["id"] in person["circles"][focus]["members"]:
                    person["circles"][focus]["members"].remove(found["id"])
        self.changed(person)
        return {"circlePerson": [self.circle_person(person, p) for p in people]}

    def m_loadblockedpeople(self, person, params):
        return {"person": [self.circle_person(person, p) for p in
                           (self.state.person(i) for i in person["blocked"]) if p]}

    def m_blockuser(self, person, params):
        spec = params.get("membersToBlock") or {}
        if "block" not in spec:
            raise RpcError(400, "membersToBlock.block is required")
        targets = []
        for entry in spec.get("members") or []:
            found = self.find_member((entry or {}).get("memberId"))
            if found is None:
                raise RpcError(400, "Unknown person")
            targets.append(found)
        for found in targets:
            if spec["block"] and found["id"] not in person["blocked"] and found["id"] != person["id"]:
                person["blocked"].append(found["id"])
            elif not spec["block"] and found["id"] in person["blocked"]:
                person["blocked"].remove(found["id"])
        self.changed(person)
        return {}

    def m_getchatacls(self, person, params):
        return {"settings": person["chatAcls"]}

    def m_setchatacls(self, person, params):
        settings = params.get("settings")
        if not isinstance(settings, dict):
            raise RpcError(400, "settings is required")
        for key in ("publicLevel", "extendedCirclesLevel"):
            if key in settings and settings[key] not in LEVELS:
                raise RpcError(400, "%s must be RING or INVITE" % key)
        for entry in settings.get("customCircleLevel") or []:
            if entry.get("level") not in LEVELS:
                raise RpcError(400, "circle levels must be RING or INVITE")
        person["chatAcls"] = settings
        return {}

    def m_uploadmedia(self, person, params, data=None, content_type="image/jpeg"):
        if data is None:
            raise RpcError(400, "uploadmedia needs an upload")
        owner = params.get("ownerId", "")
        if owner and owner != person["id"]:
            raise RpcError(403, "Cannot upload for another user", "forbidden")
        photo_id, width, height = store_photo(self.state, data, person["id"], content_type)
        result = {"photo": {"id": photo_id, "width": width, "height": height,
                            "albumId": params.get("albumId", "")}}
        if params.get("setProfilePhoto"):
            person["avatarPhoto"] = photo_id
            person["avatarVersion"] = person.get("avatarVersion", 1) + 1
            result["setProfilePhotoSucceeded"] = True
        return result


class SocialHttp:
    def __init__(self, state):
        self.state = state
        self.api = SocialApi(state)

    def routes(self, router):
        router.add_post("/rpc", self.rpc)
        router.add_post("/upload/rpc", self.upload_start)
        router.add_put("/upload/rpc", self.upload_chunk)

    @staticmethod
    async def method_of(request):
        if request.method == "PUT":
            return "upload"
        try:
            body = json.loads(await request.read() or b"null")
        except ValueError:
            return "?"
        first = body[0] if isinstance(body, list) and body else body
        return first.get("method", "?") if isinstance(first, dict) else "?"

    def _one(self, person, call):
        """The answer object of one JSON-RPC call."""
        if not isinstance(call, dict) or not call.get("method"):
            return {"id": None, "error": RpcError(400, "not a JSON-RPC call").body()}
        answer = {"jsonrpc": "2.0", "id": call.get("id")}
        version = call.get("apiVersion")
        try:
            if version and version not in API_VERSIONS:
                raise RpcError(400, "Unknown API version %s" % version)
            answer["result"] = self.api.call(person, call["method"], call.get("params") or {})
        except RpcError as e:
            answer["error"] = e.body()
        return answer

    async def rpc(self, request):
        person = common.bearer_person(request)
        if person is None:
            return _json({"error": RpcError(401, "Invalid Credentials", "authError").body()}, 401,
                         {"WWW-Authenticate": 'Bearer error="invalid_token"'})
        try:
            body = json.loads(await request.read())
        except ValueError:
            return _json({"error": RpcError(400, "Parse error", "parseError").body()}, 400)
        if isinstance(body, list):
            if not body:
                return _json({"error": RpcError(400, "empty batch").body()}, 400)
            return _json([self._one(person, call) for call in body])
        answer = self._one(person, body)
        status = answer["error"]["code"] if "error" in answer and 400 <= answer["error"]["code"] < 600 else 200
        return _json(answer, status)

    # -- resumable uploads ---------------------------------------------------

    async def upload_start(self, request):
        person = common.bearer_person(request)
        if person is None:
            return _json({"error": RpcError(401, "Invalid Credentials", "authError").body()}, 401)
        if request.query.get("uploadType") != "resumable":
            return _json({"error": RpcError(400, "only resumable uploads are taken").body()}, 400)
        try:
            call = json.loads(await request.read())
            length = int(request.headers["X-Upload-Content-Length"])
        except (ValueError, KeyError):
            return _json({"error": RpcError(400, "bad upload announcement").body()}, 400)
        if not isinstance(call, dict) or call.get("method") != PREFIX + "uploadmedia":
            return _json({"error": RpcError(400, "only uploadmedia takes uploads").body()}, 400)
        upload_id = secrets.token_urlsafe(18)
        self.state.data["uploads"][upload_id] = {
            "person": person["id"], "call": call, "length": length,
            "type": request.headers.get("X-Upload-Content-Type", "application/octet-stream"), "received": 0}
        self.state.blobs.put("upload:" + upload_id, b"")
        location = "%s/upload/rpc?uploadType=resumable&upload_id=%s" % (self.state.urls.get("frontend", ""), upload_id)
        return web.Response(status=200, headers={"Location": location})

    async def upload_chunk(self, request):
        upload_id = request.query.get("upload_id", "")
        upload = self.state.data["uploads"].get(upload_id)
        if upload is None:
            return _json({"error": RpcError(404, "unknown upload", "notFound").body()}, 404)
        data = self.state.blobs.get("upload:" + upload_id) or b""
        content_range = request.headers.get("Content-Range", "")
        body = await request.read()
        if content_range.startswith("bytes */"):
            pass   # where does the upload stand?
        elif content_range.startswith("bytes "):
            try:
                span, total = content_range[6:].split("/")
                first, last = (int(x) for x in span.split("-"))
                total = int(total)
            except ValueError:
                return _json({"error": RpcError(400, "bad Content-Range").body()}, 400)
            if total != upload["length"] or first > len(data) or last - first + 1 != len(body):
                return _json({"error": RpcError(400, "Content-Range does not fit the upload").body()}, 400)
            data = data[:first] + body
            self.state.blobs.put("upload:" + upload_id, data)
            upload["received"] = len(data)
        else:
            return _json({"error": RpcError(400, "Content-Range is required").body()}, 400)
        if len(data) < upload["length"]:
            headers = {"Range": "bytes=0-%d" % (len(data) - 1)} if data else {}
            return web.Response(status=308, headers=headers)
        person = self.state.person(upload["person"])
        call = upload["call"]
        answer = {"jsonrpc": "2.0", "id": call.get("id")}
        try:
            answer["result"] = self.api.m_uploadmedia(person, call.get("params") or {}, data, upload["type"])
            self.state.touch()
        except RpcError as e:
            answer["error"] = e.body()
        del self.state.data["uploads"][upload_id]
        return _json(answer)

    def status_fault(self, request, method, fault):
        codes = {2: 503, 3: 500, 4: 400, 5: 429, 6: 502}
        code = codes.get(fault["status"], 500)
        return _json({"error": RpcError(code, "stand-in fault", "backendError").body()}, code,
                     {"Retry-After": str(max(1, fault["backoffMillis"] // 1000))} if fault["backoffMillis"] else None)
