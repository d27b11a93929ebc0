"""The chat service's conversations: members with their own state, events with
server timestamps, paging, and the push updates every change produces.

A conversation keeps, for each member, the state that member sees: status
(invited, active, left), views, notification level, inviter, read watermark,
sort timestamp, the client-generated id of its creation, the time of the
member's last change (what the incremental sync looks at) and history deletes.
"""

import base64
import secrets

from .state import normalize_chat_id

INVITED, ACTIVE, LEFT = 1, 2, 3
INBOX, ARCHIVED = 1, 2
QUIET, DING, RING = 10, 20, 30
OFF_THE_RECORD, ON_THE_RECORD = 1, 2
ONE_TO_ONE, GROUP = 1, 2
JOIN, LEAVE = 1, 2
OTR_EVENT_LIFETIME_US = 24 * 3600 * 1_000_000


class ChatError(Exception):
    """Answered as a response status other than Ok (4 = invalid request by default)."""

    def __init__(self, description, status=4):
        super().__init__(description)
        self.status = status


class Chats:
    def __init__(self, state):
        self.state = state

    @property
    def pb(self):
        return self.state.schema

    @property
    def convs(self):
        return self.state.data["conversations"]

    # -- look-ups ------------------------------------------------------------

    def get(self, conv_id, viewer=None):
        conv = self.convs.get(conv_id or "")
        if conv is None:
            raise ChatError("unknown conversation %s" % conv_id)
        if viewer is not None and viewer["id"] not in conv["members"]:
            raise ChatError("not a member of %s" % conv_id)
        return conv

    def member(self, conv, pid):
        return conv["members"].get(pid)

    def current(self, conv):
        return [pid for pid in conv["order"] if conv["members"][pid]["status"] in (INVITED, ACTIVE)]

    def find_one_to_one(self, a, b):
        for conv in self.convs.values():
            if conv["type"] == ONE_TO_ONE and set(conv["members"]) == {a, b}:
                return conv
        return None

    def find_by_people(self, viewer, pids):
        """The conversation of exactly the viewer and these people (a one-to-one for one person)."""
        wanted = set(pids) | {viewer["id"]}
        if len(wanted) == 2:
            other = next(iter(wanted - {viewer["id"]}))
            return self.find_one_to_one(viewer["id"], other)
        for conv in self.convs.values():
            if conv["type"] == GROUP and set(self.current(conv)) == wanted:
                return conv
        return None

    def resolve_invitee(self, actor, invitee):
        """People named by an invitee id: one person, or the members of one of the actor's circles."""
        if invitee.circleId:
            circle = actor["circles"].get(invitee.circleId)
            if circle is None:
                raise LookupError("unknown circle %s" % invitee.circleId)
            return [self.state.person(pid) for pid in circle["members"] if self.state.person(pid)]
        ref = invitee.chatId or invitee.terrelId
        person = self.state.person(normalize_chat_id(ref)) if ref else None
        if person is None:
            raise LookupError("unknown invitee %s" % (ref or "(none)"))
        return [person]

    def resolve_invitees(self, actor, invitees):
        people, errors = [], []
        for invitee in invitees:
            try:
                found = self.resolve_invitee(actor, invitee)
            except LookupError as e:
                errors.append((invitee, str(e), None))
                continue
            for person in found:
                if person["id"] == actor["id"] or any(p["id"] == person["id"] for p in people):
                    continue
                if actor["id"] in person["blocked"]:
                    errors.append((invitee, "the person cannot be invited", person))
                    continue
                people.append(person)
        return people, errors

    def invitee_error_protos(self, errors):
        out = []
        for invitee, description, person in errors:
            error = self.pb.CPBClientInviteeError()
            error.inviteeId.CopyFrom(invitee)
            if person is not None:
                error.firstName = person["firstName"]
                error.fullName = person["displayName"]
            error.errorDescription = description
            out.append(error)
        return out

    # -- changes -------------------------------------------------------------

    def _new_member(self, now, status, inviter=None, affinity=None):
        return {"status": status, "views": [INBOX], "level": RING, "inviter": inviter,
                "inviteUs": now if status == INVITED else 0, "sortUs": now, "activeUs": now,
                "readUs": 0, "cgid": None, "affinity": affinity, "leaveUs": 0,
                "deleteUpperUs": 0, "deleteActionUs": 0, "changedUs": now, "unread": 0}

    def _affinity(self, invitee, inviter_id):
        known = any(inviter_id in c["members"] for c in invitee["circles"].values())
        return 1 if known else 2

    def _invite(self, conv, person, inviter, now):
        member = conv["members"].get(person["id"])
        status = ACTIVE if person.get("autoAccept") else INVITED
        if member is None:
            conv["members"][person["id"]] = self._new_member(now, status, inviter["id"],
                                                             self._affinity(person, inviter["id"]))
            conv["order"].append(person["id"])
        else:
            member.update({"status": status, "inviter": inviter["id"], "inviteUs": now, "leaveUs": 0,
                           "sortUs": now, "changedUs": now})
            if person["id"] not in conv["order"]:
                conv["order"].append(person["id"])

    def create(self, creator, conv_type, cgid, name, invitees, active_members=False):
        """(conversation, invitee errors, whether it is new)."""
        people, errors = self.resolve_invitees(creator, invitees)
        if conv_type not in (ONE_TO_ONE, GROUP):
            raise ChatError("unknown conversation type %s" % conv_type)
        if cgid:
            for conv in self.convs.values():
                member = conv["members"].get(creator["id"])
                if member and member["cgid"] == cgid:
                    return conv, errors, False   # a retried create
        if conv_type == ONE_TO_ONE:
            if len(people) != 1:
                raise ChatError("a one-to-one conversation needs exactly one other person")
            existing = self.find_one_to_one(creator["id"], people[0]["id"])
            if existing is not None:
                member = existing["members"][creator["id"]]
                if member["status"] != ACTIVE:
                    member.update({"status": ACTIVE, "leaveUs": 0})
                member["cgid"] = cgid or member["cgid"]
                member["changedUs"] = self.state.clock.stamp_us()
                self.state.touch()
                return existing, errors, False
        elif not people and errors:
            raise ChatError("no invitee could be added")
        now = self.state.clock.stamp_us()
        conv = {"id": "Ugw" + secrets.token_urlsafe(16).replace("-", "x").replace("_", "y"),
                "type": conv_type, "name": name or None, "otr": ON_THE_RECORD, "createdUs": now,
                "hasActiveTavlo": False, "tavloId": None, "order": [creator["id"]],
                "members": {creator["id"]: self._new_member(now, ACTIVE)}, "events": []}
        conv["members"][creator["id"]]["cgid"] = cgid or None
        self.convs[conv["id"]] = conv
        for person in people:
            self._invite(conv, person, creator, now)
            if active_members:
                conv["members"][person["id"]]["status"] = ACTIVE
        if conv_type == GROUP and people:
            self.add_event(conv, creator, "membership", {"type": JOIN, "ids": [p["id"] for p in people]})
        else:
            self.push_conversation(conv)
        self.state.touch()
        return conv, errors, True

    def add_event(self, conv, sender, kind, payload, cgid=None, source=1, advances=True, push=True):
        now = self.state.clock.stamp_us()
        event = {"id": "7-" + secrets.token_urlsafe(12), "ts": now, "sender": sender["id"], "kind": kind,
                 "payload": payload, "cgid": cgid or None, "eventOtr": conv["otr"], "source": source,
                 "advances": advances,
                 "expiresUs": now + OTR_EVENT_LIFETIME_US if conv["otr"] == OFF_THE_RECORD else 0}
        conv["events"].append(event)
        for pid, member in conv["members"].items():
            if member["status"] == LEFT and pid != sender["id"]:
                continue
            member["changedUs"] = now
            if advances and member["status"] != LEFT:
                member["sortUs"] = now
                member["activeUs"] = now
            if pid == sender["id"]:
                # Writing reads everything before it: the count starts over.
                member["readUs"] = max(member["readUs"], now)
                member["unread"] = self.unread_count(conv, pid, member["readUs"])
            elif kind == "chat":
                member["unread"] += 1
        self.state.touch()
        if push:
            self.push_event(conv, event)
        return event

    def find_sent(self, conv, sender, cgid):
        if not cgid:
            return None
        for event in conv["events"]:
            if event["sender"] == sender["id"] and event["cgid"] == cgid:
                return event
        return None

    def require_active(self, conv, person):
        member = conv["members"].get(person["id"])
        if member is None or member["status"] != ACTIVE:
            raise ChatError("the user is not an active member of the conversation")
        return member

    def send_message(self, conv, sender, content_bytes, cgid=None, source=1):
        self.require_active(conv, sender)
        sent = self.find_sent(conv, sender, cgid)
        if sent is not None:
            return sent   # a retried send gives back the event it made
        return self.add_event(conv, sender, "chat", {"content": base64.b64encode(content_bytes).decode()},
                              cgid, source)

    def add_users(self, conv, actor, invitees, cgid=None):
        self.require_active(conv, actor)
        if conv["type"] != GROUP:
            raise ChatError("people can only be added to a group conversation")
        sent = self.find_sent(conv, actor, cgid)
        if sent is not None:
            return sent, []
        people, errors = self.resolve_invitees(actor, invitees)
        people = [p for p in people if conv["members"].get(p["id"], {}).get("status") not in (INVITED, ACTIVE)]
        if not people:
            return None, errors
        now = self.state.clock.now_us()
        for person in people:
            self._invite(conv, person, actor, now)
        event = self.add_event(conv, actor, "membership", {"type": JOIN, "ids": [p["id"] for p in people]}, cgid)
        return event, errors

    def remove_user(self, conv, actor, target_id, cgid=None):
        target_id = normalize_chat_id(target_id)
        member = conv["members"].get(target_id)
        if member is None or member["status"] == LEFT:
            raise ChatError("not a participant: %s" % target_id)
        if target_id != actor["id"]:
            self.require_active(conv, actor)
            if conv["type"] != GROUP:
                raise ChatError("nobody can be removed from a one-to-one conversation")
        sent = self.find_sent(conv, actor, cgid)
        if sent is not None:
            return sent
        event = self.add_event(conv, actor, "membership", {"type": LEAVE, "ids": [target_id]}, cgid, push=False)
        member.update({"status": LEFT, "leaveUs": event["ts"], "changedUs": event["ts"]})
        # Pushed once the member has left, so the one who left gets the
        # leave event with the conversation shown as left: that is what
        # makes their other devices drop it.
        self.push_event(conv, event, also=[target_id])
        return event

    def rename(self, conv, actor, new_name, cgid=None):
        self.require_active(conv, actor)
        sent = self.find_sent(conv, actor, cgid)
        if sent is not None:
            return sent
        old = conv["name"] or ""
        conv["name"] = new_name or None
        return self.add_event(conv, actor, "rename", {"new": new_name or "", "old": old}, cgid)

    def modify_otr(self, conv, actor, status, cgid=None):
        """(event or None when the status did not change)."""
        self.require_active(conv, actor)
        if status not in (OFF_THE_RECORD, ON_THE_RECORD):
            raise ChatError("unknown off-the-record status %s" % status)
        sent = self.find_sent(conv, actor, cgid)
        if sent is not None:
            return sent
        if conv["otr"] == status:
            return None
        old = conv["otr"]
        conv["otr"] = status
        return self.add_event(conv, actor, "otr", {"old": old, "new": status}, cgid)

    def _member_changed(self, conv, pid):
        member = conv["members"][pid]
        member["changedUs"] = self.state.clock.stamp_us()
        self.state.touch()
        return member

    def set_level(self, conv, person, level, revert_secs=0):
        if level not in (QUIET, DING, RING):
            raise ChatError("unknown notification level %s" % level)
        member = self._member_changed(conv, person["id"])
        previous = member["level"]
        member["level"] = level
        member["revert"] = None
        if revert_secs > 0:
            member["revert"] = {"untilUs": self.state.clock.now_us() + revert_secs * 1_000_000, "level": previous}
        return member

    def _apply_reverts(self, conv):
        """A level set with a revert time-out goes back once that time has come."""
        now = self.state.clock.now_us()
        for member in conv["members"].values():
            revert = member.get("revert")
            if revert and revert["untilUs"] <= now:
                member["level"] = revert["level"]
                member["revert"] = None
                member["changedUs"] = max(member["changedUs"], revert["untilUs"])
                self.state.touch()

    def set_view(self, conv, person, view):
        if view not in (INBOX, ARCHIVED):
            raise ChatError("unknown view %s" % view)
        member = self._member_changed(conv, person["id"])
        old = member["views"][0] if member["views"] else 0
        member["views"] = [view]
        return old

    def reply_invite(self, conv, person, accept):
        member = conv["members"].get(person["id"])
        if member is None:
            raise ChatError("not invited")
        if member["status"] == ACTIVE and accept:
            return member
        if member["status"] != INVITED:
            raise ChatError("there is no invitation to answer")
        member = self._member_changed(conv, person["id"])
        if accept:
            member.update({"status": ACTIVE, "views": [INBOX]})
        else:
            member.update({"status": LEFT, "leaveUs": member["changedUs"]})
        return member

    def unread_count(self, conv, pid, read_us):
        return sum(1 for e in conv["events"] if e["kind"] == "chat" and e["ts"] > read_us and e["sender"] != pid)

    def update_watermark(self, conv, person, ts):
        member = conv["members"][person["id"]]
        # Nobody has read what has not happened yet.
        ts = min(ts, self.state.clock.now_us())
        if ts > member["readUs"]:
            member["readUs"] = ts
            member["unread"] = self.unread_count(conv, person["id"], ts)
            changed = self.state.clock.stamp_us()
            # Every member's copy of the conversation shows the read states,
            # so the change is news to all of them.
            for other in conv["members"].values():
                if other is member or other["status"] != LEFT:
                    other["changedUs"] = changed
            self.state.touch()
        return member

    def delete_history(self, conv, person, upper):
        member = self._member_changed(conv, person["id"])
        member["deleteUpperUs"] = max(member["deleteUpperUs"], upper)
        member["deleteActionUs"] = member["changedUs"]
        return member

    # -- what one member sees ------------------------------------------------

    def visible_events(self, conv, viewer_id):
        member = conv["members"].get(viewer_id)
        if member is None:
            return []
        now = self.state.clock.now_us()
        out = []
        for event in conv["events"]:
            if event["ts"] <= member["deleteUpperUs"]:
                continue
            if member["status"] == LEFT and member["leaveUs"] and event["ts"] > member["leaveUs"]:
                continue
            if event["expiresUs"] and event["expiresUs"] <= now:
                continue
            out.append(event)
        return out

    def participant_id(self, pid):
        p = self.pb.CPBClientParticipantId()
        p.terrelId = pid
        p.chatId = pid
        return p

    def conversation_proto(self, conv, viewer_id):
        pb = self.pb
        self._apply_reverts(conv)
        c = pb.CPBClientConversation()
        c.id_p.id_p = conv["id"]
        c.type = conv["type"]
        if conv["name"]:
            c.name = conv["name"]
        member = conv["members"].get(viewer_id)
        if member is not None:
            s = c.selfConversationState
            if member["cgid"]:
                s.clientGeneratedId = member["cgid"]
            s.unreadEventCount = member["unread"]
            s.selfReadState.participantId.CopyFrom(self.participant_id(viewer_id))
            s.selfReadState.latestReadTimestamp = member["readUs"]
            s.status = member["status"]
            s.notificationLevel = member["level"]
            s.viewArray.extend(member["views"])
            if member["inviter"]:
                s.inviterId.CopyFrom(self.participant_id(member["inviter"]))
                s.inviteTimestamp = member["inviteUs"]
            if member["affinity"] and member["status"] == INVITED:
                s.inviteAffinity = member["affinity"]
            s.sortTimestamp = member["inviteUs"] if member["status"] == INVITED else member["sortUs"]
            s.activeTimestamp = member["activeUs"]
        for pid in self.current(conv):
            rs = c.readStateArray.add()
            rs.participantId.CopyFrom(self.participant_id(pid))
            rs.latestReadTimestamp = conv["members"][pid]["readUs"]
        c.hasActiveTavlo = bool(conv["hasActiveTavlo"])
        c.otrStatus = conv["otr"]
        c.conversationHistorySupported = True
        for pid in self.current(conv):
            c.currentParticipantArray.add().CopyFrom(self.participant_id(pid))
            data = c.participantDataArray.add()
            data.id_p.CopyFrom(self.participant_id(pid))
            person = self.state.person(pid)
            if person:
                data.fallbackName = person["displayName"]
        return c

    def event_proto(self, conv, event, viewer_id):
        pb = self.pb
        e = pb.CPBClientEvent()
        e.conversationId.id_p = conv["id"]
        e.senderId.CopyFrom(self.participant_id(event["sender"]))
        e.timestamp = event["ts"]
        e.selfEventState.userId.CopyFrom(self.participant_id(viewer_id))
        if event["cgid"] and event["sender"] == viewer_id:
            e.selfEventState.clientGeneratedId = event["cgid"]
        member = conv["members"].get(viewer_id)
        if member:
            e.selfEventState.notificationLevel = member["level"]
        e.sourceType = event["source"]
        payload = event["payload"]
        if event["kind"] == "chat":
            e.chatMessage.messageContent.ParseFromString(base64.b64decode(payload["content"]))
        elif event["kind"] == "membership":
            e.membershipChange.type = payload["type"]
            for pid in payload["ids"]:
                e.membershipChange.participantIdArray.add().CopyFrom(self.participant_id(pid))
        elif event["kind"] == "rename":
            e.conversationRename.newName = payload["new"]
            e.conversationRename.oldName = payload["old"]
        elif event["kind"] == "otr":
            e.otrModification.oldOtrStatus = payload["old"]
            e.otrModification.newOtrStatus = payload["new"]
        elif event["kind"] == "tavlo":
            e.tavloEvent.eventType = payload["type"]
            for pid in payload.get("ids", []):
                e.tavloEvent.participantIdArray.add().CopyFrom(self.participant_id(pid))
            if payload.get("durationSecs"):
                e.tavloEvent.tavloDurationSecs = payload["durationSecs"]
        e.eventId = event["id"]
        if event["expiresUs"]:
            e.expirationTimestamp = event["expiresUs"]
        e.advancesSortTimestamp = bool(event["advances"])
        e.eventOtr = event["eventOtr"]
        return e

    def continuation(self, events_before):
        """A token for the events older than the first one returned."""
        pb = self.pb
        token = pb.CPBClientEventContinuationToken()
        first = events_before
        token.eventId = first["id"]
        token.eventTimestamp = first["ts"]
        token.storageContinuationToken = ("ts:%d" % first["ts"]).encode()
        return token

    @staticmethod
    def token_timestamp(token):
        """The time before which a continuation token continues; ValueError when it is not ours."""
        if token is None:
            return None
        if token.storageContinuationToken:
            raw = bytes(token.storageContinuationToken)
            if not raw.startswith(b"ts:"):
                raise ValueError("bad continuation token")
            return int(raw[3:])
        if token.eventTimestamp:
            return token.eventTimestamp
        return None

    def state_proto(self, conv, viewer_id, max_events=20, before_us=None, after_us=None,
                    include_metadata=True, include_events=True):
        pb = self.pb
        s = pb.CPBClientConversationState()
        s.conversationId.id_p = conv["id"]
        if include_metadata:
            s.conversation.CopyFrom(self.conversation_proto(conv, viewer_id))
        if include_events:
            events = self.visible_events(conv, viewer_id)
            if before_us is not None:
                events = [e for e in events if e["ts"] < before_us]
            if after_us is not None:
                events = [e for e in events if e["ts"] > after_us]
            page = events[-max_events:] if max_events > 0 else []
            for event in page:
                s.eventArray.add().CopyFrom(self.event_proto(conv, event, viewer_id))
            if after_us is None and len(events) > len(page) and page:
                s.eventContinuationToken.CopyFrom(self.continuation(page[0]))
        member = conv["members"].get(viewer_id)
        if member and member["status"] == LEFT:
            s.leaveTimestamp = member["leaveUs"]
        if member and member["deleteActionUs"]:
            action = s.deleteActionArray.add()
            action.deleteActionTimestamp = member["deleteActionUs"]
            action.deleteUpperBoundTimestamp = member["deleteUpperUs"]
        return s

    # -- push updates --------------------------------------------------------

    def _recipients(self, conv, only=None, exclude=()):
        pids = only if only is not None else [pid for pid, m in conv["members"].items() if m["status"] != LEFT]
        return [pid for pid in pids if pid not in exclude]

    def push(self, pid, updates, summary):
        batch = self.pb.CPBClientBatchUpdate()
        for update in updates:
            update.stateUpdateHeader.currentServerTime = self.state.clock.now_us()
            batch.stateUpdateArray.add().CopyFrom(update)
        self.state.outbox.push(pid, batch.SerializeToString(), summary)

    def push_event(self, conv, event, also=()):
        pids = self._recipients(conv)
        pids += [pid for pid in also if pid not in pids]
        for pid in pids:
            update = self.pb.CPBClientStateUpdate()
            update.clientConversation.CopyFrom(self.conversation_proto(conv, pid))
            update.eventNotification.event.CopyFrom(self.event_proto(conv, event, pid))
            self.push(pid, [update], "event %s in %s" % (event["kind"], conv["id"]))

    def push_conversation(self, conv, only=None):
        for pid in self._recipients(conv, only=only):
            update = self.pb.CPBClientStateUpdate()
            conversation = self.conversation_proto(conv, pid)
            update.clientConversation.CopyFrom(conversation)
            update.conversationNotification.conversation.CopyFrom(conversation)
            self.push(pid, [update], "conversation %s" % conv["id"])

    def push_one(self, conv, pids, fill, summary):
        """A state update built by fill(update, viewer id) for each of the given members."""
        for pid in pids:
            update = self.pb.CPBClientStateUpdate()
            update.clientConversation.CopyFrom(self.conversation_proto(conv, pid))
            fill(update, pid)
            self.push(pid, [update], summary)

    # -- people as the chat service describes them --------------------------

    def entity_proto(self, person, viewer):
        from .photos import avatar_url
        pb = self.pb
        e = pb.CPBClientEntity()
        e.entityId = person["id"].encode()
        e.presence.reachable = self.state.is_reachable(person)
        e.presence.available = self.state.is_reachable(person) and not person["dnd"]["doNotDisturb"]
        e.id_p.CopyFrom(self.participant_id(person["id"]))
        props = e.properties
        props.type = person["profileType"]
        props.displayName = person["displayName"]
        props.firstName = person["firstName"]
        props.photoUrl = avatar_url(self.state, person)
        props.emailArray.extend(person["emails"])
        props.phoneArray.extend(person["phones"])
        if viewer is not None:
            domain = lambda p: p["emails"][0].rsplit("@", 1)[-1].lower() if p["emails"] else None
            props.inUsersDomain = domain(person) is not None and domain(person) == domain(viewer)
            e.blocked = person["id"] in viewer["blocked"]
        return e
