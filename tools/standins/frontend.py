"""The API front end: one listener that serves the chat API, the call API and
the social network's JSON-RPC API, as the production and staging front ends do.
"""

from . import web as common
from .call_api import CallHttp
from .chat_api import ChatHttp
from .social_api import SocialHttp

GARBAGE_PROTO = b"\x0a\x7fthis is not a complete message"
GARBAGE_JSON = b"<html>this is not JSON"


class FrontEnd:
    def __init__(self, state, faults, oauth=None):
        self.chat = ChatHttp(state)
        self.call = CallHttp(state)
        self.social = SocialHttp(state)
        self.oauth = oauth
        self.app = common.make_app(state, faults, "frontend", method_of=self.method_of,
                                   status_fault=self.status_fault, garbage=self.garbage)
        self.chat.routes(self.app.router)
        self.call.routes(self.app.router)
        self.social.routes(self.app.router)
        if oauth is not None:
            # The user-info service lives on the API host as well.
            self.app.router.add_get("/oauth2/v1/userinfo", oauth.userinfo)

    async def method_of(self, request):
        path = request.path
        if path.startswith("/chat/") or path.startswith("/upload/chat/"):
            return "chat", self.chat.method_of(request)
        if path.startswith("/tavlos/"):
            return "call", self.call.method_of(request)
        if path in ("/rpc", "/upload/rpc"):
            return "social", await self.social.method_of(request)
        return "oauth", path.rsplit("/", 1)[-1]

    async def status_fault(self, request, service, method, fault):
        if service == "chat":
            return self.chat.status_fault(request, method, fault)
        if service == "call":
            return self.call.status_fault(request, method, fault)
        return self.social.status_fault(request, method, fault)

    @staticmethod
    def garbage(service):
        if service in ("chat", "call"):
            return GARBAGE_PROTO, "application/x-protobuf"
        return GARBAGE_JSON, "application/json"
