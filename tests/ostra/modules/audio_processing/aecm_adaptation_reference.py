#!/usr/bin/env python3
"""The mobile echo control's per-block adaptation written again from its
rules, one step at a time, with Python's unbounded integers cut to 16 or 32
bits where the core keeps them: the log energies and far-end activity, the
step size, the NLMS channel update with its normalisation shifts, the choice
between the stored and the adaptive channel, the suppression gain and the
per-bin Wiener gain.

  aecm_adaptation_reference.py <in> <out>
in: records of named integer lists ("case" starts one; "step" names the step
and the other lists are the core's state and the step's inputs); out: one
record per input record with the state the step leaves and its results."""
import math
import os
import sys

# The window and the fixed-point transform come with the near-end path's
# reference (which takes them from the audio library's own).
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import aecm_reference as near_path  # noqa: E402

BINS = 65


def s16(x):
    return ((x + 32768) % 65536) - 32768


def s32(x):
    return ((x + 2**31) % 2**32) - 2**31


def u32(x):
    return x % 2**32


def sat32(x):
    return max(-2**31, min(2**31 - 1, x))


def norm_u32(a):
    return 0 if a == 0 else 32 - a.bit_length()


def norm_w32(a):
    if a == 0:
        return 0
    if a < 0:
        a = ~a
    return 31 - a.bit_length()


def norm_w16(a):
    if a == 0:
        return 0
    if a < 0:
        a = ~a
    return 15 - a.bit_length()


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def div_w32_w16(num, den):
    return 0x7FFFFFFF if den == 0 else s32(tdiv(num, den))


def div_u32_u16(num, den):
    return 0xFFFFFFFF if den == 0 else num // den


def shl(v, s):
    """v shifted left by s, right when s is negative (arithmetic)."""
    return v << s if s >= 0 else v >> -s


def log_q8(x):
    if x == 0:
        return 896
    z = norm_u32(x)
    return 896 + ((31 - z) << 8) + ((((x << z) % 2**32) & 0x7FFFFFFF) >> 23)


def asym_filt(old, new, up, down):
    if old in (32767, -32768):
        return new
    if new > old:
        return old + ((new - old) >> up)
    if new < old:
        return old - ((old - new) >> down)
    return old


def one(st, name):
    return st[name][0]


def energies(st):
    far, far_q, near_ener = st["far"], one(st, "far_q"), one(st, "near_ener")
    st["nearLogEnergy"] = [s16(log_q8(near_ener) - (one(st, "dfaNoisyQDomain") << 8))] + st["nearLogEnergy"][:-1]
    echo = [st["channelStored"][i] * far[i] for i in range(BINS)]
    far_ener = u32(sum(far))
    adapt_ener = u32(sum(st["channelAdapt16"][i] * far[i] for i in range(BINS)))
    stored_ener = u32(sum(echo))
    st["echo_est"] = echo
    st["farLogEnergy"] = [s16(log_q8(far_ener) - (far_q << 8))]
    st["echoAdaptLogEnergy"] = [s16(log_q8(adapt_ener) - ((12 + far_q) << 8))] + st["echoAdaptLogEnergy"][:-1]
    st["echoStoredLogEnergy"] = [s16(log_q8(stored_ener) - ((12 + far_q) << 8))] + st["echoStoredLogEnergy"][:-1]
    far_log = one(st, "farLogEnergy")
    startup = one(st, "startupState")
    if far_log > 1025:
        if startup == 0:
            up_min, down_min, up_max, down_max = 8, 2, 2, 11
        else:
            up_min, down_min, up_max, down_max = 11, 3, 4, 11
        lo = asym_filt(one(st, "farEnergyMin"), far_log, up_min, down_min)
        hi = asym_filt(one(st, "farEnergyMax"), far_log, up_max, down_max)
        st["farEnergyMin"], st["farEnergyMax"] = [lo], [hi]
        st["farEnergyMaxMin"] = [s16(hi - lo)]
        region = 230
        if 2560 - lo > 0:
            region += ((2560 - lo) * 230) >> 9
        vad_level = one(st, "farEnergyVAD")
        if startup == 0 or one(st, "vadUpdateCount") > 1024:
            st["farEnergyVAD"] = [s16(lo + region)]
        elif vad_level > far_log:
            st["farEnergyVAD"] = [s16(vad_level + ((far_log + region - vad_level) >> 6))]
            st["vadUpdateCount"] = [0]
        else:
            st["vadUpdateCount"] = [s16(one(st, "vadUpdateCount") + 1)]
        st["farEnergyMSE"] = [s16(one(st, "farEnergyVAD") + 256)]
    if far_log <= one(st, "farEnergyVAD"):
        st["currentVADValue"] = [0]
    elif startup == 0 or one(st, "farEnergyMaxMin") > 929:
        st["currentVADValue"] = [1]
    if one(st, "currentVADValue") == 1 and one(st, "firstVAD") == 1:
        st["firstVAD"] = [0]
        if st["echoAdaptLogEnergy"][0] > st["nearLogEnergy"][0]:
            st["channelAdapt16"] = [v >> 3 for v in st["channelAdapt16"]]
            st["echoAdaptLogEnergy"][0] = s16(st["echoAdaptLogEnergy"][0] - 768)
            st["firstVAD"] = [1]
    st["mu"] = [step_size(st)]
    return ["nearLogEnergy", "echoAdaptLogEnergy", "echoStoredLogEnergy", "farLogEnergy", "farEnergyMin",
            "farEnergyMax", "farEnergyMaxMin", "farEnergyVAD", "farEnergyMSE", "vadUpdateCount", "currentVADValue",
            "firstVAD", "channelAdapt16", "echo_est", "mu"]


def step_size(st):
    if one(st, "currentVADValue") == 0:
        return 0
    if one(st, "startupState") == 0:
        return 1
    lo, hi = one(st, "farEnergyMin"), one(st, "farEnergyMax")
    if lo >= hi:
        return 10
    mu = 9 - div_w32_w16((one(st, "farLogEnergy") - lo) * 9, one(st, "farEnergyMaxMin"))
    return max(mu, 1)


def store_adaptive(st, far):
    st["channelStored"] = list(st["channelAdapt16"])
    st["echo_est"] = [st["channelStored"][i] * far[i] for i in range(BINS)]


def update(st):
    far, far_q, dfa, mu = st["far"], one(st, "far_q"), st["dfa"], one(st, "mu")
    noisy_q = one(st, "dfaNoisyQDomain")
    if mu != 0:
        for i in range(BINS):
            ch = st["channelAdapt32"][i]
            zc, zf = norm_u32(ch), norm_u32(far[i])
            s_cf = 0
            if zc + zf > 31:
                num = ch * far[i]
            else:
                s_cf = 32 - zc - zf
                num = (ch >> s_cf) * far[i]
            assert num < 2**32
            zn = norm_u32(num)
            zd = norm_u32(dfa[i]) if dfa[i] else 32
            t = zd - 2 + noisy_q - 28 - far_q + s_cf
            if zn > t + 1:
                xfa_q, dfa_q = t, zd - 2
            else:
                xfa_q = zn - 2
                dfa_q = 28 + far_q - noisy_q - s_cf + xfa_q
            e = shl(dfa[i], dfa_q) - shl(num, xfa_q)
            # Only cases inside the 32-bit word are worked out here.
            assert -2**31 < e < 2**31, "error term outside 32 bits"
            if e != 0 and far[i] > (16 << far_q):
                ze = norm_w32(e)
                s_n = 0
                if ze + zf > 31:
                    p = e * far[i]
                else:
                    s_n = 32 - ze - zf
                    p = (abs(e) >> s_n) * far[i]
                    if e < 0:
                        p = -p
                p = div_w32_w16(p, i + 1)
                shift = s_n + s_cf - xfa_q - mu - (60 - 2 * zf)
                if norm_w32(p) < shift:
                    p = 0x7FFFFFFF
                else:
                    p = s32(shl(p, shift))
                st["channelAdapt32"][i] = max(0, sat32(ch + p))
                st["channelAdapt16"][i] = s16(st["channelAdapt32"][i] >> 16)
    names = ["channelAdapt32", "channelAdapt16", "channelStored", "echo_est", "mseChannelCount", "mseStoredOld",
             "mseAdaptOld", "mseThreshold"]
    if one(st, "startupState") == 0 and one(st, "currentVADValue") == 1:
        store_adaptive(st, far)
        return names
    if one(st, "farLogEnergy") < one(st, "farEnergyMSE"):
        st["mseChannelCount"] = [0]
    else:
        st["mseChannelCount"] = [one(st, "mseChannelCount") + 1]
    if one(st, "mseChannelCount") < 30:
        return names
    near = st["nearLogEnergy"]
    mse_stored = sum(abs(st["echoStoredLogEnergy"][i] - near[i]) for i in range(20))
    mse_adapt = sum(abs(st["echoAdaptLogEnergy"][i] - near[i]) for i in range(20))
    stored_old, adapt_old, threshold = one(st, "mseStoredOld"), one(st, "mseAdaptOld"), one(st, "mseThreshold")
    if (mse_stored << 5) < 29 * mse_adapt and (stored_old << 5) < 29 * adapt_old:
        st["channelAdapt16"] = list(st["channelStored"])
        st["channelAdapt32"] = [v << 16 for v in st["channelStored"]]
    elif 29 * mse_stored > (mse_adapt << 5) and mse_adapt < threshold and adapt_old < threshold:
        store_adaptive(st, far)
        if threshold == 0x7FFFFFFF:
            threshold = mse_adapt + adapt_old
        else:
            v = s16(mse_adapt - ((s16(threshold) * 5) >> 3))
            threshold += (v * 205) >> 8
        st["mseThreshold"] = [threshold]
    st["mseChannelCount"] = [0]
    st["mseStoredOld"] = [mse_stored]
    st["mseAdaptOld"] = [mse_adapt]
    return names


def suppression_gain(st):
    if one(st, "currentVADValue") == 1:
        d_e = abs(st["nearLogEnergy"][0] - st["echoStoredLogEnergy"][0])
        param_d = one(st, "supGainErrParamD")
        if d_e >= 400:
            new = param_d
        elif d_e >= 200:
            new = param_d + tdiv(one(st, "supGainErrParamDiffBD") * (400 - d_e) + 100, 200)
        else:
            new = one(st, "supGainErrParamA") - tdiv(d_e * one(st, "supGainErrParamDiffAB") + 100, 200)
    else:
        new = 0
    gain = one(st, "supGain")
    st["supGain"] = [s16(gain + ((max(new, one(st, "supGainOld")) - gain) >> 4))]
    st["supGainOld"] = [s16(new)]
    return ["supGain", "supGainOld"]


def wiener_gain(st):
    echo, clean, far_q = st["echo_est"], st["dfaClean"], one(st, "far_q")
    clean_q, clean_q_old = one(st, "dfaCleanQDomain"), one(st, "dfaCleanQDomainOld")
    sup = one(st, "supGain")
    hnl = [0] * BINS
    positive = 0
    for i in range(BINS):
        filt = st["echoFilt"][i]
        filt = s32(filt + (((echo[i] - filt) * 50) >> 8))
        st["echoFilt"][i] = filt
        z32 = norm_w32(filt) + 1
        z16 = norm_w16(sup) + 1
        if z32 + z16 > 16:
            gained = u32(filt * sup)
            res_diff = clean_q - 6 - far_q
        else:
            s = 17 - z32 - z16
            gained = u32(filt * (sup >> s)) if z32 > s else u32((filt >> s) * sup)
            res_diff = 11 - z32 - z16 + clean_q - far_q
        near = st["nearFilt"][i]
        dq = clean_q - clean_q_old
        zn = norm_w16(near)
        if near != 0 and zn < dq:
            a = near << zn
            qd = zn - dq
            b = clean[i] >> -qd
        else:
            a = shl(near, dq)
            qd = 0
            b = clean[i]
        t = s16(a + ((b - a) >> 4))
        if t != 0 and norm_w16(t) < -qd:
            near = 32767
        else:
            near = s16(shl(t, -qd))
        st["nearFilt"][i] = near
        if gained == 0:
            hnl[i] = 16384
        elif near == 0:
            hnl[i] = 0
        else:
            r = shl(div_u32_u16(gained + (near >> 1), near), res_diff)
            hnl[i] = 0 if r > 16384 else (16384 if r < 0 else 16384 - r)
        if hnl[i] != 0:
            positive += 1
    if one(st, "mult") == 2:
        hnl = [(h * h) >> 14 for h in hnl]
        avg = sum(hnl[4:25]) // 21
        for i in range(24, BINS):
            hnl[i] = min(hnl[i], avg)
    for i in range(BINS):
        if hnl[i] > 16384:
            hnl[i] = 16384
        elif hnl[i] <= 3276:
            hnl[i] = 0
        if positive < 3:
            hnl[i] = 0
    st["hnl"] = hnl
    st["numPosCoef"] = [positive]
    return ["echoFilt", "nearFilt", "hnl", "numPosCoef"]


def trig_tables():
    """Q13 cosine and sine by whole degrees, truncated towards zero as double
    precision gives them, then the listed exceptions. (Taken exactly, cos 120
    and sin 30 would be -4096 and 4096; the exceptions only make sense
    against the double-precision values, which give -4095 and 4095.)"""
    cos = [int(8192 * math.cos(math.radians(k))) for k in range(360)]
    sin = [int(8192 * math.sin(math.radians(k))) for k in range(360)]
    cos[0], cos[180], cos[300] = 8192, -8191, 4095
    sin[90], sin[150], sin[210], sin[270] = 8191, 4096, -4095, -8191
    return cos, sin


COS, SIN = trig_tables()


def comfort_noise(st):
    clean, hnl, efw = st["dfaClean"], st["hnl"], st["efw"]
    shift = 15 - one(st, "dfaCleanQDomain")
    noise = st["noiseEst"]
    low, high = st["noiseEstTooLowCtr"], st["noiseEstTooHighCtr"]
    if one(st, "noiseEstCtr") < 100:
        st["noiseEstCtr"] = [one(st, "noiseEstCtr") + 1]
        m = 6
    else:
        m = 9
    for i in range(BINS):
        x = clean[i] << shift
        if x < noise[i]:
            low[i] = 0
            if noise[i] < (1 << m):
                high[i] += 1
                if high[i] == 5:
                    high[i] = 0
                    noise[i] -= 1
            else:
                noise[i] -= (noise[i] - x) >> m
        else:
            high[i] = 0
            if noise[i] >= 0x80000:
                noise[i] = (noise[i] >> 11) * 2049
            elif noise[i] >= 2048:
                noise[i] = (noise[i] * 2049) >> 11
            else:
                low[i] += 1
                if low[i] == 5:
                    low[i] = 0
                    noise[i] += (noise[i] >> 9) + 1
    level = []
    for i in range(BINS):
        n = noise[i] >> shift
        if n > 32767:
            n = 32767
            noise[i] = 32767 << shift
        level.append(((16384 - hnl[i]) * n) >> 14)
    seed = one(st, "seed")
    rand = []
    for _ in range(64):
        seed = (seed * 69069 + 1) & 0x7FFFFFFF
        rand.append(seed >> 16)
    st["seed"] = [seed]
    for i in range(1, BINS):
        idx = (359 * rand[i - 1]) >> 15
        efw[2 * i] = max(-32768, min(32767, efw[2 * i] + ((level[i] * COS[idx]) >> 13)))
        if i < 64:
            efw[2 * i + 1] = max(-32768, min(32767, efw[2 * i + 1] + ((-level[i] * SIN[idx]) >> 13)))
    return ["noiseEst", "noiseEstTooLowCtr", "noiseEstTooHighCtr", "noiseEstCtr", "seed", "efw"]


def time_to_frequency(st):
    x = st["time"]
    m = min(max(abs(v) for v in x), 32767)
    s = norm_w16(m) if m else 0
    data = [((s16(x[i] << s) * near_path.WIN[i]) >> 14, 0) for i in range(64)]
    data += [((s16(x[64 + i] << s) * near_path.WIN[64 - i]) >> 14, 0) for i in range(64)]
    _, spec = near_path.fft.transform(7, False, 7, data)
    re = [spec[k][0] for k in range(BINS)]
    im = [max(-32768, min(32767, -spec[k][1])) for k in range(64)] + [0]
    im[0] = 0
    magn = [abs(re[0])]
    for k in range(1, 64):
        if re[k] == 0:
            magn.append(abs(im[k]))
        elif im[k] == 0:
            magn.append(abs(re[k]))
        else:
            magn.append(math.isqrt(re[k] * re[k] + im[k] * im[k]))
    magn.append(abs(re[64]))
    st["freq"] = [v for k in range(BINS) for v in (re[k], im[k])]
    st["magn"] = magn
    st["sum"] = [sum(magn)]
    st["q"] = [s]
    return ["freq", "magn", "sum", "q"]


def tables(st):
    st["cos"], st["sin"] = COS, SIN
    return ["cos", "sin"]


STEPS = {"energies": energies, "update": update, "supgain": suppression_gain, "wiener": wiener_gain,
         "noise": comfort_noise, "tables": tables,
         "spectrum": time_to_frequency}
STEP_NAMES = ["energies", "update", "supgain", "wiener", "noise", "tables", "spectrum"]


def read_records(text):
    records = []
    for line in text.splitlines():
        fields = line.split()
        if not fields:
            continue
        if fields[0] == "case":
            records.append({})
            continue
        records[-1][fields[0]] = [int(v) for v in fields[1:]]
    return records


def main():
    records = read_records(open(sys.argv[1]).read())
    out = []
    for st in records:
        names = STEPS[STEP_NAMES[one(st, "step")]](st)
        out.append("case")
        out.extend(name + "".join(" %d" % v for v in st[name]) for name in names)
    open(sys.argv[2], "w").write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
