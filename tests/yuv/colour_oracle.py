"""Colour formulas of both CPU paths in numpy, for the frame library tests.

usage: colour_oracle.py WIDTH HEIGHT IN.argb OUT.bin
Reads a top-down ARGB image (bytes B, G, R, A) and writes, for the scalar
path and then the vector path, its Y plane followed by its U and V planes.
"""
import sys

import numpy as np


def planes(img, vector):
    h, w, _ = img.shape
    b, g, r = (img[:, :, i].astype(np.int64) for i in range(3))
    if vector and w >= 8:
        y = np.minimum(((33 * r + 65 * g + 13 * b + 64) >> 7) + 16, 255)
    else:
        y = (66 * r + 129 * g + 25 * b + 4224) >> 8
    # Pair rows (the odd last row with itself) and columns.
    rows = np.arange(0, h, 2)
    nxt = np.minimum(rows + 1, h - 1)
    hw = (w + 1) // 2
    u = np.zeros((len(rows), hw), np.int64)
    v = np.zeros((len(rows), hw), np.int64)
    body = (w // 16) * 16 if vector and w >= 16 else 0
    for i in range(hw):
        x0, x1 = 2 * i, 2 * i + 1
        cols = [x0, x1] if x1 < w else [x0]
        sb = sum(b[rows, c] + b[nxt, c] for c in cols)
        sg = sum(g[rows, c] + g[nxt, c] for c in cols)
        sr = sum(r[rows, c] + r[nxt, c] for c in cols)
        if x1 < body:
            u[:, i] = np.clip((28 * sb - 18 * sg - 9 * sr + 32768) >> 8, 0, 255)
            v[:, i] = np.clip((28 * sr - 23 * sg - 4 * sb + 32768) >> 8, 0, 255)
        else:
            shift = 2 if len(cols) == 2 else 1
            mb, mg, mr = sb >> shift, sg >> shift, sr >> shift
            u[:, i] = (112 * mb - 74 * mg - 38 * mr + 32896) >> 8
            v[:, i] = (112 * mr - 94 * mg - 18 * mb + 32896) >> 8
    return [p.astype(np.uint8).tobytes() for p in (y, u, v)]


def main():
    w, h = int(sys.argv[1]), int(sys.argv[2])
    img = np.frombuffer(open(sys.argv[3], "rb").read(), np.uint8).reshape(h, w, 4)
    with open(sys.argv[4], "wb") as out:
        for vector in (False, True):
            for p in planes(img, vector):
                out.write(p)


main()
