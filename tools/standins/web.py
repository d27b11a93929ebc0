"""Plumbing shared by the stand-in services: bearer tokens and armed faults."""

import asyncio
import logging
import time

from aiohttp import web

log = logging.getLogger("standins")

STATE = "state"
FAULTS = "faults"
SERVICE = "service"
METHOD_OF = "method_of"
STATUS_FAULT = "status_fault"
GARBAGE = "garbage"


def bearer_token(request):
    header = request.headers.get("Authorization", "")
    if header[:7].lower() == "bearer ":
        return header[7:].strip()
    return None


def bearer_person(request):
    """The person whose valid access token signs the request, else None."""
    token = bearer_token(request)
    if not token:
        return None
    return request.app[STATE].person_for_access_token(token)


def unauthorized(text="Invalid Credentials"):
    return web.Response(status=401, text=text,
                        headers={"WWW-Authenticate": 'Bearer realm="standins", error="invalid_token"'})


@web.middleware
async def fault_middleware(request, handler):
    app = request.app
    service, method = app[SERVICE], request.path
    if METHOD_OF in app:
        method = app[METHOD_OF](request)
        if asyncio.iscoroutine(method):
            method = await method
        if isinstance(method, tuple):
            # One listener that serves several services (the API front end).
            service, method = method
    person = bearer_person(request)
    email = person["emails"][0] if person and person["emails"] else None
    request["log"] = app[STATE].log_request(service, method, person, request.headers)
    fault = app[FAULTS].take(service, method, email)
    if fault is not None:
        request["log"]["fault"] = fault["kind"]
    if fault is None:
        started = time.perf_counter()
        try:
            return await handler(request)
        finally:
            # The stand-in's own share of the request (without TLS and HTTP
            # framing), so a client's benchmark can tell its time from ours.
            request["log"]["handlerUs"] = int((time.perf_counter() - started) * 1_000_000)
    log.info("fault %s on %s %s", fault["kind"], service, method)
    kind = fault["kind"]
    if kind == "delay":
        # Long enough that the client gives up first; the answer itself is a normal one.
        await asyncio.sleep(fault["seconds"])
        return await handler(request)
    if kind == "http":
        return web.Response(status=fault["code"], text="stand-in fault: HTTP %d\n" % fault["code"])
    if kind == "garbage":
        body, content_type = app[GARBAGE](service) if GARBAGE in app else (b"\x0a\x7fnot a message", "text/plain")
        return web.Response(status=200, body=body, content_type=content_type)
    if kind == "drop":
        if request.transport is not None:
            request.transport.abort()
        raise asyncio.CancelledError()
    if kind == "status" and STATUS_FAULT in app:
        return await app[STATUS_FAULT](request, service, method, fault)
    return web.Response(status=503, text="stand-in fault\n")


def make_app(state, faults, service, method_of=None, status_fault=None, garbage=None):
    app = web.Application(middlewares=[fault_middleware], client_max_size=64 * 1024 * 1024)
    app[STATE] = state
    app[FAULTS] = faults
    app[SERVICE] = service
    if method_of is not None:
        app[METHOD_OF] = method_of
    if status_fault is not None:
        app[STATUS_FAULT] = status_fault
    if garbage is not None:
        app[GARBAGE] = garbage
    return app
