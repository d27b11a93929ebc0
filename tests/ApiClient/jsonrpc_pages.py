#!/usr/bin/python3
"""A JSON-RPC server for the API client's paging and bad-answer tests.

"test.list" answers page N (also inside a batch; "test.fail" answers an error) (params.pageToken, default 0) with items [{"n": N}]
and nextPageToken N+1 while N+1 < params.pages; "test.empty" answers 200 with
an empty JSON body, "test.text" 200 with plain text. GET /count gives the
number of calls so far. Prints "PORT <n>" when it listens on loopback.
"""
import http.server
import json
import sys

calls = 0


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, body, content_type="application/json"):
        data = body.encode() if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        self.answer(200, json.dumps({"calls": calls}))

    def do_POST(self):
        global calls
        calls += 1
        call = json.loads(self.rfile.read(int(self.headers.get("Content-Length", 0))))
        if isinstance(call, list):
            return self.answer(200, json.dumps([self.one(c) for c in call]))
        method = call.get("method")
        if method == "test.empty":
            return self.answer(200, "")
        if method == "test.text":
            return self.answer(200, "hello", "text/plain")
        self.answer(200, json.dumps(self.one(call)))

    @staticmethod
    def one(call):
        params = call.get("params") or {}
        if call.get("method") == "test.fail":
            return {"jsonrpc": "2.0", "id": call.get("id"), "error": {"code": 400, "message": "failed"}}
        page = int(params.get("pageToken", "0"))
        result = {"items": [{"n": page, "tag": params.get("tag", "")}]}
        if page + 1 < int(params.get("pages", 1)):
            result["nextPageToken"] = str(page + 1)
        return {"jsonrpc": "2.0", "id": call.get("id"), "result": result}


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print("PORT %d" % server.server_address[1], flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
