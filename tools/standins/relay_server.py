#!/usr/bin/python3
"""Stand-in for the maker's legacy relay server, for the relay port's tests.

Speaks the protocol the client expects: an allocate request (0x0003) gets a
binding - a UDP socket of the relay's own, whose address the answer carries
as MAPPED-ADDRESS; send requests (0x0004) name a destination and carry the
data, which leaves from the binding's socket; a send request with the lock
option (bit 1) is answered (0x0104) and from then on packets flow unwrapped
between the client and that destination; anything else reaching the binding
goes to the client as a data indication (0x0115) with SOURCE-ADDRESS.
Every message the relay sends starts with the relay magic cookie attribute,
which is how the client tells relay messages from raw data.

Clients come over UDP, or over TCP with a 2-byte big-endian length before
every packet. Loopback only. Prints "relay ready udp=<port> tcp=<port>" once
listening; stops on SIGTERM.
"""
import argparse
import os
import select
import signal
import socket
import struct
import sys

MAGIC_COOKIE = b"\x72\xc6\x4b\xc6"
STUN_COOKIE = 0x2112A442
ATTR_MAPPED_ADDRESS = 0x0001
ATTR_USERNAME = 0x0006
ATTR_MAGIC_COOKIE = 0x000F
ATTR_DESTINATION = 0x0011
ATTR_SOURCE = 0x0012
ATTR_DATA = 0x0013
ATTR_OPTIONS = 0x8001


def parse(data):
    """(type, transaction id bytes 4..20, {attr: [values]}) or None."""
    if len(data) < 20:
        return None
    mtype, length = struct.unpack("!HH", data[:4])
    if mtype & 0x8000 or len(data) != 20 + length:
        return None
    attrs = {}
    pos = 20
    while pos + 4 <= len(data):
        atype, alen = struct.unpack("!HH", data[pos:pos + 4])
        if pos + 4 + alen > len(data):
            return None
        attrs.setdefault(atype, []).append(data[pos + 4:pos + 4 + alen])
        pos += 4 + ((alen + 3) & ~3)
    return mtype, data[4:20], attrs


def attr(atype, value):
    pad = (4 - len(value) % 4) % 4
    return struct.pack("!HH", atype, len(value)) + value + b"\0" * pad


def address(host, port):
    return struct.pack("!BBH", 0, 1, port) + socket.inet_aton(host)


def read_address(value):
    if len(value) != 8 or value[1] != 1:
        return None
    port = struct.unpack("!H", value[2:4])[0]
    return socket.inet_ntoa(value[4:8]), port


def message(mtype, tid, body):
    return struct.pack("!HH", mtype, len(body)) + tid + body


class Binding:
    def __init__(self, relay, client):
        self.relay = relay
        self.client = client  # ("udp", addr) or ("tcp", conn)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((relay.host, 0))
        self.locked = None

    def to_client(self, data):
        kind, where = self.client
        if kind == "udp":
            self.relay.udp.sendto(data, where)
        else:
            try:
                where.sendall(struct.pack("!H", len(data)) + data)
            except OSError:
                pass

    def from_peer(self, data, peer):
        if self.locked == peer:
            self.to_client(data)
            return
        body = attr(ATTR_MAGIC_COOKIE, MAGIC_COOKIE) + attr(ATTR_SOURCE, address(*peer)) + attr(ATTR_DATA, data)
        self.to_client(message(0x0115, b"0" * 16, body))


class Relay:
    def __init__(self, host):
        self.host = host
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind((host, 0))
        self.tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.tcp.bind((host, 0))
        self.tcp.listen(8)
        self.bindings = {}  # client key -> Binding
        self.streams = {}  # conn -> buffered bytes

    def binding_for(self, key, client):
        if key not in self.bindings:
            self.bindings[key] = Binding(self, client)
        return self.bindings[key]

    def from_client(self, key, client, data):
        binding = self.bindings.get(key)
        msg = parse(data) if len(data) >= 28 and data[24:28] == MAGIC_COOKIE or data[:2] == b"\x00\x03" else None
        if msg is None:
            if binding and binding.locked:
                binding.sock.sendto(data, binding.locked)
            return
        mtype, tid, attrs = msg
        if mtype == 0x0003:
            binding = self.binding_for(key, client)
            host, port = binding.sock.getsockname()
            body = attr(ATTR_MAGIC_COOKIE, MAGIC_COOKIE) + attr(ATTR_MAPPED_ADDRESS, address(host, port))
            binding.to_client(message(0x0103, tid, body))
        elif mtype == 0x0004 and binding:
            dest = read_address(attrs.get(ATTR_DESTINATION, [b""])[0])
            payload = attrs.get(ATTR_DATA, [None])[0]
            if dest is None or payload is None:
                return
            binding.sock.sendto(payload, dest)
            options = attrs.get(ATTR_OPTIONS)
            if options and len(options[0]) == 4 and struct.unpack("!I", options[0])[0] & 1:
                binding.locked = dest
                body = attr(ATTR_MAGIC_COOKIE, MAGIC_COOKIE) + attr(ATTR_OPTIONS, struct.pack("!I", 1))
                binding.to_client(message(0x0104, tid, body))

    def run(self):
        print("relay ready udp=%d tcp=%d" % (self.udp.getsockname()[1], self.tcp.getsockname()[1]), flush=True)
        while True:
            socks = [self.udp, self.tcp] + list(self.streams) + [b.sock for b in self.bindings.values()]
            ready, _, _ = select.select(socks, [], [])
            for s in ready:
                if s is self.udp:
                    data, addr = s.recvfrom(65536)
                    self.from_client(("udp", addr), ("udp", addr), data)
                elif s is self.tcp:
                    conn, _ = s.accept()
                    self.streams[conn] = b""
                elif s in self.streams:
                    chunk = s.recv(65536)
                    if not chunk:
                        del self.streams[s]
                        s.close()
                        continue
                    buf = self.streams[s] + chunk
                    while len(buf) >= 2:
                        n = struct.unpack("!H", buf[:2])[0]
                        if len(buf) < 2 + n:
                            break
                        self.from_client(("tcp", s), ("tcp", s), buf[2:2 + n])
                        buf = buf[2 + n:]
                    self.streams[s] = buf
                else:
                    for b in list(self.bindings.values()):
                        if b.sock is s:
                            data, peer = s.recvfrom(65536)
                            b.from_peer(data, peer)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    Relay(args.host).run()


if __name__ == "__main__":
    sys.exit(main())
