#!/usr/bin/python3
"""One side of an ICE check run by aioice, driven by a test over stdin/stdout.

Prints its credentials and candidates as one JSON line, reads the other
side's the same way, connects, reports the selected pair, echoes one
datagram reversed and exits. Everything stays on loopback.
"""
import asyncio
import json
import os
import sys
import time

import aioice
import aioice.ice

# The tests run on loopback (aioice leaves loopback out by default) or on
# the one address the test gives its network namespace.
HOST = os.environ.get("RELLIX_AIOICE_HOST", "127.0.0.1")
aioice.ice.get_host_addresses = lambda use_ipv4, use_ipv6: [HOST]


def say(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


async def run_pairs(runs):
    """Two aioice agents against each other: connect time per run."""
    for _ in range(runs):
        a = aioice.Connection(ice_controlling=True, components=1, use_ipv6=False)
        b = aioice.Connection(ice_controlling=False, components=1, use_ipv6=False)
        start = time.monotonic()
        await asyncio.gather(a.gather_candidates(), b.gather_candidates())
        for x, y in ((a, b), (b, a)):
            x.remote_username = y.local_username
            x.remote_password = y.local_password
            for c in y.local_candidates:
                await x.add_remote_candidate(c)
            await x.add_remote_candidate(None)
        await asyncio.wait_for(asyncio.gather(a.connect(), b.connect()), 20)
        say({"ms": (time.monotonic() - start) * 1000.0})
        await a.close()
        await b.close()


async def main():
    if len(sys.argv) > 2 and sys.argv[1] == "pair":
        await run_pairs(int(sys.argv[2]))
        return
    controlling = len(sys.argv) > 1 and sys.argv[1] == "controlling"
    loop = asyncio.get_running_loop()
    conn = aioice.Connection(ice_controlling=controlling, components=1, use_ipv6=False)
    await conn.gather_candidates()
    say({"ufrag": conn.local_username, "pwd": conn.local_password,
         "candidates": [c.to_sdp() for c in conn.local_candidates]})
    line = await loop.run_in_executor(None, sys.stdin.readline)
    peer = json.loads(line)
    conn.remote_username = peer["ufrag"]
    conn.remote_password = peer["pwd"]
    for sdp in peer["candidates"]:
        await conn.add_remote_candidate(aioice.Candidate.from_sdp(sdp))
    await conn.add_remote_candidate(None)
    start = time.monotonic()
    await asyncio.wait_for(conn.connect(), 20)
    pair = conn._nominated.get(1)
    say({"connected": True, "ms": (time.monotonic() - start) * 1000.0,
         "remote": "%s:%d" % (pair.remote_candidate.host, pair.remote_candidate.port) if pair else ""})
    if len(sys.argv) > 2 and sys.argv[2] == "echo":
        data = await asyncio.wait_for(conn.recv(), 10)
        await conn.send(data[::-1])
        say({"echoed": data.decode()})
    # Stay until the test closes our input.
    await loop.run_in_executor(None, sys.stdin.readline)
    await conn.close()


asyncio.run(main())
