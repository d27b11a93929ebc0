"""The maker's web pages as the application opens them: plain pages for the
learn-more links and the privacy and terms policies (their language in the
"hl" query key), over TLS like the real host; and the social network's
upgrade flow (upgrade_flow.py) on the same host."""

import html

from aiohttp import web

from .upgrade_flow import UpgradeFlow

PAGES = {
    "/learnmore/chat-with-circles": ("Chat with your circles",
                                     "People in your circles can start a conversation with you right away. "
                                     "Everybody else sends an invitation first, which you can accept or ignore."),
    "/learnmore/phone-number": ("Your phone number",
                                "People who have your number can find you. We send a code by text message to "
                                "check that the number is yours."),
    "/policies/privacy/": ("Privacy policy", "The stand-in's privacy policy."),
    "/policies/terms/": ("Terms of service", "The stand-in's terms of service."),
}


class WebPages:
    def __init__(self, state, faults, base_url):
        self.state = state
        self.faults = faults
        self.upgrade = UpgradeFlow(state, base_url)
        self.app = web.Application()
        self.upgrade.add_routes(self.app.router)
        self.app.router.add_get("/{path:.*}", self.page)

    async def page(self, request):
        found = PAGES.get(request.path)
        if found is None:
            return web.Response(status=404, text="no such page", content_type="text/plain")
        title, body = found
        language = request.query.get("hl", "")
        text = ("<!DOCTYPE html><html lang=\"%s\"><head><meta charset=\"utf-8\"><title>%s</title></head>"
                "<body><h1>%s</h1><p>%s</p></body></html>"
                % (html.escape(language, quote=True), html.escape(title), html.escape(title), html.escape(body)))
        return web.Response(text=text, content_type="text/html")
