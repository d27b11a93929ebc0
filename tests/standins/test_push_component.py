"""The push component against a small scripted XMPP server: the component
handshake, the subscription it answers, and the account's push batches it
delivers to the subscribed device (and to no one else)."""

import asyncio
import base64
import hashlib
import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

import support

HERE = os.path.dirname(os.path.abspath(__file__))
COMPONENT = os.path.join(support.TOOLS, "standins", "push_component.py")
NS_STREAM = "http://etherx.jabber.org/streams"
NS_COMPONENT = "jabber:component:accept"
NS_PUSH = "kavora:push"
SECRET = "test-secret"
DOMAIN = "push.rellix.test"


def setUpModule():
    support.Running.start()


def secret_file(secret=SECRET):
    """An owner-only file holding the secret, removed with the test."""
    fd, path = tempfile.mkstemp(prefix="component-secret-")
    with os.fdopen(fd, "w") as f:
        f.write(secret + "\n")
    return path


def command_line(pid):
    with open("/proc/%d/cmdline" % pid, "rb") as f:
        return f.read().replace(b"\0", b" ")


def tearDownModule():
    support.Running.stop()


class ScriptedServer:
    """The XMPP server's side of one component connection."""

    def __init__(self, refusals=()):
        self.connected = asyncio.Event()
        self.stanzas = asyncio.Queue()
        self.writer = None
        self.handshake = None
        # How the first connections are turned away, one entry each: "close"
        # at once, or "refuse" the handshake with a stream error.
        self.refusals = list(refusals)
        self.accepted = 0

    async def start(self):
        self.server = await asyncio.start_server(self.accept, "127.0.0.1", 0)
        return self.server.sockets[0].getsockname()[1]

    async def accept(self, reader, writer):
        self.accepted += 1
        refusal = self.refusals.pop(0) if self.refusals else None
        if refusal == "close":
            writer.close()
            return
        self.writer = writer
        parser = ET.XMLPullParser(events=("start", "end"))
        depth = 0
        while True:
            data = await reader.read(65536)
            if not data:
                break
            parser.feed(data)
            for event, element in parser.read_events():
                if event == "start":
                    depth += 1
                    if depth == 1:
                        writer.write(("<stream:stream xmlns='%s' xmlns:stream='%s' from='%s' id='sid1'>"
                                      % (NS_COMPONENT, NS_STREAM, DOMAIN)).encode())
                    continue
                depth -= 1
                if depth != 1:
                    continue
                if element.tag == "{%s}handshake" % NS_COMPONENT and refusal == "refuse":
                    writer.write(b"<stream:error><host-unknown xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
                                 b"</stream:error></stream:stream>")
                    writer.close()
                    return
                if element.tag == "{%s}handshake" % NS_COMPONENT:
                    self.handshake = element.text
                    writer.write(b"<handshake/>")
                    self.connected.set()
                else:
                    await self.stanzas.put(element)

    def send(self, text):
        self.writer.write(text.encode())

    async def next(self, timeout=10):
        return await asyncio.wait_for(self.stanzas.get(), timeout)


class PushComponentTest(unittest.IsolatedAsyncioTestCase):
    async def asyncSetUp(self):
        self.c = support.Running.launched.client
        self.server = ScriptedServer()
        port = await self.server.start()
        self.secret_file = secret_file()
        self.addCleanup(os.remove, self.secret_file)
        self.process = await asyncio.create_subprocess_exec(
            "/usr/bin/python3", COMPONENT, "--addresses", support.Running.launched.addresses_path,
            "--server", "127.0.0.1:%d" % port, "--domain", DOMAIN, "--secret-file", self.secret_file,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        line = await asyncio.wait_for(self.process.stdout.readline(), 20)
        self.assertEqual(line.strip(), b"push component ready")

    async def asyncTearDown(self):
        self.process.terminate()
        self.assertEqual(await asyncio.wait_for(self.process.wait(), 10), 0)
        self.server.server.close()

    async def test_handshake_subscription_and_delivery(self):
        self.assertEqual(self.server.handshake, hashlib.sha1(("sid1" + SECRET).encode()).hexdigest())
        # Any user of the machine reads a command line: the secret is not on it.
        self.assertNotIn(SECRET.encode(), command_line(self.process.pid))
        alice, _ = support.new_account(self.c, "Alice")
        bob, _ = support.new_account(self.c, "Bob")
        alice_email = alice["emails"][0] if "emails" in alice else alice["email"]
        bob_email = bob["emails"][0] if "emails" in bob else bob["email"]
        full = alice_email + "/phone"

        # A subscription naming another sender is refused; ours is taken.
        self.server.send("<iq type='set' from='rellix.test' to='%s' id='s0'><subscribe xmlns='%s' jid='%s'>"
                         "<item channel='rellix' from='someone.else'/></subscribe></iq>" % (DOMAIN, NS_PUSH, full))
        reply = await self.server.next()
        self.assertEqual((reply.get("type"), reply.get("id")), ("error", "s0"))
        self.server.send("<iq type='set' from='rellix.test' to='%s' id='s1'><subscribe xmlns='%s' jid='%s'>"
                         "<item channel='rellix' from='%s'/></subscribe></iq>" % (DOMAIN, NS_PUSH, full, DOMAIN))
        reply = await self.server.next()
        self.assertEqual((reply.get("type"), reply.get("id"), reply.get("to")), ("result", "s1", "rellix.test"))

        if not support.HAVE_SCHEMA:
            self.skipTest("no .proto files: the stand-ins make no push batches")
        await asyncio.get_running_loop().run_in_executor(None, lambda: self.c.control(
            "POST", "/conversations", {"creator": bob_email, "participants": [alice_email], "status": "active"}))
        message = await self.server.next(20)
        self.assertEqual(message.tag, "{%s}message" % NS_COMPONENT)
        self.assertEqual((message.get("from"), message.get("to")), (DOMAIN, full))
        push = message.find("{%s}push" % NS_PUSH)
        self.assertEqual(push.get("channel"), "rellix")
        self.assertEqual(push.find("{%s}recipient" % NS_PUSH).text, alice_email)
        self.assertTrue(base64.b64decode(push.find("{%s}data" % NS_PUSH).text, validate=True))
        # Bob never subscribed: nothing goes to him, and alice's outbox is drained.
        outbox = await asyncio.get_running_loop().run_in_executor(
            None, lambda: self.c.control("GET", "/people/%s/outbox" % alice["id"]))
        self.assertEqual(outbox["batches"], [])
        self.assertTrue(self.server.stanzas.empty())


class PushComponentStartTest(unittest.IsolatedAsyncioTestCase):
    async def test_a_server_still_starting_is_connected_to_again(self):
        # What a server does while the component's host is not active yet:
        # the first connection is closed at once, the next one's handshake
        # refused; the third one goes through.
        server = ScriptedServer(refusals=["close", "refuse"])
        port = await server.start()
        # The secret on standard input serves as well.
        process = await asyncio.create_subprocess_exec(
            "/usr/bin/python3", COMPONENT, "--addresses", support.Running.launched.addresses_path,
            "--server", "127.0.0.1:%d" % port, "--domain", DOMAIN, "--secret-file", "-",
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        process.stdin.write((SECRET + "\n").encode())
        await process.stdin.drain()
        process.stdin.close()
        try:
            line = await asyncio.wait_for(process.stdout.readline(), 20)
            self.assertEqual(line.strip(), b"push component ready")
            self.assertEqual(server.accepted, 3)
            self.assertEqual(server.handshake, hashlib.sha1(("sid1" + SECRET).encode()).hexdigest())
        finally:
            process.terminate()
            await asyncio.wait_for(process.wait(), 10)
            server.server.close()


if __name__ == "__main__":
    unittest.main()
