#!/usr/bin/env python3
"""A second writing of the fixed-point FFT from its stage rules, for exact
comparison.

  fft_reference.py <in> <out>
in: records of (int32 order, int32 direction 0 forward / 1 inverse, int32
scale factor, 2^order complex int16 pairs); out: per record an int32 return
value followed by the 2^order complex int16 pairs."""
import math
import struct
import sys


def w16(x):
    return ((x + 32768) % 65536) - 32768


def twiddles(order):
    n = 1 << order

    def master(j):
        th = 2 * math.pi * j / 4096
        return (max(-2**31, round(-math.cos(th) * 2**31)), round(math.sin(th) * 2**31))

    def rnd(v):
        return w16((v + 2**15) >> 16)

    def neg(v):
        return 32767 if v == -32768 else -v

    t = [None] * (3 * n // 4)
    a0, b0 = master(0)
    t[0] = (rnd(a0), rnd(b0))
    if order == 1:
        return t
    if order == 2:
        t[1], t[2] = (0, 32767), (32767, 0)
        return t
    t[n // 4], t[n // 2] = (0, 32767), (32767, 0)
    for i in range(1, n // 8 + 1):
        A, B = (rnd(v) for v in master(i << (12 - order)))
        t[i] = (A, B)
        t[n // 4 - i] = (neg(B), neg(A))
        t[n // 4 + i] = (B, neg(A))
        t[n // 2 - i] = (neg(A), B)
        t[n // 2 + i] = (neg(A), neg(B))
        t[3 * n // 4 - i] = (B, A)
    return t


def op(a, b, sign, half):
    v = a + b if sign > 0 else a - b
    return v >> 1 if half else w16(v)


def add(x, y, h):
    return (op(x[0], y[0], 1, h), op(x[1], y[1], 1, h))


def sub(x, y, h):
    return (op(x[0], y[0], -1, h), op(x[1], y[1], -1, h))


def jmul(z, inv):
    return (z[1], -z[0]) if inv else (-z[1], z[0])


def tw_mul(x, t, inv):
    if not inv:
        return (w16((x[0] * t[0] - x[1] * t[1] + 2**14) >> 15), w16((x[1] * t[0] + x[0] * t[1] + 2**14) >> 15))
    return (w16((x[0] * t[0] + x[1] * t[1] + 2**14) >> 15), w16((x[1] * t[0] - x[0] * t[1] + 2**14) >> 15))


def rd(v):
    return (v * 23170 + 2**14) >> 15


def butterfly(R, first, x, inv, halve):
    h = [bool(halve & (1 << l)) for l in range(3)]
    if R == 2:
        return [add(x[0], x[1], h[0]), sub(x[0], x[1], h[0])] if first else [sub(x[0], x[1], h[0]), add(x[0], x[1], h[0])]
    if R == 4:
        a, b, c, d = add(x[0], x[2], h[0]), sub(x[0], x[2], h[0]), add(x[1], x[3], h[0]), sub(x[1], x[3], h[0])
        jd = jmul(d, inv)
        if first:
            return [add(a, c, h[1]), sub(b, jd, h[1]), sub(a, c, h[1]), add(b, jd, h[1])]
        return [sub(b, c, h[1]), add(a, jd, h[1]), add(b, c, h[1]), sub(a, jd, h[1])]
    s = [add(x[m], x[m + 4], h[0]) for m in range(4)]
    d = [sub(x[m], x[m + 4], h[0]) for m in range(4)]
    a, b, c, e = add(s[0], s[2], h[1]), sub(s[0], s[2], h[1]), add(s[1], s[3], h[1]), sub(s[1], s[3], h[1])
    p, q = sub(d[0], jmul(d[2], inv), h[1]), add(d[0], jmul(d[2], inv), h[1])
    u, w = sub(d[1], jmul(d[3], inv), h[1]), add(d[1], jmul(d[3], inv), h[1])
    fwd_v = lambda z: (w16(rd(z[0]) + rd(z[1])), w16(rd(z[1]) - rd(z[0])))  # times (1 - j)/sqrt 2
    fwd_z = lambda z: (w16(rd(z[0]) - rd(z[1])), w16(rd(z[0]) + rd(z[1])))  # times (1 + j)/sqrt 2
    v, z = (fwd_z(u), fwd_v(w)) if inv else (fwd_v(u), fwd_z(w))
    y = [None] * 8
    y[0], y[4] = add(a, c, h[2]), sub(a, c, h[2])
    y[2], y[6] = sub(b, jmul(e, inv), h[2]), add(b, jmul(e, inv), h[2])
    y[1], y[5] = add(p, v, h[2]), sub(p, v, h[2])
    y[3], y[7] = sub(q, z, h[2]), add(q, z, h[2])
    return y


def stage(data, n, R, L, inv, halve, t):
    M, Mp = n // L, n // (R * L)
    out = [None] * n
    for k in range(L):
        for i in range(Mp):
            x = [data[i + k * M + m * Mp] for m in range(R)]
            if L > 1:
                x = [x[0]] + [tw_mul(x[m], t[m * k * Mp], inv) for m in range(1, R)]
            y = butterfly(R, L == 1, x, inv, halve)
            for r in range(R):
                out[i + k * Mp + r * (n // R)] = y[r]
    return out


def normal_plan(order):
    plan = [8] if order % 2 else []
    plan += [4] * ((order - (3 if order % 2 else 0)) // 2)
    return plan


FULL = {2: 1, 4: 3, 8: 7}


def auto_shift(R, idx, count, m):
    if R == 8:
        return 3 if m >= 4096 else 2 if m >= 2048 else 1 if m >= 1024 else 0
    if idx == count - 1 and idx > 0:
        return 2 if m >= 8192 else 1 if m >= 4096 else 0
    return 2 if m >= 16384 else 1 if m >= 8192 else 0


def rshift(data, s):
    if s <= 0:
        return data
    return [((a + (1 << (s - 1))) >> s, (b + (1 << (s - 1))) >> s) for a, b in data]


def transform(order, inverse, scale, data):
    n = 1 << order
    if order == 0:
        return 0, rshift(data, scale)
    t = twiddles(order)
    if order <= 3:
        plan = [(2, 1 if (inverse or s < scale) else 0) for s in range(order)]
        post = scale if inverse else scale - order
    elif not inverse and scale == 0:
        plan, post = [(R, 0) for R in normal_plan(order)], 0
    elif not inverse and scale >= order:
        plan, post = [(R, FULL[R]) for R in normal_plan(order)], scale - order
    elif not inverse:
        rest = order - scale
        plan = [(2, 1)] * scale + ([(2, 0)] * rest if rest % 2 else [(4, 0)] * (rest // 2))
        post = 0
    elif scale > 0:
        plan, post = [(R, FULL[R]) for R in normal_plan(order)], scale
    else:
        plan, post = None, 0
    total, L = 0, 1
    if plan is None:
        radices = normal_plan(order)
        for idx, R in enumerate(radices):
            m = max(max(abs(a), abs(b)) for a, b in data)
            s = auto_shift(R, idx, len(radices), m)
            total += s
            levels = {2: 1, 4: 2, 8: 3}[R]
            halve = sum(1 << (l - 1) for l in range(levels - s + 1, levels + 1))
            data = stage(data, n, R, L, inverse, halve, t)
            L *= R
        return total, data
    for R, halve in plan:
        data = stage(data, n, R, L, inverse, halve, t)
        L *= R
    return 0, rshift(data, post)


def main():
    raw = open(sys.argv[1], 'rb').read()
    out, at = b'', 0
    while at < len(raw):
        order, inverse, scale = struct.unpack_from('<3i', raw, at)
        at += 12
        n = 1 << order
        v = struct.unpack_from('<%dh' % (2 * n), raw, at)
        at += 4 * n
        result, data = transform(order, inverse, scale, list(zip(v[0::2], v[1::2])))
        out += struct.pack('<i', result) + struct.pack('<%dh' % (2 * n), *[c for pair in data for c in pair])
    open(sys.argv[2], 'wb').write(out)


main()
