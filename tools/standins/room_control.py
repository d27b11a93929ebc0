"""The room component's control endpoint: plain HTTP on loopback for the
tests (see the README's room component section), asking for the control
token on every request (it hands out every member's SRTP keys). Runs on the
component's event loop.
"""

import asyncio
import base64

from aiohttp import web

import room_media
from control_auth import token_required


def control_app(component, token):
    app = web.Application(middlewares=[token_required(token)])

    async def invites(_):
        return web.json_response({"invites": component.invites})

    async def conversation_id(request):
        body = await request.json()
        room = component.room(request.match_info["node"])
        answer = await component.request_conversation_id(room, str(body.get("id", "")), float(body.get("wait", 5)))
        return web.json_response(answer)

    async def disco(request):
        body = await request.json()
        room = component.room(request.match_info["node"])
        room.conversation_id = str(body.get("conversationId", room.conversation_id))
        room.fields = {str(k): str(v) for k, v in body.get("fields", {}).items()}
        return web.json_response({"ok": True})

    async def show(request):
        room = component.room(request.match_info["node"])
        return web.json_response({"occupants": room.occupants,
                                  "nodes": {n: sorted(items) for n, items in room.nodes.items()}})

    async def notice(request):
        body = await request.json()
        room = component.room(request.match_info["node"])
        try:
            item_id = component.publish_notice(room, str(body.get("kind", "fyi")), str(body.get("text", "")),
                                               str(body.get("type", "notice")), body.get("id"))
        except ValueError as e:
            return web.json_response({"error": str(e)}, status=400)
        return web.json_response({"id": item_id})

    async def subject(request):
        body = await request.json()
        room = component.room(request.match_info["node"])
        text = body.get("subject")
        if text is not None and not isinstance(text, str):
            return web.json_response({"error": "subject is a string or null"}, status=400)
        component.send_subject(room, text or "")
        return web.json_response({"occupants": len(room.occupants)})

    async def sessions(_):
        return web.json_response(component.sessions)

    async def rings(request):
        person = request.query.get("person")
        wait = float(request.query.get("wait", 0))
        deadline = asyncio.get_running_loop().time() + wait
        while True:
            found = [r for r in component.rings if person in (None, r["person"], r["jid"])]
            if found or asyncio.get_running_loop().time() >= deadline:
                return web.json_response({"rings": found})
            await asyncio.sleep(0.05)

    def endpoint():
        if component.media is None:
            raise web.HTTPNotFound(text="no media endpoint (start with --media-endpoint)")
        return component.media

    async def media(_):
        return web.json_response(endpoint().state())

    async def knobs(request):
        body = await request.json()
        try:
            changed = endpoint().set_knobs(body)
        except (ValueError, TypeError) as e:
            return web.json_response({"error": str(e)}, status=400)
        return web.json_response({"members": changed})

    async def tee(request):
        """GET: the raw packets a member sent, as they arrived (media=audio or
        video: of that content only; drain=1 takes them); POST {"member", "to": "HOST:PORT", "media"?}: a copy of each
        from now on (of one content when "media" is audio or video) goes to
        that loopback address (empty "to" stops it)."""
        media_endpoint = endpoint()
        if request.method == "GET":
            members = media_endpoint.find(request.query.get("member", "*"))
            media = request.query.get("media")
            if media not in (None, "", "audio", "video"):
                return web.json_response({"error": "media is audio or video"}, status=400)
            out = {}
            for m in members:
                tee = m.tee_by_media[media] if media else m.tee
                out[m.sid] = [base64.b64encode(p).decode() for p in tee]
                if request.query.get("drain") == "1":
                    tee.clear()
            return web.json_response({"packets": out})
        body = await request.json()
        to = str(body.get("to", ""))
        target = None
        if to:
            try:
                target = room_media.tee_target(to)
            except ValueError as e:
                return web.json_response({"error": str(e)}, status=400)
        media = body.get("media")
        if media not in (None, "", "audio", "video"):
            return web.json_response({"error": "media is audio or video"}, status=400)
        members = media_endpoint.find(str(body.get("member", "*")))
        for m in members:
            m.tee_to = target
            m.tee_media = media or None
        return web.json_response({"members": [m.sid for m in members]})

    app.router.add_get("/invites", invites)
    app.router.add_get("/sessions", sessions)
    app.router.add_get("/rings", rings)
    app.router.add_get("/media", media)
    app.router.add_post("/media/knobs", knobs)
    app.router.add_get("/media/tee", tee)
    app.router.add_post("/media/tee", tee)
    app.router.add_post("/rooms/{node}/conversation-id", conversation_id)
    app.router.add_post("/rooms/{node}/disco", disco)
    app.router.add_post("/rooms/{node}/notice", notice)
    app.router.add_post("/rooms/{node}/subject", subject)
    app.router.add_get("/rooms/{node}", show)
    return app
