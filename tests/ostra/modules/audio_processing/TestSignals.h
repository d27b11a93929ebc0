// Synthetic test signals: sines, speech-like noise (white noise through a
// vowel-like resonator, shaped by a syllable envelope) and helpers to cut
// them into 10 ms frames.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "ostra/modules/audio_processing/audio_frame.h"

namespace ostra_test {

inline std::vector<int16_t> Sine(int rate, double hz, double amplitude, int samples, double phase = 0.0) {
  std::vector<int16_t> out(samples);
  for (int i = 0; i < samples; ++i) {
    out[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2.0 * M_PI * hz * i / rate + phase)));
  }
  return out;
}

// Syllables of about 200 ms with 100 ms gaps, formant-like colouring.
inline std::vector<int16_t> SpeechLike(int rate, int samples, double peak, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<int16_t> out(samples);
  const double r = 0.97;
  const double w = 2.0 * M_PI * 700.0 / rate;
  double y1 = 0.0, y2 = 0.0;
  for (int i = 0; i < samples; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double cycle = std::fmod(t, 0.3);
    const double env = cycle < 0.2 ? std::sin(M_PI * cycle / 0.2) : 0.0;
    const double y = noise(rng) + 2.0 * r * std::cos(w) * y1 - r * r * y2;
    y2 = y1;
    y1 = y;
    out[i] = static_cast<int16_t>(std::clamp(peak * env * y / 12.0, -32768.0, 32767.0));
  }
  return out;
}

inline void FillFrame(ostra::AudioFrame* frame, int rate, int channels, const int16_t* interleaved) {
  frame->sample_rate_hz_ = rate;
  frame->num_channels_ = channels;
  frame->samples_per_channel_ = rate / 100;
  for (int i = 0; i < frame->samples_per_channel_ * channels; ++i) frame->data_[i] = interleaved[i];
}

}  // namespace ostra_test

namespace ostra_test {

// Pink noise by Paul Kellet's filter of white noise, scaled to an RMS.
inline std::vector<double> PinkNoise(int samples, double rms, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> white(0.0, 1.0);
  std::vector<double> out(samples);
  double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
  double power = 0;
  for (int i = 0; i < samples; ++i) {
    const double w = white(rng);
    b0 = 0.99886 * b0 + w * 0.0555179;
    b1 = 0.99332 * b1 + w * 0.0750759;
    b2 = 0.96900 * b2 + w * 0.1538520;
    b3 = 0.86650 * b3 + w * 0.3104856;
    b4 = 0.55000 * b4 + w * 0.5329522;
    b5 = -0.7616 * b5 - w * 0.0168980;
    out[i] = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
    b6 = w * 0.115926;
    power += out[i] * out[i];
  }
  const double scale = rms / std::sqrt(power / samples);
  for (double& v : out) v *= scale;
  return out;
}

inline double Rms(const std::vector<int16_t>& x, size_t from, size_t to) {
  double power = 0;
  for (size_t i = from; i < to; ++i) power += double(x[i]) * x[i];
  return std::sqrt(power / double(to - from));
}

// A room: a direct path and an exponentially decaying tail of 40 ms, with an
// overall echo loss of about 6 dB.
inline std::vector<double> RoomResponse(int rate, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> n(0, 1);
  const int len = rate * 40 / 1000;
  std::vector<double> h(len);
  double energy = 0;
  for (int i = 0; i < len; ++i) {
    h[i] = n(rng) * std::exp(-6.9 * i / len);
    energy += h[i] * h[i];
  }
  h[0] = 2.0 * std::sqrt(energy);
  energy += h[0] * h[0];
  for (double& v : h) v *= 0.5 / std::sqrt(energy);
  return h;
}

inline std::vector<double> Convolve(const std::vector<int16_t>& x, const std::vector<double>& h, int delay) {
  std::vector<double> y(x.size(), 0.0);
  for (size_t i = 0; i < x.size(); ++i) {
    double acc = 0;
    for (size_t k = 0; k < h.size(); ++k) {
      const long at = static_cast<long>(i) - delay - static_cast<long>(k);
      if (at < 0) break;
      acc += h[k] * x[at];
    }
    y[i] = acc;
  }
  return y;
}

}  // namespace ostra_test
