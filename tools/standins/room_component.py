#!/usr/bin/python3
"""The group-call room service's XMPP side: an external component (XEP-0114)
of the test XMPP server that behaves as the maker's call rooms do, for the
parts no standard server has.

    /usr/bin/python3 tools/standins/room_component.py --server 127.0.0.1:PORT \
        --domain rooms.example --secret-file FILE --control-token-file FILE

The component's own domain is the room lookup service: a search
<query xmlns="jabber:iq:search"><tavlo-id>CALL</tavlo-id></query> is answered
with the room CALL@DOMAIN (made on first use). Each room
  - takes members by presence (the others' presences first, then the
    member's own with status 110; a taken nickname is refused with
    <conflict/>), and repeats their presences to the others;
  - hosts publish-subscribe nodes on its own JID: items get, publish and
    retract (with notify); every change is pushed to all occupants, items
    carrying publisher=ROOM/NICK of the member who published them;
  - answers invites (<invite xmlns="kavora:muc#tavlo">, rung or not) and
    records them, the occupants query, and service discovery (name,
    conversation id, the features muc_lite and muc, and form fields);
  - sends the conversation-id request to its occupants when told to, and
    reports who answered;
  - hands session requests (Jingle) to `session_answerer`, a hook for the
    session tests that returns the reply (or a list of stanzas to send in
    order); with none set they are refused. With --answer-sessions the
    built-in one answers as the call service's media side would: every
    Jingle request gets its result; a session-initiate is then accepted
    with, per offered content, the first offered payload type and an empty
    transport of the offered kind (its candidates would come in
    transport-info, which it takes and drops); a session-terminate ends the
    session. Each session's actions are kept for the control endpoint.

Control (plain HTTP on loopback; its URL is printed as
"room component ready URL"):
    GET  /invites                          the invites so far
    POST /rooms/NODE/conversation-id       {"id": ..., "wait": seconds}
                                           -> {"answered": [...], "unanswered": [...]}
    POST /rooms/NODE/disco                 {"conversationId": ..., "fields": {...}}
    GET  /rooms/NODE                       occupants and node items
    GET  /sessions                         {sid: {"peer": JID, "actions": [...]}}
    POST /rooms/NODE/notice                a notice on the room's notice node
    POST /rooms/NODE/subject               {"subject": TEXT}: the room's subject, sent to
                                           every occupant as a subject message (an empty
                                           or null one clears it)
    GET  /rings, /media, /media/tee        ring payloads, the media endpoint, raw packets
    POST /media/knobs, /media/tee          loss, delay, jitter, reordering, a rate cap, the
                                           spatial layers let through; a raw tee
(room_control.py). With --media-endpoint the rooms' media side answers the
sessions and relays their SRTP (room_media.py); with --control the joins and
leaves drive the stand-ins' call API (room_calls.py).
SIGTERM stops it.
"""

import argparse
import asyncio
import copy
import logging
import signal
import sys
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape, quoteattr

from aiohttp import web

import private_files
from push_component import PushComponent, bare
from room_calls import CallDriver
from room_control import control_app
from room_media import MediaEndpoint
import room_srtp

NS_SEARCH = "jabber:iq:search"
NS_MUC = "http://jabber.org/protocol/muc"
NS_MUC_USER = "http://jabber.org/protocol/muc#user"
NS_PUBSUB = "http://jabber.org/protocol/pubsub"
NS_PUBSUB_EVENT = "http://jabber.org/protocol/pubsub#event"
NS_TAVLO = "kavora:muc#tavlo"
NS_DISCO_INFO = "http://jabber.org/protocol/disco#info"
NS_DATA = "jabber:x:data"
NS_STANZAS = "urn:ietf:params:xml:ns:xmpp-stanzas"
NS_JINGLE = "urn:xmpp:jingle:1"
NS_JINGLE_RTP = "urn:xmpp:jingle:apps:rtp:1"
NS_KAVORA_PUBSUB = "kavora:pubsub"
NS_MUC_UNSUPPORTED = "kavora:muc#unsupported"

log = logging.getLogger("room_component")


def local(tag):
    return tag.split("}", 1)[-1]


def serialize(element):
    return ET.tostring(element, encoding="unicode")


class Room:
    def __init__(self, jid):
        self.jid = jid
        self.occupants = {}  # nick -> full JID of the member
        self.nodes = {}  # node -> {item id: item element (pubsub namespace)}
        self.conversation_id = ""
        self.user_ids = {}  # nick -> the member's user id, when the stand-ins told it
        self.fields = {}
        self.subject = ""

    def nick_of(self, full):
        for nick, member in self.occupants.items():
            if member == full:
                return nick
        return None


class RoomComponent(PushComponent):
    def __init__(self, domain, secret):
        super().__init__("", domain, secret)
        self.rooms = {}
        self.invites = []
        self.pending = {}  # iq id -> future of the answer
        self.session_answerer = None
        self.sessions = {}  # sid -> {"peer": JID, "actions": [action, ...]}
        self.next_id = 0
        self.media = None  # the MediaEndpoint, when it answers the sessions
        self.calls = CallDriver()
        # Every room says it is a lite one (no participants page) unless told.
        self.lite_rooms = True

    def use_media_endpoint(self, endpoint):
        self.media = endpoint
        self.session_answerer = endpoint.answer

    @property
    def rings(self):
        return self.calls.rings

    def room(self, node):
        if node not in self.rooms:
            self.rooms[node] = Room("%s@%s" % (node, self.domain))
        return self.rooms[node]

    def new_id(self):
        self.next_id += 1
        return "room-%d" % self.next_id

    # -- stanzas --------------------------------------------------------------

    def handle(self, stanza):
        tag = local(stanza.tag)
        to = stanza.get("to", "")
        node = to.split("@", 1)[0] if "@" in to else None
        if tag == "iq" and stanza.get("type") in ("result", "error"):
            future = self.pending.pop(stanza.get("id", ""), None)
            if future is not None and not future.done():
                future.set_result(stanza)
            return
        if tag == "iq" and node is None:
            query = stanza.find("{%s}query" % NS_SEARCH)
            if stanza.get("type") == "set" and query is not None:
                self.lookup(stanza, query)
            else:
                self.reply_error(stanza, "service-unavailable")
        elif tag == "iq":
            self.room_iq(self.room(node), stanza)
        elif tag == "presence" and node is not None:
            self.presence(self.room(node), stanza)
        elif tag == "message" and node is not None and stanza.get("type") == "groupchat":
            self.groupchat(self.room(node), stanza)

    def reply(self, stanza, body=""):
        self.send("<iq type='result' from=%s to=%s id=%s>%s</iq>"
                  % (quoteattr(stanza.get("to", "")), quoteattr(stanza.get("from", "")),
                     quoteattr(stanza.get("id", "")), body))

    def reply_error(self, stanza, condition, kind="cancel"):
        self.send("<iq type='error' from=%s to=%s id=%s><error type='%s'><%s xmlns='%s'/></error></iq>"
                  % (quoteattr(stanza.get("to", self.domain)), quoteattr(stanza.get("from", "")),
                     quoteattr(stanza.get("id", "")), kind, condition, NS_STANZAS))

    def lookup(self, stanza, query):
        call_id = (query.findtext("{%s}tavlo-id" % NS_SEARCH) or "").strip()
        if not call_id or "@" in call_id or "/" in call_id:
            self.reply_error(stanza, "bad-request", "modify")
            return
        room = self.room(call_id)
        self.reply(stanza, "<query xmlns='%s'><item jid=%s><room-name>%s</room-name><room-domain>%s</room-domain>"
                   "<tavlo-id>%s</tavlo-id></item></query>"
                   % (NS_SEARCH, quoteattr(room.jid), escape(call_id), escape(self.domain), escape(call_id)))

    # -- membership -----------------------------------------------------------

    def presence(self, room, stanza):
        sender = stanza.get("from", "")
        nick = stanza.get("to", "").split("/", 1)[1] if "/" in stanza.get("to", "") else ""
        if not nick:
            return
        if stanza.get("type") == "unavailable":
            if room.occupants.get(nick) != sender:
                return
            del room.occupants[nick]
            if self.media is not None:
                self.media.left_room(room, sender)
            self.calls.room_event(room, sender, "leave", empty=not room.occupants)
            for member in list(room.occupants.values()) + [sender]:
                status = "<status code='110'/>" if member == sender else ""
                self.send("<presence from=%s to=%s type='unavailable'><x xmlns='%s'>"
                          "<item affiliation='none' role='none'/>%s</x></presence>"
                          % (quoteattr(room.jid + "/" + nick), quoteattr(member), NS_MUC_USER, status))
            return
        if stanza.get("type"):
            return
        if nick in room.occupants and room.occupants[nick] != sender:
            self.send("<presence from=%s to=%s type='error'><error type='cancel'><conflict xmlns='%s'/></error>"
                      "</presence>" % (quoteattr(room.jid + "/" + nick), quoteattr(sender), NS_STANZAS))
            return
        joining = nick not in room.occupants
        if joining and self.calls.control_url is not None and nick not in room.user_ids:
            # The members' items carry their user ids, as the call service's
            # do: the stand-ins are asked first.
            self.calls.spawn(self._join_with_user_id(room, stanza, sender, nick))
            return
        if joining:
            for other, member in room.occupants.items():
                self.send("<presence from=%s to=%s><x xmlns='%s'>%s</x></presence>"
                          % (quoteattr(room.jid + "/" + other), quoteattr(sender), NS_MUC_USER,
                             self._member_item(room, other)))
        room.occupants[nick] = sender
        if joining:
            self.calls.room_event(room, sender, "join")
        for member in room.occupants.values():
            status = "<status code='110'/>" if member == sender else ""
            self.send("<presence from=%s to=%s><x xmlns='%s'>%s%s</x></presence>"
                      % (quoteattr(room.jid + "/" + nick), quoteattr(member), NS_MUC_USER,
                         self._member_item(room, nick), status))

    @staticmethod
    def _member_item(room, nick):
        user_id = room.user_ids.get(nick)
        return "<item affiliation='member' role='participant'%s/>" % (
            " kavora-user-id=%s" % quoteattr(user_id) if user_id else "")

    async def _join_with_user_id(self, room, stanza, sender, nick):
        person = await self.calls.person(sender)
        room.user_ids[nick] = person["id"]
        if room.occupants.get(nick, sender) == sender:
            self.presence(room, stanza)

    def groupchat(self, room, stanza):
        nick = room.nick_of(stanza.get("from", ""))
        if nick is None:
            return
        body = "".join(serialize(child) for child in stanza)
        for member in room.occupants.values():
            self.send("<message type='groupchat' from=%s to=%s>%s</message>"
                      % (quoteattr(room.jid + "/" + nick), quoteattr(member), body))

    # -- the room's requests --------------------------------------------------

    def room_iq(self, room, stanza):
        log.debug("iq to the room: %s", serialize(stanza))
        sender = stanza.get("from", "")
        nick = room.nick_of(sender)
        kind = stanza.get("type")
        target_nick = stanza.get("to", "").split("/", 1)[1] if "/" in stanza.get("to", "") else None
        jingle = stanza.find("{%s}jingle" % NS_JINGLE)
        if jingle is not None or target_nick is not None:
            answer = self.session_answerer(room, stanza) if self.session_answerer else None
            if answer is None:
                self.reply_error(stanza, "service-unavailable")
            else:
                for text in [answer] if isinstance(answer, str) else answer:
                    self.send(text)
            return
        if kind == "get" and stanza.find("{%s}query" % NS_DISCO_INFO) is not None:
            self.disco(room, stanza)
            return
        if nick is None:
            # Only members ask the room about the call.
            self.reply_error(stanza, "forbidden", "auth")
            return
        pubsub = stanza.find("{%s}pubsub" % NS_PUBSUB)
        if pubsub is not None:
            self.pubsub(room, stanza, pubsub, nick)
        elif kind == "set" and stanza.find("{%s}invite" % NS_TAVLO) is not None:
            self.invite(room, stanza, stanza.find("{%s}invite" % NS_TAVLO))
        elif kind == "get" and stanza.find("{%s}occupants-query" % NS_TAVLO) is not None:
            items = "".join("<item xmlns='%s' nick=%s kavora-user-id=%s/>"
                            % (NS_MUC_USER, quoteattr(n), quoteattr(bare(member)))
                            for n, member in room.occupants.items())
            self.reply(stanza, "<occupants-query xmlns='%s'>%s</occupants-query>" % (NS_TAVLO, items))
        else:
            self.reply_error(stanza, "feature-not-implemented")

    # -- sessions (the --answer-sessions answerer) -----------------------------

    def answer_session(self, room, stanza):
        jingle = stanza.find("{%s}jingle" % NS_JINGLE)
        if jingle is None or stanza.get("type") != "set":
            return None
        sid = jingle.get("sid", "")
        action = jingle.get("action", "")
        peer = stanza.get("from", "")
        known = self.sessions.get(sid)
        if action == "session-initiate":
            if known is not None or not sid:
                return None
        elif known is None or known["peer"] != peer:
            # Only the party that opened a session may speak in it.
            return None
        result = ("<iq type='result' from=%s to=%s id=%s/>"
                  % (quoteattr(stanza.get("to", "")), quoteattr(peer), quoteattr(stanza.get("id", ""))))
        if action == "session-initiate":
            contents = self.answer_contents(jingle)
            if contents is None:
                return None
            self.sessions[sid] = {"peer": peer, "actions": [action]}
            accept = ("<iq type='set' from=%s to=%s id=%s><jingle xmlns='%s' action='session-accept' sid=%s>"
                      "%s</jingle></iq>" % (quoteattr(stanza.get("to", "")), quoteattr(peer),
                                            quoteattr(self.new_id()), NS_JINGLE, quoteattr(sid), contents))
            self.sessions[sid]["actions"].append("sent session-accept")
            return [result, accept]
        known["actions"].append(action)
        return [result]

    @staticmethod
    def answer_contents(jingle):
        """Per offered content: its first payload type and an empty transport
        of the offered namespace; None when a content offers nothing."""
        out = []
        for content in jingle.findall("{%s}content" % NS_JINGLE):
            description = content.find("{%s}description" % NS_JINGLE_RTP)
            transport = next((c for c in content if local(c.tag) == "transport"), None)
            if description is None or transport is None:
                return None
            # A content without codecs (video while the client has no video
            # engine) is answered without one too.
            payload = description.find("{%s}payload-type" % NS_JINGLE_RTP)
            if payload is None and description.get("media", "audio") == "audio":
                return None
            attrs = "".join(" %s=%s" % (k, quoteattr(payload.get(k)))
                            for k in ("id", "name", "clockrate", "channels") if payload is not None and payload.get(k))
            payload_type = "<payload-type%s/>" % attrs if payload is not None else ""
            # An offer with SDES keys is answered under its first tag and
            # suite with a key of our own, as the offerer requires.
            crypto = description.find("{%s}encryption/{%s}crypto" % (NS_JINGLE_RTP, NS_JINGLE_RTP))
            encryption = ""
            if crypto is not None:
                encryption = "<encryption><crypto tag=%s crypto-suite=%s key-params=%s/></encryption>" % (
                    quoteattr(crypto.get("tag", "")), quoteattr(crypto.get("crypto-suite", "")),
                    quoteattr(room_srtp.fresh_key_params()[1]))
            out.append("<content name=%s creator=%s><description xmlns='%s' media=%s>%s%s"
                       "</description><transport xmlns=%s/></content>"
                       % (quoteattr(content.get("name", "")), quoteattr(content.get("creator", "initiator")),
                          NS_JINGLE_RTP, quoteattr(description.get("media", "audio")), payload_type, encryption,
                          quoteattr(transport.tag[1:].split("}", 1)[0] if transport.tag.startswith("{") else "")))
        return "".join(out) if out else None

    def disco(self, room, stanza):
        conversation = ("<conversation-id xmlns='%s'>%s</conversation-id>"
                        % (NS_TAVLO, escape(room.conversation_id))) if room.conversation_id else ""
        fields = "".join("<field var=%s><value>%s</value></field>" % (quoteattr(k), escape(v))
                         for k, v in room.fields.items())
        form = ("<x xmlns='%s' type='result'>%s</x>" % (NS_DATA, fields)) if fields else ""
        self.reply(stanza, "<query xmlns='%s'><identity category='conference' type='text' name=%s>%s</identity>"
                   "%s<feature var='%s'/>%s</query>"
                   % (NS_DISCO_INFO, quoteattr(room.jid.split("@", 1)[0]), conversation,
                      "<feature var='muc_lite'/>" if self.lite_rooms else "", NS_MUC, form))

    def invite(self, room, stanza, invite):
        record = {
            "room": room.jid,
            "from": stanza.get("from", ""),
            "createActivity": invite.get("create-activity") == "true",
            "inviteType": invite.findtext("{%s}invite-type" % NS_TAVLO) or "",
            "notificationType": invite.findtext("{%s}notification-type" % NS_TAVLO) or "",
            "conversation": invite.find("{%s}tavlo-invite-conversation" % NS_TAVLO) is not None,
            "users": [e.get("kavora-user-id") for e in invite.findall("{%s}invitee" % NS_TAVLO)
                      if e.get("kavora-user-id") is not None],
            "circles": [e.get("kavora-circle-id") for e in invite.findall("{%s}invitee" % NS_TAVLO)
                        if e.get("kavora-circle-id") is not None],
            "public": invite.find("{%s}public" % NS_TAVLO) is not None,
            "startContext": invite.findtext("{%s}tavlo-start-context" % NS_TAVLO) or "",
        }
        self.invites.append(record)
        self.reply(stanza)
        self.calls.ring(room, record)

    NOTICE_KINDS = {"fyi": "fyi-if-unsupported", "confirm": "confirm-if-unsupported",
                    "interrupt": "interrupt-if-unsupported"}

    def publish_notice(self, room, kind, text, message_type="notice", item_id=None):
        """Publishes an in-call notice as the room itself on its notice node
        and pushes it to every occupant; its item id."""
        if kind not in self.NOTICE_KINDS:
            raise ValueError("kind must be fyi, confirm or interrupt")
        if not message_type.replace("-", "").replace("_", "").isalnum():
            raise ValueError("type must be a plain element name")
        item_id = str(item_id) if item_id else self.new_id()
        item = ET.fromstring("<item xmlns='%s' id=%s publisher=%s><%s xmlns='%s'><%s>%s</%s></%s></item>"
                             % (NS_PUBSUB, quoteattr(item_id), quoteattr(room.jid), message_type, NS_KAVORA_PUBSUB,
                                self.NOTICE_KINDS[kind], escape(text), self.NOTICE_KINDS[kind], message_type))
        room.nodes.setdefault(NS_MUC_UNSUPPORTED, {})[item_id] = item
        pushed = copy.deepcopy(item)
        pushed.tag = "{%s}item" % NS_PUBSUB_EVENT
        self.notify(room, NS_MUC_UNSUPPORTED, serialize(pushed))
        return item_id

    def send_subject(self, room, text):
        """Sets the room's subject and tells every occupant, as a room does,
        with a groupchat message from the room carrying only the subject."""
        room.subject = text
        for member in room.occupants.values():
            self.send("<message type='groupchat' from=%s to=%s><subject>%s</subject></message>"
                      % (quoteattr(room.jid), quoteattr(member), escape(text)))

    def pubsub(self, room, stanza, pubsub, nick):
        kind = stanza.get("type")
        items = pubsub.find("{%s}items" % NS_PUBSUB)
        publish = pubsub.find("{%s}publish" % NS_PUBSUB)
        retract = pubsub.find("{%s}retract" % NS_PUBSUB)
        if kind == "get" and items is not None:
            node = items.get("node", "")
            stored = "".join(serialize(item) for item in room.nodes.get(node, {}).values())
            self.reply(stanza, "<pubsub xmlns='%s'><items node=%s>%s</items></pubsub>"
                       % (NS_PUBSUB, quoteattr(node), stored))
        elif kind == "set" and publish is not None and publish.find("{%s}item" % NS_PUBSUB) is not None:
            node = publish.get("node", "")
            item = publish.find("{%s}item" % NS_PUBSUB)
            item.set("publisher", room.jid + "/" + nick)
            item_id = item.get("id") or self.new_id()
            item.set("id", item_id)
            room.nodes.setdefault(node, {})[item_id] = item
            self.reply(stanza)
            pushed = copy.deepcopy(item)
            pushed.tag = "{%s}item" % NS_PUBSUB_EVENT
            self.notify(room, node, serialize(pushed))
        elif kind == "set" and retract is not None:
            node = retract.get("node", "")
            ids = [i.get("id", "") for i in retract.findall("{%s}item" % NS_PUBSUB)]
            known = room.nodes.get(node, {})
            if not all(i in known for i in ids):
                self.reply_error(stanza, "item-not-found")
                return
            for i in ids:
                del known[i]
            self.reply(stanza)
            if retract.get("notify") in ("true", "1"):
                self.notify(room, node, "".join("<retract id=%s/>" % quoteattr(i) for i in ids))
        else:
            self.reply_error(stanza, "feature-not-implemented")

    def notify(self, room, node, body):
        for member in room.occupants.values():
            self.send("<message from=%s to=%s><event xmlns='%s'><items node=%s>%s</items></event></message>"
                      % (quoteattr(room.jid), quoteattr(member), NS_PUBSUB_EVENT, quoteattr(node), body))

    async def request_conversation_id(self, room, conversation_id, wait):
        room.conversation_id = conversation_id
        futures = {}
        for member in room.occupants.values():
            iq_id = self.new_id()
            futures[member] = self.pending[iq_id] = asyncio.get_running_loop().create_future()
            self.send("<iq type='set' from=%s to=%s id=%s><conversation-id xmlns='%s'>%s</conversation-id></iq>"
                      % (quoteattr(room.jid), quoteattr(member), quoteattr(iq_id), NS_TAVLO,
                         escape(conversation_id)))
        if futures:
            await asyncio.wait(futures.values(), timeout=wait)
        answered = [m for m, f in futures.items() if f.done() and f.result().get("type") == "result"]
        return {"answered": answered, "unanswered": [m for m in futures if m not in answered]}


async def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--server", required=True, help="HOST:PORT of the XMPP server's component port")
    parser.add_argument("--domain", required=True)
    parser.add_argument("--secret-file", required=True,
                        help="owner-only file holding the component's shared secret (\"-\": standard input)")
    parser.add_argument("--control-token-file", required=True,
                        help="owner-only file holding the control token: this component's control endpoint asks for "
                        "it, and it goes with each request to the stand-ins' control endpoint (--control); made when "
                        "there is none")
    parser.add_argument("--log-level", default="WARNING")
    parser.add_argument("--log-file", default=None, help="where the log goes (default: standard error)")
    parser.add_argument("--answer-sessions", action="store_true",
                        help="accept Jingle sessions offered to the rooms (see above)")
    parser.add_argument("--media-endpoint", action="store_true",
                        help="be the rooms' media endpoint: accept sessions and relay their SRTP (room_media.py)")
    parser.add_argument("--full-rooms", action="store_true",
                        help="rooms without the lite feature, so that a call's participants page opens")
    parser.add_argument("--control", default=None,
                        help="the stand-ins' control URL (http://HOST:PORT/control): joins and leaves drive the call API")
    args = parser.parse_args(argv)
    logging.basicConfig(level=args.log_level, format="%(name)s: %(message)s", filename=args.log_file)
    try:
        secret = private_files.read_secret(args.secret_file)
    except (OSError, ValueError) as e:
        print("room component failed: %s" % e, file=sys.stderr, flush=True)
        return 1
    token = private_files.ensure_token(args.control_token_file)
    host, port = args.server.rsplit(":", 1)
    component = RoomComponent(args.domain, secret)
    component.lite_rooms = not args.full_rooms
    if args.answer_sessions:
        component.session_answerer = component.answer_session
    if args.media_endpoint:
        component.use_media_endpoint(MediaEndpoint(component))
    component.calls = CallDriver(args.control, token)
    try:
        await component.connect(host, int(port))
    except (OSError, ConnectionError) as e:
        print("room component failed: %s" % e, file=sys.stderr, flush=True)
        return 1
    runner = web.AppRunner(control_app(component, token))
    await runner.setup()
    site = web.TCPSite(runner, "127.0.0.1", 0)
    await site.start()
    url = "http://127.0.0.1:%d" % site._server.sockets[0].getsockname()[1]
    print("room component ready %s" % url, flush=True)
    loop = asyncio.get_running_loop()
    stopping = asyncio.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stopping.set)
    serving = loop.create_task(component.run())
    stopper = loop.create_task(stopping.wait())
    await asyncio.wait({serving, stopper}, return_when=asyncio.FIRST_COMPLETED)
    serving.cancel()
    stopper.cancel()
    await runner.cleanup()
    if component.media is not None:
        component.media.close()
    await component.calls.close()
    return 0


if __name__ == "__main__":
    sys.exit(asyncio.run(main(sys.argv[1:])))
