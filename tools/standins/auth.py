"""Stand-in for the identity provider's OAuth 2.0 authorization server.

Serves the sign-in pages (the programmatic page that hands the code over in a
secure cookie "oauth_code", and the classic page that redirects or puts the code
into the page title), the token endpoint (authorization code and refresh token
grants), revocation and user info. Access tokens expire after the configured
lifetime; revoked or expired tokens are refused by every stand-in with 401.
"""

import base64
import hashlib
import hmac
import html
import json
import secrets
import time
import urllib.parse

from aiohttp import web

from . import web as common
from .photos import avatar_url

OOB = "urn:ietf:wg:oauth:2.0:oob"
JWT_BEARER = "urn:ietf:params:oauth:grant-type:jwt-bearer"

_id_token_key = secrets.token_bytes(32)


def _b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def id_token(person, client_id, issuer):
    header = _b64url(json.dumps({"alg": "HS256", "typ": "JWT"}).encode())
    now = int(time.time())
    email = person["emails"][0] if person["emails"] else ""
    payload = _b64url(json.dumps({
        "iss": issuer, "aud": client_id, "sub": person["id"], "id": person["id"],
        "email": email, "email_verified": True, "verified_email": True,
        "iat": now, "exp": now + 3600}).encode())
    signature = _b64url(hmac.new(_id_token_key, ("%s.%s" % (header, payload)).encode(), hashlib.sha256).digest())
    return "%s.%s.%s" % (header, payload, signature)


def _json(data, status=200):
    return web.Response(status=status, text=json.dumps(data), content_type="application/json",
                        headers={"Cache-Control": "no-store", "Pragma": "no-cache"})


def _error(error, description, status=400):
    return _json({"error": error, "error_description": description}, status)


def _acceptable_redirect(uri):
    # Native apps: the out-of-band URI, a loopback address or an app's own scheme.
    if uri == OOB:
        return True
    parsed = urllib.parse.urlsplit(uri)
    if parsed.scheme in ("http", "https"):
        return parsed.hostname in ("127.0.0.1", "localhost", "::1")
    return bool(parsed.scheme)


PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>{title}</title></head>
<body>
<h1>Sign in</h1>
{message}
<form method="post" action="{action}">
{hidden}
<label>E-mail <input type="email" name="Email" id="Email" value="{email}"></label>
<label>Password <input type="password" name="Passwd"></label>
<button type="submit" name="signIn" value="1">Sign in</button>
<button type="submit" name="deny" value="1">Cancel</button>
</form>
</body></html>
"""

DONE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>{title}</title></head>
<body><p>{message}</p></body></html>
"""

CARRIED = ("client_id", "scope", "redirect_uri", "response_type", "state", "tmpl", "email")


class OAuthServer:
    def __init__(self, state, faults, issuer_ref):
        self.state = state
        self.issuer_ref = issuer_ref   # callable giving the server's base URL
        self.app = common.make_app(state, faults, "oauth", method_of=self.method_of)
        r = self.app.router
        r.add_route("*", "/o/oauth2/programmatic_auth", self.programmatic_auth)
        r.add_route("*", "/o/oauth2/auth", self.classic_auth)
        r.add_post("/o/oauth2/token", self.token)
        r.add_route("*", "/o/oauth2/revoke", self.revoke)
        r.add_get("/oauth2/v1/userinfo", self.userinfo)
        r.add_get("/oauth2/v2/userinfo", self.userinfo)

    @staticmethod
    def method_of(request):
        return request.path.rstrip("/").rsplit("/", 1)[-1]

    # -- sign-in pages -------------------------------------------------------

    async def _page_params(self, request):
        params = dict(request.query)
        if request.method == "POST":
            form = await request.post()
            params.update({k: v for k, v in form.items() if isinstance(v, str)})
        return params

    def _form(self, request, params, message="", status=200):
        hidden = "\n".join('<input type="hidden" name="%s" value="%s">' % (k, html.escape(params[k]))
                           for k in CARRIED if params.get(k))
        body = PAGE.format(title="Sign in", message=message, action=html.escape(request.path),
                           hidden=hidden, email=html.escape(params.get("Email") or params.get("email") or ""))
        return web.Response(status=status, text=body, content_type="text/html")

    def _authenticate(self, params):
        person = self.state.person_by_email(params.get("Email", ""))
        if person and person.get("passwordHash"):
            from .state import check_password
            if check_password(person["passwordHash"], params.get("Passwd", "")):
                return person
        return None

    async def programmatic_auth(self, request):
        params = await self._page_params(request)
        client_id = params.get("client_id", "")
        if client_id not in self.state.data["clients"]:
            return web.Response(status=400, text="Error: invalid_client\n", content_type="text/plain")
        if request.method != "POST":
            return self._form(request, params)
        if params.get("deny"):
            return web.Response(text=DONE.format(title="Denied error=access_denied", message="Sign-in cancelled."),
                                content_type="text/html")
        person = self._authenticate(params)
        if person is None:
            return self._form(request, params, "<p class=\"error\">Wrong e-mail address or password.</p>", 401)
        code = self.state.issue_code(person, client_id, params.get("scope", ""), "")
        response = web.Response(text=DONE.format(title="Signed in", message="You are signed in."),
                                content_type="text/html")
        response.set_cookie("oauth_code", code, path="/", secure=True, httponly=True, max_age=600)
        return response

    async def classic_auth(self, request):
        params = await self._page_params(request)
        client_id = params.get("client_id", "")
        redirect_uri = params.get("redirect_uri", "")
        if client_id not in self.state.data["clients"]:
            return web.Response(status=400, text="Error: invalid_client\n", content_type="text/plain")
        if params.get("response_type", "code") != "code":
            return web.Response(status=400, text="Error: unsupported_response_type\n", content_type="text/plain")
        if not redirect_uri or not _acceptable_redirect(redirect_uri):
            return web.Response(status=400, text="Error: redirect_uri_mismatch\n", content_type="text/plain")
        if request.method != "POST":
            return self._form(request, params)
        answer = {}
        if params.get("deny"):
            answer["error"] = "access_denied"
        else:
            person = self._authenticate(params)
            if person is None:
                return self._form(request, params, "<p class=\"error\">Wrong e-mail address or password.</p>", 401)
            answer["code"] = self.state.issue_code(person, client_id, params.get("scope", ""), redirect_uri)
        if params.get("state"):
            answer["state"] = params["state"]
        encoded = urllib.parse.urlencode(answer)
        if redirect_uri == OOB:
            # The out-of-band flow reads the answer from the last word of the page title.
            title = ("Success " if "code" in answer else "Denied ") + encoded
            return web.Response(text=DONE.format(title=html.escape(title), message=html.escape(encoded)),
                                content_type="text/html")
        separator = "&" if "?" in redirect_uri else "?"
        raise web.HTTPFound(redirect_uri + separator + encoded)

    # -- token endpoint ------------------------------------------------------

    async def token(self, request):
        form = await request.post()
        client_id, secret = form.get("client_id", ""), form.get("client_secret", "")
        auth = request.headers.get("Authorization", "")
        if auth[:6].lower() == "basic ":
            try:
                client_id, secret = base64.b64decode(auth[6:]).decode().split(":", 1)
            except (ValueError, UnicodeDecodeError):
                return _error("invalid_client", "malformed basic credentials", 401)
        if not self.state.check_client(client_id, secret):
            return _error("invalid_client", "The OAuth client was not found.", 401)
        grant = form.get("grant_type", "")
        if grant == "authorization_code":
            record = self.state.take_code(form.get("code", ""))
            if record is None or record["client"] != client_id:
                return _error("invalid_grant", "Invalid code.")
            if record["redirectUri"] and record["redirectUri"] != form.get("redirect_uri", ""):
                return _error("invalid_grant", "redirect_uri does not match.")
            person = self.state.person(record["person"])
            scope = form.get("scope") or record["scope"]
            refresh = self.state.issue_refresh_token(person["id"], client_id, scope)
            access = self.state.issue_access_token(person["id"], client_id, refresh)
            return _json({"access_token": access, "token_type": "Bearer",
                          "expires_in": self.state.token_lifetime, "refresh_token": refresh,
                          "scope": scope, "id_token": id_token(person, client_id, self.issuer_ref())})
        if grant == "refresh_token":
            token = form.get("refresh_token", "")
            record = self.state.refresh_record(token)
            if record is None or record["client"] != client_id:
                return _error("invalid_grant", "Token has been expired or revoked.")
            access = self.state.issue_access_token(record["person"], client_id, token)
            return _json({"access_token": access, "token_type": "Bearer",
                          "expires_in": self.state.token_lifetime})
        if grant == JWT_BEARER:
            return _error("unsupported_grant_type", "Assertions are not accepted by this server.")
        return _error("unsupported_grant_type", "Unsupported grant type: %s" % grant)

    async def revoke(self, request):
        token = request.query.get("token")
        if request.method == "POST":
            form = await request.post()
            token = form.get("token", token)
        if not token or not self.state.revoke_token(token):
            return _error("invalid_token", "Token is not valid.")
        return _json({})

    async def userinfo(self, request):
        person = common.bearer_person(request)
        if person is None:
            return web.Response(status=401, text=json.dumps({"error": "invalid_token"}),
                                content_type="application/json",
                                headers={"WWW-Authenticate": 'Bearer error="invalid_token"'})
        return _json({"id": person["id"], "email": self.state.primary_email(person), "verified_email": True,
                      "name": person["displayName"], "given_name": person["firstName"],
                      "picture": avatar_url(self.state, person)})
