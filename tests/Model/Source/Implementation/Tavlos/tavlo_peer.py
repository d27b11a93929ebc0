#!/usr/bin/python3
"""A second call participant for the call model's tests: slixmpp (a client
written elsewhere) signs in with a token, joins the call's room and then
follows signals:

    SIGUSR1           publish its audio mute on the room's media node
    SIGUSR2           retract it
    SIGTERM           leave the room and sign out

It reports on stdout, one line each: "joined", "saw NICK" / "gone NICK" for
the other members, "published" / "retracted" once the room answered.

    /usr/bin/python3 tavlo_peer.py --port P --jid J --token T --ca CA --room R --nick N
"""

import argparse
import asyncio
import signal
import sys
import xml.etree.ElementTree as ET

import slixmpp
from slixmpp.util.sasl import mechanisms

NS_MUC_MEDIA = "kavora:muc#media"


class Peer(slixmpp.ClientXMPP):
    def __init__(self, jid, token, room, nick):
        super().__init__(jid, token)
        self.room, self.nick = room, nick
        self.joined = asyncio.Event()
        self.credentials["access_token"] = token
        # The server's token sign-in wants the service on the auth element.
        self.namespace_map["kavora:auth"] = "ka"
        self.add_filter("out", self.mark_auth)
        self.register_plugin("xep_0045")
        self.register_plugin("xep_0060")
        self.add_event_handler("session_start", self.start)
        self.add_event_handler("groupchat_presence", self.presence)

    def mark_auth(self, stanza):
        if stanza.xml.tag == "{urn:ietf:params:xml:ns:xmpp-sasl}auth":
            stanza.xml.set("{kavora:auth}service", "chat")
        return stanza

    async def start(self, _):
        # The room sends no subject, which join_muc_wait would wait for: the
        # own presence (status 110) says we are in.
        self.plugin["xep_0045"].join_muc(self.room, self.nick, maxhistory="0")

    def presence(self, presence):
        nick = presence["from"].resource
        if nick == self.nick and presence["type"] != "unavailable" and not self.joined.is_set():
            print("joined", flush=True)
            self.joined.set()
            return
        if not nick or nick == self.nick:
            return
        print("%s %s" % ("gone" if presence["type"] == "unavailable" else "saw", nick), flush=True)

    async def mute_audio(self, muted):
        item_id = "audio-mute:" + self.nick
        if muted:
            payload = ET.Element("{%s}audio-mute" % NS_MUC_MEDIA, {"nick": self.nick})
            await self.plugin["xep_0060"].publish(self.room, NS_MUC_MEDIA, id=item_id, payload=payload)
            print("published", flush=True)
        else:
            await self.plugin["xep_0060"].retract(self.room, NS_MUC_MEDIA, item_id, notify=True)
            print("retracted", flush=True)


def oauth_with_bare_jid(jid):
    # The server takes the whole account JID as the user, as our client sends it.
    def process(self, challenge=b""):
        return b"\x00" + jid.encode() + b"\x00" + self.credentials["access_token"]
    mechanisms.X_OAUTH2.process = process


async def commands(peer, args):
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()
    for number, command in ((signal.SIGUSR1, "mute-audio"), (signal.SIGUSR2, "unmute-audio"),
                            (signal.SIGTERM, "leave")):
        loop.add_signal_handler(number, queue.put_nowait, command)
    await peer.joined.wait()
    while True:
        command = await queue.get()
        if command == "leave":
            break
        try:
            await peer.mute_audio(command == "mute-audio")
        except Exception as error:  # the test reads the line and fails
            print("failed %s" % error, flush=True)
    peer.plugin["xep_0045"].leave_muc(args.room, args.nick)
    await asyncio.sleep(0.3)
    print("left", flush=True)
    peer.disconnect()
    await asyncio.sleep(0.3)


async def main(argv):
    parser = argparse.ArgumentParser()
    for name in ("--port", "--jid", "--token", "--ca", "--room", "--nick"):
        parser.add_argument(name, required=True)
    args = parser.parse_args(argv)
    oauth_with_bare_jid(args.jid)
    peer = Peer(args.jid, args.token, args.room, args.nick)
    peer.ca_certs = args.ca
    peer.enable_plaintext = False
    peer["feature_mechanisms"].unencrypted_plain = False
    peer.connect(("127.0.0.1", int(args.port)))
    await commands(peer, args)


if __name__ == "__main__":
    asyncio.run(main(sys.argv[1:]))
