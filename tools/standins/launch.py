#!/usr/bin/python3
"""Starts every stand-in service on loopback, writes their addresses, and runs
until SIGTERM or SIGINT.

    /usr/bin/python3 tools/standins/launch.py --state-dir DIR [--addresses FILE] [--db FILE]
    cd tools && /usr/bin/python3 -m standins --state-dir DIR

The state folder (owner-only) keeps the test CA (made at the first start),
the OAuth client of the application and the token the control endpoint asks
for (control-token). README.md describes the addresses file.
"""

import argparse
import asyncio
import json
import logging
import os
import secrets
import signal
import sys

if __package__ in (None, ""):
    # Run as a script: make the package importable.
    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    __package__ = "standins"

from aiohttp import web  # noqa: E402

from standins import private_files, schema, tls  # noqa: E402
from standins.auth import OAuthServer  # noqa: E402
from standins.collectors import AnalyticsServer, CrashServer, FeedbackServer  # noqa: E402
from standins.answerer import DEMO_ANSWERERS, Answerer  # noqa: E402
from standins.control import Control  # noqa: E402
from standins.faults import Faults  # noqa: E402
from standins.frontend import FrontEnd  # noqa: E402
from standins.photos import PhotoServer  # noqa: E402
from standins.state import State  # noqa: E402
from standins.webpages import WebPages  # noqa: E402

log = logging.getLogger("standins")

# Services reached through another one's listener.
ALIASES = {"chat": "frontend", "call": "frontend", "social": "frontend", "userinfo": "oauth"}
TLS_SERVICES = ("frontend", "oauth", "photos", "analytics", "feedback", "crash", "webpages")


def _private_file(path, data):
    private_files.write_private(path, data)


def kept_ports(path):
    """The services' ports of the last run with this state, or none."""
    try:
        with open(path) as f:
            ports = json.load(f)
    except (OSError, ValueError):
        return {}
    if not isinstance(ports, dict):
        return {}
    return {name: port for name, port in ports.items() if isinstance(port, int) and 0 < port < 65536}


def oauth_client(state_dir, client_id=None, client_secret=None):
    """The application's OAuth client, kept in the state folder (owner-only file)."""
    path = os.path.join(state_dir, "oauth-client.json")
    stored = {}
    if os.path.exists(path):
        with open(path) as f:
            stored = json.load(f)
    client = {"clientId": client_id or stored.get("clientId") or "rellix-standin.apps",
              "clientSecret": client_secret or stored.get("clientSecret") or secrets.token_urlsafe(18)}
    if client != stored:
        _private_file(path, json.dumps(client))
    return client


class Listeners:
    def __init__(self, host, ssl_context):
        self.host = host
        self.ssl_context = ssl_context
        self.apps = {}
        self.runners = {}
        self.sites = {}
        self.ports = {}
        self.ca_path = None
        self.client = None
        self.addresses_path = None
        self.upgrade_flow = None
        self.control_token_file = None

    async def start(self, name, app, port=0):
        runner = web.AppRunner(app, access_log=None, handle_signals=False)
        await runner.setup()
        self.apps[name] = app
        self.runners[name] = runner
        if port:
            try:
                await self._open(name, port)
                return
            except OSError as e:
                # Someone else has it now: a new port, and the addresses
                # stored with the last one (photos) no longer load.
                log.warning("%s cannot have its port %d again (%s): it takes another", name, port, e.strerror)
        await self._open(name, 0)

    async def _open(self, name, port):
        ssl_context = self.ssl_context if name in TLS_SERVICES else None
        site = web.TCPSite(self.runners[name], self.host, port, ssl_context=ssl_context, reuse_address=True)
        await site.start()
        self.sites[name] = site
        self.ports[name] = site._server.sockets[0].getsockname()[1]

    async def refuse(self, service):
        name = ALIASES.get(service, service)
        site = self.sites.pop(name, None)
        if site is not None:
            await site.stop()
            log.info("%s refuses connections", name)

    async def restore(self, service):
        name = ALIASES.get(service, service)
        if name not in self.sites and name in self.runners:
            await self._open(name, self.ports[name])
            log.info("%s accepts connections again", name)

    def url(self, name):
        name = ALIASES.get(name, name)
        scheme = "https" if name in TLS_SERVICES else "http"
        return "%s://%s:%d" % (scheme, self.host, self.ports[name])

    def addresses(self):
        services = {}
        for name in list(self.ports) + list(ALIASES):
            target = ALIASES.get(name, name)
            services[name] = {"host": self.host, "port": self.ports[target],
                              "hostPort": "%s:%d" % (self.host, self.ports[target]), "url": self.url(target)}
        oauth = self.url("oauth")
        return {
            "version": 1,
            "pid": os.getpid(),
            "caCertificate": self.ca_path,
            # The control endpoint asks for the token in this owner-only file.
            "controlTokenFile": self.control_token_file,
            "services": services,
            "oauth": {
                "clientId": self.client["clientId"], "clientSecret": self.client["clientSecret"],
                "authorizationUrl": oauth + "/o/oauth2/programmatic_auth",
                "classicAuthorizationUrl": oauth + "/o/oauth2/auth",
                "tokenUrl": oauth + "/o/oauth2/token",
                "revocationUrl": oauth + "/o/oauth2/revoke",
                "userInfoUrl": oauth + "/oauth2/v1/userinfo",
            },
            "endpoints": {
                "chat": self.url("frontend") + "/chat/v1ios/",
                "chatUpload": self.url("frontend") + "/upload/chat/v1ios/",
                "call": self.url("frontend") + "/tavlos/v1ios/",
                "socialRpc": self.url("frontend") + "/rpc",
                "socialUploadRpc": self.url("frontend") + "/upload/rpc",
                "analytics": self.url("analytics") + "/collect",
                "feedback": self.url("feedback") + FeedbackServer.PATH,
                "crash": self.url("crash") + "/cr/report",
                "photos": self.url("photos"),
                "webPages": self.url("webpages"),
                "control": self.url("control") + "/control",
            },
            # The social network's upgrade flow: its web host, the continue
            # address that ends it and the source tag the application adds.
            "upgradeFlow": self.upgrade_flow.settings() if self.upgrade_flow else None,
        }

    async def stop(self):
        for runner in self.runners.values():
            await runner.cleanup()


def seed(state, path):
    with open(path) as f:
        data = json.load(f)
    for p in data.get("people", []):
        emails = p.get("emails") or ([p["email"]] if p.get("email") else [])
        phones = p.get("phones") or ([p["phone"]] if p.get("phone") else [])
        if any(state.person_by_email(e) for e in emails):
            continue   # already there from an earlier run with the same database
        state.add_person(p.get("displayName") or emails[0].split("@")[0], p.get("firstName"), emails, phones,
                         p.get("password"), int(p.get("profileType", 1)), bool(p.get("isMinor", False)),
                         p.get("kavoraVexoUser"), p.get("id"))


async def run(args):
    state_dir = private_files.make_private_dir(os.path.abspath(args.state_dir))
    token_file = os.path.join(state_dir, "control-token")
    control_token = private_files.ensure_token(token_file)
    ca_path = tls.ensure_ca(state_dir)
    ssl_context = tls.server_context(state_dir)
    state = State(args.db, args.token_lifetime)
    if schema.available(args.schema_dir):
        state.schema = schema.load(args.schema_dir, os.path.join(state_dir, "generated"))
    else:
        log.warning("no message schema in %s: the chat and call APIs answer 503", args.schema_dir or schema.DEFAULT_SCHEMA_DIR)
    client = oauth_client(state_dir, args.client_id, args.client_secret)
    state.add_client(client["clientId"], client["clientSecret"])
    if args.seed:
        seed(state, args.seed)

    faults = Faults()
    listeners = Listeners(args.host, ssl_context)
    listeners.ca_path = ca_path
    listeners.client = client
    listeners.control_token_file = token_file
    oauth = OAuthServer(state, faults, lambda: listeners.url("oauth"))
    answerer = Answerer(state, lambda: listeners.url("control"), control_token)
    if args.answerers:
        answerer.set_people(args.answerers.split(","))
    web_pages = WebPages(state, faults, lambda: listeners.url("webpages"))
    listeners.upgrade_flow = web_pages.upgrade
    services = [
        ("frontend", FrontEnd(state, faults, oauth).app),
        ("oauth", oauth.app),
        ("photos", PhotoServer(state, faults).app),
        ("analytics", AnalyticsServer(state, faults).app),
        ("feedback", FeedbackServer(state, faults).app),
        ("crash", CrashServer(state, faults).app),
        ("webpages", web_pages.app),
        ("control", Control(state, faults, listeners, client["clientId"], answerer, control_token).app),
    ]
    # A kept database keeps addresses of its services (the photos' URLs in
    # stored messages): the same ports again, where they are still free.
    ports_path = os.path.join(state_dir, "ports.json")
    ports = kept_ports(ports_path) if args.db else {}
    for name, app in services:
        await listeners.start(name, app, ports.get(name, 0))
    if args.db:
        _private_file(ports_path, json.dumps(listeners.ports))
    for name in ("frontend", "oauth", "photos"):
        state.urls[name] = listeners.url(name)

    addresses = os.path.abspath(args.addresses or os.path.join(state_dir, "addresses.json"))
    # The file holds the OAuth client secret: owner-only, and written whole so readers never see half of it.
    _private_file(addresses, json.dumps(listeners.addresses(), indent=1))
    print("standins ready: %s" % addresses, flush=True)

    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    await stop.wait()
    log.info("stopping")
    await listeners.stop()
    state.close()
    try:
        os.remove(addresses)
    except FileNotFoundError:
        pass
    return 0


def main(argv=None):
    parser = argparse.ArgumentParser(description="Local stand-ins for the application's HTTP services.")
    parser.add_argument("--state-dir", required=True, help="folder for the test CA, the OAuth client and generated code")
    parser.add_argument("--addresses", help="where to write the addresses file (default: STATE_DIR/addresses.json)")
    parser.add_argument("--db", help="SQLite file that keeps the state across restarts (default: memory only)")
    parser.add_argument("--schema-dir", help="folder of the .proto files (default: ProtocolBuffers/Schema)")
    parser.add_argument("--host", default="127.0.0.1", help="loopback address to listen on")
    parser.add_argument("--client-id", help="OAuth client id of the application")
    parser.add_argument("--client-secret", help="OAuth client secret of the application")
    parser.add_argument("--token-lifetime", type=int, default=3600, help="access token lifetime in seconds")
    parser.add_argument("--seed", help="JSON file with people to create at start")
    parser.add_argument("--answerers", help="comma-separated e-mail addresses of people who answer messages sent "
                        "to them, typing first (e.g. %s)" % ",".join(DEMO_ANSWERERS))
    parser.add_argument("--log-level", default="WARNING")
    args = parser.parse_args(argv)
    logging.basicConfig(level=getattr(logging, args.log_level.upper(), logging.WARNING),
                        format="standins %(levelname)s %(message)s")
    if args.host not in ("127.0.0.1", "::1", "localhost"):
        parser.error("the stand-ins listen on loopback only")
    return asyncio.run(run(args))


if __name__ == "__main__":
    sys.exit(main())
