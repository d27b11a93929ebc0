"""The token a control endpoint asks for: the stand-ins' and the rooms'
endpoints make accounts, hand out their tokens and the members' SRTP keys,
and any user of the machine can reach loopback. Imported both as
standins.control_auth and, by the components run from this folder, as
control_auth.
"""

import hmac

from aiohttp import web


def token_required(token):
    """Middleware that answers 401 to a request without "Authorization:
    Bearer TOKEN"."""
    expected = ("Bearer " + token).encode()

    @web.middleware
    async def check(request, handler):
        if not hmac.compare_digest(request.headers.get("Authorization", "").encode(), expected):
            return web.json_response({"error": "the control token is missing or wrong"}, status=401)
        return await handler(request)
    return check
