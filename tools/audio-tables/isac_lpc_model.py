#!/usr/bin/env python3
"""Prints the iSAC LPC model tables (our own design) as audio_tables.txt blocks.

The three models share one layout: the 108 shape values of a block (6
subframes of 12 low-band and 6 high-band log area ratios) go through a
reversed permutation within each subframe and a reversed orthonormal DCT
across subframes, so the last value of the last row carries the most energy,
as the fixed quantizer ranges expect; the 12 log gains go through the fixed
pair rotation and the same DCT. Levels are uniform steps around each value's
centre index, and the CDFs are discrete Laplacians around that centre. Model 0
uses the fixed quantizer ranges and gain means; models 1 and 2 are narrower
variants that only the decoder meets. Rerun after a change and paste the
output over the old blocks.
"""
import math
import zlib

MAX_SHAPE0 = [0] * 9 + [1, 2, 2, 2, 2, 4, 4, 5, 6, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 2, 2, 2, 2, 3, 4, 5, 7,
                        0, 0, 0, 0, 2, 0, 2, 2, 2, 2, 3, 2, 2, 4, 4, 6, 6, 9, 0, 0, 0, 0, 2, 2, 2, 2, 2, 2,
                        3, 2, 4, 4, 7, 7, 9, 13, 0, 0, 2, 2, 2, 2, 2, 2, 3, 4, 5, 4, 6, 8, 8, 10, 16, 25,
                        0, 2, 2, 4, 5, 4, 4, 4, 7, 8, 9, 10, 13, 19, 17, 23, 25, 49]
MAX_GAIN0 = [6, 12, 8, 14, 10, 19, 12, 31, 22, 56, 52, 138]
QMIN_GAIN0 = [3, 6, 4, 6, 6, 9, 5, 16, 11, 34, 32, 47]
START_GAIN0 = [3, 6, 4, 7, 5, 10, 6, 16, 11, 28, 26, 69]
GAIN_MEAN0 = [-1758, -1370, -1758, -1373, -1757, -1375, -1758, -1374, -1758, -1373, -1755, -1370]
LAR_LOW_MEAN = [-119581, 34418, -44193, 11112, -9000, 4000, -3000, 1500, -1000, 500, -300, 100]
LAR_HIGH_MEAN = [-30000, 12000, -4000, 2000, -1000, 500]
G1 = [-26130, 19773, 19773, 26130]
assert len(MAX_SHAPE0) == 108 and sum(m + 1 for m in MAX_SHAPE0) == 578
assert sum(m + 1 for m in MAX_GAIN0) == 392

out = []


def table(name, ctype, vals, rows=1):
    crc = zlib.crc32(",".join(map(str, vals)).encode()) & 0xFFFFFFFF
    out.append(f"table {name} {ctype} codecs {rows} {len(vals)} 0x{crc:08x}")
    per = len(vals) // rows
    for r in range(rows):
        row = vals[r * per:(r + 1) * per]
        for i in range(0, len(row), 16):
            out.append("  " + " ".join(map(str, row[i:i + 16])))
    out.append("end")


def cdf(symbols, centre, spread):
    # A discrete Laplacian; every symbol keeps a width of at least 2.
    weights = [math.exp(-abs(i - centre) / spread) for i in range(symbols)]
    total = sum(weights)
    free = 65535 - 2 * symbols
    edges = [0]
    acc = 0.0
    for i, w in enumerate(weights):
        acc += w
        edges.append(int(round(acc / total * free)) + 2 * (i + 1))
    edges[-1] = 65535
    return edges


def dct_rows():
    # Orthonormal DCT-II over 6 subframes in Q15, rows reversed (DC last).
    rows = []
    for m in range(6):
        scale = math.sqrt(1 / 6) if m == 0 else math.sqrt(2 / 6)
        rows.append([int(round(32767 * scale * math.cos(math.pi * (k + 0.5) * m / 6))) for k in range(6)])
    return list(reversed(rows))


models = []
for model in range(3):
    max_shape = list(MAX_SHAPE0)
    max_gain = list(MAX_GAIN0)
    if model == 1:
        for i in range(104, 108):
            max_shape[i] -= 1
        for i in range(7, 12):
            max_gain[i] -= 1
    if model == 2:
        for i in range(100, 108):
            max_shape[i] -= 2
        for i in range(9, 12):
            max_gain[i] -= 4
    qmin_shape = [m // 2 for m in max_shape]
    qmin_gain = QMIN_GAIN0 if model == 0 else [min(q, m // 2 + m // 4) for q, m in zip(QMIN_GAIN0, max_gain)]
    start_gain = START_GAIN0 if model == 0 else qmin_gain
    models.append(dict(max_shape=max_shape, max_gain=max_gain, qmin_shape=qmin_shape, qmin_gain=qmin_gain,
                       start_gain=start_gain, shift=[0, 6000, -6000][model]))

s1 = [0] * (18 * 18)
for j in range(18):
    s1[j * 18 + (17 - j)] = 32767
s2 = [v for row in dct_rows() for v in row]

shape_cdf, shape_cdf_offset, shape_levels, shape_level_offset, gain_cdf, gain_cdf_offset = [], [], [], [], [], []
gain_levels, gain_level_offset, shape_start, qmin_shape_all, lar_mean, gain_mean = [], [], [], [], [], []
max_shape_all, max_gain_all, qmin_gain_all, start_gain_all = [], [], [], []
for m in models:
    base = len(shape_levels)
    for i in range(108):
        shape_cdf_offset.append(len(shape_cdf))
        shape_cdf += cdf(m["max_shape"][i] + 1, m["qmin_shape"][i], max(0.5, (m["max_shape"][i] + 1) / 5))
        shape_level_offset.append(len(shape_levels) - base)
        shape_levels += [1024 * (k - m["qmin_shape"][i]) for k in range(m["max_shape"][i] + 1)]
    base = len(gain_levels)
    for i in range(12):
        gain_cdf_offset.append(len(gain_cdf))
        gain_cdf += cdf(m["max_gain"][i] + 1, m["qmin_gain"][i], max(0.7, (m["max_gain"][i] + 1) / 7))
        gain_level_offset.append(len(gain_levels) - base)
        gain_levels += [131072 * (k - m["qmin_gain"][i]) for k in range(m["max_gain"][i] + 1)]
    shape_start += m["qmin_shape"]
    qmin_shape_all += m["qmin_shape"]
    max_shape_all += m["max_shape"]
    max_gain_all += m["max_gain"]
    qmin_gain_all += m["qmin_gain"]
    start_gain_all += m["start_gain"]
    for sub in range(6):
        lar_mean += [v + m["shift"] * (i % 2) for i, v in enumerate(LAR_LOW_MEAN)] + LAR_HIGH_MEAN
    gain_mean += [g + m["shift"] // 100 for g in GAIN_MEAN0]

print("# provisional: the LPC models are our own design (tools/audio-tables/isac_lpc_model.py);")
print("# a peer that uses other model tables cannot exchange packets with us.")
table("OstraIsacfix_kLpcModelCdf", "uint16_t", [0, 15434, 37548, 65535])
table("OstraIsacfix_kLpcShapeCdfs", "uint16_t", shape_cdf)
table("OstraIsacfix_kLpcShapeCdfOffsets", "int16_t", shape_cdf_offset, rows=3)
table("OstraIsacfix_kLpcShapeStart", "int16_t", shape_start, rows=3)
table("OstraIsacfix_kLpcShapeQuantMin", "int16_t", qmin_shape_all, rows=3)
table("OstraIsacfix_kLpcShapeMaxIndex", "int16_t", max_shape_all, rows=3)
table("OstraIsacfix_kLpcShapeLevels", "int16_t", shape_levels)
table("OstraIsacfix_kLpcShapeLevelOffsets", "int16_t", shape_level_offset, rows=3)
table("OstraIsacfix_kLpcGainCdfs", "uint16_t", gain_cdf)
table("OstraIsacfix_kLpcGainCdfOffsets", "int16_t", gain_cdf_offset, rows=3)
table("OstraIsacfix_kLpcGainStart", "int16_t", start_gain_all, rows=3)
table("OstraIsacfix_kLpcGainQuantMin", "int16_t", qmin_gain_all, rows=3)
table("OstraIsacfix_kLpcGainMaxIndex", "int16_t", max_gain_all, rows=3)
table("OstraIsacfix_kLpcGainLevels", "int32_t", gain_levels)
table("OstraIsacfix_kLpcGainLevelOffsets", "int16_t", gain_level_offset, rows=3)
table("OstraIsacfix_kLpcLarMeans", "int32_t", lar_mean, rows=3)
table("OstraIsacfix_kLpcGainMeans", "int16_t", gain_mean, rows=3)
table("OstraIsacfix_kLpcShapeWithin", "int16_t", s1 * 3, rows=3)
table("OstraIsacfix_kLpcShapeAcross", "int16_t", s2 * 3, rows=3)
table("OstraIsacfix_kLpcGainPair", "int16_t", G1 * 3, rows=3)
table("OstraIsacfix_kLpcGainAcross", "int16_t", s2)
print("\n".join(out))
