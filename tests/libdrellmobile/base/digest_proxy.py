#!/usr/bin/python3
"""A small HTTP CONNECT proxy that demands Digest authentication (RFC 2617,
qop=auth), for the proxy-socket tests: tinyproxy speaks Basic only.

Usage: digest_proxy.py PORT USER PASSWORD
Prints "LISTENING <port>" once it accepts connections. The first challenge
offers Negotiate and then Digest, keeps the connection alive and carries a
12-byte body, so the client must skip the body and answer on the same
connection.
"""
import hashlib
import os
import re
import select
import socket
import sys
import threading

REALM = "rellix-test"


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return None, b""
        data += chunk
    head, rest = data.split(b"\r\n\r\n", 1)
    return head.decode("latin-1"), rest


def parse_digest(value):
    fields = {}
    for m in re.finditer(r'(\w+)=(?:"((?:[^"\\]|\\.)*)"|([^,\s]+))', value):
        fields[m.group(1)] = m.group(2) if m.group(2) is not None else m.group(3)
    return fields


def pipe(a, b):
    socks = [a, b]
    try:
        while True:
            r, _, _ = select.select(socks, [], [], 30)
            if not r:
                return
            for s in r:
                data = s.recv(65536)
                if not data:
                    return
                (b if s is a else a).sendall(data)
    finally:
        a.close()
        b.close()


def handle(conn, user, password):
    nonce = os.urandom(8).hex()
    while True:
        head, rest = read_head(conn)
        if head is None:
            conn.close()
            return
        lines = head.split("\r\n")
        m = re.match(r"CONNECT (\S+):(\d+) HTTP/1\.[01]", lines[0])
        if not m:
            conn.sendall(b"HTTP/1.0 400 Bad Request\r\n\r\n")
            conn.close()
            return
        auth = None
        for line in lines[1:]:
            if line.lower().startswith("proxy-authorization:"):
                auth = line.split(":", 1)[1].strip()
        ok = False
        if auth and auth.lower().startswith("digest "):
            f = parse_digest(auth[7:])
            ha1 = md5("%s:%s:%s" % (user, REALM, password))
            ha2 = md5("CONNECT:%s" % f.get("uri", ""))
            expected = md5("%s:%s:%s:%s:%s:%s" % (ha1, nonce, f.get("nc", ""), f.get("cnonce", ""),
                                                  f.get("qop", ""), ha2))
            ok = (f.get("username") == user and f.get("nonce") == nonce and f.get("qop") == "auth"
                  and len(f.get("cnonce", "")) >= 16 and f.get("response") == expected
                  and f.get("opaque") == "opq")
        if not ok:
            body = b"denied-12byt"
            conn.sendall(("HTTP/1.1 407 Proxy Authentication Required\r\n"
                          "Proxy-Authenticate: Negotiate\r\n"
                          "Proxy-Authenticate: Digest realm=\"%s\", nonce=\"%s\", qop=\"auth\", opaque=\"opq\"\r\n"
                          "Proxy-Connection: Keep-Alive\r\n"
                          "Content-Length: %d\r\n\r\n" % (REALM, nonce, len(body))).encode() + body)
            if auth:
                # A refused credential: challenge once more, then give up.
                conn.close()
                return
            continue
        try:
            upstream = socket.create_connection((m.group(1), int(m.group(2))))
        except OSError:
            conn.sendall(b"HTTP/1.0 502 Bad Gateway\r\n\r\n")
            conn.close()
            return
        conn.sendall(b"HTTP/1.0 200 Connection established\r\n\r\n")
        if rest:
            upstream.sendall(rest)
        pipe(conn, upstream)
        return


def main():
    port, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(5)
    print("LISTENING %d" % server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=handle, args=(conn, user, password), daemon=True).start()


if __name__ == "__main__":
    main()
