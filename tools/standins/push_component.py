#!/usr/bin/python3
"""The push service's XMPP side: an external component (XEP-0114) of the
test XMPP server that delivers each account's push batches to the devices
that subscribed, as the maker's server does.

    /usr/bin/python3 tools/standins/push_component.py --addresses FILE \
        --server 127.0.0.1:PORT --domain push.example --secret-file FILE

A client subscribes with <subscribe xmlns="kavora:push"> to its own bare JID;
the XMPP server's rellix_push plug-in hands that request here with the
subscriber's full JID added, and it is answered with a result. From then on
every batch the stand-ins queue for the account (its outbox, drained through
the control endpoint) goes to the subscribed full JIDs as

    <message from=DOMAIN to=FULL-JID><push xmlns="kavora:push" channel=C>
      <recipient>BARE-JID</recipient><data>BASE64</data></push></message>

The account is the person whose e-mail address is the bare JID. Prints
"push component ready" once the server accepted the handshake; SIGTERM stops it.
"""

import argparse
import asyncio
import hashlib
import json
import logging
import signal
import sys
import urllib.parse
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape, quoteattr

import aiohttp

import private_files

NS_STREAM = "http://etherx.jabber.org/streams"
NS_COMPONENT = "jabber:component:accept"
NS_PUSH = "kavora:push"

log = logging.getLogger("push_component")


def bare(jid):
    return jid.split("/", 1)[0]


class PushComponent:
    def __init__(self, control_url, domain, secret, control_token=None):
        self.control_url = control_url.rstrip("/")
        self.control_token = control_token
        self.domain = domain
        self.secret = secret
        # bare JID -> {full JID: channel}
        self.subscribers = {}
        self.pollers = {}
        self.writer = None
        self._reader_task = None
        self.http = None
        self.delivered = 0

    # -- stream ---------------------------------------------------------------

    async def connect(self, host, port, attempts=100):
        # A server that is still starting may take the connection before the
        # component's host is active, and then close the stream or refuse the
        # handshake: the whole connection is tried again, not only the socket.
        for attempt in range(attempts):
            try:
                await self._connect_once(host, port)
                return
            except (OSError, ConnectionError):
                if self.writer is not None:
                    self.writer.close()
                    self.writer = None
                if self._reader_task is not None:
                    self._reader_task.cancel()
                    self._reader_task = None
                if attempt == attempts - 1:
                    raise
                await asyncio.sleep(0.1)

    async def _connect_once(self, host, port):
        reader, writer = await asyncio.open_connection(host, port)
        self.writer = writer
        writer.write(("<stream:stream xmlns='%s' xmlns:stream='%s' to=%s>"
                      % (NS_COMPONENT, NS_STREAM, quoteattr(self.domain))).encode())
        parser = ET.XMLPullParser(events=("start", "end"))
        depth = 0
        stanzas = asyncio.Queue()
        stream_id = None
        while stream_id is None:
            data = await reader.read(4096)
            if not data:
                raise ConnectionError("server closed the stream before its header")
            parser.feed(data)
            for event, element in parser.read_events():
                if event == "start" and element.tag == "{%s}stream" % NS_STREAM:
                    stream_id = element.get("id")
        digest = hashlib.sha1((stream_id + self.secret).encode()).hexdigest()
        writer.write(("<handshake>%s</handshake>" % digest).encode())
        depth = 1
        self._reader_task = asyncio.get_running_loop().create_task(self._read(reader, parser, depth, stanzas))
        first = await stanzas.get()
        if first is None or first.tag != "{%s}handshake" % NS_COMPONENT:
            raise ConnectionError("handshake refused: %s" % (ET.tostring(first) if first is not None else "closed"))
        self.stanzas = stanzas

    async def _read(self, reader, parser, depth, stanzas):
        try:
            while True:
                data = await reader.read(65536)
                if not data:
                    break
                parser.feed(data)
                for event, element in parser.read_events():
                    if event == "start":
                        depth += 1
                    else:
                        depth -= 1
                        if depth == 1:
                            await stanzas.put(element)
        finally:
            await stanzas.put(None)

    def send(self, text):
        self.writer.write(text.encode())

    async def run(self):
        self.http = aiohttp.ClientSession()
        try:
            while True:
                stanza = await self.stanzas.get()
                if stanza is None:
                    log.info("server closed the stream")
                    return
                self.handle(stanza)
        finally:
            for task in self.pollers.values():
                task.cancel()
            await self.http.close()

    # -- stanzas --------------------------------------------------------------

    def handle(self, stanza):
        tag = stanza.tag.split("}", 1)[-1]
        if tag == "iq" and stanza.get("type") == "set":
            subscribe = stanza.find("{%s}subscribe" % NS_PUSH)
            if subscribe is not None:
                self.subscribe(stanza, subscribe)
                return
            self.reply_error(stanza, "service-unavailable")
        elif tag == "iq" and stanza.get("type") == "get":
            self.reply_error(stanza, "service-unavailable")
        elif tag == "message" and stanza.get("type") == "error":
            # The device is gone: stop sending to it.
            gone = stanza.get("from", "")
            self.subscribers.get(bare(gone), {}).pop(gone, None)

    def reply_error(self, stanza, condition):
        self.send("<iq type='error' from=%s to=%s id=%s><error type='cancel'>"
                  "<%s xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>"
                  % (quoteattr(self.domain), quoteattr(stanza.get("from", "")), quoteattr(stanza.get("id", "")),
                     condition))

    def subscribe(self, stanza, subscribe):
        full = subscribe.get("jid", "")
        channels = [item.get("channel") for item in subscribe.findall("{%s}item" % NS_PUSH)
                    if item.get("from") == self.domain and item.get("channel")]
        if "/" not in full or not channels:
            self.reply_error(stanza, "bad-request")
            return
        account = bare(full)
        self.subscribers.setdefault(account, {})[full] = channels[0]
        self.send("<iq type='result' from=%s to=%s id=%s/>"
                  % (quoteattr(self.domain), quoteattr(stanza.get("from", "")), quoteattr(stanza.get("id", ""))))
        log.info("%s subscribed to %s", full, channels[0])
        if account not in self.pollers:
            self.pollers[account] = asyncio.get_running_loop().create_task(self.poll(account))

    async def poll(self, account):
        url = "%s/people/%s/outbox" % (self.control_url, urllib.parse.quote(account, safe=""))
        while True:
            try:
                headers = {"Authorization": private_files.authorization(self.control_token)} if self.control_token else {}
                async with self.http.get(url, params={"drain": "1", "wait": "20"}, headers=headers) as response:
                    body = await response.json()
            except (aiohttp.ClientError, json.JSONDecodeError, asyncio.TimeoutError) as e:
                log.warning("outbox of %s: %s", account, e)
                await asyncio.sleep(0.5)
                continue
            for batch in body.get("batches", []):
                for full, channel in list(self.subscribers.get(account, {}).items()):
                    self.send("<message from=%s to=%s><push xmlns='%s' channel=%s><recipient>%s</recipient>"
                              "<data>%s</data></push></message>"
                              % (quoteattr(self.domain), quoteattr(full), NS_PUSH, quoteattr(channel),
                                 escape(account), escape(batch["data"])))
                    self.delivered += 1


async def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--addresses", required=True, help="the stand-ins' addresses file")
    parser.add_argument("--server", required=True, help="HOST:PORT of the XMPP server's component port")
    parser.add_argument("--domain", required=True)
    parser.add_argument("--secret-file", required=True,
                        help="owner-only file holding the component's shared secret (\"-\": standard input)")
    parser.add_argument("--log-level", default="WARNING")
    args = parser.parse_args(argv)
    logging.basicConfig(level=args.log_level, format="%(name)s: %(message)s")
    with open(args.addresses) as f:
        addresses = json.load(f)
    control = addresses["endpoints"]["control"]
    token_file = addresses.get("controlTokenFile")
    try:
        secret = private_files.read_secret(args.secret_file)
        token = private_files.read_secret(token_file) if token_file else None
    except (OSError, ValueError) as e:
        print("push component failed: %s" % e, file=sys.stderr, flush=True)
        return 1
    host, port = args.server.rsplit(":", 1)
    component = PushComponent(control, args.domain, secret, token)
    loop = asyncio.get_running_loop()
    stopping = asyncio.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stopping.set)
    ready = False
    while not stopping.is_set():
        # A restarted XMPP server is joined again; devices subscribe anew.
        try:
            await component.connect(host, int(port), attempts=1 if ready else 100)
        except (OSError, ConnectionError) as e:
            if not ready:
                print("push component failed: %s" % e, file=sys.stderr, flush=True)
                return 1
            await asyncio.sleep(0.2)
            continue
        if not ready:
            print("push component ready", flush=True)
            ready = True
        runner = loop.create_task(component.run())
        stopper = loop.create_task(stopping.wait())
        await asyncio.wait({runner, stopper}, return_when=asyncio.FIRST_COMPLETED)
        stopper.cancel()
        if not runner.done():
            runner.cancel()
            try:
                await runner
            except asyncio.CancelledError:
                pass
        component.subscribers.clear()
        component.pollers.clear()
    return 0


if __name__ == "__main__":
    sys.exit(asyncio.run(main(sys.argv[1:])))
