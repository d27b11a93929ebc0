// A synthetic Opus call for the trace tests and the benchmark: 20 ms frames
// of a voiced test signal, encoded once, with random loss and uniform
// network jitter from a fixed seed.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "ostra/codecs/opus/opus_interface.h"
#include "ostra/modules/audio_coding/jiteq/jiteq.h"

namespace jiteq_test {

// Produces a repeatable stream of encoded packets together with the means to decode it. The
// constructor encodes the signal in sending order and draws loss and delay for each frame;
// ByArrival then gives the receiver's view as pointers into the packet list, so the trace must
// outlive them and its list must stay unchanged. OpusDecoder lends its decoder state to the codec
// record it fills, and must likewise outlive the JitEq that uses the record.
struct TracePacket {
  uint16_t seq;
  uint32_t timestamp;  // 48 kHz
  double sendMs;
  double arrivalMs;
  bool lost;
  std::vector<uint8_t> payload;
};

class OpusTrace {
 public:
  OpusTrace(int seconds, double lossRate, double jitterMs, uint32_t seed) {
    OpusEncInst* enc = nullptr;
    OstraOpus_EncoderCreate(&enc, 1);
    OstraOpus_SetBitRate(enc, 32000);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jitter(0.0, jitterMs);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int frames = seconds * 50;
    std::vector<int16_t> pcm(960);
    for (int k = 0; k < frames; ++k) {
      for (int i = 0; i < 960; ++i) {
        const double t = (k * 960 + i) / 48000.0;
        const double env = 0.6 + 0.4 * std::sin(2 * M_PI * 3.0 * t);
        // The amplitudes add up to at most 10500, well inside 16 bits.
        const double v = env * (6000 * std::sin(2 * M_PI * 180 * t) + 3000 * std::sin(2 * M_PI * 360 * t) +
                                1500 * std::sin(2 * M_PI * 720 * t));
        pcm[static_cast<size_t>(i)] = static_cast<int16_t>(v);
      }
      TracePacket p;
      p.seq = static_cast<uint16_t>(1000 + k);
      p.timestamp = 480000u + static_cast<uint32_t>(k) * 960u;
      p.sendMs = k * 20.0;
      // Loss and delay are both drawn for lost packets too, so the loss rate does not shift the
      // sequence of draws.
      p.lost = unit(rng) < lossRate;
      p.arrivalMs = p.sendMs + jitter(rng);
      uint8_t bytes[1500];
      const int16_t n = OstraOpus_Encode(enc, pcm.data(), 960, sizeof(bytes), bytes);
      // A negative encoder result becomes an empty payload instead of a huge length.
      p.payload.assign(bytes, bytes + std::max<int16_t>(n, 0));
      packets.push_back(std::move(p));
    }
    OstraOpus_EncoderFree(enc);
  }

  // The packets that arrive, in arrival order.
  std::vector<const TracePacket*> ByArrival() const {
    std::vector<const TracePacket*> v;
    for (const auto& p : packets)
      if (!p.lost) v.push_back(&p);
    // Jitter above the 20 ms spacing lets packets overtake each other: one sent at 0 and delayed
    // by 50 ms follows one sent at 20 and delayed by 10. Equal arrivals keep their sending order.
    std::stable_sort(v.begin(), v.end(),
                     [](const TracePacket* a, const TracePacket* b) { return a->arrivalMs < b->arrivalMs; });
    return v;
  }

  std::vector<TracePacket> packets;
};

// The Opus decoder behind JitEq's function record.
class OpusDecoder {
 public:
  OpusDecoder() { OstraOpus_DecoderCreate(&dec_, 1); }
  ~OpusDecoder() { OstraOpus_DecoderFree(dec_); }
  // A copy would free the same decoder twice.
  OpusDecoder(const OpusDecoder&) = delete;
  OpusDecoder& operator=(const OpusDecoder&) = delete;

  OstraJitEQ_CodecDef Def(int16_t pt) {
    OstraJitEQ_CodecDef d{};
    d.codec = kDecoderOpus;
    d.payloadType = pt;
    // Lambdas without captures convert to plain function pointers; the decoder reaches them
    // through the state argument.
    d.funcDecode = [](void* s, const uint8_t* e, int16_t l, int16_t* o, int16_t* t) -> int16_t {
      return OstraOpus_Decode(static_cast<OpusDecInst*>(s), e, l, o, t);
    };
    d.funcDecodeInit = [](void* s) -> int16_t { return OstraOpus_DecoderInit(static_cast<OpusDecInst*>(s)); };
    d.funcDurationEst = [](void* s, const uint8_t* p, int l) -> int {
      return OstraOpus_DurationEst(static_cast<OpusDecInst*>(s), p, l);
    };
    d.codec_state = dec_;
    // The trace's stamps tick at 48 kHz but the decoder is declared at 32 kHz, so a step of 960
    // has to become 640 samples inside JitEq.
    d.codec_fs = 32000;
    return d;
  }

 private:
  OpusDecInst* dec_ = nullptr;
};

}  // namespace jiteq_test
