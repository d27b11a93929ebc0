#!/usr/bin/env python3
"""numpy as the reference for the audio tests.

  numpy_oracle.py fft <in> <out>    complex int16 pairs in, complex128 DFT out
  numpy_oracle.py ifft <in> <out>   the same for the unscaled inverse DFT
  numpy_oracle.py rfft <in> <out>   float64 real samples in, complex128 rfft out
  numpy_oracle.py batch <in> <out>  records of (int32 kind 0 fft / 1 ifft, int32 n,
                                    n complex int16 pairs); the answers one after another
"""
import sys

import numpy as np

mode, source, target = sys.argv[1:4]
if mode in ("fft", "ifft"):
    raw = np.fromfile(source, dtype=np.int16).astype(np.float64)
    x = raw[0::2] + 1j * raw[1::2]
    y = np.fft.fft(x) if mode == "fft" else np.fft.ifft(x) * len(x)
elif mode == "batch":
    raw = open(source, "rb").read()
    answers, at = [], 0
    while at < len(raw):
        kind, n = np.frombuffer(raw, dtype=np.int32, count=2, offset=at)
        at += 8
        v = np.frombuffer(raw, dtype=np.int16, count=2 * n, offset=at).astype(np.float64)
        at += 4 * n
        x = v[0::2] + 1j * v[1::2]
        answers.append(np.fft.fft(x) if kind == 0 else np.fft.ifft(x) * n)
    y = np.concatenate(answers)
elif mode == "rfft":
    y = np.fft.rfft(np.fromfile(source, dtype=np.float64))
else:
    sys.exit("unknown mode " + mode)
y.astype(np.complex128).tofile(target)
