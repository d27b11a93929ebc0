"""The social network's first-use (upgrade) web flow on the web host.

GET /app/vexo/oob?continue=...&hl=...&<tag>=<value> shows a form with the
flow's own toolbar (element id "oob-toolbar", which the application hides);
the person signs in with e-mail address and password, and a valid POST makes
the person a user of the social network and redirects to the continue
address. Only the configured continue address is ever a redirect target, so
the page cannot be used to send a browser elsewhere; the continue address
itself answers a page that counts its loads (the application must never
load it).
"""

import html
import urllib.parse

from aiohttp import web

from .state import check_password

FLOW_PATH = "/app/vexo/oob"
CONTINUE_PATH = "/oob/continue"
SOURCE_TAG_NAME = "source"
SOURCE_TAG_VALUE = "rellix-standins"
TOOLBAR_ID = "oob-toolbar"
PROFILE_TYPE_NONE = 0
PROFILE_TYPE_USER = 1

# One literal (the screen tour reads it without running this file); its
# toolbar's id is TOOLBAR_ID and its form posts to FLOW_PATH.
PAGE = ("<!DOCTYPE html><html lang=\"{lang}\"><head><meta charset=\"utf-8\"><title>Join Vexo</title></head><body>"
        "<div id=\"oob-toolbar\"><p>Vexo mobile: back to the full site</p></div>"
        "<h1>Join Vexo</h1><p>Make your profile to share with your circles and chat with them.</p>{error}"
        "<form method=\"post\" action=\"/app/vexo/oob\">{hidden}"
        "<label>E-mail <input type=\"email\" name=\"Email\" id=\"Email\" value=\"\"></label>"
        "<label>Password <input type=\"password\" name=\"Passwd\" id=\"Passwd\"></label>"
        "<button type=\"submit\" name=\"join\" value=\"1\">Join Vexo</button></form></body></html>")
CONTINUE_PAGE = ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Welcome</title></head>"
                 "<body><p>The maker's home page: the application never loads it.</p></body></html>")


class UpgradeFlow:
    def __init__(self, state, base_url):
        self.state = state
        self.base_url = base_url   # callable: the web host's own URL, known once it listens
        self.continue_loads = 0
        self.upgraded = []         # person ids, in order

    def settings(self):
        """The three settings the application takes from the addresses file."""
        base = urllib.parse.urlsplit(self.base_url())
        return {"host": base.netloc, "continueUrl": self.continue_url(),
                "sourceTag": {"name": SOURCE_TAG_NAME, "value": SOURCE_TAG_VALUE}}

    def continue_url(self):
        return self.base_url() + CONTINUE_PATH

    def add_routes(self, router):
        router.add_get(FLOW_PATH, self.show)
        router.add_post(FLOW_PATH, self.join)
        router.add_get(CONTINUE_PATH, self.continued)

    def _refusal(self, params):
        if params.get("continue") != self.continue_url():
            return "unknown continue address"
        if params.get(SOURCE_TAG_NAME) != SOURCE_TAG_VALUE:
            return "unknown source"
        return None

    def _page(self, params, error="", status=200):
        hidden = "".join("<input type=\"hidden\" name=\"%s\" value=\"%s\">"
                         % (html.escape(k, quote=True), html.escape(params.get(k, ""), quote=True))
                         for k in ("continue", "hl", SOURCE_TAG_NAME))
        text = PAGE.format(lang=html.escape(params.get("hl", ""), quote=True), hidden=hidden,
                           error=("<p class=\"error\">%s</p>" % html.escape(error)) if error else "")
        return web.Response(status=status, text=text, content_type="text/html",
                            headers={"Cache-Control": "no-store"})

    async def show(self, request):
        params = dict(request.query)
        refusal = self._refusal(params)
        if refusal:
            return web.Response(status=400, text=refusal + "\n", content_type="text/plain")
        return self._page(params)

    async def join(self, request):
        params = dict(await request.post())
        refusal = self._refusal(params)
        if refusal:
            return web.Response(status=400, text=refusal + "\n", content_type="text/plain")
        person = self.state.person_by_email(params.get("Email", ""))
        if not person or not person.get("passwordHash") or \
                not check_password(person["passwordHash"], params.get("Passwd", "")):
            return self._page(params, "Wrong e-mail address or password.", 401)
        person["kavoraVexoUser"] = True
        if person.get("profileType", PROFILE_TYPE_NONE) == PROFILE_TYPE_NONE:
            person["profileType"] = PROFILE_TYPE_USER
        self.state.touch()
        self.upgraded.append(person["id"])
        raise web.HTTPFound(self.continue_url())

    async def continued(self, request):
        self.continue_loads += 1
        return web.Response(text=CONTINUE_PAGE, content_type="text/html")
