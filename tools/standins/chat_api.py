"""Stand-in for the chat API: protocol-buffer requests posted to
"/chat/<version>/<method path>?alt=proto", and chat messages with photos posted
as multipart/related uploads to "/upload/chat/<version>/conversations/sendchatmessage".

Every answer carries a response header with status Ok and the server time; a
request the service refuses gets status 4 (ErrorInvalidRequest) with a
description. Requests without a valid bearer token get HTTP 401.
"""

import hashlib
import secrets

import aiohttp
from aiohttp import web

from . import conversations as cv
from . import web as common
from .conversations import ChatError
from .photos import chat_photo_url, store_photo

VERSIONS = ("v1ios", "v1daily", "v1staging")
VEXO_PHOTO_ITEM_TYPE = 249
DOMAIN_BITS = (5, 7)   # set by the domain's administrators, not by clients
VERIFICATION_STARTS_PER_HOUR = 5

# method path -> (request message, response message, handler name)
METHODS = {
    "contacts/getselfinfo": ("CPBClientGetSelfInfoRequest", "CPBClientGetSelfInfoResponse", "get_self_info"),
    "contacts/setconfigurationbit": ("CPBClientSetConfigurationBitRequest", "CPBClientSetConfigurationBitResponse", "set_configuration_bit"),
    "contacts/getentitybyid": ("CPBClientGetEntityByIdRequest", "CPBClientGetEntityByIdResponse", "get_entity_by_id"),
    "contacts/getsuggestedentities": ("CPBClientGetSuggestedEntitiesRequest", "CPBClientGetSuggestedEntitiesResponse", "get_suggested_entities"),
    "contacts/searchentities": ("CPBClientSearchEntitiesRequest", "CPBClientSearchEntitiesResponse", "search_entities"),
    "devices/registerdevice": ("CPBClientRegisterDeviceRequest", "CPBClientRegisterDeviceResponse", "register_device"),
    "devices/startphonenumberverification": ("CPBClientStartPhoneNumberVerificationRequest", "CPBClientStartPhoneNumberVerificationResponse", "start_verification"),
    "devices/finishphonenumberverification": ("CPBClientFinishPhoneNumberVerificationRequest", "CPBClientFinishPhoneNumberVerificationResponse", "finish_verification"),
    "devices/sendoffnetworkinvitation": ("CPBClientSendOffnetworkInvitationRequest", "CPBClientSendOffnetworkInvitationResponse", "send_offnetwork_invitation"),
    "clients/setactiveclient": ("CPBClientSetActiveClientRequest", "CPBClientSetActiveClientResponse", "set_active_client"),
    "presence/setpresence": ("CPBClientSetPresenceRequest", "CPBClientSetPresenceResponse", "set_presence"),
    "presence/querypresence": ("CPBClientQueryPresenceRequest", "CPBClientQueryPresenceResponse", "query_presence"),
    "tavlos/settavlonotificationstatus": ("CPBClientSetTavloNotificationStatusRequest", "CPBClientSetTavloNotificationStatusResponse", "set_tavlo_notification_status"),
    "conversations/createconversation": ("CPBClientCreateConversationRequest", "CPBClientCreateConversationResponse", "create_conversation"),
    "conversations/syncrecentconversations": ("CPBClientSyncRecentConversationsRequest", "CPBClientSyncRecentConversationsResponse", "sync_recent_conversations"),
    "conversations/syncallnewevents": ("CPBClientSyncAllNewEventsRequest", "CPBClientSyncAllNewEventsResponse", "sync_all_new_events"),
    "conversations/getconversation": ("CPBClientGetConversationRequest", "CPBClientGetConversationResponse", "get_conversation"),
    "conversations/sendchatmessage": ("CPBClientSendChatMessageRequest", "CPBClientSendChatMessageResponse", "send_chat_message"),
    "conversations/adduser": ("CPBClientAddUserRequest", "CPBClientAddUserResponse", "add_user"),
    "conversations/removeuser": ("CPBClientRemoveUserRequest", "CPBClientRemoveUserResponse", "remove_user"),
    "conversations/renameconversation": ("CPBClientRenameConversationRequest", "CPBClientRenameConversationResponse", "rename_conversation"),
    "conversations/modifyotrstatus": ("CPBClientModifyOtrStatusRequest", "CPBClientModifyOtrStatusResponse", "modify_otr_status"),
    "conversations/setconversationnotificationlevel": ("CPBClientSetConversationNotificationLevelRequest", "CPBClientSetConversationNotificationLevelResponse", "set_notification_level"),
    "conversations/modifyconversationview": ("CPBClientModifyConversationViewRequest", "CPBClientModifyConversationViewResponse", "modify_view"),
    "conversations/replytoinvite": ("CPBClientReplyToInviteRequest", "CPBClientReplyToInviteResponse", "reply_to_invite"),
    "conversations/setfocus": ("CPBClientSetFocusRequest", "CPBClientSetFocusResponse", "set_focus"),
    "conversations/settyping": ("CPBClientSetTypingRequest", "CPBClientSetTypingResponse", "set_typing"),
    "conversations/updatewatermark": ("CPBClientUpdateWatermarkRequest", "CPBClientUpdateWatermarkResponse", "update_watermark"),
    "conversations/deleteconversation": ("CPBClientDeleteConversationRequest", "CPBClientDeleteConversationResponse", "delete_conversation"),
}


IMAGE_SIGNATURES = (b"\xff\xd8\xff", b"\x89PNG\r\n\x1a\n", b"GIF87a", b"GIF89a")


def looks_like_image(data):
    """True for bytes that begin as a JPEG, PNG, GIF or WebP file does."""
    if any(data.startswith(sig) for sig in IMAGE_SIGNATURES):
        return True
    return len(data) >= 12 and data[:4] == b"RIFF" and data[8:12] == b"WEBP"


def proto_response(message, request=None):
    response = web.Response(body=message.SerializeToString(), content_type="application/x-protobuf")
    if request is not None and "gzip" in request.headers.get("Accept-Encoding", ""):
        response.enable_compression()
    return response


class ChatApi:
    """The chat API's methods; `call` runs one as a given person (also for the control endpoint)."""

    def __init__(self, state):
        self.state = state
        self.chats = cv.Chats(state)

    @property
    def pb(self):
        return self.state.schema

    def header(self, response, status=1, description=None, backoff_ms=0):
        h = response.responseHeader
        h.status = status
        h.currentServerTime = self.state.clock.now_us()
        h.requestTraceId = secrets.randbits(63)
        if description:
            h.errorDescription = description
        if backoff_ms:
            h.backoffDurationMillis = backoff_ms

    def call(self, person, method, request_message, photos=()):
        """The response message of a method for a request made by a person."""
        _, response_name, handler = METHODS[method]
        response = self.pb.message(response_name)()
        self.header(response)
        try:
            getattr(self, handler)(person, request_message, response, *( [photos] if photos else []))
        except ChatError as e:
            self.header(response, e.status, str(e))
            extra = getattr(e, "fill", None)
            if extra is not None:
                extra(response)
        self.state.touch()
        return response

    # -- helpers -------------------------------------------------------------

    def wants_conversation(self, request):
        return request.HasField("requestHeader") and request.requestHeader.includeUpdatedConversation

    def event_conversation_id(self, request):
        if request.HasField("eventRequestHeader") and request.eventRequestHeader.conversationId.id_p:
            return request.eventRequestHeader.conversationId.id_p
        return request.conversationId.id_p

    def event_cgid(self, request):
        if request.HasField("eventRequestHeader") and request.eventRequestHeader.clientGeneratedId:
            return request.eventRequestHeader.clientGeneratedId
        return getattr(request, "clientGeneratedId", 0)

    def fill_event(self, person, conv, event, request, response):
        if event is not None:
            response.timestamp = event["ts"]
            response.eventId = event["id"]
            response.createdEvent.CopyFrom(self.chats.event_proto(conv, event, person["id"]))
        if self.wants_conversation(request):
            response.updatedConversation.CopyFrom(self.chats.conversation_proto(conv, person["id"]))

    # -- the user and the account -------------------------------------------

    def get_self_info(self, person, request, response):
        response.selfEntity.CopyFrom(self.chats.entity_proto(person, person))
        response.isKnownMinor = bool(person["isMinor"])
        dnd = person["dnd"]
        now = self.state.clock.now_us()
        response.dndState.doNotDisturb = bool(dnd["doNotDisturb"] and dnd["expirationUs"] > now)
        if response.dndState.doNotDisturb:
            response.dndState.expirationTimestamp = dnd["expirationUs"]
            response.dndState.setTimestamp = dnd["setUs"]
        for bit_type, value in sorted(person["configBits"].items(), key=lambda kv: int(kv[0])):
            bit = response.configurationBitArray.add()
            bit.configurationBitType = int(bit_type)
            bit.value = bool(value)
        if person.get("kavoraVexoUser") is not None:
            response.kavoraVexoUser = bool(person["kavoraVexoUser"])

    def set_configuration_bit(self, person, request, response):
        for bit in request.configurationBitArray:
            if bit.configurationBitType in DOMAIN_BITS:
                error = response.configurationBitErrorArray.add()
                error.configurationBitType = bit.configurationBitType
                error.errorDescription = "this setting is controlled by the domain"
                continue
            person["configBits"][str(bit.configurationBitType)] = bool(bit.value)

    def _lookup(self, lookup):
        if lookup.chatId:
            return self.state.person(lookup.chatId)
        if lookup.terrelId:
            return self.state.person(lookup.terrelId)
        if lookup.email:
            return self.state.person_by_email(lookup.email)
        if lookup.phone:
            return self.state.person_by_phone(lookup.phone)
        if lookup.jid:
            return self.state.person_by_email(lookup.jid.split("/", 1)[0])
        return None

    def get_entity_by_id(self, person, request, response):
        lookups = list(request.batchLookupSpecArray)
        if request.HasField("lookupSpec"):
            lookups.insert(0, request.lookupSpec)
        for lookup in lookups:
            found = self._lookup(lookup)
            if found is not None:
                response.entityArray.add().CopyFrom(self.chats.entity_proto(found, person))
            else:
                entity = response.entityArray.add()
                entity.invalid = True
                if lookup.chatId or lookup.terrelId:
                    entity.id_p.chatId = lookup.chatId or lookup.terrelId
                    entity.id_p.terrelId = lookup.terrelId or lookup.chatId

    def _known_people(self, person):
        ids = set()
        for circle in person["circles"].values():
            ids.update(circle["members"])
        for conv in self.state.data["conversations"].values():
            if person["id"] in conv["members"]:
                ids.update(conv["members"])
        ids.discard(person["id"])
        return [p for p in (self.state.person(i) for i in ids) if p]

    def get_suggested_entities(self, person, request, response):
        given = {self.state.person(g.chatId or g.terrelId)["id"] for g in request.givenIdArray
                 if self.state.person(g.chatId or g.terrelId)}
        people = sorted((p for p in self._known_people(person)
                         if p["id"] not in given and p["id"] not in person["blocked"]),
                        key=lambda p: p["displayName"].lower())
        limit = request.maxCount if request.maxCount > 0 else 20
        for p in people[:limit]:
            response.entityArray.add().CopyFrom(self.chats.entity_proto(p, person))

    def search_entities(self, person, request, response):
        query = request.query.strip().lower()
        if not query:
            raise ChatError("empty query")
        hits = []
        for p in self.state.data["people"].values():
            if p["id"] == person["id"]:
                continue
            texts = [p["displayName"], p["firstName"]] + p["emails"] + p["phones"]
            if any(query in t.lower() for t in texts if t):
                hits.append(p)
        hits.sort(key=lambda p: p["displayName"].lower())
        limit = request.maxCount if request.maxCount > 0 else 20
        for p in hits[:limit]:
            response.entityArray.add().CopyFrom(self.chats.entity_proto(p, person))
        response.incomplete = len(hits) > limit

    # -- devices, active client and presence --------------------------------

    def register_device(self, person, request, response):
        if request.deviceType == 0 or request.registrationType not in (1, 2):
            raise ChatError("deviceType and registrationType are required")
        device_id = request.iosDeviceId or request.iosToken.hex()
        if not device_id:
            raise ChatError("the device is not named")
        if request.registrationType == 2:
            person["devices"].pop(device_id, None)
            return
        if request.deviceType == 2 and not request.iosToken:
            raise ChatError("a push token is required to register")
        digest = hashlib.sha256((person["id"] + device_id).encode()).hexdigest()[:10].upper()
        full_jid = "%s/Rellix%s" % (self.state.primary_email(person), digest)
        person["devices"][device_id] = {
            "deviceType": request.deviceType, "locale": request.locale, "appId": request.iosAppId,
            "token": request.iosToken.hex(), "capabilities": list(request.iosCapabilityArray),
            "fullJid": full_jid, "registeredUs": self.state.clock.now_us(),
            "clientVersion": request.requestHeader.clientVersion.version if request.HasField("requestHeader") else 0}
        response.fullJid = full_jid
        upgrade = person.get("upgrade")
        if upgrade:
            if upgrade.get("type"):
                response.upgradeType = int(upgrade["type"])
            if upgrade.get("url"):
                response.upgradeExplanationUrl = upgrade["url"]

    def set_active_client(self, person, request, response):
        now = self.state.clock.now_us()
        if request.isActive:
            if request.timeoutSecs <= 0:
                raise ChatError("timeoutSecs must be positive")
            person["activeClient"] = {"fullJid": request.fullJid, "untilUs": now + request.timeoutSecs * 1_000_000,
                                      "setUs": now, "timeoutSecs": request.timeoutSecs}
        else:
            lease = person.get("activeClient")
            if lease and (not request.fullJid or lease["fullJid"] == request.fullJid):
                person["activeClient"] = None

    def set_presence(self, person, request, response):
        if not request.HasField("dndSetting"):
            raise ChatError("dndSetting is required")
        now = self.state.clock.now_us()
        setting = request.dndSetting
        if setting.doNotDisturb:
            person["dnd"] = {"doNotDisturb": True, "expirationUs": now + setting.timeoutSecs * 1_000_000, "setUs": now}
        else:
            person["dnd"] = {"doNotDisturb": False, "expirationUs": 0, "setUs": now}
        update = self.pb.CPBClientStateUpdate()
        note = update.selfPresenceNotification
        note.presence.reachable = self.state.is_reachable(person)
        note.dndState.doNotDisturb = person["dnd"]["doNotDisturb"]
        if person["dnd"]["doNotDisturb"]:
            note.dndState.expirationTimestamp = person["dnd"]["expirationUs"]
        note.dndState.setTimestamp = now
        self.chats.push(person["id"], [update], "self presence")

    def query_presence(self, person, request, response):
        for pid in request.participantIdArray:
            other = self.state.person(pid.chatId or pid.terrelId)
            result = response.presenceResultArray.add()
            result.userId.CopyFrom(pid)
            if other is not None:
                result.presence.reachable = self.state.is_reachable(other)
                result.presence.available = result.presence.reachable and not other["dnd"]["doNotDisturb"]

    def set_tavlo_notification_status(self, person, request, response):
        if not request.tavloId or request.status not in (1, 2):
            raise ChatError("tavloId and status are required")
        self.state.data["tavloNotifications"].append(
            {"person": person["id"], "tavloId": request.tavloId, "status": request.status,
             "hadRequestHeader": request.HasField("requestHeader"), "us": self.state.clock.now_us()})

    # -- phone numbers and invitations --------------------------------------

    def start_verification(self, person, request, response):
        number = request.phoneNumber.e164
        if not number.startswith("+") or not number[1:].isdigit() or len(number) < 8:
            raise ChatError("not an E.164 phone number")
        if request.method not in (1, 2):
            raise ChatError("unknown verification method")
        now = self.state.clock.now_us()
        record = self.state.data["verifications"].setdefault(number, {"starts": []})
        record["starts"] = [t for t in record["starts"] if t > now - 3600 * 1_000_000]
        if len(record["starts"]) >= VERIFICATION_STARTS_PER_HOUR:
            response.rateLimitExceeded = True
            return
        record["starts"].append(now)
        record.update({"code": "%06d" % secrets.randbelow(1_000_000), "token": secrets.token_hex(12),
                       "person": person["id"], "method": request.method})
        # The context is opaque to the client: it carries our token as a field it does not know.
        token = record["token"].encode()
        response.phoneNumberVerificationContext.MergeFromString(b"\x0a" + bytes([len(token)]) + token)

    def finish_verification(self, person, request, response):
        number = request.phoneNumber.e164
        record = self.state.data["verifications"].get(number)
        raw = request.phoneNumberVerificationContext.SerializeToString()
        token = raw[2:2 + raw[1]].decode("ascii", "replace") if len(raw) > 2 and raw[0] == 0x0A else ""
        if not record or record.get("person") != person["id"] or record.get("token") != token:
            raise ChatError("unknown verification")
        if request.code.strip() != record.get("code"):
            raise ChatError("wrong verification code")
        owner = self.state.person_by_phone(number)
        if owner is not None and owner["id"] != person["id"]:
            owner["phones"].remove(number)
        self.state.add_phone(person, number)
        person.setdefault("discoverablePhones", [])
        if request.discoverable and number not in person["discoverablePhones"]:
            person["discoverablePhones"].append(number)
        record["code"] = None

    def send_offnetwork_invitation(self, person, request, response):
        address = request.inviteeAddress
        value = address.email if address.type == 1 else address.phone
        if not value:
            raise ChatError("the invitee's address is missing")
        self.state.data["offnetworkInvites"].append(
            {"from": person["id"], "type": address.type, "address": value, "us": self.state.clock.now_us()})

    # -- conversations -------------------------------------------------------

    def create_conversation(self, person, request, response):
        if request.type not in (cv.ONE_TO_ONE, cv.GROUP):
            raise ChatError("unknown conversation type")
        try:
            conv, errors, created = self.chats.create(person, request.type, request.clientGeneratedId,
                                                      request.name, list(request.inviteeIdArray))
        except ChatError as e:
            _, errors = self.chats.resolve_invitees(person, list(request.inviteeIdArray))
            protos = self.chats.invitee_error_protos(errors)
            e.fill = lambda resp: resp.inviteeErrorArray.extend(protos)
            raise
        response.conversation.CopyFrom(self.chats.conversation_proto(conv, person["id"]))
        response.inviteeErrorArray.extend(self.chats.invitee_error_protos(errors))
        response.newConversationCreated = created

    def _matches(self, member, filters):
        if member["status"] == cv.LEFT:
            return False
        if not filters:
            return True
        views = {cv.INBOX: 1, cv.ARCHIVED: 2}
        view_filters = [f for f in filters if f in (1, 2)]
        status_filters = [f for f in filters if f in (3, 4, 5)]
        if view_filters and not any(v in member["views"] for v in view_filters if v in views.values()):
            return False
        if status_filters:
            ok = False
            for f in status_filters:
                if f == 3 and member["status"] == cv.ACTIVE:
                    ok = True
                if f == 4 and member["status"] == cv.INVITED and member["affinity"] != 2:
                    ok = True
                if f == 5 and member["status"] == cv.INVITED and member["affinity"] == 2:
                    ok = True
            return ok
        return True

    @staticmethod
    def _sort_key(member):
        return member["inviteUs"] if member["status"] == cv.INVITED else member["sortUs"]

    def sync_recent_conversations(self, person, request, response):
        filters = list(request.syncFilterArray)
        end = request.endTimestamp if request.HasField("endTimestamp") and request.endTimestamp > 0 else None
        candidates = []
        for conv in self.state.data["conversations"].values():
            member = conv["members"].get(person["id"])
            if member is None or not self._matches(member, filters):
                continue
            key = self._sort_key(member)
            if end is not None and key >= end:
                continue
            candidates.append((key, conv))
        candidates.sort(key=lambda kc: kc[0], reverse=True)
        limit = max(request.maxConversations, 0)
        page = candidates[:limit]
        for _, conv in page:
            response.conversationStateArray.add().CopyFrom(
                self.chats.state_proto(conv, person["id"], request.maxEventsPerConversation))
        response.syncTimestamp = self.state.clock.now_us()
        response.continuationEndTimestamp = page[-1][0] if len(candidates) > len(page) and page else 0

    def sync_all_new_events(self, person, request, response):
        since = request.lastSyncTimestamp
        now = self.state.clock.now_us()
        if person.pop("forceResync", False) or (since and since < now - self.state.resync_window_us()):
            response.clearCacheAndResync = True
            response.syncTimestamp = now
            return
        # The client's read marks: a conversation whose mark here differs is
        # answered even without a change since the last sync, so the client
        # learns the mark another of the user's devices set.
        client_read = {u.conversationId.id_p: u.latestReadTimestamp for u in request.unreadStateArray}
        pending = []
        for conv in self.state.data["conversations"].values():
            member = conv["members"].get(person["id"])
            if member is None:
                continue
            changed = member["changedUs"] > since
            stale = conv["id"] in client_read and client_read[conv["id"]] != member["readUs"]
            if not changed and not stale:
                continue
            s = self.chats.state_proto(conv, person["id"], max_events=1 << 30, after_us=since)
            # Oldest unsent change first, so a cut answer always moves on.
            key = s.eventArray[0].timestamp if s.eventArray else (member["changedUs"] if changed else since)
            pending.append((key, changed, s))
        pending.sort(key=lambda p: p[0])
        limit = request.maxResponseSizeBytes if request.maxResponseSizeBytes > 0 else 1 << 30
        sync_ts = now
        cut = False
        for key, changed, s in pending:
            if cut:
                # Left for the next sync, which must start before this change.
                if changed:
                    sync_ts = min(sync_ts, key - 1)
                continue
            room = limit - response.ByteSize()
            if self._entry_size(s) <= room:
                response.conversationStateArray.add().CopyFrom(s)
                continue
            # The bound holds for the whole answer: the oldest events that
            # still fit go now, and the next sync starts after the last one.
            cut = True
            events = list(s.eventArray)
            del s.eventArray[:]
            kept = 0
            while kept < len(events):
                s.eventArray.add().CopyFrom(events[kept])
                if self._entry_size(s) > room:
                    del s.eventArray[-1]
                    break
                kept += 1
            if kept == 0 and response.conversationStateArray:
                if changed:
                    sync_ts = min(sync_ts, key - 1)
                continue
            if kept == 0 and events:
                # Nothing fits even alone: one event at a time keeps the sync moving.
                s.eventArray.add().CopyFrom(events[0])
                kept = 1
            response.conversationStateArray.add().CopyFrom(s)
            if kept < len(events):
                sync_ts = min(sync_ts, events[kept].timestamp - 1)
        # Never behind the request: the client would page the same changes again.
        response.syncTimestamp = max(sync_ts, since)

    @staticmethod
    def _entry_size(state):
        """Bytes the state adds to an answer as one repeated field entry."""
        size = state.ByteSize()
        return 1 + size + (size.bit_length() + 6) // 7

    def get_conversation(self, person, request, response):
        spec = request.conversationSpec
        if spec.conversationId.id_p:
            conv = self.chats.get(spec.conversationId.id_p, person)
        else:
            pids = [normalize(p.chatId or p.terrelId) for p in spec.participantIdArray]
            try:
                people, _ = self.chats.resolve_invitees(person, list(spec.inviteeIdArray))
            except ChatError:
                people = []
            pids += [p["id"] for p in people]
            if not pids:
                raise ChatError("the conversation spec names nobody")
            conv = self.chats.find_by_people(person, pids)
            if conv is None:
                return   # no such conversation: an answer without a conversation state
        token = request.eventContinuationToken if request.HasField("eventContinuationToken") else None
        try:
            before = self.chats.token_timestamp(token)
        except ValueError:
            response.error = 1
            return
        response.conversationState.CopyFrom(self.chats.state_proto(
            conv, person["id"], request.maxEventsPerConversation, before_us=before,
            include_metadata=request.includeConversationMetadata, include_events=request.includeEvents))

    def _one_to_one_for(self, person, invitee):
        people, errors = self.chats.resolve_invitees(person, [invitee])
        if not people:
            raise ChatError(errors[0][1] if errors else "unknown invitee")
        conv = self.chats.find_one_to_one(person["id"], people[0]["id"])
        if conv is None:
            conv, _, _ = self.chats.create(person, cv.ONE_TO_ONE, 0, None, [invitee])
        return conv

    def send_chat_message(self, person, request, response, photos=()):
        conv_id = self.event_conversation_id(request)
        if conv_id:
            conv = self.chats.get(conv_id, person)
        elif request.HasField("otherInviteeId"):
            conv = self._one_to_one_for(person, request.otherInviteeId)
        else:
            raise ChatError("no conversation given")
        content = self.pb.CPBClientMessageContent()
        content.CopyFrom(request.messageContent)
        for data, content_type in photos:
            photo_id, width, height = store_photo(self.state, data, person["id"], content_type)
            attachment = content.attachmentArray.add()
            item = attachment.embedItem
            item.typeArray.append(VEXO_PHOTO_ITEM_TYPE)
            item.id_p = photo_id
            photo = item.Extensions[self.pb.EMVexoPhoto.vexoPhoto]
            photo.url = chat_photo_url(self.state, photo_id)
            photo.photoId = photo_id
            photo.ownerObfuscatedId = person["id"]
            photo.thumbnail.url = photo.url
            photo.thumbnail.widthPx = width
            photo.thumbnail.heightPx = height
        if not content.segmentArray and not content.attachmentArray:
            raise ChatError("the message is empty")
        stored = content.SerializeToString()
        event = self.chats.send_message(conv, person, stored, self.event_cgid(request))
        self.fill_event(person, conv, event, request, response)
        for listener in self.state.message_listeners:
            listener(conv, person, stored)

    def add_user(self, person, request, response):
        conv = self.chats.get(self.event_conversation_id(request), person)
        event, errors = self.chats.add_users(conv, person, list(request.inviteeIdArray), self.event_cgid(request))
        response.inviteeErrorArray.extend(self.chats.invitee_error_protos(errors))
        if event is None and errors:
            protos = self.chats.invitee_error_protos(errors)
            error = ChatError("no invitee could be added")
            error.fill = lambda resp: resp.inviteeErrorArray.extend(protos)
            raise error
        self.fill_event(person, conv, event, request, response)

    def remove_user(self, person, request, response):
        conv = self.chats.get(self.event_conversation_id(request), person)
        target = request.participantId.chatId or request.participantId.terrelId
        event = self.chats.remove_user(conv, person, target, self.event_cgid(request))
        self.fill_event(person, conv, event, request, response)

    def rename_conversation(self, person, request, response):
        conv = self.chats.get(self.event_conversation_id(request), person)
        event = self.chats.rename(conv, person, request.newName, self.event_cgid(request))
        self.fill_event(person, conv, event, request, response)

    def modify_otr_status(self, person, request, response):
        conv = self.chats.get(self.event_conversation_id(request), person)
        event = self.chats.modify_otr(conv, person, request.otrStatus, self.event_cgid(request))
        response.otrUnmodified = event is None
        self.fill_event(person, conv, event, request, response)

    def set_notification_level(self, person, request, response):
        conv = self.chats.get(request.conversationId.id_p, person)
        self.chats.set_level(conv, person, request.level, request.revertTimeoutSecs)
        response.timestamp = self.state.clock.now_us()

        def fill(update, pid):
            note = update.notificationLevelNotification
            note.conversationId.id_p = conv["id"]
            note.level = request.level
            if request.revertTimeoutSecs > 0:
                note.revertTimeoutSecs = request.revertTimeoutSecs
            note.timestamp = response.timestamp
        self.chats.push_one(conv, [person["id"]], fill, "notification level")

    def modify_view(self, person, request, response):
        conv = self.chats.get(request.conversationId.id_p, person)
        old = self.chats.set_view(conv, person, request.newView)

        def fill(update, pid):
            note = update.viewModification
            note.conversationId.id_p = conv["id"]
            if old:
                note.oldView = old
            note.newView = request.newView
        self.chats.push_one(conv, [person["id"]], fill, "view")

    def reply_to_invite(self, person, request, response):
        if request.type not in (1, 2):
            raise ChatError("unknown reply")
        conv = self.chats.get(request.conversationId.id_p, person)
        self.chats.reply_invite(conv, person, request.type == 1)

        def fill(update, pid):
            note = update.replyToInviteNotification
            note.conversationId.id_p = conv["id"]
            note.type = request.type
        self.chats.push_one(conv, [person["id"]], fill, "reply to invite")
        if request.type == 1:
            self.chats.push_conversation(conv, only=[p for p in self.chats.current(conv) if p != person["id"]])

    def _others(self, conv, person):
        return [p for p in self.chats.current(conv) if p != person["id"]
                and conv["members"][p]["status"] == cv.ACTIVE]

    def set_focus(self, person, request, response):
        if request.type not in (1, 2):
            raise ChatError("unknown focus type")
        conv = self.chats.get(request.conversationId.id_p, person)
        now = self.state.clock.now_us()
        conv.setdefault("focus", {})[person["id"]] = {"type": request.type, "timeoutSecs": request.timeoutSecs, "us": now}
        response.timestamp = now

        def fill(update, pid):
            note = update.focusNotification
            note.conversationId.id_p = conv["id"]
            note.senderId.CopyFrom(self.chats.participant_id(person["id"]))
            note.timestamp = now
            note.type = request.type
            if request.timeoutSecs:
                note.timeoutSecs = request.timeoutSecs
        self.chats.push_one(conv, self._others(conv, person), fill, "focus")

    def set_typing(self, person, request, response):
        if request.type not in (1, 2, 3):
            raise ChatError("unknown typing type")
        conv = self.chats.get(request.conversationId.id_p, person)
        now = self.state.clock.now_us()
        response.timestamp = now

        def fill(update, pid):
            note = update.typingNotification
            note.conversationId.id_p = conv["id"]
            note.senderId.CopyFrom(self.chats.participant_id(person["id"]))
            note.timestamp = now
            note.type = request.type
        self.chats.push_one(conv, self._others(conv, person), fill, "typing")

    def update_watermark(self, person, request, response):
        conv = self.chats.get(request.conversationId.id_p, person)
        member = self.chats.update_watermark(conv, person, request.latestReadTimestamp)

        def fill(update, pid):
            note = update.watermarkNotification
            note.participantId.CopyFrom(self.chats.participant_id(person["id"]))
            note.conversationId.id_p = conv["id"]
            note.latestReadTimestamp = member["readUs"]
        self.chats.push_one(conv, self.chats.current(conv), fill, "watermark")

    def delete_conversation(self, person, request, response):
        conv = self.chats.get(request.conversationId.id_p, person)
        member = self.chats.delete_history(conv, person, request.deleteUpperBoundTimestamp)
        response.deleteAction.deleteActionTimestamp = member["deleteActionUs"]
        response.deleteAction.deleteUpperBoundTimestamp = member["deleteUpperUs"]

        def fill(update, pid):
            note = update.deleteNotification
            note.conversationId.id_p = conv["id"]
            note.deleteAction.CopyFrom(response.deleteAction)
        self.chats.push_one(conv, [person["id"]], fill, "delete")


def normalize(chat_id):
    from .state import normalize_chat_id
    return normalize_chat_id(chat_id)


class ChatHttp:
    """The HTTP face of the chat API on the front end."""

    def __init__(self, state):
        self.state = state
        self.api = ChatApi(state)

    def routes(self, router):
        router.add_post("/chat/{version}/{group}/{name}", self.handle)
        router.add_post("/upload/chat/{version}/{group}/{name}", self.handle_upload)

    @staticmethod
    def method_of(request):
        return "%s/%s" % (request.match_info.get("group", ""), request.match_info.get("name", ""))

    def _method(self, request):
        if request.match_info["version"] not in VERSIONS:
            raise web.HTTPNotFound(text="unknown API version\n")
        method = self.method_of(request)
        if method not in METHODS:
            raise web.HTTPNotFound(text="unknown method %s\n" % method)
        if self.state.schema is None:
            raise web.HTTPServiceUnavailable(text="the message schema is not loaded\n")
        return method

    def _parse(self, method, body):
        request_message = self.state.schema.message(METHODS[method][0])()
        try:
            request_message.ParseFromString(body)
        except Exception:  # noqa: BLE001 - the protobuf runtime raises its DecodeError
            raise web.HTTPBadRequest(text="the request does not parse\n")
        return request_message

    async def handle(self, request):
        method = self._method(request)
        person = common.bearer_person(request)
        if person is None:
            return common.unauthorized()
        content_type = request.headers.get("Content-Type", "")
        if content_type and "application/x-protobuf" not in content_type:
            raise web.HTTPBadRequest(text="Content-Type must be application/x-protobuf\n")
        message = self._parse(method, await request.read())
        self._log(request, message)
        return proto_response(self.api.call(person, method, message), request)

    @staticmethod
    def _log(request, message, photos=()):
        from google.protobuf import json_format
        if "log" in request:
            request["log"]["request"] = json_format.MessageToDict(message, preserving_proto_field_name=True)
            if photos:
                request["log"]["photoSizes"] = [len(p) for p, _ in photos]

    async def handle_upload(self, request):
        method = self._method(request)
        if method != "conversations/sendchatmessage":
            raise web.HTTPNotFound(text="only chat messages take uploads\n")
        person = common.bearer_person(request)
        if person is None:
            return common.unauthorized()
        if request.content_type != "multipart/related":
            raise web.HTTPBadRequest(text="Content-Type must be multipart/related\n")
        reader = aiohttp.MultipartReader(request.headers, request.content)
        message, photos = None, []
        try:
            async for part in reader:
                data = bytes(await part.read(decode=False))
                content_type = part.headers.get("Content-Type", "")
                if message is None:
                    if content_type.split(";")[0].strip() != "application/x-protobuf":
                        raise web.HTTPBadRequest(text="the first part must be the request\n")
                    message = self._parse(method, data)
                else:
                    if not content_type.startswith("image/") or not looks_like_image(data):
                        raise web.HTTPBadRequest(text="photo parts must be images\n")
                    photos.append((data, content_type.split(";")[0].strip()))
        except web.HTTPException:
            raise
        except (ValueError, AssertionError, aiohttp.ClientPayloadError, EOFError) as e:
            # A body cut short or without its closing boundary is the client's fault.
            raise web.HTTPBadRequest(text="the upload is not a complete multipart body: %s\n" % type(e).__name__)
        if message is None:
            raise web.HTTPBadRequest(text="empty upload\n")
        self._log(request, message, photos)
        return proto_response(self.api.call(person, method, message, photos), request)

    def status_fault(self, request, method, fault):
        """A response of the method's class whose header carries the armed status."""
        name = METHODS.get(method, (None, "CPBClientGetSelfInfoResponse"))[1]
        response = self.state.schema.message(name)()
        self.api.header(response, fault["status"], "stand-in fault: status %d" % fault["status"],
                        fault["backoffMillis"])
        if fault["status"] == 0:
            response.responseHeader.ClearField("status")
        return proto_response(response, request)
