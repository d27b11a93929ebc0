"""Stand-ins for the three collection endpoints: analytics hits, feedback
reports and crash reports. Each keeps what it received so tests can read it
back through the control endpoint.
"""

import base64
import secrets
import urllib.parse

from aiohttp import web

from . import web as common

# The smallest transparent GIF, as collection endpoints answer a hit.
PIXEL = base64.b64decode("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7")
HIT_TYPES = ("event", "appview", "timing", "pageview", "screenview", "exception", "transaction", "item", "social")


def parse_hit(body):
    """The parameters of one hit in their order, and what is wrong with it."""
    pairs = []
    for piece in body.split("&"):
        if not piece:
            continue
        key, sep, value = piece.partition("=")
        pairs.append((urllib.parse.unquote_plus(key), urllib.parse.unquote_plus(value) if sep else None))
    params = dict(pairs)
    problems = []
    if params.get("v") != "1":
        problems.append("v must be 1")
    for key in ("tid", "cid", "t"):
        if not params.get(key):
            problems.append("%s is missing" % key)
    if params.get("t") and params["t"] not in HIT_TYPES:
        problems.append("unknown hit type %s" % params["t"])
    return pairs, problems


class AnalyticsServer:
    def __init__(self, state, faults):
        self.state = state
        self.app = common.make_app(state, faults, "analytics", method_of=lambda r: "collect")
        self.app.router.add_post("/collect", self.collect)
        self.app.router.add_get("/collect", self.collect)

    async def collect(self, request):
        body = await request.text() if request.method == "POST" else request.query_string
        pairs, problems = parse_hit(body)
        self.state.data["analytics"].append({
            "receivedUs": self.state.clock.now_us(), "contentType": request.headers.get("Content-Type", ""),
            "userAgent": request.headers.get("User-Agent", ""), "body": body,
            "params": [[k, v] for k, v in pairs], "valid": not problems, "problems": problems})
        self.state.touch()
        # Like the real endpoint, a malformed hit is still answered with the pixel.
        return web.Response(body=PIXEL, content_type="image/gif", headers={"Cache-Control": "no-cache"})


class FeedbackServer:
    PATH = "/tools/feedback/mobile/__submit"

    def __init__(self, state, faults):
        self.state = state
        self.app = common.make_app(state, faults, "feedback", method_of=lambda r: "submit")
        self.app.router.add_post(self.PATH, self.submit)

    async def submit(self, request):
        data = await request.read()
        record = {"receivedUs": self.state.clock.now_us(), "path": request.path,
                  "contentType": request.headers.get("Content-Type", ""),
                  "userAgent": request.headers.get("User-Agent", ""), "size": len(data),
                  "body": base64.b64encode(data).decode(), "parsed": None, "error": None}
        pb = self.state.schema
        if request.headers.get("Content-Type", "").split(";")[0].strip() != "application/x-protobuf":
            record["error"] = "Content-Type must be application/x-protobuf"
        elif pb is not None and pb.has("IOSBugReport"):
            from google.protobuf import json_format
            report = pb.IOSBugReport()
            try:
                report.ParseFromString(data)
                record["parsed"] = json_format.MessageToDict(report, preserving_proto_field_name=True)
            except Exception as e:  # noqa: BLE001 - a report that does not parse is recorded as such
                record["error"] = "report does not parse: %s" % e
        self.state.data["feedback"].append(record)
        self.state.touch()
        if record["error"]:
            return web.Response(status=400, text=record["error"] + "\n")
        return web.Response(text="OK\n")


class CrashServer:
    """Takes multipart/form-data crash reports at any path and answers a report id."""

    MAX_MINIDUMP = 2 * 1024 * 1024

    def __init__(self, state, faults):
        self.state = state
        self.app = common.make_app(state, faults, "crash", method_of=lambda r: "report")
        self.app.router.add_post("/{tail:.*}", self.report)

    async def report(self, request):
        if not request.content_type.startswith("multipart/form-data"):
            return web.Response(status=400, text="expected multipart/form-data\n")
        fields, files = {}, {}
        reader = await request.multipart()
        async for part in reader:
            data = await part.read(decode=False)
            if part.filename is not None:
                files[part.name] = {"filename": part.filename, "size": len(data),
                                    "contentType": part.headers.get("Content-Type", ""),
                                    "data": base64.b64encode(data).decode()}
            else:
                fields[part.name] = data.decode("utf-8", "replace")
        dump = files.get("upload_file_minidump")
        if dump is None:
            return web.Response(status=400, text="no upload_file_minidump part\n")
        if dump["size"] > self.MAX_MINIDUMP:
            return web.Response(status=413, text="minidump too large\n")
        report_id = secrets.token_hex(8)
        self.state.data["crashes"].append({"id": report_id, "path": request.path, "receivedUs": self.state.clock.now_us(),
                                           "fields": fields, "files": files})
        self.state.touch()
        return web.Response(text=report_id + "\n", content_type="text/plain")
