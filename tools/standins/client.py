"""A small client of the stand-ins for tests and scripts (standard library only,
plus the generated messages for the protocol-buffer APIs).

It speaks to the services the way the application does: the sign-in page and
the token endpoint, bearer tokens, protocol-buffer POSTs, multipart/related
photo uploads, JSON-RPC, and the resumable upload protocol.
"""

import http.cookiejar
import json
import os
import secrets
import subprocess
import sys
import time
import urllib.error
import urllib.parse
import urllib.request

from . import private_files, tls

HERE = os.path.dirname(os.path.abspath(__file__))


class HttpError(Exception):
    def __init__(self, status, body, headers=None):
        super().__init__("HTTP %d: %r" % (status, body[:200]))
        self.status = status
        self.body = body
        self.headers = headers or {}


class Launched:
    """Starts the stand-ins in a child process and stops them with SIGTERM."""

    def __init__(self, state_dir, schema_dir=None, db=None, extra=()):
        self.state_dir = state_dir
        self.addresses_path = os.path.join(state_dir, "addresses.json")
        args = ["/usr/bin/python3", os.path.join(HERE, "launch.py"), "--state-dir", state_dir]
        if schema_dir:
            args += ["--schema-dir", schema_dir]
        if db:
            args += ["--db", db]
        args += list(extra)
        if os.path.exists(self.addresses_path):
            os.remove(self.addresses_path)
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=sys.stderr, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("standins ready"):
            self.process.kill()
            raise RuntimeError("the stand-ins did not start: %r" % line)
        self.client = Client(self.addresses_path)

    def stop(self):
        try:
            if self.process.poll() is None:
                self.process.terminate()
                try:
                    return self.process.wait(10)
                except subprocess.TimeoutExpired:
                    self.process.kill()
            return self.process.wait()
        finally:
            self.process.stdout.close()


class Client:
    def __init__(self, addresses_path, schema_ns=None):
        with open(addresses_path) as f:
            self.addresses = json.load(f)
        self.ssl = tls.client_context(self.addresses["caCertificate"])
        token_file = self.addresses.get("controlTokenFile")
        self.control_token = private_files.read_secret(token_file) if token_file else None
        self._pb = schema_ns

    @property
    def pb(self):
        if self._pb is None:
            from . import schema
            self._pb = schema.load()
        return self._pb

    def url(self, service):
        return self.addresses["services"][service]["url"]

    # -- plain HTTP ----------------------------------------------------------

    def request(self, method, url, body=None, headers=None, opener=None, timeout=30):
        """(status, headers, body bytes); HTTP errors are answers too."""
        req = urllib.request.Request(url, data=body, method=method, headers=headers or {})
        try:
            if opener is not None:
                resp = opener.open(req, timeout=timeout)
            else:
                resp = urllib.request.urlopen(req, context=self.ssl if url.startswith("https") else None,
                                              timeout=timeout)
            with resp:
                return resp.status, dict(resp.headers), resp.read()
        except urllib.error.HTTPError as e:
            return e.code, dict(e.headers), e.read()

    def control(self, method, path, body=None, raw=None, content_type="application/json"):
        data = raw if raw is not None else (json.dumps(body).encode() if body is not None else None)
        headers = {"Content-Type": content_type} if data is not None else {}
        if self.control_token:
            headers["Authorization"] = private_files.authorization(self.control_token)
        status, _, out = self.request(method, self.url("control") + "/control" + path, data, headers)
        result = json.loads(out or b"{}")
        if status >= 300:
            raise HttpError(status, out)
        return result

    # -- OAuth ---------------------------------------------------------------

    def sign_in(self, email, password, scope="https://www.example.com/auth/chat"):
        """Signs in through the programmatic sign-in page and exchanges the code: the token answer."""
        oauth = self.addresses["oauth"]
        jar = http.cookiejar.CookieJar()
        opener = urllib.request.build_opener(urllib.request.HTTPSHandler(context=self.ssl),
                                             urllib.request.HTTPCookieProcessor(jar))
        query = urllib.parse.urlencode({"client_id": oauth["clientId"], "scope": scope, "email": email})
        status, _, page = self.request("GET", oauth["authorizationUrl"] + "?" + query, opener=opener)
        if status != 200 or b"<form" not in page:
            raise HttpError(status, page)
        form = urllib.parse.urlencode({"client_id": oauth["clientId"], "scope": scope,
                                       "Email": email, "Passwd": password, "signIn": "1"}).encode()
        status, _, page = self.request("POST", oauth["authorizationUrl"], form,
                                       {"Content-Type": "application/x-www-form-urlencoded"}, opener=opener)
        code = next((c.value for c in jar if c.name == "oauth_code" and c.secure), None)
        if status != 200 or not code:
            raise HttpError(status, page)
        return self.token({"grant_type": "authorization_code", "code": code})

    def token(self, fields):
        oauth = self.addresses["oauth"]
        body = dict(fields, client_id=oauth["clientId"], client_secret=oauth["clientSecret"])
        status, _, out = self.request("POST", oauth["tokenUrl"], urllib.parse.urlencode(body).encode(),
                                      {"Content-Type": "application/x-www-form-urlencoded"})
        if status != 200:
            raise HttpError(status, out)
        return json.loads(out)

    # -- protocol-buffer APIs -------------------------------------------------

    def _proto_call(self, url, token, request, response_class, headers=None, body=None):
        h = {"Content-Type": "application/x-protobuf", "Authorization": "Bearer " + token}
        h.update(headers or {})
        status, resp_headers, out = self.request("POST", url, body if body is not None else request.SerializeToString(), h)
        if status != 200:
            raise HttpError(status, out, resp_headers)
        response = response_class()
        response.ParseFromString(out)
        return response

    def chat(self, token, method, request, version="v1ios"):
        from .chat_api import METHODS
        url = "%s/chat/%s/%s?alt=proto" % (self.url("frontend"), version, method)
        return self._proto_call(url, token, request, self.pb.message(METHODS[method][1]))

    def chat_upload(self, token, request, photos, version="v1ios"):
        """A chat message with photos, as a multipart/related upload."""
        boundary = "END_OF_PART_" + secrets.token_hex(8)
        parts = [b"Content-Type: application/x-protobuf\r\n\r\n" + request.SerializeToString()]
        parts += [b"Content-Type: image/jpeg\r\nContent-Transfer-Encoding: binary\r\n\r\n" + p for p in photos]
        body = b"".join(b"--" + boundary.encode() + b"\r\n" + p + b"\r\n" for p in parts) + b"--" + boundary.encode() + b"--\r\n"
        url = "%s/upload/chat/%s/conversations/sendchatmessage?alt=proto" % (self.url("frontend"), version)
        return self._proto_call(url, token, request, self.pb.CPBClientSendChatMessageResponse,
                                {"Content-Type": "multipart/related; boundary=" + boundary}, body)

    def call_api(self, token, method, request, version="v1ios"):
        from .call_api import METHODS
        url = "%s/tavlos/%s/%s?alt=proto" % (self.url("frontend"), version, method)
        return self._proto_call(url, token, request, self.pb.message(METHODS[method][1]))

    def header(self):
        h = self.pb.CPBClientRequestHeader()
        h.clientVersion.clientId = 2
        h.clientVersion.buildType = 3
        h.languageCode = "en"
        h.includeUpdatedConversation = True
        h.retryAttempt = 0
        return h

    # -- JSON-RPC ------------------------------------------------------------

    def rpc(self, token, payload, version="v2"):
        """The decoded answer (an object, or a list for a batch) and the HTTP status."""
        calls = payload if isinstance(payload, list) else [payload]
        for call in calls:
            call.setdefault("jsonrpc", "2.0")
            call.setdefault("apiVersion", version)
        status, _, out = self.request("POST", self.url("frontend") + "/rpc?prettyPrint=false",
                                      json.dumps(payload).encode(),
                                      {"Content-Type": "application/json-rpc; charset=utf-8",
                                       "Accept": "application/json-rpc", "Authorization": "Bearer " + token})
        return json.loads(out), status

    def upload_profile_photo(self, token, owner_id, data, chunk=50000):
        call = {"jsonrpc": "2.0", "id": "upload", "method": "vexoi.niminternal.uploadmedia", "apiVersion": "v2",
                "params": {"ownerId": owner_id, "albumId": "profile", "setProfilePhoto": True, "autoResize": True}}
        status, headers, out = self.request(
            "POST", self.url("frontend") + "/upload/rpc?uploadType=resumable&prettyPrint=false",
            json.dumps(call).encode(),
            {"Content-Type": "application/json-rpc; charset=utf-8", "Authorization": "Bearer " + token,
             "X-Upload-Content-Length": str(len(data)), "X-Upload-Content-Type": "image/jpeg"})
        if status != 200:
            raise HttpError(status, out)
        location = headers["Location"]
        offset = 0
        while True:
            piece = data[offset:offset + chunk]
            status, headers, out = self.request(
                "PUT", location, piece,
                {"Content-Range": "bytes %d-%d/%d" % (offset, offset + len(piece) - 1, len(data)),
                 "Content-Type": "image/jpeg"})
            if status == 308:
                offset = int(headers["Range"].split("-")[1]) + 1
                continue
            if status != 200:
                raise HttpError(status, out)
            return json.loads(out)


def wait_for(predicate, timeout=5.0, step=0.02):
    end = time.time() + timeout
    while time.time() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()
