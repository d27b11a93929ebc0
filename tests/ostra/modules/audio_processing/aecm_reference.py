#!/usr/bin/env python3
"""The mobile echo control's near-end path written again from its rules, for
a silent far end (the echo channel then predicts nothing, every gain is one
and the comfort noise is scaled to zero): start-up pass-through and its
sound-card delay measurement, 80-sample framing into 64-sample blocks,
window, fixed-point transform and back, overlap-add, and the output buffer's
repeat when it runs short. The fixed-point FFT comes from the audio library's
own reference (tests/ostra/common_audio).

  aecm_reference.py <fs> <delay ms> <in> <out>
in and out: int16 near-end samples, one call per 10 ms."""
import math
import os
import struct
import sys
import types

_FFT_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common_audio", "fft_reference.py")
fft = types.ModuleType("fft_reference")
exec(compile(open(_FFT_PATH).read().rsplit("\nmain()", 1)[0], _FFT_PATH, "exec"), fft.__dict__)

WIN = [int(math.floor(16384 * math.sin(math.pi * k / 129) + 0.5)) for k in range(64)] + [16384]


def sat16(x):
    return max(-32768, min(32767, x))


def s16(x):
    return ((x + 32768) % 65536) - 32768


def wrap32(x):
    return ((x + 2**31) % 2**32) - 2**31


def norm16(a):
    return 0 if a == 0 else 15 - abs(a).bit_length()


def shift(v, s):
    return wrap32(v << s) if s >= 0 else v >> -s


class OutRing:
    def __init__(self):
        self.data = [0] * 144
        self.r = self.w = self.n = 0

    def write(self, values):
        for v in values[:144 - self.n]:
            self.data[self.w] = v
            self.w = (self.w + 1) % 144
            self.n += 1

    def move_back(self, m):
        m = min(m, 144 - self.n)
        self.r = (self.r - m) % 144
        self.n += m

    def read(self, k):
        out = []
        for _ in range(k):
            out.append(self.data[self.r])
            self.r = (self.r + 1) % 144
        self.n -= k
        return out


class Aecm:
    def __init__(self, fs):
        self.mult = fs // 8000
        self.fs = fs
        self.startup = True
        self.measuring = True
        self.counter = self.sum = self.first = self.ctr = self.start_size = 0
        self.far_readable = 0
        self.ms = 0
        self.near_fifo = []
        self.far_fifo_len = 0
        self.out = OutRing()
        self.dbuf = [0] * 128
        self.outbuf = [0] * 64

    def buffer_farend(self, n):
        if not self.startup:
            snd = self.ms * 8 * self.mult
            if snd - self.far_readable > 256 - 80 * self.mult:
                back = min(max(snd // 2 - self.far_readable, 80), 800)
                self.far_readable += min(back, 4000 - self.far_readable)
        self.far_readable = min(4000, self.far_readable + n)

    def block(self, x):
        self.dbuf[64:] = x
        m = min(max(abs(v) for v in self.dbuf), 32767)  # the library saturates the maximum
        s = norm16(m) if m else 0
        data = []
        for i in range(64):
            data.append(((s16(self.dbuf[i] << s) * WIN[i]) >> 14, 0))
        for i in range(64):
            data.append(((s16(self.dbuf[64 + i] << s) * WIN[64 - i]) >> 14, 0))
        _, spec = fft.transform(7, False, 7, data)
        re = [spec[k][0] for k in range(65)]
        im = [sat16(-spec[k][1]) for k in range(64)] + [0]
        im[0] = 0
        full = [(0, 0)] * 128
        for k in range(65):
            full[k] = (re[k], sat16(-im[k]))
        for k in range(1, 64):
            full[128 - k] = (re[k], im[k])
        out_c, t = fft.transform(7, True, 0, full)
        sh = out_c - s
        out = []
        for i in range(64):
            y = shift((t[i][0] * WIN[i] + 8192) >> 14, sh)
            out.append(sat16(y + self.outbuf[i]))
            self.outbuf[i] = sat16(shift((t[64 + i][0] * WIN[64 - i]) >> 14, sh))
        self.dbuf[:64] = self.dbuf[64:]
        return out

    def frame(self, near):
        self.near_fifo += near
        self.far_fifo_len += 80
        while self.far_fifo_len >= 64:
            self.far_fifo_len -= 64
            blk, self.near_fifo = self.near_fifo[:64], self.near_fifo[64:]
            self.out.write(self.block(blk))
        if self.out.n < 80:
            self.out.move_back(80 - self.out.n)
        return self.out.read(80)

    def process(self, near, delay):
        delay = max(0, min(500, delay))
        self.ms = delay + 10
        n_frames = len(near) // 80
        blocks10 = n_frames // self.mult
        if self.startup:
            if self.measuring:
                self.ctr += 1
                if self.counter == 0:
                    self.first = self.ms
                    self.sum = 0
                if abs(self.first - self.ms) < max(0.2 * self.ms, 8):
                    self.sum += self.ms
                    self.counter += 1
                else:
                    self.counter = 0
                if self.counter * blocks10 > 5:
                    self.start_size = min(3 * self.sum * self.mult // (self.counter * 40), 50)
                    self.measuring = False
                if self.ctr * blocks10 > 50:
                    self.start_size = min(3 * self.ms * self.mult // 40, 50)
                    self.measuring = False
            if not self.measuring:
                n = self.far_readable // 80
                if n == self.start_size:
                    self.startup = False
                elif n > self.start_size:
                    self.far_readable = self.start_size * 80
                    self.startup = False
            return list(near)
        out = []
        for i in range(n_frames):
            if self.far_readable >= 80:
                self.far_readable -= 80
            if (i == 0 and self.fs == 8000) or (i == 1 and self.fs == 16000):
                d = s16(self.ms * self.mult * 8 - self.far_readable)
                if d < 80:
                    self.far_readable -= min(80, self.far_readable)
            out += self.frame(near[80 * i:80 * i + 80])
        return out


def main():
    fs, delay = int(sys.argv[1]), int(sys.argv[2])
    data = open(sys.argv[3], "rb").read()
    x = list(struct.unpack("<%dh" % (len(data) // 2), data))
    aecm = Aecm(fs)
    n = fs // 100
    out = []
    for at in range(0, len(x) - n + 1, n):
        aecm.buffer_farend(n)
        out += aecm.process(x[at:at + n], delay)
    open(sys.argv[4], "wb").write(struct.pack("<%dh" % len(out), *out))


if __name__ == "__main__":
    main()
