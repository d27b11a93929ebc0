// Signals, instances and measures shared by the iSAC tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "ostra/codecs/isac/isac_interface.h"

namespace isac_test {

struct Deleter {
  void operator()(IsacfixInstance* i) const { OstraIsacfix_Free(i); }
};
using Instance = std::unique_ptr<IsacfixInstance, Deleter>;

inline Instance Make(int mode) {
  IsacfixInstance* raw = nullptr;
  EXPECT_EQ(OstraIsacfix_Create(&raw), 0);
  EXPECT_EQ(OstraIsacfix_EncoderInit(raw, static_cast<int16_t>(mode)), 0);
  EXPECT_EQ(OstraIsacfix_DecoderInit(raw), 0);
  return Instance(raw);
}

inline std::vector<int16_t> Tone(int samples, double hz, double amplitude) {
  std::vector<int16_t> v(samples);
  for (int i = 0; i < samples; ++i) v[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / 16000)));
  return v;
}

// A voiced, speech-like signal at 16 kHz: a 150 Hz glottal tone with
// formant-shaped harmonics up to 7 kHz, vibrato and a syllable envelope.
inline std::vector<int16_t> Voice(int samples, double amplitude = 5000) {
  std::vector<int16_t> v(samples);
  double phase = 0;
  for (int i = 0; i < samples; ++i) {
    const double t = i / 16000.0;
    phase += 2 * M_PI * (150 + 10 * std::sin(2 * M_PI * 3 * t)) / 16000.0;
    double s = 0;
    for (int h = 1; h * 150.0 < 7000; ++h) {
      const double f = 150.0 * h;
      const double formant = std::exp(-std::pow((f - 700) / 300, 2)) + 0.5 * std::exp(-std::pow((f - 1800) / 400, 2)) +
                             0.2 * std::exp(-std::pow((f - 2700) / 500, 2)) + 0.03;
      s += formant * std::sin(h * phase) / std::sqrt(h);
    }
    const double envelope = 0.6 + 0.4 * std::sin(2 * M_PI * 2.5 * t);
    v[i] = static_cast<int16_t>(std::lround(std::clamp(amplitude * envelope * s, -32000.0, 32000.0)));
  }
  return v;
}

// SNR of b against a delayed by d, best over a range of delays, after skip.
inline double BestSnr(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t skip, int* delay_out = nullptr) {
  double best = -100;
  for (int d = 0; d < 120; ++d) {
    double signal = 0, noise = 0;
    for (size_t n = skip; n + d < b.size() && n < a.size(); ++n) {
      const double e = double(b[n + d]) - a[n];
      signal += double(a[n]) * a[n];
      noise += e * e;
    }
    const double snr = 10 * std::log10(signal / std::max(noise, 1.0));
    if (snr > best) {
      best = snr;
      if (delay_out) *delay_out = d;
    }
  }
  return best;
}

struct Coded {
  std::vector<int16_t> decoded;
  std::vector<std::vector<uint8_t>> packets;
};

// Encodes 10 ms at a time and decodes every packet on a second instance.
inline Coded RoundTrip(const std::vector<int16_t>& in, int mode, int rate = 32000, int frame_ms = 30) {
  Instance enc = Make(mode);
  Instance dec = Make(mode);
  if (mode == 1) {
    EXPECT_EQ(OstraIsacfix_Control(enc.get(), static_cast<int16_t>(rate), static_cast<int16_t>(frame_ms)), 0);
  }
  Coded out;
  uint8_t payload[600];
  std::vector<int16_t> frame(960);
  for (size_t at = 0; at + 160 <= in.size(); at += 160) {
    const int16_t bytes = OstraIsacfix_Encode(enc.get(), in.data() + at, payload);
    EXPECT_GE(bytes, 0) << "error " << OstraIsacfix_GetErrorCode(enc.get());
    if (bytes <= 0) continue;
    out.packets.emplace_back(payload, payload + bytes);
    int16_t type = 0;
    const int16_t samples = OstraIsacfix_Decode(dec.get(), payload, bytes, frame.data(), &type);
    EXPECT_GT(samples, 0) << "error " << OstraIsacfix_GetErrorCode(dec.get()) << " in packet " << out.packets.size();
    if (samples > 0) out.decoded.insert(out.decoded.end(), frame.begin(), frame.begin() + samples);
  }
  return out;
}

inline double Kbps(const Coded& c, int frame_ms) {
  size_t bytes = 0;
  for (const auto& p : c.packets) bytes += p.size();
  return c.packets.empty() ? 0 : 8.0 * bytes / (c.packets.size() * frame_ms);
}

}  // namespace isac_test

#include <cstring>
#include "ostra/codecs/isac/isac_internal.h"

namespace isac_test {

// The signal through the band split and join alone: the codec's filter bank
// is all-pass, not a pure delay, so waveform SNRs are measured against this.
inline std::vector<int16_t> FilterBankOnly(const std::vector<int16_t>& in) {
  IsacfixSplitState split{};
  IsacfixJoinState join{};
  std::vector<int16_t> out;
  for (size_t at = 0; at + 480 <= in.size(); at += 480) {
    int16_t block[480], low[264], high[264], first[240], second[240], o[480];
    std::memcpy(block, in.data() + at, sizeof(block));
    OstraIsacfix_SplitBands(block, low, high, &split);
    for (int k = 0; k < 240; ++k) {
      first[k] = static_cast<int16_t>(low[k] + high[k] + 1);
      second[k] = static_cast<int16_t>(low[k] - high[k]);
    }
    OstraIsacfix_JoinBands(first, second, o, &join);
    out.insert(out.end(), o, o + 480);
  }
  return out;
}

}  // namespace isac_test
