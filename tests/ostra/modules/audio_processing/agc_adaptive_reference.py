#!/usr/bin/env python3
"""The gain controller's level adapter written again from its rules, one
call at a time: the digital boost, 1 ms envelopes and 2 ms energies of a
capture block, the virtual microphone of the adaptive digital mode, and one
10 ms piece of analog level adaptation (saturation, muted microphone,
speaker activity, the energy limits and the slope segments). The level VAD
comes from agc_reference.py and the by-two filter from the audio library's
own reference, both written from the rules as well.

  agc_adaptive_reference.py <in> <out>
in: records of named integer lists ("case" starts one; "step" is 0 for the
capture block, 1 for the virtual microphone, 2 for the analog adaptation, 3
for the tables, 4 for the compressor's gain table, 5 for a run of the
compressor, 6 for the whole capture path of an adaptive mode; the other lists are the adapter's state and the call's
arguments); out: one record per input record with the state after the call
and its results."""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import agc_reference as ref  # noqa: E402

fpr = ref.fpr
s16 = ref.s16


def sat16(x):
    return max(-32768, min(32767, x))


def rnd(x):
    return int(math.floor(x + 0.5))


# Digital boost 0..+10 dB in 32 steps (Q12); virtual microphone gains up to
# +30 dB and attenuations down to -20 dB (Q10).
BOOST = [rnd(4096 * 10 ** (i * 10 / (31 * 20))) for i in range(32)]
VIRTUAL_GAIN = [rnd(1024 * 10 ** ((k + 1) * 30 / 2560)) for k in range(128)]
SUPPRESSION = [rnd(1024 * 10 ** (-k / 127)) for k in range(128)]
OFFSET1 = [25395, 23911, 22206, 20737, 19612, 18805, 17951, 17367]
SLOPE1 = [21793, 12517, 7189, 4129, 2372, 1362, 472, 78]
OFFSET2 = [18432, 18379, 18290, 18177, 18052, 17920, 17670, 17286]
SLOPE2 = [2063, 1731, 1452, 1218, 1021, 857, 597, 337]

VAD_FIELDS = [("vad_downState", "down"), ("vad_HPstate", "hp"), ("vad_counter", "counter"),
              ("vad_logRatio", "log_ratio"), ("vad_meanLongTerm", "lt_mean"), ("vad_varianceLongTerm", "lt_var"),
              ("vad_stdLongTerm", "lt_std"), ("vad_meanShortTerm", "st_mean"),
              ("vad_varianceShortTerm", "st_var"), ("vad_stdShortTerm", "st_std")]


class State:
    """The adapter's fields by name; one-element lists read as scalars."""

    def __init__(self, record):
        self.__dict__["r"] = record

    def __getattr__(self, name):
        v = self.r[name]
        return v[0] if len(v) == 1 and name not in ("low", "high") else v

    def __setattr__(self, name, value):
        self.r[name] = value if isinstance(value, list) else [value]


def vad_of(st):
    vad = ref.Vad()
    for name, attr in VAD_FIELDS:
        v = st.r[name]
        setattr(vad, attr, list(v) if attr == "down" else v[0])
    return vad


def store_vad(st, vad):
    for name, attr in VAD_FIELDS:
        v = getattr(vad, attr)
        st.r[name] = list(v) if attr == "down" else [v]


def add_mic(st):
    fs, n = st.fs, len(st.r["low"])
    low, high = st.r["low"], st.r.get("high", [])
    if fs == 8000:
        L, M = 8, {80: 10, 160: 20}.get(n)
    elif fs == 16000:
        L, M = 16, {160: 10, 320: 20}.get(n)
    else:
        L, M = 16, (10 if n == 160 else None)
    if M is None or (fs == 32000 and not high):
        st.result = -1
        return
    if st.micVol > st.maxAnalog:
        target = ((st.micVol - st.maxAnalog) * 31) // (st.maxLevel - st.maxAnalog)
        idx = st.gainTableIdx
        if idx < target:
            idx += 1
        elif idx > target:
            idx -= 1
        st.gainTableIdx = idx
        g = BOOST[idx]
        low[:] = [sat16((v * g) >> 12) for v in low]
        high[:] = [sat16((v * g) >> 12) for v in high]
    else:
        st.gainTableIdx = 0
    env = st.r["env"]  # current set 0..9, queued set 10..19
    for k in range(M):
        peak = max(v * v for v in low[k * L:(k + 1) * L])
        if M == 10:
            env[(10 if st.inQueue > 0 else 0) + k] = peak
        else:
            env[k] = peak
    energies = st.r["Rxx16w32_array"]  # current 0..4, queued 5..9
    state = st.r["filterState"]
    for b in range(M // 2):
        if fs == 16000:
            buf = fpr.down2(low[32 * b:32 * b + 32], state)
        else:
            buf = low[16 * b:16 * b + 16]
        e = sum((v * v) >> 4 for v in buf)
        if M == 10:
            energies[(5 if st.inQueue > 0 else 0) + b] = e
        else:
            energies[b] = e
    st.inQueue = 1 if (M == 10 and st.inQueue == 0) else 2
    vad = vad_of(st)
    piece = 80 if fs == 8000 else 160
    for at in range(0, n - piece + 1, piece):
        vad.process(low[at:at + piece])
    store_vad(st, vad)
    st.result = 0


def virtual_mic(st):
    low, high = st.r["low"], st.r.get("high", [])
    n = len(low)
    limit = 5500 if st.fs == 8000 else 11000
    energy = low[0] * low[0]
    crossings = 0
    for i in range(1, n):
        if energy < limit:
            energy += low[i] * low[i]
        if (low[i] < 0) != (low[i - 1] < 0):
            crossings += 1
    st.lowLevelSignal = int(n < 2 or energy < 500 or crossings < 6 or
                            (crossings > 15 and (energy <= limit or crossings > 19)))
    if st.level_in != st.micRef:
        st.micRef = st.level_in
        st.micVol = 127
        st.micGainIdx = 127
    index = min(st.micVol, st.maxAnalog)
    gain = VIRTUAL_GAIN[index - 128] if index > 127 else SUPPRESSION[127 - index]
    for i in range(n):
        used = gain
        v = (gain * low[i]) >> 10
        if v > 32767 or v < -32768:
            v = sat16(v)
            index -= 1
            gain = SUPPRESSION[127 - index] if index < 127 else VIRTUAL_GAIN[index - 127]
        low[i] = v
        if st.fs == 32000 and high:
            # Both bands of one sample get the same gain.
            high[i] = sat16((used * high[i]) >> 10)
    st.micGainIdx = index
    st.out_level = index
    add_mic(st)


def scaled(level, minimum, factor_q15):
    return minimum + (((level - minimum) * factor_q15) >> 15)


def analog(st):
    level = st.in_level
    if level < st.minLevel or level > st.maxAnalog:
        st.result = -1
        return
    low_floor = st.minLevel + (((st.maxLevel - st.minLevel) * 51) >> 9)
    if st.firstCall:
        if level < low_floor and st.agc_mode == 1:
            level = low_floor
        st.micVol = level
        st.firstCall = 0
    if level == st.maxAnalog and st.micVol > st.maxAnalog:
        level = st.micVol
    elif level != st.micVol:
        if level < st.minOutput:
            level = low_floor
        st.micVol = level
    if level > st.maxLevel:
        st.maxLevel = level
    l0 = st.micVol
    warning = 0
    env = st.r["env"][:10]

    acc = st.envSum
    saturated = False
    for v in env:
        if (v >> 20) > 875:
            acc += v >> 20
    if acc > 25000:
        saturated = True
        acc = 0
    st.envSum = s16((acc * 32440) >> 15)
    if saturated:
        st.Rxx160_LPw32 = (st.Rxx160_LPw32 >> 3) * 7
        st.zeroCtrlMax = st.micVol
        level = min(scaled(level, st.minLevel, 29591), l0 - 2)
        st.micVol = level
        if st.micVol < st.minOutput:
            warning = 1
        st.msTooHigh = -100
        st.activeSpeech = 0
        st.Rxx16_LPw32Max = 0
        st.msecSpeechInnerChange = 520
        st.msecSpeechOuterChange = 340
        st.changeToSlopeCnt = 0
        st.muteGuardMs = 0
        st.upperLimit = st.startUpperLimit
        st.lowerLimit = st.startLowerLimit

    st.msZero = st.msZero + 10 if sum(env) < 500 else 0
    if st.muteGuardMs > 0:
        st.muteGuardMs -= 10
    if st.msZero > 500:
        st.msZero = 0
        if level < (st.maxAnalog + st.minLevel + 1) >> 1:
            level = min((1126 * level) >> 10, st.zeroCtrlMax)
            st.micVol = level
        st.activeSpeech = 0
        st.Rxx16_LPw32Max = 0
        st.muteGuardMs = 8000

    deviation = st.vad_stdLongTerm
    if deviation < 2500:
        st.vadThreshold = 1500
    else:
        t = 400 + (4500 - deviation) // 2 if deviation < 4500 else 400
        st.vadThreshold = s16((31 * st.vadThreshold + t) >> 5)

    ring = st.r["Rxx16_vectorw32"]
    for e in st.r["Rxx16w32_array"][:5]:
        pos = st.Rxx16pos
        st.Rxx160w32 = st.Rxx160w32 + ((e - ring[pos]) >> 3)
        ring[pos] = e
        st.Rxx16pos = (pos + 1) % 10
        st.Rxx16_LPw32 = st.Rxx16_LPw32 + ((e - st.Rxx16_LPw32) >> 6)
        if st.vad_log_ratio <= st.vadThreshold:
            continue
        if st.activeSpeech < 250:
            st.activeSpeech += 2
            st.Rxx16_LPw32Max = max(st.Rxx16_LPw32Max, st.Rxx16_LPw32)
        elif st.activeSpeech == 250:
            st.activeSpeech = 252
            st.Rxx160_LPw32 = (st.Rxx16_LPw32Max >> 3) * 10
        st.Rxx160_LPw32 = st.Rxx160_LPw32 + ((st.Rxx160w32 - st.Rxx160_LPw32) >> 10)
        lp = st.Rxx160_LPw32
        if lp > st.upperSecondaryLimit or lp > st.upperLimit:
            outer = lp > st.upperSecondaryLimit
            st.msTooHigh += 2
            st.msTooLow = 0
            st.changeToSlopeCnt = 0
            if st.msTooHigh > (st.msecSpeechOuterChange if outer else st.msecSpeechInnerChange):
                st.msTooHigh = 0
                st.Rxx160_LPw32 = (lp >> 6) * 53
                st.maxLevel = max(st.maxAnalog, (15 * st.maxLevel + st.micVol) >> 4)
                st.zeroCtrlMax = st.micVol
                level = min(scaled(level, st.minLevel, 31130 if outer else 31621), l0 - 1)
                st.micVol = level
                if outer:
                    st.activeSpeech = 0
                    st.Rxx16_LPw32Max = 0
        elif lp < st.lowerSecondaryLimit or lp < st.lowerLimit:
            outer = lp < st.lowerSecondaryLimit
            st.msTooHigh = 0
            st.changeToSlopeCnt = 0
            st.msTooLow += 2
            if st.msTooLow > (st.msecSpeechOuterChange if outer else st.msecSpeechInnerChange):
                st.msTooLow = 0
                if st.maxInit == st.minLevel:
                    w = 16384
                else:
                    w = ((level - st.minLevel) << 14) // (st.maxInit - st.minLevel)
                s = 7
                for seg, edge in enumerate((1312, 2622, 3933, 5244, 6555, 7865, 12125)):
                    if w < edge:
                        s = seg
                        break
                st.Rxx160_LPw32 = (lp >> 6) * 67
                offset, slope = (OFFSET1[s], SLOPE1[s]) if outer else (OFFSET2[s], SLOPE2[s])
                level = st.minLevel + (((level - st.minLevel) * (offset - ((slope * w) >> 13))) >> 14)
                level = max(level, l0 + (2 if outer else 1))
                st.micVol = level
        else:
            if st.changeToSlopeCnt > 4000:
                st.msecSpeechInnerChange = 1000
                st.msecSpeechOuterChange = 500
                st.upperLimit = st.upperPrimaryLimit
                st.lowerLimit = st.lowerPrimaryLimit
            else:
                st.changeToSlopeCnt += 2
            st.msTooLow = 0
            st.msTooHigh = 0
            st.micVol = level

    if st.echo or 0 < st.muteGuardMs < 8000:
        st.micVol = min(st.micVol, l0)
    st.micVol = max(min(st.micVol, st.maxLevel), st.minOutput)
    st.out_level = min(st.micVol, st.maxAnalog)
    st.saturation_warning = warning
    st.result = 0


def tables(st):
    st.boost = BOOST
    st.virtual_gain = VIRTUAL_GAIN
    st.suppression = SUPPRESSION
    st.slopes = OFFSET1 + SLOPE1 + OFFSET2 + SLOPE2


def gain_table(st):
    diff = ref.div16(2 * st.compression + 1, 3)
    # Past 124 the first entry would read beyond the generator curve's 128
    # values; such a compression is refused.
    if diff < 0 or diff > 124:
        st.result = -1
        return
    st.gains = ref.gain_table(st.compression, st.target, st.limiter, st.analog_target)
    st.result = 0


def digital(st):
    """A run of 10 ms pieces through the compressor of one mode, from its
    initial state, with the far end heard before each piece."""
    n = 80 if st.fs == 8000 else 160
    table = ref.gain_table(st.compression, st.target, st.limiter, st.analog_target)
    agc = ref.Digital(st.fs, table, st.mode)
    low, high, far = st.r["low"], st.r.get("high", []), st.r.get("far", [])
    out_low, out_high = [], []
    for b in range(len(low) // n):
        if far:
            agc.far.process(far[b * n:(b + 1) * n])
        piece_h = high[b * n:(b + 1) * n] if high else None
        result = agc.process(low[b * n:(b + 1) * n], st.r["low_level"][b], piece_h)
        if piece_h is None:
            out_low += result
        else:
            out_low += result[0]
            out_high += result[1]
    st.r["low"], st.r["high"] = out_low, out_high
    st.gain = agc.gain
    st.capacitorSlow = agc.slow
    st.capacitorFast = agc.fast


def initial_state(fs, minimum, maximum, mode):
    """A controller just initialised in an adaptive mode with the default
    configuration (target 3, compression 9, limiter on)."""
    if mode == 2:
        minimum, maximum = 0, 255
    max_level = maximum + ((maximum - minimum) >> 2)
    mic = 127 if mode == 2 else maximum
    r = {"fs": [fs], "analogTargetLevel": [13420950], "startUpperLimit": [16895980], "startLowerLimit": [10660640],
         "upperPrimaryLimit": [21270780], "lowerPrimaryLimit": [8468050], "upperSecondaryLimit": [42440780],
         "lowerSecondaryLimit": [4244080], "filterState": [0] * 8, "upperLimit": [16895980],
         "lowerLimit": [10660640], "Rxx160w32": [1250], "Rxx16_LPw32": [16284], "Rxx160_LPw32": [13420950],
         "Rxx16_LPw32Max": [0], "Rxx16_vectorw32": [1000] * 10, "Rxx16pos": [0], "Rxx16w32_array": [0] * 10,
         "env": [0] * 20, "envSum": [0], "vadThreshold": [400], "msTooLow": [0], "msTooHigh": [0],
         "changeToSlopeCnt": [0], "msZero": [0], "msecSpeechOuterChange": [340], "msecSpeechInnerChange": [520],
         "activeSpeech": [0], "muteGuardMs": [0], "firstCall": [1], "inQueue": [0], "gainTableIdx": [0],
         "micVol": [mic], "maxLevel": [max_level], "maxAnalog": [maximum], "maxInit": [max_level],
         "minLevel": [minimum], "minOutput": [minimum + (((max_level - minimum) * 10) >> 8)],
         "zeroCtrlMax": [maximum], "micRef": [mic], "micGainIdx": [127], "lowLevelSignal": [0]}
    st = State(r)
    store_vad(st, ref.Vad())
    return st


def chain(st):
    """The controller's capture path block by block: the measurement ahead of
    the echo components (or the virtual microphone), then per piece the
    compressor and the level step, with the recommended level fed back as
    the next block's level."""
    fs, mode = st.fs, st.mode
    n = 80 if fs == 8000 else 160  # per band at 32 kHz
    piece = n
    agc = initial_state(fs, 0, 255, mode)
    compression, target = 9, 3
    analog_target = max(4, 4 + (5 * compression + 5) // 11)
    digital_part = ref.Digital(fs, ref.gain_table(compression, target, 1, analog_target), mode)
    level = 127 if mode == 2 else 255
    out, out_high, levels = [], [], []
    x, h = st.r["low"], st.r.get("high", [])
    for at in range(0, len(x) - n + 1, n):
        agc.r["low"] = list(x[at:at + n])
        agc.r["high"] = list(h[at:at + n])
        if mode == 2:
            agc.level_in = level
            virtual_mic(agc)
            level = agc.out_level
        else:
            add_mic(agc)
        block, block_high = agc.r["low"], agc.r["high"]
        for p in range(0, n, piece):
            low_level = agc.lowLevelSignal
            if block_high:
                block[p:p + piece], block_high[p:p + piece] = digital_part.process(
                    block[p:p + piece], low_level, block_high[p:p + piece])
            else:
                block[p:p + piece] = digital_part.process(block[p:p + piece], low_level)
            if not (mode == 2 and low_level):
                agc.in_level = level
                agc.vad_log_ratio = agc.vad_logRatio
                agc.echo = 0
                agc.agc_mode = mode
                analog(agc)
                level = agc.out_level
            if agc.inQueue > 1:
                agc.r["env"][:10] = agc.r["env"][10:]
                agc.r["Rxx16w32_array"][:5] = agc.r["Rxx16w32_array"][5:]
            if agc.inQueue > 0:
                agc.inQueue -= 1
        out += block
        out_high += block_high
        levels.append(level)
    st.r["low"] = out
    st.r["high"] = out_high
    st.levels = levels


# What a call is given, as against the state it leaves: not written back.
ARGUMENTS = ("in_level", "level_in", "vad_log_ratio", "echo", "agc_mode", "compression", "target", "limiter",
             "analog_target", "mode", "low_level", "far")

STEPS = [add_mic, virtual_mic, analog, tables, gain_table, digital, chain]


def main():
    records = []
    for line in open(sys.argv[1]).read().splitlines():
        fields = line.split()
        if not fields:
            continue
        if fields[0] == "case":
            records.append({})
        else:
            records[-1][fields[0]] = [int(v) for v in fields[1:]]
    out = []
    for record in records:
        inputs = set(record) - {"step"}
        STEPS[record["step"][0]](State(record))
        out.append("case")
        # Everything the call could have touched: the state and its results.
        out.extend(name + "".join(" %d" % v for v in record[name]) for name in sorted(record)
                   if name != "step" and (name not in inputs or name not in ARGUMENTS))
    open(sys.argv[2], "w").write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
