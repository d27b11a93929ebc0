"""Connectivity checks of the room's media endpoint in the older ICE dialect
that our client offers by default (transport http://www.kavora.com/transport/p2p):
no message integrity or fingerprint, the USERNAME of a check being the
checked side's fragment followed by the checking side's, answered with
MAPPED-ADDRESS and the same USERNAME. The header may or may not carry the
magic cookie (our client's checks do; older peers use 16-byte transaction
ids): an answer repeats the request's 16 bytes after the length, so it has
the request's form either way.

The endpoint both answers the member's checks (so its side becomes
writable) and sends its own (so the member reads what the endpoint sends:
packets from a connection that was never checked are dropped).

Pure functions and a small per-channel state; used on the endpoint's event
loop only.
"""

import collections
import os
import socket
import struct

BINDING_REQUEST = 0x0001
BINDING_RESPONSE = 0x0101
BINDING_ERROR_RESPONSE = 0x0111
ATTR_MAPPED_ADDRESS = 0x0001
ATTR_USERNAME = 0x0006
ATTR_ERROR_CODE = 0x0009
MAGIC_COOKIE = 0x2112A442
# Transactions of our own checks remembered per channel: a few rounds of
# checks of every candidate, so that a late answer still counts.
PENDING_LIMIT = 64
# base64 characters: what the client accepts in a fragment.
_UFRAG_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"


def new_ufrag(length=16):
    return "".join(_UFRAG_ALPHABET[b % 64] for b in os.urandom(length))


def _padded(n):
    return (n + 3) & ~3


def parse(data):
    """(type, the 16 bytes after the length, {attribute type: value}) of a
    STUN message, or None for anything else (media)."""
    if len(data) < 20:
        return None
    kind, length = struct.unpack("!HH", data[:4])
    if kind & 0xC000 or length != len(data) - 20 or length % 4:
        return None
    attrs = {}
    at = 20
    while at < len(data):
        if at + 4 > len(data):
            return None
        attr_type, attr_length = struct.unpack("!HH", data[at:at + 4])
        end = at + 4 + attr_length
        if at + 4 + _padded(attr_length) > len(data):
            return None
        attrs[attr_type] = data[at + 4:end]
        at += 4 + _padded(attr_length)
    return kind, data[4:20], attrs


def _attr(kind, value):
    return struct.pack("!HH", kind, len(value)) + value + b"\0" * (_padded(len(value)) - len(value))


def _message(kind, transaction, attrs):
    body = b"".join(attrs)
    return struct.pack("!HH", kind, len(body)) + transaction + body


def mapped_address(addr):
    host, port = addr[0], addr[1]
    return struct.pack("!BBH", 0, 1, port) + socket.inet_aton(host)


def binding_request(username):
    return _message(BINDING_REQUEST, os.urandom(16), [_attr(ATTR_USERNAME, username.encode("ascii"))])


def binding_response(transaction, username, addr):
    return _message(BINDING_RESPONSE, transaction, [_attr(ATTR_MAPPED_ADDRESS, mapped_address(addr)),
                                                   _attr(ATTR_USERNAME, username)])


def binding_error(transaction, username, code, reason):
    value = struct.pack("!HBB", 0, code // 100, code % 100) + reason.encode("ascii")
    return _message(BINDING_ERROR_RESPONSE, transaction, [_attr(ATTR_ERROR_CODE, value), _attr(ATTR_USERNAME, username)])


class IceChannel:
    """One channel (one component) of a member's session: the endpoint's
    fragment, the member's candidates, and who has been checked."""

    def __init__(self, name):
        self.name = name
        self.ufrag = new_ufrag()
        self.remote = {}  # (host, port) -> the member's fragment there
        self.checked_by_member = set()  # addresses whose checks were answered
        self.answered = set()  # addresses that answered our checks
        self.requests = 0
        self.refused = 0
        self.pending = collections.OrderedDict()  # transaction id of a check we sent -> its address
        self.unsolicited = 0  # binding responses to no check of ours

    def add_candidate(self, addr, username):
        self.remote[addr] = username

    def handle(self, message, addr):
        """The reply to a parsed STUN message from `addr` (bytes or None)."""
        kind, transaction, attrs = message
        username = attrs.get(ATTR_USERNAME)
        if kind == BINDING_RESPONSE:
            # Only an answer to a check we sent to that address moves media
            # there: a fragment alone is no proof, it travels in signalling.
            if self.pending.get(transaction) != addr:
                self.unsolicited += 1
                return None
            if username is not None and username.decode("ascii", "replace").endswith(self.ufrag):
                del self.pending[transaction]
                self.answered.add(addr)
            return None
        if kind != BINDING_REQUEST:
            return None
        self.requests += 1
        if username is None:
            self.refused += 1
            return binding_error(transaction, b"", 400, "BAD REQUEST")
        # Ours first, then the member's.
        if not username.startswith(self.ufrag.encode("ascii")):
            self.refused += 1
            return binding_error(transaction, username, 401, "UNAUTHORIZED")
        self.checked_by_member.add(addr)
        return binding_response(transaction, username, addr)

    def checks(self):
        """Our checks to send now: (address, bytes) for every candidate."""
        out = []
        for addr, frag in self.remote.items():
            request = binding_request(frag + self.ufrag)
            self.pending[request[4:20]] = addr
            while len(self.pending) > PENDING_LIMIT:
                self.pending.popitem(last=False)
            out.append((addr, request))
        return out

    def media_address(self):
        """Where media for the member goes: an address that answered our
        check, else one that checked us, else None."""
        for pool in (self.answered, self.checked_by_member):
            if pool:
                return sorted(pool)[0]
        return None
