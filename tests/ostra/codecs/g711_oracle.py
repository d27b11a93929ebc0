#!/usr/bin/env python3
"""Python's audioop as the G.711 reference: writes to the given file the A-law
and mu-law codes of every 16-bit sample (-32768..32767, 65536 bytes each),
then the 16-bit samples of all 256 A-law and all 256 mu-law codes."""
import struct
import sys
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import audioop

samples = struct.pack("<65536h", *range(-32768, 32768))
codes = bytes(range(256))
with open(sys.argv[1], "wb") as out:
    out.write(audioop.lin2alaw(samples, 2))
    out.write(audioop.lin2ulaw(samples, 2))
    out.write(audioop.alaw2lin(codes, 2))
    out.write(audioop.ulaw2lin(codes, 2))
