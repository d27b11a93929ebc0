#!/usr/bin/env python3
"""A second writing of the voice activity detector's narrow-band path, from
its formulas, with Python integers cut to 16 or 32 bits where the detector
keeps values in those widths.

  vad_reference.py <mode 0..3> <frame length 80|160|240> <in> <out>
in: 8 kHz int16 samples; out: one int8 decision (the raw result: 0, 1 or
hangover + 2) per frame."""
import struct
import sys


def s16(x):
    return ((x + 32768) % 65536) - 32768


def s32(x):
    return ((x + 2**31) % 2**32) - 2**31


NOISE_W = [34, 62, 72, 66, 53, 25, 94, 66, 56, 62, 75, 103]
SPEECH_W = [48, 82, 45, 87, 50, 47, 80, 46, 83, 41, 78, 81]
NOISE_M = [6738, 4892, 7065, 6715, 6771, 3369, 7646, 3863, 7820, 7266, 5020, 4362]
SPEECH_M = [8306, 10085, 10078, 11823, 11843, 6309, 9473, 9571, 10879, 7581, 8180, 7483]
NOISE_S = [378, 1064, 493, 582, 688, 593, 474, 697, 475, 688, 421, 455]
SPEECH_S = [555, 505, 567, 524, 585, 1231, 509, 828, 492, 1540, 1079, 850]
SPECTRUM_W = [6, 8, 10, 12, 14, 16]
MIN_DIFF = [544, 544, 576, 576, 576, 576]
MAX_SPEECH = [11392, 11392, 11520, 11520, 11520, 11520]
MAX_NOISE = [9216, 9088, 8960, 8832, 8704, 8576]
MIN_MEAN = [640, 768]
MODES = {0: ([8, 4, 3], [14, 7, 5], [24, 21, 24], [57, 48, 57]),
         1: ([8, 4, 3], [14, 7, 5], [37, 32, 37], [100, 80, 100]),
         2: ([6, 3, 2], [9, 5, 3], [82, 78, 82], [285, 260, 285]),
         3: ([6, 3, 2], [9, 5, 3], [94, 94, 94], [1100, 1050, 1100])}


def norm32(a):
    if a == 0:
        return 0
    if a < 0:
        a = ~a
    return 31 - a.bit_length() if a else 31


def div32by16(num, den):
    if den == 0:
        return 0x7FFFFFFF
    q = abs(num) // abs(den)
    return s32(q if (num >= 0) == (den > 0) else -q)


def energy(x):
    # Scaling: enough right shifts that len(x) squares of the peak fit 32 bits.
    peak = max(abs(v) for v in x)
    if peak == 0:
        return 0, 0
    t = norm32(peak * peak)
    b = len(x).bit_length()
    shift = 0 if b < t else b - t
    return s32(sum((v * v) >> shift for v in x)), shift


class Vad:
    def __init__(self, mode):
        self.noise_m, self.speech_m = NOISE_M[:], SPEECH_M[:]
        self.noise_s, self.speech_s = NOISE_S[:], SPEECH_S[:]
        self.frames = 0
        self.hang = 0
        self.run = 0
        self.ages = [[0] * 16 for _ in range(6)]
        self.lows = [[10000] * 16 for _ in range(6)]
        self.smoothed = [1600] * 6
        self.upper = [0] * 5
        self.lower = [0] * 5
        self.hp = [0, 0, 0, 0]  # x[n-1], x[n-2], y[n-1], y[n-2]
        self.mode = MODES[mode]

    def allpass(self, x, coef, which, stage):
        st = (self.upper if which == 0 else self.lower)
        s = st[stage] << 16
        out = []
        for v in x:
            y = s16(s32(s + coef * v) >> 16)
            out.append(y)
            s = s32(s32((v << 14) - coef * y) << 1)
        st[stage] = s16(s >> 16)
        return out

    def split(self, x, stage):
        u = self.allpass(x[0::2], 20972, 0, stage)
        l = self.allpass(x[1::2], 5571, 1, stage)
        return [s16(a - b) for a, b in zip(u, l)], [s16(a + b) for a, b in zip(u, l)]

    def highpass(self, x):
        out = []
        x1, x2, y1, y2 = self.hp
        for v in x:
            y = s16((6631 * v - 13262 * x1 + 6631 * x2 + 7756 * y1 - 5620 * y2) >> 14)
            x2, x1 = x1, v
            y2, y1 = y1, y
            out.append(y)
        self.hp = [x1, x2, y1, y2]
        return out

    def log_energy(self, x, offset):
        e, r = energy(x)
        if e == 0:
            return offset
        e &= 0xFFFFFFFF
        n = 17 - (32 - e.bit_length())
        r += n
        e = e >> n if n >= 0 else e << -n
        l2 = (14 << 10) + ((e & 0x3FFF) >> 4)
        v = s16(((24660 * l2) >> 19) + ((r * 24660) >> 9))
        if self.total <= 10:
            self.total = s16(self.total + (11 if r >= 0 else e >> -r))
        return s16(offset + max(v, 0))

    def features(self, x):
        self.total = 0
        f = [0] * 6
        hp, lp = self.split(x, 0)
        h2, l2 = self.split(hp, 1)
        f[5] = self.log_energy(h2, 176)
        f[4] = self.log_energy(l2, 176)
        h3, l3 = self.split(lp, 2)
        f[3] = self.log_energy(h3, 176)
        h4, l4 = self.split(l3, 3)
        f[2] = self.log_energy(h4, 272)
        h5, l5 = self.split(l4, 4)
        f[1] = self.log_energy(h5, 368)
        f[0] = self.log_energy(self.highpass(l5), 368)
        return f

    @staticmethod
    def gauss(x, m, s):
        inv = s16(div32by16(131072 + (s >> 1), s))
        inv2 = s16(((inv >> 2) ** 2) >> 2)
        d = s16(s16(x << 3) - m)
        delta = s16((inv2 * d) >> 10)
        e = (delta * d) >> 9
        if e > 22004:
            return 0, delta
        t = s16(-s16((5909 * e) >> 12))
        mant = 0x400 | (t & 0x3FF)
        shift = (s16(t ^ 0xFFFF) >> 10) + 1
        return inv * (mant >> shift), delta

    def minimum(self, x, c):
        ages, lows = self.ages[c], self.lows[c]
        for i in range(16):
            if ages[i] == 100:
                del ages[i]
                del lows[i]
                ages.append(101)
                lows.append(10000)
            else:
                ages[i] += 1
        if x < lows[15]:
            p = next(i for i in range(16) if lows[i] > x)
            lows.insert(p, x)
            ages.insert(p, 1)
            lows.pop()
            ages.pop()
        cur = lows[2] if self.frames >= 3 else lows[0] if self.frames >= 1 else 1600
        alpha = 0 if self.frames == 0 else (6553 if cur < self.smoothed[c] else 32439)
        self.smoothed[c] = s16(((alpha + 1) * self.smoothed[c] + (32767 - alpha) * cur + 16384) >> 15)
        return self.smoothed[c]

    def frame(self, x, entry):
        short, long_, local, glob = (m[entry] for m in self.mode)
        f = self.features(x)
        speech = 0
        if self.total > 10:
            dn, ds, nr, sr = [0] * 12, [0] * 12, [0] * 12, [0] * 12
            total = 0
            for c in range(6):
                nt, st = [], []
                for k in range(2):
                    g = c + 6 * k
                    p, dn[g] = self.gauss(f[c], self.noise_m[g], self.noise_s[g])
                    nt.append(NOISE_W[g] * p)
                    p, ds[g] = self.gauss(f[c], self.speech_m[g], self.speech_s[g])
                    st.append(SPEECH_W[g] * p)
                h0, h1 = s32(sum(nt)), s32(sum(st))
                ratio = (31 if h0 == 0 else norm32(h0)) - (31 if h1 == 0 else norm32(h1))
                total += ratio * SPECTRUM_W[c]
                if 4 * ratio > local:
                    speech = 1
                h0q, h1q = s16(h0 >> 12), s16(h1 >> 12)
                if h0q > 0:
                    nr[c] = s16(div32by16(s32((nt[0] & 0xFFFFF000) << 2), h0q))
                    nr[c + 6] = s16(16384 - nr[c])
                else:
                    nr[c], nr[c + 6] = 16384, 0
                if h1q > 0:
                    sr[c] = s16(div32by16(s32((st[0] & 0xFFFFF000) << 2), h1q))
                    sr[c + 6] = s16(16384 - sr[c])
            if total >= glob:
                speech = 1
            ceiling = 12800
            for c in range(6):
                m = self.minimum(f[c], c)
                ndelt = s16((m << 4) - (sum(NOISE_W[c + 6 * k] * self.noise_m[c + 6 * k] for k in range(2)) >> 6))
                for k in range(2):
                    g = c + 6 * k
                    n_old, s_old = self.noise_m[g], self.speech_m[g]
                    a = 0
                    if not speech:
                        t = s16((nr[g] * dn[g]) >> 11)
                        a = s16((t * 655) >> 22)
                    b = s16((ndelt * 154) >> 9)
                    nm = s16(s16(n_old + a) + b)
                    self.noise_m[g] = min(max(nm, 640 + 128 * k), 9216 - 128 * c + 128 * k)
                    if not speech:
                        inner = ((dn[g] * s16(f[c] - (n_old >> 3))) >> 3) - 4096
                        q = s32(((nr[g] + 2) >> 2) * inner) >> 14
                        qd = s16(div32by16(abs(q), self.noise_s[g]))
                        q16 = qd if q > 0 else s16(-qd)
                        self.noise_s[g] = max(s16(self.noise_s[g] + (s16(q16 + 32) >> 6)), 384)
                    else:
                        t = s16((sr[g] * ds[g]) >> 11)
                        step = s16((t * 6554) >> 21)
                        sm = s16(s_old + ((step + 1) >> 1))
                        self.speech_m[g] = min(max(sm, MIN_MEAN[k]), s16(ceiling + 640))
                        inner = ((ds[g] * s16(f[c] - ((s_old + 4) >> 3))) >> 3) - 4096
                        q = s32((sr[g] >> 2) * inner) >> 4
                        qd = s16(div32by16(abs(q), s16(self.speech_s[g] * 10)))
                        q16 = qd if q > 0 else s16(-qd)
                        self.speech_s[g] = max(s16(self.speech_s[g] + (s16(q16 + 128) >> 8)), 384)
                S = sum(SPEECH_W[c + 6 * k] * self.speech_m[c + 6 * k] for k in range(2))
                N = sum(NOISE_W[c + 6 * k] * self.noise_m[c + 6 * k] for k in range(2))
                diff = s16(s16(S >> 9) - s16(N >> 9))
                if diff < MIN_DIFF[c]:
                    short_by = MIN_DIFF[c] - diff
                    for k in range(2):
                        self.speech_m[c + 6 * k] = s16(self.speech_m[c + 6 * k] + ((13 * short_by) >> 2))
                        self.noise_m[c + 6 * k] = s16(self.noise_m[c + 6 * k] - ((3 * short_by) >> 2))
                    S = sum(SPEECH_W[c + 6 * k] * self.speech_m[c + 6 * k] for k in range(2))
                    N = sum(NOISE_W[c + 6 * k] * self.noise_m[c + 6 * k] for k in range(2))
                if s16(S >> 7) > MAX_SPEECH[c]:
                    excess = s16(S >> 7) - MAX_SPEECH[c]
                    for k in range(2):
                        self.speech_m[c + 6 * k] = s16(self.speech_m[c + 6 * k] - excess)
                if s16(N >> 7) > MAX_NOISE[c]:
                    excess = s16(N >> 7) - MAX_NOISE[c]
                    for k in range(2):
                        self.noise_m[c + 6 * k] = s16(self.noise_m[c + 6 * k] - excess)
                ceiling = MAX_SPEECH[c]
            self.frames += 1
        if speech:
            self.run += 1
            if self.run >= 7:
                self.run = 6
                self.hang = long_
            else:
                self.hang = short
            return 1
        result = 0
        if self.hang > 0:
            result = self.hang + 2
            self.hang -= 1
        self.run = 0
        return result


def main():
    mode, length, source, target = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
    raw = open(source, 'rb').read()
    x = list(struct.unpack('<%dh' % (len(raw) // 2), raw))
    vad = Vad(mode)
    entry = {80: 0, 160: 1, 240: 2}[length]
    out = [vad.frame(x[i:i + length], entry) for i in range(0, len(x) - length + 1, length)]
    open(target, 'wb').write(struct.pack('<%db' % len(out), *out))


main()
