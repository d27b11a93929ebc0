#!/usr/bin/python3
"""A scripted HTTP/1.1 server for the URL loading and fetcher tests.

Started by a test on loopback (port 0: the kernel picks a free one); it prints
"PORT <n>" on stdout once it listens and serves until it is terminated.
With --cert/--key it speaks TLS.

Control endpoints (answered before any script):
  POST /_script  JSON {"path": P, "responses": [R, ...]}: the answers for P,
                 one per request in order; the last one repeats.
  GET  /_requests the requests seen so far as a JSON list.
  POST /_reset    forgets scripts, requests and uploads.

An answer R: {"status": 200, "headers": [[name, value], ...], "body": text,
"body_b64": base64, "delay": seconds before answering, "stall": true (send
the header, then nothing), "close": true (close without an answer),
"if_none_match": etag (answer 304 when the request carries it),
"chunk_size": n (send the body in pieces of n bytes, 5 ms apart)}.

Built in: the resumable upload protocol at /upload (POST starts a session and
answers its Location; PUT with Content-Range "bytes a-b/n" stores a piece and
answers 308 with "Range: bytes=0-<last>" until all n bytes came, then 200;
"bytes */n" asks how much arrived). GET /_upload/<id> gives the bytes kept.
/upload?fail_at=<offset> answers 503 once to the piece that starts there.
/echo answers 200 with the request body. Unscripted paths answer 404.
"""
import argparse
import base64
import json
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

lock = threading.Lock()
scripts = {}
requests = []
uploads = {}
next_upload = [1]


def reset():
    scripts.clear()
    requests.clear()
    uploads.clear()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            body = b""
            while True:
                size = int(self.rfile.readline().strip().split(b";")[0], 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return body
                body += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length", "0") or "0")
        return self.rfile.read(length) if length else b""

    def answer(self, status, headers=(), body=b"", chunk_size=0):
        self.send_response(status)
        names = {h[0].lower() for h in headers}
        for name, value in headers:
            self.send_header(name, value)
        if "content-length" not in names and status not in (204, 304) and not 100 <= status < 200:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command == "HEAD" or status in (204, 304):
            return
        if chunk_size:
            for i in range(0, len(body), chunk_size):
                self.wfile.write(body[i:i + chunk_size])
                self.wfile.flush()
                time.sleep(0.005)
        else:
            self.wfile.write(body)

    def handle_any(self):
        path = self.path.split("?", 1)[0]
        query = self.path.split("?", 1)[1] if "?" in self.path else ""
        body = self.read_body()
        if path == "/_script":
            spec = json.loads(body)
            with lock:
                scripts[spec["path"]] = list(spec["responses"])
            return self.answer(200, body=b"{}")
        if path == "/_requests":
            with lock:
                data = json.dumps(requests).encode()
            return self.answer(200, [("Content-Type", "application/json")], data)
        if path == "/_reset":
            with lock:
                reset()
            return self.answer(200, body=b"{}")
        if path.startswith("/_upload/"):
            with lock:
                data = bytes(uploads.get(path[len("/_upload/"):], {}).get("data", b""))
            return self.answer(200, [("Content-Type", "application/octet-stream")], data)

        with lock:
            requests.append({
                "method": self.command,
                "path": self.path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body_b64": base64.b64encode(body).decode(),
            })
        if path == "/echo":
            return self.answer(200, [("Content-Type", self.headers.get("Content-Type", "text/plain"))], body)
        if path == "/upload" or path.startswith("/upload/"):
            return self.upload(path, query, body)

        with lock:
            queue = scripts.get(path)
            if not queue:
                spec = None
            elif len(queue) > 1:
                spec = queue.pop(0)
            else:
                spec = queue[0]
        if spec is None:
            return self.answer(404, [("Content-Type", "text/plain")], b"not found")
        if spec.get("delay"):
            time.sleep(spec["delay"])
        if spec.get("close"):
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if spec.get("if_none_match") and self.headers.get("If-None-Match") == spec["if_none_match"]:
            return self.answer(304, [("ETag", spec["if_none_match"])])
        headers = [tuple(h) for h in spec.get("headers", [])]
        data = base64.b64decode(spec["body_b64"]) if "body_b64" in spec else spec.get("body", "").encode()
        if spec.get("stall"):
            self.send_response(spec.get("status", 200))
            self.send_header("Content-Length", str(len(data) + 1000))
            self.end_headers()
            self.wfile.flush()
            time.sleep(30)
            return
        self.answer(spec.get("status", 200), headers, data, spec.get("chunk_size", 0))

    def upload(self, path, query, body):
        if path == "/upload" and self.command == "POST":
            with lock:
                uid = str(next_upload[0])
                next_upload[0] += 1
                fail_at = None
                for item in query.split("&"):
                    if item.startswith("fail_at="):
                        fail_at = int(item[len("fail_at="):])
                uploads[uid] = {
                    "data": bytearray(),
                    "total": int(self.headers.get("X-Upload-Content-Length", "-1")),
                    "type": self.headers.get("X-Upload-Content-Type", ""),
                    "fail_at": fail_at,
                }
            host = self.headers.get("Host", "127.0.0.1")
            scheme = "https" if isinstance(self.connection, ssl.SSLSocket) else "http"
            return self.answer(200, [("Location", "%s://%s/upload/%s" % (scheme, host, uid))], b"")
        uid = path[len("/upload/"):]
        with lock:
            session = uploads.get(uid)
        if session is None or self.command != "PUT":
            return self.answer(404, body=b"no such upload")
        content_range = self.headers.get("Content-Range", "")
        if not content_range.startswith("bytes "):
            return self.answer(400, body=b"no Content-Range")
        spec, total = content_range[6:].split("/")
        total = int(total)
        with lock:
            if spec != "*":
                first, last = (int(x) for x in spec.split("-"))
                if session["fail_at"] == first:
                    session["fail_at"] = None
                    return self.answer(503, body=b"try again")
                if first != len(session["data"]) or last - first + 1 != len(body):
                    return self.answer(400, body=b"bad piece")
                session["data"] += body
            received = len(session["data"])
        if received >= total:
            done = json.dumps({"size": received}).encode()
            return self.answer(200, [("Content-Type", "application/json")], done)
        headers = [("Range", "bytes=0-%d" % (received - 1))] if received else []
        return self.answer(308, headers, b"")

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = handle_any


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass  # clients that hang up are part of the tests


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    server = Server((args.host, args.port), Handler)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
