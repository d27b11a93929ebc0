#!/usr/bin/env python3
"""The gain controller's fixed digital path written again from its formulas:
the generator-curve gain table, the level VAD, the two capacitors, the gate,
the limiter and the ramped gain. The library's by-two filter and square root
come from the audio library's own reference (tests/ostra/common_audio).

  agc_reference.py <fs> <compression dB> <target dBFS> <limiter 0|1> <in> <out>
in and out: int16 samples (the full band at 8 or 16 kHz) processed from a
fresh instance, one 10 ms piece after another; far end silent."""
import math
import os
import struct
import sys
import types

# That script runs its command line when loaded, so only its definitions are
# taken (everything before the final call).
_FPR_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common_audio",
                         "fixed_point_reference.py")
fpr = types.ModuleType("fixed_point_reference")
exec(compile(open(_FPR_PATH).read().rsplit("\nmain()", 1)[0], _FPR_PATH, "exec"), fpr.__dict__)


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def s16(x):
    return ((x + 32768) % 65536) - 32768


def div32_16(num, den):
    return 0x7FFFFFFF if den == 0 else tdiv(num, den)


def div16(num, den):
    return 0x7FFF if den == 0 else s16(tdiv(num, den))


def norm_w32(a):
    if a == 0:
        return 0
    if a < 0:
        a = ~a
    return 31 - a.bit_length()


GEN = [int(math.floor(256 * math.log2(1 + math.exp(k)) + 0.5)) for k in range(128)]


def gain_table(c, t, limiter, a):
    base = a - t
    max_gain = max(base + div16(2 * (c - a) + 1, 3), base)
    diff = div16(2 * c + 1, 3)
    assert 0 <= diff <= 124
    lim_idx = 2 + div16(a << 13, 24660)
    den = 20 * GEN[diff]
    num_base = (max_gain * GEN[diff]) << 6
    out = []
    for i in range(32):
        v = (diff << 14) - div32_16(2 * (i - 1) * 49321 + 1, 3)
        m = abs(v)
        k, f = m >> 14, m & 16383
        p = (GEN[k + 1] - GEN[k]) * f + (GEN[k] << 14)
        log_term = p >> 8
        if v < 0:
            z = 32 - m.bit_length()
            s = 0
            if z < 15:
                q = (m >> (15 - z)) * 23637
                if z < 9:
                    p >>= 9 - z
                    s = 9 - z
                else:
                    q >>= z - 9
            else:
                q = (m * 23637) >> 6
            log_term = (p - q) >> (8 - s) if q < p else 0
        n = num_base - log_term * diff
        shift = norm_w32(n) if n > (den >> 8) else norm_w32(den) + 8
        n <<= shift
        d2 = den << (shift - 8) if shift >= 8 else den >> (8 - shift)
        n = n - (d2 >> 1) if n < 0 else n + (d2 >> 1)
        y = tdiv(n, d2)
        if limiter and i < lim_idx:
            y = div32_16((i - 1) * 49321 - (t << 14) + 10, 20)
        e = (((y >> 1) * 54426 + 4096) >> 13) if y > 39000 else ((y * 54426 + 8192) >> 14)
        e += 16 << 14
        if e <= 0:
            out.append(0)
            continue
        ip, fp = e >> 14, e & 16383
        frac = 16384 - (((16384 - fp) * 9951) >> 13) if fp >= 8192 else (fp * 6433) >> 13
        out.append((1 << ip) + (frac << (ip - 14) if ip >= 14 else frac >> (14 - ip)))
    return out


class Vad:
    def __init__(self):
        self.down = [0] * 8
        self.hp = 0
        self.counter = 3
        self.log_ratio = 0
        self.lt_mean, self.lt_var, self.lt_std = 15360, 128000, 0
        self.st_mean, self.st_var, self.st_std = 15360, 128000, 0

    def process(self, x):
        if len(x) == 160:
            x = [(x[2 * k] + x[2 * k + 1]) >> 1 for k in range(80)]
        energy = 0
        for sub in range(10):
            y = fpr.down2(x[8 * sub:8 * sub + 8], self.down)
            for v in y:
                t = v + self.hp
                energy += (t * t) >> 6
                self.hp = s16(((t * 600) >> 10) - v)
        energy = min(energy, 2**31 - 1)
        zeros = 31 if energy == 0 else 32 - energy.bit_length()
        level = s16((15 - zeros) << 11)
        if self.counter < 250:
            self.counter += 1
        c = self.counter
        self.st_mean = s16((level + 15 * self.st_mean) >> 4)
        self.st_var = (15 * self.st_var + ((level * level) >> 12)) >> 4
        self.st_std = s16(fpr.spl_sqrt(self.st_var * 4096 - self.st_mean * self.st_mean))
        self.lt_mean = s16(tdiv(level + self.lt_mean * c, c + 1))
        self.lt_var = tdiv(c * self.lt_var + ((level * level) >> 12), c + 1)
        self.lt_std = s16(fpr.spl_sqrt(self.lt_var * 4096 - self.lt_mean * self.lt_mean))
        d = s16(level - self.lt_mean)
        q = div32_16(d * 12288, self.lt_std)
        r = s16((q + 52 * self.log_ratio) >> 6)
        self.log_ratio = max(-2048, min(2048, r))
        return self.log_ratio


def zeros(v):
    return 31 if v == 0 else 32 - v.bit_length()


def frac(v):
    return 0 if v == 0 else ((v << zeros(v)) & 0x7FFFFFFF)


def mul_high(v, factor):
    return (v >> 16) * factor + (((v & 0xFFFF) * factor) >> 16)


class Digital:
    def __init__(self, fs, table, mode=3):
        self.fs = fs
        self.table = table
        self.mode = mode
        self.slow = 0 if mode == 3 else 134217728
        self.fast = 0
        self.gain = 65536
        self.gate_prev = 0
        self.near = Vad()
        self.far = Vad()

    def process(self, x, low_level=0, h=None):
        L = 8 if self.fs == 8000 else 16
        out = list(x)
        out_h = list(h) if h is not None else None
        r = self.near.process(out)
        if self.far.counter > 10:
            r = (3 * r - self.far.log_ratio) >> 2
        decay = -65 if r > 1024 else (0 if r < 0 else (-r * 65) >> 10)
        if self.mode != 3:
            # The adaptive modes let the slow capacitor fall only on steady,
            # non-quiet input.
            deviation = self.near.lt_std
            if deviation < 4000:
                decay = 0
            elif deviation < 8096:
                decay = ((deviation - 4000) * decay) >> 12
            if low_level:
                decay = 0
        env = [max(v * v for v in out[k * L:(k + 1) * L]) for k in range(10)]
        gains = [self.gain]
        level = 0
        for k in range(10):
            self.fast += mul_high(self.fast, -1000)
            self.fast = max(self.fast, env[k])
            if env[k] > self.slow:
                self.slow += mul_high(env[k] - self.slow, 500)
            else:
                self.slow += mul_high(self.slow, decay)
            level = max(self.slow, self.fast)
            z = zeros(level)
            f = frac(level) >> 19
            gains.append(self.table[z] + ((f * (self.table[z - 1] - self.table[z])) >> 12))
        g = 1000 + ((zeros(self.fast) << 9) - (frac(self.fast) >> 22)) - ((zeros(level) << 9) - (frac(level) >> 22)) \
            - self.near.st_std
        gate = 0
        if g < 0:
            self.gate_prev = 0
        else:
            gate = (g + 7 * self.gate_prev) >> 3
            self.gate_prev = gate
        if gate > 0:
            m = 178 + ((2500 - gate) >> 5 if gate < 2500 else 0)
            for k in range(10):
                d = gains[k + 1] - self.table[0]
                gains[k + 1] = self.table[0] + ((d * m) >> 8 if d <= 8388608 else (d >> 8) * m)
        for k in range(10):
            s = 17 - zeros(gains[k + 1]) if gains[k + 1] >= 47453133 else 10
            a = (env[k] >> 12) + 1
            bound = 32767 << (22 - 2 * s) if 22 - 2 * s >= 0 else 32767 >> (2 * s - 22)
            while True:
                b = ((gains[k + 1] >> s) + 1) ** 2
                p = a * (b >> 13) + ((a * (b & 8191)) >> 13)
                if p <= bound:
                    break
                gains[k + 1] = (gains[k + 1] * 253) >> 8 if gains[k + 1] < 8388608 else (gains[k + 1] >> 8) * 253
        for k in range(1, 10):
            gains[k] = min(gains[k], gains[k + 1])
        self.gain = gains[10]
        shift = 3 if L == 8 else 4

        def apply(band):
            for k in range(10):
                gq = gains[k] * 16
                delta = ((gains[k + 1] - gains[k]) * 16) >> shift
                for n in range(L):
                    i = k * L + n
                    if k == 0:
                        t = band[i] * ((gq + 127) >> 7)
                        if t >= 1 << 28:
                            band[i] = 32767
                        elif t < -(1 << 28):
                            band[i] = -32768
                        else:
                            band[i] = s16((band[i] * (gq >> 4)) >> 16)
                    else:
                        band[i] = s16((band[i] * (gq >> 4)) >> 16)
                    gq += delta

        apply(out)
        if out_h is not None:
            apply(out_h)
            return out, out_h
        return out


def main():
    fs, c, t, lim = (int(v) for v in sys.argv[1:5])
    data = open(sys.argv[5], "rb").read()
    x = list(struct.unpack("<%dh" % (len(data) // 2), data))
    # Fixed digital mode: the compression used is compression + target, and
    # the level adapter's target follows it.
    used = c + t
    table = gain_table(used, t, lim, used)
    agc = Digital(fs, table)
    n = fs // 100
    out = []
    for at in range(0, len(x) - n + 1, n):
        out += agc.process(x[at:at + n])
    open(sys.argv[6], "wb").write(struct.pack("<%dh" % len(out), *out))


if __name__ == "__main__":
    main()
