#!/usr/bin/env python3
"""The capture high-pass filter written again from its difference equation,
with Python integers cut to 16 or 32 bits where the filter keeps them.

  hpf_reference.py <rate> <in> <out>
in and out: int16 samples, filtered from a zero state in one run."""
import struct
import sys


def s16(x):
    return ((x + 32768) % 65536) - 32768


def s32(x):
    return ((x + 2**31) % 2**32) - 2**31


COEFFS = {8000: (3798, -7596, 3798, 7807, -3733)}
OTHER = (4012, -8024, 4012, 8002, -3913)


def run(rate, samples):
    b0, b1, b2, a1, a2 = COEFFS.get(rate, OTHER)
    y1hi = y1lo = y2hi = y2lo = 0
    x1 = x2 = 0
    out = []
    for x in samples:
        feedback = a1 * y1hi + a2 * y2hi + ((a1 * y1lo + a2 * y2lo) >> 15)
        t = s32(b0 * x + b1 * x1 + b2 * x2 + 2 * feedback)
        x2, x1 = x1, x
        y2hi, y2lo = y1hi, y1lo
        y1hi = s16(t >> 13)
        y1lo = s16((t - y1hi * 8192) << 2)
        t += 2048
        if t >= 2**27:
            out.append(32767)
        elif t < -2**27:
            out.append(-32768)
        else:
            out.append(t >> 12)
    return out


def main():
    rate = int(sys.argv[1])
    data = open(sys.argv[2], "rb").read()
    samples = list(struct.unpack("<%dh" % (len(data) // 2), data))
    out = run(rate, samples)
    open(sys.argv[3], "wb").write(struct.pack("<%dh" % len(out), *out))


if __name__ == "__main__":
    main()
