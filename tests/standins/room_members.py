"""Members of a call room played on loopback sockets, for the room's tests:
the room component with its stanzas collected instead of sent to an XMPP
server, and a member that joins, offers, answers the endpoint's checks and
sends and receives SRTP under its own key."""

import asyncio
import base64
import os
import socket
import struct
import sys
import xml.etree.ElementTree as ET

import support

sys.path.insert(0, os.path.join(support.TOOLS, "standins"))
import pylibsrtp  # noqa: E402
import room_component  # noqa: E402
import room_ice  # noqa: E402
import room_media  # noqa: E402

DOMAIN = "rooms.rellix.test"
ROOM = "call-1@" + DOMAIN
J = "{urn:xmpp:jingle:1}"
RTP = "{urn:xmpp:jingle:apps:rtp:1}"
P2P = "{http://www.kavora.com/transport/p2p}"
KJ = "{kavora:jingle}"
SUITE = "AES_CM_128_HMAC_SHA1_80"
CONTROL_TOKEN = "control-token-of-the-test"


def parse(text):
    for kind in ("iq", "presence", "message"):
        if text.startswith("<" + kind):
            return ET.fromstring(text.replace("<" + kind, "<%s xmlns='jabber:component:accept'" % kind, 1))
    raise ValueError(text)


class Collected(room_component.RoomComponent):
    def __init__(self):
        super().__init__(DOMAIN, "secret")
        self.out = []
        self.sockets = []  # the fake members', closed by the test
        self.use_media_endpoint(room_media.MediaEndpoint(self, seed=1))

    def send(self, text):
        self.out.append(ET.fromstring(text))

    def feed(self, text):
        self.out.clear()
        self.handle(parse(text))
        return list(self.out)


def srtp(key, outbound):
    kind = pylibsrtp.Policy.SSRC_ANY_OUTBOUND if outbound else pylibsrtp.Policy.SSRC_ANY_INBOUND
    return pylibsrtp.Session(pylibsrtp.Policy(key=key, ssrc_type=kind,
                                              srtp_profile=pylibsrtp.Policy.SRTP_PROFILE_AES128_CM_SHA1_80))


def rtp(ssrc, seq, payload=b"\x01\x02\x03\x04" * 10):
    return struct.pack("!BBHII", 0x80, 111, seq, seq * 960, ssrc) + payload


class FakeMember:
    """A member's client: its socket, its key, its session with the room."""

    def __init__(self, component, nick, ssrc, crypto=True, codec="opus", extra="", mux=True):
        self.c = component
        self.nick = nick
        self.jid = "%s@rellix.test/r" % nick
        self.ssrc = ssrc
        self.sid = "sid-" + nick
        self.key = os.urandom(30)
        self.ufrag = room_ice.new_ufrag()
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.setblocking(False)
        component.sockets.append(self.sock)
        self.crypto = crypto
        self.codec = codec
        self.extra = extra  # contents offered after the audio one
        self.mux = mux
        self.sent = srtp(self.key, True)
        self.updates = []

    def join(self):
        return self.c.feed("<presence from='%s' to='%s/%s'><x xmlns='http://jabber.org/protocol/muc'/></presence>"
                           % (self.jid, ROOM, self.nick))

    def jingle(self, action, body, iq_id="1"):
        return self.c.feed("<iq type='set' id='%s' from='%s' to='%s'><jingle xmlns='urn:xmpp:jingle:1' action='%s' "
                           "sid='%s'>%s</jingle></iq>" % (iq_id, self.jid, ROOM, action, self.sid, body))

    def initiate(self):
        crypto = ("<encryption><crypto tag='1' crypto-suite='%s' key-params='inline:%s'/></encryption>"
                  % (SUITE, base64.b64encode(self.key).decode())) if self.crypto else ""
        body = ("<content name='audio' creator='initiator'><description xmlns='urn:xmpp:jingle:apps:rtp:1' "
                "media='audio'><payload-type id='111' name='%s' clockrate='48000' channels='2'/>"
                "<payload-type id='0' name='PCMU' clockrate='8000'/>%s%s"
                "<streams xmlns='kavora:jingle'><stream name='audio-%s' cname='c-%s'><ssrc>%d</ssrc></stream>"
                "</streams></description><transport xmlns='http://www.kavora.com/transport/p2p'/></content>%s"
                % (self.codec, crypto, "<rtcp-mux/>" if self.mux else "", self.nick, self.nick, self.ssrc, self.extra))
        out = self.jingle("session-initiate", body)
        self.reply = out[0]
        if self.reply.get("type") != "result":
            return out
        accept = next(s for s in out if s.find(J + "jingle") is not None and
                      s.find(J + "jingle").get("action") == "session-accept")
        infos = [s for s in out if s.find(J + "jingle") is not None and
                 s.find(J + "jingle").get("action") == "transport-info"]
        self.accept = accept.find(J + "jingle")
        crypto = self.accept.find(".//" + RTP + "crypto")
        self.answered = base64.b64decode(crypto.get("key-params").split(":", 1)[1])
        self.received = srtp(self.answered, False)
        self.room_candidates = {c.get("name"): c for info in infos for c in info.iter(P2P + "candidate")}
        port = self.sock.getsockname()[1]
        self.jingle("transport-info", "<content name='audio' creator='initiator'><transport "
                    "xmlns='http://www.kavora.com/transport/p2p'><candidate name='rtp' address='127.0.0.1' "
                    "port='%d' preference='1' username='%s' protocol='udp' generation='0'/></transport></content>"
                    % (port, self.ufrag), iq_id="2")
        return out

    def room_address(self, name="rtp"):
        c = self.room_candidates[name]
        return c.get("address"), int(c.get("port"))

    def check(self, username=None):
        self.sock.sendto(room_ice.binding_request(username or (self.room_candidates["rtp"].get("username") +
                                                              self.ufrag)), self.room_address())

    def send(self, packet):
        self.sock.sendto(packet, self.room_address())

    def drain(self):
        got = []
        while True:
            try:
                got.append(self.sock.recv(65536))
            except BlockingIOError:
                return got


async def settle(seconds=0.1):
    await asyncio.sleep(seconds)


async def until(condition, what, timeout=30.0):
    """Waits for what the endpoint reports, polling; fails after `timeout`."""
    loop = asyncio.get_running_loop()
    deadline = loop.time() + timeout
    while not condition():
        if loop.time() > deadline:
            raise AssertionError("timed out waiting for " + what)
        await asyncio.sleep(0.005)
