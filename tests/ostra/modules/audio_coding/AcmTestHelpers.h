// Helpers of the audio coding module tests: a packet collector standing in
// for the channel, test tones, 10 ms frames and an SNR measure.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ostra/modules/audio_coding/audio_coding_module.h"

namespace acmtest {

struct SentPacket {
  ostra::FrameType frame_type;
  uint8_t payload_type;
  uint32_t timestamp;
  std::vector<uint8_t> payload;
  bool has_fragmentation;
  ostra::RTPFragmentationHeader fragmentation;
};

// Keeps every packet the module hands over (on the test's thread).
class PacketCollector : public ostra::AudioPacketizationCallback {
 public:
  int32_t SendData(ostra::FrameType frame_type, uint8_t payload_type, uint32_t timestamp, const uint8_t* data,
                   uint16_t len, const ostra::RTPFragmentationHeader* fragmentation) override {
    if (!record) return 0;
    SentPacket p{frame_type, payload_type, timestamp, std::vector<uint8_t>(data, data + len),
                 fragmentation != nullptr, fragmentation ? *fragmentation : ostra::RTPFragmentationHeader()};
    packets.push_back(std::move(p));
    return 0;
  }
  bool record = true;
  std::vector<SentPacket> packets;
};

inline ostra::CodecInst Codec(const char* name, int pltype, int freq, int pacsize, int channels, int rate) {
  ostra::CodecInst c;
  c.pltype = pltype;
  std::strncpy(c.plname, name, sizeof(c.plname) - 1);
  c.plfreq = freq;
  c.pacsize = pacsize;
  c.channels = channels;
  c.rate = rate;
  return c;
}

// A two-tone test signal (interleaved when stereo; the right channel gets
// other tones so that a swap or a duplicate shows).
inline std::vector<int16_t> Tone(int rate, int samples_per_channel, int channels, double amplitude = 8000) {
  std::vector<int16_t> out(samples_per_channel * channels);
  for (int i = 0; i < samples_per_channel; ++i) {
    for (int c = 0; c < channels; ++c) {
      double f1 = c == 0 ? 440.0 : 660.0;
      double f2 = c == 0 ? 1230.0 : 950.0;
      double t = static_cast<double>(i) / rate;
      out[i * channels + c] =
          static_cast<int16_t>(amplitude * (0.6 * std::sin(2 * M_PI * f1 * t) + 0.4 * std::sin(2 * M_PI * f2 * t)));
    }
  }
  return out;
}

inline void FillFrame(ostra::AudioFrame& frame, const std::vector<int16_t>& signal, int block, int rate,
                      int channels, uint32_t timestamp) {
  const int n = rate / 100;
  frame.sample_rate_hz_ = rate;
  frame.samples_per_channel_ = n;
  frame.num_channels_ = channels;
  frame.timestamp_ = timestamp;
  std::memcpy(frame.data_, signal.data() + block * n * channels, n * channels * sizeof(int16_t));
}

// SNR in dB of `test` against `ref`, at the lag (0..max_lag) that fits best,
// over `length` samples from `start`.
inline double BestSnrDb(const std::vector<int16_t>& ref, const std::vector<int16_t>& test, int start, int length,
                        int max_lag, int* best_lag = nullptr) {
  double best = -100;
  for (int lag = 0; lag <= max_lag; ++lag) {
    if (start + lag + length > static_cast<int>(test.size()) || start + length > static_cast<int>(ref.size())) break;
    double signal = 0, noise = 0;
    for (int i = 0; i < length; ++i) {
      double r = ref[start + i];
      double d = test[start + lag + i] - r;
      signal += r * r;
      noise += d * d;
    }
    double snr = 10 * std::log10(signal / (noise + 1e-9));
    if (snr > best) {
      best = snr;
      if (best_lag) *best_lag = lag;
    }
  }
  return best;
}

}  // namespace acmtest
