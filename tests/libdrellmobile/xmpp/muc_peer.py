#!/usr/bin/python3
"""A second room member for the chat-room tests: slixmpp (a client written
elsewhere) signs in with a token, joins a multi-user chat room and reports
on stdout, one line each, what it sees of the others:

    joined
    saw NICK          an available presence of another member
    gone NICK         that member left

    /usr/bin/python3 muc_peer.py --port P --jid J --token T --ca CA --room R --nick N

It leaves the room and signs out on SIGTERM.
"""

import argparse
import asyncio
import signal
import sys

import slixmpp
from slixmpp.util.sasl import mechanisms


class Peer(slixmpp.ClientXMPP):
    def __init__(self, jid, token, room, nick):
        super().__init__(jid, token)
        self.room, self.nick = room, nick
        self.credentials["access_token"] = token
        # Our server's token sign-in wants the service the token is for on
        # the auth element, as the phone client sends it.
        self.namespace_map["kavora:auth"] = "ka"
        self.add_filter("out", self.mark_auth)
        self.register_plugin("xep_0045")
        self.add_event_handler("session_start", self.start)
        self.add_event_handler("groupchat_presence", self.presence)

    def mark_auth(self, stanza):
        if stanza.xml.tag == "{urn:ietf:params:xml:ns:xmpp-sasl}auth":
            stanza.xml.set("{kavora:auth}service", "chat")
        return stanza

    async def start(self, _):
        await self.plugin["xep_0045"].join_muc_wait(self.room, self.nick, maxstanzas=0)
        print("joined", flush=True)

    def presence(self, presence):
        nick = presence["from"].resource
        if not nick or nick == self.nick:
            return
        print("%s %s" % ("gone" if presence["type"] == "unavailable" else "saw", nick), flush=True)


def oauth_with_bare_jid(jid):
    # The server takes the whole account JID as the user, as our client
    # sends it; slixmpp would send the local part only.
    def process(self, challenge=b""):
        return b"\x00" + jid.encode() + b"\x00" + self.credentials["access_token"]
    mechanisms.X_OAUTH2.process = process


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
    stopping = asyncio.Event()
    asyncio.get_running_loop().add_signal_handler(signal.SIGTERM, stopping.set)
    await stopping.wait()
    peer.plugin["xep_0045"].leave_muc(args.room, args.nick)
    peer.disconnect()
    await asyncio.sleep(0.3)


if __name__ == "__main__":
    asyncio.run(main(sys.argv[1:]))
