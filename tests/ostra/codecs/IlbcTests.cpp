// iLBC: the interface's lengths and mode changes, payloads left whole and
// never read or written past, round trips at both modes, concealment and the
// jitter buffer's hook, and the high-pass filters' saturation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "ostra/codecs/ilbc/ilbc_interface.h"
#include "ostra/codecs/ilbc/ilbc_decoder.h"
#include "ostra/codecs/ilbc/ilbc_internal.h"
#include "ostra/codecs/codec_tables.h"

namespace {

struct EncoderDeleter {
  void operator()(OstraIlbcfix_EncoderState* e) const { OstraIlbcfix_EncoderFree(e); }
};
struct DecoderDeleter {
  void operator()(OstraIlbcfix_DecoderState* d) const { OstraIlbcfix_DecoderFree(d); }
};
using Encoder = std::unique_ptr<OstraIlbcfix_EncoderState, EncoderDeleter>;
using Decoder = std::unique_ptr<OstraIlbcfix_DecoderState, DecoderDeleter>;

Encoder MakeEncoder(int mode) {
  OstraIlbcfix_EncoderState* e = nullptr;
  EXPECT_EQ(OstraIlbcfix_EncoderCreate(&e), 0);
  EXPECT_EQ(OstraIlbcfix_EncoderInit(e, static_cast<int16_t>(mode)), 0);
  return Encoder(e);
}

Decoder MakeDecoder(int mode) {
  OstraIlbcfix_DecoderState* d = nullptr;
  EXPECT_EQ(OstraIlbcfix_DecoderCreate(&d), 0);
  EXPECT_EQ(OstraIlbcfix_DecoderInit(d, static_cast<int16_t>(mode)), 0);
  return Decoder(d);
}

// A voiced, speech-like test signal: a 140 Hz glottal tone with formant-ish
// harmonics, a slow vibrato and a syllable envelope.
std::vector<int16_t> Voice(int samples, double amplitude = 6000) {
  std::vector<int16_t> v(samples);
  double phase = 0;
  for (int i = 0; i < samples; ++i) {
    const double t = i / 8000.0;
    phase += 2 * M_PI * (140 + 8 * std::sin(2 * M_PI * 3 * t)) / 8000.0;
    double s = 0;
    for (int h = 1; h <= 20; ++h) {
      const double f = 140.0 * h;
      if (f > 3600) break;
      const double formant = std::exp(-std::pow((f - 700) / 300, 2)) + 0.5 * std::exp(-std::pow((f - 1800) / 400, 2)) +
                             0.2 * std::exp(-std::pow((f - 2700) / 500, 2)) + 0.05;
      s += formant * std::sin(h * phase) / h;
    }
    const double envelope = 0.6 + 0.4 * std::sin(2 * M_PI * 2.5 * t);
    v[i] = static_cast<int16_t>(std::lround(amplitude * envelope * s));
  }
  return v;
}

// Encodes and decodes frame by frame; returns the decoded stream.
std::vector<int16_t> RoundTrip(int mode, const std::vector<int16_t>& in) {
  auto enc = MakeEncoder(mode);
  auto dec = MakeDecoder(mode);
  const int bl = mode == 20 ? 160 : 240;
  std::vector<int16_t> out;
  uint8_t payload[50];
  int16_t block[240];
  for (size_t at = 0; at + bl <= in.size(); at += bl) {
    const int16_t bytes = OstraIlbcfix_Encode(enc.get(), in.data() + at, static_cast<int16_t>(bl), payload);
    EXPECT_EQ(bytes, mode == 20 ? 38 : 50);
    int16_t type = 0;
    EXPECT_EQ(OstraIlbcfix_Decode(dec.get(), payload, bytes, block, &type), bl);
    out.insert(out.end(), block, block + bl);
  }
  return out;
}

// Segmental-free plain SNR of b against a delayed by `delay`, after `skip`.
double Snr(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int delay, size_t skip) {
  double signal = 0, noise = 0;
  for (size_t n = skip; n + delay < b.size() && n < a.size(); ++n) {
    const double d = double(b[n + delay]) - a[n];
    signal += double(a[n]) * a[n];
    noise += d * d;
  }
  return 10 * std::log10(signal / std::max(noise, 1.0));
}

double BestSnr(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int around, size_t skip) {
  double best = -100;
  for (int d = around - 3; d <= around + 3; ++d) best = std::max(best, Snr(a, b, d, skip));
  return best;
}

TEST(IlbcInterfaceTest, EncodeAcceptsOnlyWholeBlocks) {
  struct Case {
    int mode;
    int samples;
    int bytes;
  } cases[] = {{20, 160, 38}, {20, 320, 76}, {20, 480, 114}, {20, 400, -1}, {20, 640, -1}, {20, 0, -1},
               {30, 240, 50}, {30, 480, 100}, {30, 720, 150}, {30, 160, -1}, {30, 960, -1}};
  const auto speech = Voice(960);
  for (const auto& c : cases) {
    auto enc = MakeEncoder(c.mode);
    std::vector<uint8_t> out(200, 0xA5);
    EXPECT_EQ(OstraIlbcfix_Encode(enc.get(), speech.data(), static_cast<int16_t>(c.samples), out.data()), c.bytes)
        << c.mode << " ms, " << c.samples << " samples";
    // Exactly the answered bytes are written, nothing after them (a frame
    // is an odd count of 16-bit words; the last word must not spill over).
    const size_t written = c.bytes > 0 ? size_t(c.bytes) : 0;
    for (size_t i = written; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5) << "byte " << i << " of " << c.samples;
  }
}

TEST(IlbcInterfaceTest, BadModeLeavesTheRecordAsItWasAndUnusable) {
  OstraIlbcfix_EncoderState* raw = nullptr;
  ASSERT_EQ(OstraIlbcfix_EncoderCreate(&raw), 0);
  Encoder enc(raw);
  for (int16_t mode : {0, 10, 25, -20, 60}) EXPECT_EQ(OstraIlbcfix_EncoderInit(enc.get(), mode), -1) << mode;
  const auto speech = Voice(240);
  uint8_t out[50];
  EXPECT_EQ(OstraIlbcfix_Encode(enc.get(), speech.data(), 240, out), -1) << "never initialized";

  ASSERT_EQ(OstraIlbcfix_EncoderInit(enc.get(), 20), 0);
  ASSERT_EQ(OstraIlbcfix_Encode(enc.get(), speech.data(), 160, out), 38);
  const OstraIlbcfix_EncoderState before = *enc;
  EXPECT_EQ(OstraIlbcfix_EncoderInit(enc.get(), 31), -1);
  EXPECT_EQ(std::memcmp(&before, enc.get(), sizeof(before)), 0);

  OstraIlbcfix_DecoderState* draw = nullptr;
  ASSERT_EQ(OstraIlbcfix_DecoderCreate(&draw), 0);
  Decoder dec(draw);
  EXPECT_EQ(OstraIlbcfix_DecoderInit(dec.get(), 40), -1);
  int16_t pcm[240], type = 0;
  EXPECT_EQ(OstraIlbcfix_Decode(dec.get(), out, 38, pcm, &type), -1) << "never initialized";
}

TEST(IlbcInterfaceTest, DecoderFollowsThePayloadsMode) {
  const auto speech = Voice(480);
  auto enc20 = MakeEncoder(20);
  auto enc30 = MakeEncoder(30);
  uint8_t p20[76], p30[50];
  ASSERT_EQ(OstraIlbcfix_Encode(enc20.get(), speech.data(), 320, p20), 76);
  ASSERT_EQ(OstraIlbcfix_Encode(enc30.get(), speech.data(), 240, p30), 50);

  auto dec = MakeDecoder(30);
  int16_t pcm[480], type = 0;
  EXPECT_EQ(OstraIlbcfix_Decode(dec.get(), p20, 76, pcm, &type), 320);
  EXPECT_EQ(dec->mode, 20);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(OstraIlbcfix_Decode(dec.get(), p30, 50, pcm, &type), 240);
  EXPECT_EQ(dec->mode, 30);

  for (int mode : {20, 30}) {
    auto d = MakeDecoder(mode);
    const OstraIlbcfix_DecoderState before = *d;
    uint8_t odd[151] = {};
    for (int16_t length : {75, 0, 37, 39, 49, 51, 151, 152, 200}) {
      EXPECT_EQ(OstraIlbcfix_Decode(d.get(), odd, length, pcm, &type), -1) << mode << " ms, " << length;
      EXPECT_EQ(std::memcmp(&before, d.get(), sizeof(before)), 0) << "state touched by length " << length;
    }
  }
}

TEST(IlbcInterfaceTest, TinyPayloadsAreRefusedWithoutReadingPastThem) {
  // Heap blocks of exactly the payload's size, so that a read past it trips
  // the address sanitizer.
  for (int mode : {20, 30}) {
    auto dec = MakeDecoder(mode);
    for (int length = 1; length <= 3; ++length) {
      std::unique_ptr<uint8_t[]> payload(new uint8_t[length]);
      std::memset(payload.get(), 0xFF, length);
      int16_t pcm[480], type = 0;
      EXPECT_EQ(OstraIlbcfix_Decode(dec.get(), payload.get(), static_cast<int16_t>(length), pcm, &type), -1);
    }
    // Whole frames in an exact block: read to the end and no further.
    for (int frames = 1; frames <= 3; ++frames) {
      const int length = frames * (mode == 20 ? 38 : 50);
      std::unique_ptr<uint8_t[]> payload(new uint8_t[length]);
      std::memset(payload.get(), 0x5A, length);
      std::vector<int16_t> pcm(720);
      int16_t type = 0;
      EXPECT_EQ(OstraIlbcfix_Decode(dec.get(), payload.get(), static_cast<int16_t>(length), pcm.data(), &type),
                frames * (mode == 20 ? 160 : 240));
    }
  }
}

TEST(IlbcInterfaceTest, DecodingLeavesThePayloadWhole) {
  const auto speech = Voice(720);
  for (int mode : {20, 30}) {
    auto enc = MakeEncoder(mode);
    auto dec = MakeDecoder(mode);
    const int bl = mode == 20 ? 160 : 240;
    std::vector<uint8_t> payload(150);
    const int16_t bytes = OstraIlbcfix_Encode(enc.get(), speech.data(), static_cast<int16_t>(3 * bl), payload.data());
    ASSERT_GT(bytes, 0);
    payload.resize(bytes);
    const auto stored = payload;
    std::vector<int16_t> first(3 * bl), again(3 * bl);
    int16_t type = 0;
    ASSERT_EQ(OstraIlbcfix_Decode(dec.get(), payload.data(), bytes, first.data(), &type), 3 * bl);
    EXPECT_EQ(payload, stored);
    // The jitter buffer decodes the same stored payload again in a fresh
    // decoder: the same samples come out.
    auto dec2 = MakeDecoder(mode);
    ASSERT_EQ(OstraIlbcfix_Decode(dec2.get(), payload.data(), bytes, again.data(), &type), 3 * bl);
    EXPECT_EQ(first, again);
  }
}

TEST(IlbcCodecTest, RoundTripKeepsTheWaveform) {
  // The enhancer delays the output by 40 (20 ms) or 80 (30 ms) samples.
  struct Case {
    int mode;
    int delay;
  } cases[] = {{20, 40}, {30, 80}};
  const auto speech = Voice(8000);
  for (const auto& c : cases) {
    const auto out = RoundTrip(c.mode, speech);
    const double snr = BestSnr(speech, out, c.delay, 800);
    EXPECT_GT(snr, 4.0) << c.mode << " ms";
    std::printf("iLBC %d ms round trip: %.1f dB\n", c.mode, snr);
    // A silent lead: the first delayed samples come from the zeroed history.
    for (int i = 0; i < c.delay; ++i) ASSERT_EQ(out[i], 0) << c.mode << " ms, sample " << i;
  }
}

TEST(IlbcCodecTest, EncoderIsDeterministicAcrossReinitialization) {
  const auto speech = Voice(1440);
  for (int mode : {20, 30}) {
    auto enc = MakeEncoder(mode);
    const int bl = mode == 20 ? 160 : 240;
    std::vector<uint8_t> first(50), second(50);
    OstraIlbcfix_Encode(enc.get(), speech.data(), static_cast<int16_t>(bl), first.data());
    // Feed something else, then start over: the same bytes as a fresh encoder.
    OstraIlbcfix_Encode(enc.get(), speech.data() + 700, static_cast<int16_t>(bl), second.data());
    ASSERT_EQ(OstraIlbcfix_EncoderInit(enc.get(), static_cast<int16_t>(mode)), 0);
    OstraIlbcfix_Encode(enc.get(), speech.data(), static_cast<int16_t>(bl), second.data());
    EXPECT_EQ(first, second) << mode << " ms";
  }
}

TEST(IlbcCodecTest, SilenceAndFullScaleEncodeToValidFrames) {
  for (int mode : {20, 30}) {
    const int bl = mode == 20 ? 160 : 240;
    const int bytes = mode == 20 ? 38 : 50;
    struct Input {
      const char* name;
      std::vector<int16_t> samples;
    };
    std::vector<int16_t> square(bl * 4);
    for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 20) % 2 ? 32767 : -32768;
    const Input inputs[] = {{"silence", std::vector<int16_t>(bl * 4, 0)}, {"full scale", square}};
    for (const auto& in : inputs) {
      auto enc = MakeEncoder(mode);
      auto dec = MakeDecoder(mode);
      for (int f = 0; f < 4; ++f) {
        uint8_t frame[50];
        ASSERT_EQ(OstraIlbcfix_Encode(enc.get(), in.samples.data() + f * bl, static_cast<int16_t>(bl), frame), bytes);
        EXPECT_EQ(frame[bytes - 1] & 1, 0) << in.name << ": the empty-frame bit is clear";
        ostra_ilbc::FrameParameters p;
        ostra_ilbc::UnpackFrame(frame, *ostra_ilbc::ModeFor(mode), &p);
        EXPECT_GE(p.start, 1);
        EXPECT_LE(p.start, mode == 20 ? 3 : 5);
        int16_t pcm[240], type = 0;
        const int32_t concealed_before = dec->concealed_count;
        ASSERT_EQ(OstraIlbcfix_Decode(dec.get(), frame, bytes, pcm, &type), bl);
        EXPECT_EQ(dec->concealed_count, 0) << in.name << " decoded, not concealed";
        (void)concealed_before;
      }
    }
  }
}

TEST(IlbcCodecTest, HighPassFiltersSaturateInsteadOfWrapping) {
  // A full-scale square wave: the input filter's half-amplitude output and the
  // output filter's doubled one must keep the sign of the step they follow.
  std::vector<int16_t> square(400);
  for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 50) % 2 ? -32768 : 32767;
  int16_t x[2] = {}, y[4] = {};
  std::vector<int16_t> half(square.size());
  ostra_ilbc::HighPass(square.data(), 400, OstraIlbcfix_kHpInCoefficients, 13, x, y, half.data());
  int16_t x2[2] = {}, y2[4] = {};
  std::vector<int16_t> doubled(square.size());
  ostra_ilbc::HighPass(square.data(), 400, OstraIlbcfix_kHpOutCoefficients, 11, x2, y2, doubled.data());
  for (size_t i = 0; i < square.size(); i += 50) {
    // Right after each step the output has the step's sign, at full scale for the doubled one.
    const int sign = square[i] > 0 ? 1 : -1;
    EXPECT_EQ(half[i] > 0 ? 1 : -1, sign) << i;
    EXPECT_EQ(doubled[i], sign > 0 ? 32767 : -32768) << i;
  }
  EXPECT_GT(half[0], 14000) << "about half the input amplitude";
  EXPECT_LT(half[0], 17000);
}

// Frames for the concealment tests: a decoder fed a few real frames first.
class IlbcConcealmentTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    mode_ = GetParam();
    bl_ = mode_ == 20 ? 160 : 240;
    bytes_ = mode_ == 20 ? 38 : 50;
    enc_ = MakeEncoder(mode_);
    dec_ = MakeDecoder(mode_);
    speech_ = Voice(bl_ * 12);
    for (int f = 0; f < 4; ++f) DecodeNext();
  }
  std::vector<uint8_t> Frame() {
    std::vector<uint8_t> frame(bytes_);
    EXPECT_EQ(OstraIlbcfix_Encode(enc_.get(), speech_.data() + at_, static_cast<int16_t>(bl_), frame.data()), bytes_);
    at_ += bl_;
    return frame;
  }
  std::vector<int16_t> Decode(const std::vector<uint8_t>& frame) {
    std::vector<int16_t> pcm(bl_);
    int16_t type = 0;
    EXPECT_EQ(OstraIlbcfix_Decode(dec_.get(), frame.data(), static_cast<int16_t>(bytes_), pcm.data(), &type), bl_);
    EXPECT_EQ(type, 1);
    return pcm;
  }
  std::vector<int16_t> DecodeNext() { return Decode(Frame()); }
  std::vector<uint8_t> Emptied(std::vector<uint8_t> frame) {
    frame.back() |= 1;
    return frame;
  }

  int mode_ = 0, bl_ = 0, bytes_ = 0;
  size_t at_ = 0;
  Encoder enc_;
  Decoder dec_;
  std::vector<int16_t> speech_;
};

TEST_P(IlbcConcealmentTest, EmptyFrameIsConcealedAndKeepsTheLsfHistory) {
  int16_t lsf_before[10];
  std::memcpy(lsf_before, dec_->lsf_dequant_old, sizeof(lsf_before));
  const auto out = Decode(Emptied(Frame()));
  EXPECT_EQ(dec_->concealed_count, 1);
  EXPECT_EQ(dec_->previous_lost, 1);
  EXPECT_EQ(dec_->previous_frame_state, 1);
  EXPECT_EQ(std::memcmp(lsf_before, dec_->lsf_dequant_old, sizeof(lsf_before)), 0);
  int energy = 0;
  for (int16_t s : out) energy += s != 0;
  EXPECT_GT(energy, bl_ / 2) << "concealment continues the voice";
  // The next good frame is decoded again.
  DecodeNext();
  EXPECT_EQ(dec_->concealed_count, 0);
  EXPECT_EQ(dec_->previous_frame_state, 0);
}

TEST_P(IlbcConcealmentTest, ImpossibleStartPositionIsConcealed) {
  auto frame = Frame();
  ostra_ilbc::FrameParameters p;
  const auto& m = *ostra_ilbc::ModeFor(mode_);
  ostra_ilbc::UnpackFrame(frame.data(), m, &p);
  for (int16_t start : {int16_t{0}, static_cast<int16_t>(mode_ == 20 ? 3 + 1 : 6)}) {
    if (mode_ == 20 && start > 3) break;  // two bits hold 0..3: only 0 is impossible
    p.start = start;
    std::vector<uint8_t> bad(bytes_);
    ostra_ilbc::PackFrame(p, m, bad.data());
    const int32_t before = dec_->concealed_count;
    Decode(bad);
    EXPECT_EQ(dec_->concealed_count, before + 1) << "start " << start;
  }
}

TEST_P(IlbcConcealmentTest, GainDropsOnceAndTheRunDecays) {
  // The frame gain stays at 1.0 while concealed_count * block_length <= 320.
  const auto empty = Emptied(Frame());
  double previous_peak = 1e9;
  for (int run = 1; run <= 8; ++run) {
    const int16_t before_seed = dec_->seed;
    const auto out = Decode(empty);
    (void)before_seed;
    EXPECT_EQ(dec_->concealed_count, run);
    int peak = 0;
    for (int16_t s : out) peak = std::max(peak, std::abs(int(s)));
    if (run > 3) {
      EXPECT_LE(peak, previous_peak * 1.05 + 50) << "run " << run;
    }
    previous_peak = peak;
  }
  // The residual itself decays frame after frame from the repeated attenuation.
  int32_t peak = 0;
  for (int i = 0; i < bl_; ++i) peak = std::max<int32_t>(peak, std::abs(int(dec_->previous_residual[i])));
  EXPECT_LT(peak, 2000);
}

TEST_P(IlbcConcealmentTest, FrameGainFollowsTheConcealedLength) {
  // Pure noise (voicing 0) from a flat excitation of 1000: each sample is the
  // frame gain times the in-frame step (1, 0.95, 0.9) applied to 1000.
  struct Case {
    int count_before;
    int first, second, third;
  };
  const std::vector<Case> cases =
      mode_ == 30 ? std::vector<Case>{{0, 999, 949, 899}, {1, 899, 854, 809}, {5, 899, 854, 809}}
                  : std::vector<Case>{{0, 999, 949, 0}, {1, 999, 949, 0}, {2, 899, 854, 0}};
  for (const auto& c : cases) {
    for (int i = 0; i < bl_; ++i) dec_->previous_residual[i] = 1000;
    dec_->previous_lost = 1;
    dec_->conceal_voicing = 0;
    dec_->conceal_scale = 0;
    dec_->previous_lag = 40;
    dec_->concealed_count = c.count_before;
    int16_t excitation[240];
    ostra_ilbc::Conceal(dec_.get(), excitation);
    EXPECT_EQ(excitation[0], c.first) << "count " << c.count_before;
    EXPECT_EQ(excitation[100], c.second) << "count " << c.count_before;
    if (mode_ == 30) {
      EXPECT_EQ(excitation[200], c.third) << "count " << c.count_before;
    }
  }
}

TEST_P(IlbcConcealmentTest, QuietConcealmentFallsBackToUnattenuatedNoise) {
  // A last excitation of tiny values: the mixed output stays under the energy
  // floor (900 per sample after the down-shift), so the noise samples are used as they are.
  for (int i = 0; i < bl_; ++i) dec_->previous_residual[i] = static_cast<int16_t>((i * 7) % 5 - 2);
  dec_->previous_lost = 0;
  dec_->concealed_count = 0;
  int16_t excitation[240];
  const int16_t seed = dec_->seed;
  std::vector<int16_t> prev(dec_->previous_residual, dec_->previous_residual + bl_);
  ostra_ilbc::Conceal(dec_.get(), excitation);
  int16_t s = seed;
  for (int i = 0; i < bl_; ++i) {
    s = static_cast<int16_t>(static_cast<uint16_t>(s * 31821 + 13849));
    const int at = ((i - (53 + (s & 63))) % bl_ + bl_) % bl_;
    ASSERT_EQ(excitation[i], prev[at]) << "sample " << i;
  }
}

TEST_P(IlbcConcealmentTest, JitterBufferHookWritesNothingAndJoinsWithoutAClick) {
  std::vector<int16_t> untouched(bl_, 1234);
  EXPECT_EQ(OstraIlbcfix_JitEqPlc(dec_.get(), untouched.data(), 1), 0);
  for (int16_t v : untouched) ASSERT_EQ(v, 1234);
  EXPECT_EQ(dec_->previous_frame_state, 2);
  for (int i = 0; i < 640; ++i) ASSERT_EQ(dec_->enhancer_buffer[i], 0);
  Frame();  // the frame the jitter buffer covered
  const auto out = DecodeNext();
  EXPECT_EQ(dec_->previous_frame_state, 0);
  int peak = 0;
  for (int16_t v : out) peak = std::max(peak, std::abs(int(v)));
  EXPECT_LT(peak, 20000) << "no click from stale filter memories";
}

INSTANTIATE_TEST_SUITE_P(Modes, IlbcConcealmentTest, ::testing::Values(20, 30));

TEST(IlbcCodecTest, FramesRepackToTheSameBytesAndIndicesFitTheirFields) {
  // Every index of every frame must survive the 7- or 8-bit fields: unpacking
  // what was packed gives the same parameters back.
  const auto speech = Voice(4800);
  for (int mode : {20, 30}) {
    auto enc = MakeEncoder(mode);
    const auto& m = *ostra_ilbc::ModeFor(mode);
    for (size_t at = 0; at + m.block_length <= speech.size(); at += m.block_length) {
      uint8_t frame[50], again[50];
      OstraIlbcfix_Encode(enc.get(), speech.data() + at, m.block_length, frame);
      ostra_ilbc::FrameParameters p;
      ostra_ilbc::UnpackFrame(frame, m, &p);
      ostra_ilbc::PackFrame(p, m, again);
      ASSERT_EQ(std::memcmp(frame, again, m.bytes_per_frame), 0);
      ostra_ilbc::ConvertIndicesFromPacking(p.cb);
      int16_t back[ostra_ilbc::kMaxIndices];
      std::memcpy(back, p.cb, sizeof(back));
      ostra_ilbc::ConvertIndicesForPacking(back);
      for (int k = 0; k < 3 * (m.analysis_subframes + 1); ++k)
        ASSERT_LT(back[k], 1 << ostra_ilbc::CodebookBits(m, k)) << "index " << k;
    }
  }
}

TEST(IlbcCodecTest, RandomFramesDecodeToBoundedOutput) {
  // Frames from a hostile peer: any bits at a valid length decode (or are
  // concealed) without touching memory outside the record and the output.
  std::mt19937 rng(11);
  for (int mode : {20, 30}) {
    auto dec = MakeDecoder(mode);
    const int bytes = mode == 20 ? 38 : 50;
    for (int round = 0; round < 200; ++round) {
      std::vector<uint8_t> payload(bytes * (1 + round % 3));
      for (auto& b : payload) b = static_cast<uint8_t>(rng());
      std::vector<int16_t> pcm(720);
      int16_t type = 0;
      ASSERT_GT(OstraIlbcfix_Decode(dec.get(), payload.data(), static_cast<int16_t>(payload.size()), pcm.data(), &type), 0);
      if (round % 17 == 0) OstraIlbcfix_JitEqPlc(dec.get(), pcm.data(), 1);
    }
  }
}

}  // namespace
