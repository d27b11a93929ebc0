#!/usr/bin/env python3
"""A second, independent writing of the fixed-point rate converters, the band
splitter and the square root, straight from their formulas, with Python's
unbounded integers (wrapped to 32 bits where the arithmetic wraps).

  fixed_point_reference.py <mode> <in> <out>
modes: down2 up2 48to16 16to48 48to8 22to16 16to22 22to8 8to22 qmf sqrt levinson
Input and output are little-endian int16 samples (int32 for sqrt; for
levinson, records of an int32 order and order + 1 int32 correlations in, and
per record an int16 result flag, order + 1 Q12 coefficients and order
reflection coefficients out, as far as they were written)."""
import struct
import sys


def wrap32(x):
    return ((x + 2**31) % 2**32) - 2**31


def sat16(x):
    return max(-32768, min(32767, x))


# --- by-two filters with 16-bit data (Q16 sections) --------------------------
B1 = (12199, 37471, 60255)
B2 = (3284, 24441, 49528)


def branch16(u, s, c):
    y1 = s[0] + (((u - s[1]) * c[0]) >> 16)
    s[0] = u
    y2 = s[1] + (((y1 - s[2]) * c[1]) >> 16)
    s[1] = y1
    s[3] = s[2] + (((y2 - s[3]) * c[2]) >> 16)
    s[2] = y2
    return s[3]


def down2(x, st):
    a, b = st[0:4], st[4:8]
    out = []
    for i in range(len(x) // 2):
        y1 = branch16(x[2 * i] << 10, a, B1)
        y2 = branch16(x[2 * i + 1] << 10, b, B2)
        out.append(sat16((y1 + y2 + 1024) >> 11))
    st[0:4], st[4:8] = a, b
    return out


def up2(x, st):
    b2, b1 = st[0:4], st[4:8]
    out = []
    for v in x:
        u = v << 10
        out.append(sat16((branch16(u, b2, B2) + 512) >> 10))
        out.append(sat16((branch16(u, b1, B1) + 512) >> 10))
    st[0:4], st[4:8] = b2, b1
    return out


# --- by-two filters with 32-bit intermediates (Q14 sections) -----------------
A = (3050, 9368, 15063)
B = (821, 6110, 12382)


def trunc14(d):
    return (d >> 14) + (1 if d < 0 else 0)


def branch14(u, s, c):
    y1 = wrap32(s[0] + ((u - s[1] + 8192) >> 14) * c[0])
    s[0] = u
    y2 = wrap32(s[1] + trunc14(y1 - s[2]) * c[1])
    s[1] = y1
    s[3] = wrap32(s[2] + trunc14(y2 - s[3]) * c[2])
    s[2] = y2
    return s[3]


def q15(x):
    return (x << 15) + 16384


def down_int_to_short(x, st):
    a, b = st[0:4], st[4:8]
    n = len(x) // 2
    even = [branch14(x[2 * i], a, A) >> 1 for i in range(n)]
    odd = [branch14(x[2 * i + 1], b, B) >> 1 for i in range(n)]
    st[0:4], st[4:8] = a, b
    return [sat16((even[i] + odd[i]) >> 15) for i in range(n)]


def down_short_to_int(x, st):
    a, b = st[0:4], st[4:8]
    n = len(x) // 2
    out = [(branch14(q15(x[2 * i]), a, A) >> 1) for i in range(n)]
    out = [wrap32(out[i] + (branch14(q15(x[2 * i + 1]), b, B) >> 1)) for i in range(n)]
    st[0:4], st[4:8] = a, b
    return out


def up_short_to_int(x, st):
    a, b = st[0:4], st[4:8]
    even = [branch14(q15(v), b, B) >> 15 for v in x]
    odd = [branch14(q15(v), a, A) >> 15 for v in x]
    st[0:4], st[4:8] = a, b
    return [v for pair in zip(even, odd) for v in pair]


def up_int_to_short(x, st):
    a, b = st[0:4], st[4:8]
    even = [sat16(branch14(v, b, B) >> 15) for v in x]
    odd = [sat16(branch14(v, a, A) >> 15) for v in x]
    st[0:4], st[4:8] = a, b
    return [v for pair in zip(even, odd) for v in pair]


def lp_by2(x, st, to_q15):
    n = len(x) // 2
    s0, s1, s2, s3 = st[0:4], st[4:8], st[8:12], st[12:16]
    delayed = [s3[0]] + [to_q15(x[2 * i + 1]) for i in range(n - 1)]
    a_even = [branch14(d, s0, A) >> 1 for d in delayed]
    b_even = [branch14(to_q15(x[2 * i]), s1, B) >> 1 for i in range(n)]
    a_odd = [branch14(to_q15(x[2 * i]), s2, A) >> 1 for i in range(n)]
    b_odd = [branch14(to_q15(x[2 * i + 1]), s3, B) >> 1 for i in range(n)]
    st[0:4], st[4:8], st[8:12], st[12:16] = s0, s1, s2, s3
    out = []
    for i in range(n):
        out += [(a_even[i] + b_even[i]) >> 15, (a_odd[i] + b_odd[i]) >> 15]
    return out


C48 = (778, -2050, 1087, 23285, 12903, -3783, 441, 222)
C32_24 = ((767, -2362, 2434, 24406, 10620, -3838, 721, 90),
          (386, -381, -2646, 19062, 19062, -2646, -381, 386),
          (90, 721, -3838, 10620, 24406, 2434, -2362, 767))
C44 = ((117, -669, 2245, -6183, 26267, 13529, -3245, 845, -138),
       (-101, 612, -2283, 8532, 29790, -5138, 1789, -524, 91),
       (50, -292, 1016, -3064, 32010, 3933, -1147, 315, -53),
       (-156, 974, -3863, 18603, 21691, -6246, 2353, -712, 126))
C32_22 = ((127, -712, 2359, -6333, 23456, 16775, -3695, 945, -154),
          (-39, 230, -830, 2785, 32366, -2324, 760, -218, 38),
          (117, -663, 2222, -6133, 26634, 13070, -3174, 831, -137),
          (-77, 457, -1677, 5958, 31175, -4136, 1405, -408, 71),
          (98, -560, 1900, -5406, 29240, 9423, -2480, 663, -110))


def r48to32(x, blocks):
    out = []
    for m in range(blocks):
        p = x[3 * m:]
        out.append(wrap32(16384 + sum(C48[k] * p[k] for k in range(8))))
        out.append(wrap32(16384 + sum(C48[7 - k] * p[k + 1] for k in range(8))))
    return out


def r32to24(x, blocks):
    out = []
    for m in range(blocks):
        p = x[4 * m:]
        for r in range(3):
            out.append(wrap32(16384 + sum(C32_24[r][k] * p[r + k] for k in range(8))))
    return out


def dot_pair(x, i1, i2, c):
    return (wrap32(16384 + sum(c[k] * x[i1 + k] for k in range(9))),
            wrap32(16384 + sum(c[k] * x[i2 - k] for k in range(9))))


def r44to32(x, blocks):
    out = []
    for m in range(blocks):
        base = 11 * m
        o = [0] * 8
        o[0] = wrap32((x[base + 3] << 15) + 16384)
        o[1], o[7] = dot_pair(x, base, base + 17, C44[0])
        o[2], o[6] = dot_pair(x, base + 2, base + 15, C44[1])
        o[3], o[5] = dot_pair(x, base + 3, base + 14, C44[2])
        o[4] = wrap32(16384 + sum(C44[3][k] * x[base + 5 + k] for k in range(9)))
        out += o
    return out


PAIRS = ((0, 22, 1, 10), (2, 20, 2, 9), (3, 19, 3, 8), (5, 17, 4, 7), (6, 16, 5, 6))


def r32to22(x, blocks, to_short):
    out = []
    for m in range(blocks):
        base = 16 * m
        o = [0] * 11
        o[0] = sat16(x[base + 3]) if to_short else wrap32((x[base + 3] << 15) + 16384)
        for p, (i1, i2, j1, j2) in enumerate(PAIRS):
            a, b = dot_pair(x, base + i1, base + i2, C32_22[p])
            o[j1], o[j2] = (sat16(a >> 15), sat16(b >> 15)) if to_short else (a, b)
        out += o
    return out


def with_history(block, hist):
    full = hist[:] + block
    hist[:] = block[-8:]
    return full


def c48to16(x, st):
    out = []
    for b in range(0, len(x), 480):
        lp = lp_by2(x[b:b + 480], st['lp'], q15)
        y = r48to32(with_history(lp, st['h']), 160)
        out += down_int_to_short(y, st['d'])
    return out


def c16to48(x, st):
    out = []
    for b in range(0, len(x), 160):
        u = up_short_to_int(x[b:b + 160], st['u1'])
        y = r32to24(with_history(u, st['h']), 80)
        out += up_int_to_short(y, st['u2'])
    return out


def c48to8(x, st):
    out = []
    for b in range(0, len(x), 480):
        d = down_short_to_int(x[b:b + 480], st['d1'])
        lp = lp_by2(d, st['lp'], lambda v: v)
        y = r48to32(with_history(lp, st['h']), 80)
        out += down_int_to_short(y, st['d2'])
    return out


def c22to16(x, st):
    out = []
    for b in range(0, len(x), 44):
        u = up_short_to_int(x[b:b + 44], st['u'])
        y = r44to32(with_history(u, st['h']), 8)
        out += down_int_to_short(y, st['d'])
    return out


def c16to22(x, st):
    out = []
    for b in range(0, len(x), 40):
        u = up_short_to_int(x[b:b + 40], st['u'])
        out += r32to22(with_history(u, st['h']), 5, True)
    return out


def c22to8(x, st):
    out = []
    for b in range(0, len(x), 110):
        lp = lp_by2(x[b:b + 110], st['lp'], q15)
        y = r44to32(with_history(lp, st['h']), 10)
        out += down_int_to_short(y, st['d'])
    return out


def c8to22(x, st):
    out = []
    for b in range(0, len(x), 40):
        u = up_short_to_int(x[b:b + 40], st['u1'])
        y = r32to22(with_history(u, st['h']), 5, False)
        out += up_int_to_short(y, st['u2'])
    return out


def state():
    return {k: [0] * 16 for k in ('lp',)} | {k: [0] * 8 for k in ('h', 'd', 'd1', 'd2', 'u', 'u1', 'u2')}


# --- band splitter ----------------------------------------------------------------
F1 = (6418, 36982, 57261)
F2 = (21333, 49062, 63010)


def scale_diff32(a, b, c):
    return wrap32(c + (b >> 16) * a + (((b & 0xFFFF) * a) >> 16))


def sub_sat32(a, b):
    return max(-2**31, min(2**31 - 1, a - b))


def allpass_qmf(x, c, st):
    data = x[:]
    for k in range(3):
        prev_in, prev_out = st[2 * k], st[2 * k + 1]
        out = []
        for v in data:
            y = scale_diff32(c[k], sub_sat32(v, prev_out), prev_in)
            out.append(y)
            prev_in, prev_out = v, y
        st[2 * k], st[2 * k + 1] = prev_in, prev_out
        data = out
    return data


def qmf(x):
    s1, s2, s3, s4 = [0] * 6, [0] * 6, [0] * 6, [0] * 6
    out = []
    for b in range(0, len(x), 320):
        block = x[b:b + 320]
        f1 = allpass_qmf([v << 10 for v in block[1::2]], F1, s1)
        f2 = allpass_qmf([v << 10 for v in block[0::2]], F2, s2)
        low = [sat16((f1[i] + f2[i] + 1024) >> 11) for i in range(160)]
        high = [sat16((f1[i] - f2[i] + 1024) >> 11) for i in range(160)]
        g1 = allpass_qmf([(low[i] + high[i]) << 10 for i in range(160)], F2, s3)
        g2 = allpass_qmf([(low[i] - high[i]) << 10 for i in range(160)], F1, s4)
        synth = []
        for i in range(160):
            synth += [sat16((g2[i] + 512) >> 10), sat16((g1[i] + 512) >> 10)]
        out += low + high + synth
    return out


# --- square root --------------------------------------------------------------------
def norm32(a):
    if a == 0:
        return 0
    if a < 0:
        a = ~a
    return 31 - a.bit_length() if a else 31


def sqrt_local(v):
    h = ((v >> 1) - 0x40000000) >> 16
    b = (v >> 1) + 0x40000000
    x2 = h * h * 2
    b += (-x2) >> 1
    m = (-x2) >> 16
    t4 = ((m * m * 2) >> 16)
    b += -20480 * t4 * 2
    t5 = (h * t4 * 2) >> 16
    b += 28672 * t5 * 2
    b += (h * (x2 >> 16) * 2) >> 1
    return wrap32(b + 32768)


def spl_sqrt(v):
    if v == 0:
        return 0
    sh = norm32(v)
    a = wrap32(v << sh)
    a = 0x7FFF0000 if a >= 0x7FFF8000 else wrap32(a + 32768) & ~0xFFFF
    a = abs(a)
    a = sqrt_local(a)
    if sh % 2 == 0:
        a = ((46340 * (a >> 16) + 32768) >> 15) & ~1
    else:
        a >>= 16
    return (a & 0xFFFF) >> (sh // 2)


# --- Levinson-Durbin with split high/low halves -------------------------------------
def hi_lo(x):
    hi = s16(x >> 16)
    return hi, s16(wrap32(x - (hi << 16)) >> 1)


def s16(x):
    return ((x + 32768) % 65536) - 32768


def div_hi_low(num, den_hi, den_low):
    approx = s16(0x7FFF if den_hi == 0 else int(0x1FFFFFFF / den_hi))
    t = wrap32(0x7FFFFFFF - wrap32((den_hi * approx) << 1) - wrap32(((den_low * approx) >> 15) << 1))
    t_hi, t_low = hi_lo(t)
    t = wrap32((t_hi * approx + ((t_low * approx) >> 15)) << 1)
    t_hi, t_low = hi_lo(t)
    n_hi, n_low = hi_lo(num)
    return wrap32((n_hi * t_hi + ((n_hi * t_low) >> 15) + ((n_low * t_hi) >> 15)) << 3)


def split_mul(a, b):
    return wrap32((a[0] * b[0] + ((a[0] * b[1]) >> 15) + ((a[1] * b[0]) >> 15)) << 1)


def one_minus_sq(k):
    sq = abs(wrap32((((k[0] * k[1]) >> 14) + k[0] * k[0]) << 1))
    return hi_lo(wrap32(0x7FFFFFFF - sq))


def levinson(R, order):
    norm = norm32(R[0])
    r = [hi_lo(wrap32(v << norm)) for v in R]
    K = []
    r1 = wrap32((r[1][0] << 16) + (r[1][1] << 1))
    k32 = div_hi_low(abs(r1), r[0][0], r[0][1])
    if r1 > 0:
        k32 = wrap32(-k32)
    k = hi_lo(k32)
    K.append(k[0])
    a = [None, hi_lo(k32 >> 4)]
    alpha = split_mul(r[0], one_minus_sq(k))
    aexp = norm32(alpha)
    alpha = hi_lo(wrap32(alpha << aexp))
    for i in range(2, order + 1):
        acc = 0
        for j in range(1, i):
            acc = wrap32(acc + wrap32((r[j][0] * a[i - j][0]) << 1)
                         + wrap32((((r[j][0] * a[i - j][1]) >> 15) + ((r[j][1] * a[i - j][0]) >> 15)) << 1))
        acc = wrap32(wrap32(acc << 4) + (r[i][0] << 16) + (r[i][1] << 1))
        ki = div_hi_low(abs(acc), alpha[0], alpha[1])
        if acc > 0:
            ki = wrap32(-ki)
        if ki == 0 or norm32(ki) >= aexp:
            ki = wrap32(ki << aexp)
        else:
            ki = 0x7FFFFFFF if ki > 0 else -0x80000000
        k = hi_lo(ki)
        K.append(k[0])
        if abs(k[0]) > 32750:
            return 0, [], K
        new = [None] + [hi_lo(wrap32((a[j][0] << 16) + (a[j][1] << 1) + split_mul(k, a[i - j]))) for j in range(1, i)]
        new.append(hi_lo(ki >> 4))
        alpha = split_mul(alpha, one_minus_sq(k))
        n = norm32(alpha)
        alpha = hi_lo(wrap32(alpha << n))
        aexp += n
        a = new
    A = [4096] + [s16(wrap32(wrap32(((a[i][0] << 16) + (a[i][1] << 1)) << 1) + 32768) >> 16) for i in range(1, order + 1)]
    return 1, A, K


def main():
    mode, source, target = sys.argv[1:4]
    raw = open(source, 'rb').read()
    if mode == 'levinson':
        words = struct.unpack('<%di' % (len(raw) // 4), raw)
        out, at = [], 0
        while at < len(words):
            order = words[at]
            flag, A, K = levinson(list(words[at + 1:at + 2 + order]), order)
            at += 2 + order
            out += [flag] + A + K
        open(target, 'wb').write(struct.pack('<%dh' % len(out), *out))
        return
    if mode == 'sqrt':
        values = struct.unpack('<%di' % (len(raw) // 4), raw)
        open(target, 'wb').write(struct.pack('<%di' % len(values), *[spl_sqrt(v) for v in values]))
        return
    x = list(struct.unpack('<%dh' % (len(raw) // 2), raw))
    converters = {'48to16': c48to16, '16to48': c16to48, '48to8': c48to8, '22to16': c22to16,
                  '16to22': c16to22, '22to8': c22to8, '8to22': c8to22}
    if mode == 'down2':
        st = [0] * 8
        out = down2(x[:len(x) // 2], st) + down2(x[len(x) // 2:], st)
    elif mode == 'up2':
        st = [0] * 8
        out = up2(x[:len(x) // 2], st) + up2(x[len(x) // 2:], st)
    elif mode == 'qmf':
        out = qmf(x)
    else:
        out = converters[mode](x, state())
    open(target, 'wb').write(struct.pack('<%dh' % len(out), *out))


main()
