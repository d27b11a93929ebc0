// Comfort noise: encoder intervals and payload shapes, decoder payload
// handling and the level of the noise it makes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "ostra/codecs/cng/cng.h"

namespace {

// Frees the instance at the end of the scope, also when an ASSERT leaves the test early. It is
// created but not initialised, so each test chooses its own rate, interval and order. The check is
// an EXPECT because an ASSERT cannot return from a constructor.
struct Encoder {
  Encoder() { EXPECT_EQ(OstraCng_CreateEnc(&inst), 0); }
  ~Encoder() { OstraCng_FreeEnc(inst); }
  CngEncInst* inst = nullptr;
};

// Unlike Encoder this also initialises the instance; a test of the uninitialised state has to
// create its own.
struct Decoder {
  Decoder() {
    EXPECT_EQ(OstraCng_CreateDec(&inst), 0);
    EXPECT_EQ(OstraCng_InitDec(inst), 0);
  }
  ~Decoder() { OstraCng_FreeDec(inst); }
  CngDecInst* inst = nullptr;
};

// Repeatable noise: the seed fixes the samples. The feedback of 0.6 raises the deviation to level
// / sqrt(1 - 0.36), which is 1.25 times level, so a level of 1000 gives an RMS of about 1250.
std::vector<int16_t> Noise(int samples, double level, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0, level);
  std::vector<int16_t> v(samples);
  double y1 = 0;
  for (auto& s : v) {
    const double y = noise(rng) + 0.6 * y1;  // slightly coloured
    y1 = y;
    // Clamped before the cast, since converting a double outside the int16_t range is undefined.
    // The feedback keeps the unclamped value.
    s = int16_t(std::clamp(y, -32000.0, 32000.0));
  }
  return v;
}

TEST(Cng, InitChecksOrder) {
  Encoder enc;
  EXPECT_EQ(OstraCng_CreateEnc(nullptr), -1);
  EXPECT_EQ(OstraCng_InitEnc(enc.inst, 8000, 100, 0), -1);
  EXPECT_EQ(OstraCng_GetErrorCodeEnc(enc.inst), kCngDisallowedLpcOrder);
  EXPECT_EQ(OstraCng_InitEnc(enc.inst, 8000, 100, 13), -1);
  // Orders 1 to 12 lie between the two refused values, and an instance that refused an order can
  // still be initialised with a good one.
  EXPECT_EQ(OstraCng_InitEnc(enc.inst, 8000, 100, 12), 0);
  const auto speech = Noise(641, 1000, 1);
  // Room for the largest payload: one level byte and 12 coefficients.
  uint8_t sid[13];
  int16_t bytes = 0;
  EXPECT_EQ(OstraCng_Encode(enc.inst, speech.data(), 641, sid, &bytes, 0), -1);
  EXPECT_EQ(OstraCng_GetErrorCodeEnc(enc.inst), kCngDisallowedFrameSize);
  // After a failed InitEnc the encoder counts as uninitialised, so encoding a frame of valid size
  // reports that instead of the order.
  Encoder fresh;
  OstraCng_InitEnc(fresh.inst, 8000, 100, 0);
  EXPECT_EQ(OstraCng_Encode(fresh.inst, speech.data(), 80, sid, &bytes, 0), -1);
  EXPECT_EQ(OstraCng_GetErrorCodeEnc(fresh.inst), kCngEncoderNotInitialized);
}

TEST(Cng, SidIntervalAndForcedSids) {
  Encoder enc;
  ASSERT_EQ(OstraCng_InitEnc(enc.inst, 8000, 100, 8), 0);
  const auto noise = Noise(80 * 40, 1500, 2);
  uint8_t sid[13];
  std::vector<int> produced;
  // 80 samples at 8000 Hz last 10 ms, so the 100 ms interval spans ten calls: the first SID comes
  // at call 11, then at 21 and 31.
  for (int call = 1; call <= 31; ++call) {
    // Starts at -1 so that the comparison with result shows the length being written on calls that
    // produce nothing, too.
    int16_t bytes = -1;
    const int16_t result = OstraCng_Encode(enc.inst, noise.data() + 80 * (call % 40), 80, sid, &bytes, 0);
    ASSERT_GE(result, 0);
    EXPECT_EQ(result, bytes);
    if (result > 0) {
      EXPECT_EQ(result, 9);
      produced.push_back(call);
    }
  }
  EXPECT_EQ(produced, (std::vector<int>{11, 21, 31}));
  // The last argument forces a SID, so three calls in a row each give 9 bytes, one level and 8
  // coefficients, whatever the interval.
  for (int call = 0; call < 3; ++call) {
    int16_t bytes = 0;
    EXPECT_EQ(OstraCng_Encode(enc.inst, noise.data(), 80, sid, &bytes, 1), 9);
  }
}

TEST(Cng, SilenceAndCoefficientByteForms) {
  Encoder enc;
  ASSERT_EQ(OstraCng_InitEnc(enc.inst, 8000, 0, 12), 0);
  std::vector<int16_t> silence(160, 0);
  uint8_t sid[13];
  int16_t bytes = 0;
  ASSERT_EQ(OstraCng_Encode(enc.inst, silence.data(), 160, sid, &bytes, 1), 13);
  EXPECT_EQ(sid[0], 94) << "below the quietest level";
  for (int i = 1; i < 13; ++i) EXPECT_EQ(sid[i], 0) << "12 coefficients: signed bytes";
  Encoder low;
  ASSERT_EQ(OstraCng_InitEnc(low.inst, 8000, 0, 4), 0);
  ASSERT_EQ(OstraCng_Encode(low.inst, silence.data(), 160, sid, &bytes, 1), 5);
  for (int i = 1; i < 5; ++i) EXPECT_EQ(sid[i], 127) << "fewer coefficients: offset 127";

  // The decoder reads the two forms differently: 0x80 is -32768 in the signed
  // form and (128 - 127) << 8 = 256 in the offset form; the rest are zero.
  Decoder twelve, four;
  // Both payloads carry the same level byte, so a difference in the noise can only come from the
  // coefficients.
  uint8_t sid12[13] = {50, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  uint8_t sid4[5] = {50, 0x80, 127, 127, 127};
  ASSERT_EQ(OstraCng_UpdateSid(twelve.inst, sid12, 13), 0);
  ASSERT_EQ(OstraCng_UpdateSid(four.inst, sid4, 5), 0);
  int16_t a[160], b[160];
  // Different first coefficients shape the noise differently.
  OstraCng_Generate(twelve.inst, a, 160, 1);
  OstraCng_Generate(four.inst, b, 160, 1);
  // Copied into vectors to compare the samples; comparing the arrays would compare their
  // addresses.
  EXPECT_NE(std::vector<int16_t>(a, a + 160), std::vector<int16_t>(b, b + 160));
}

TEST(Cng, DecoderNeverWritesThePayloadAndRefusesEmptySids) {
  Decoder dec;
  // Kept apart from the copy given to the decoder, as the reference for what the first byte must
  // still be.
  const uint8_t loud[3] = {200, 10, 20};
  uint8_t copy[3] = {200, 10, 20};
  ASSERT_EQ(OstraCng_UpdateSid(dec.inst, copy, 3), 0);
  EXPECT_EQ(copy[0], loud[0]) << "the level is clamped without touching the payload";
  EXPECT_EQ(OstraCng_UpdateSid(dec.inst, copy, 0), -1);
  EXPECT_EQ(OstraCng_GetErrorCodeDec(dec.inst), kCngDisallowedFrameSize);
  EXPECT_EQ(OstraCng_UpdateSid(dec.inst, nullptr, 3), -1);
  // Longer SIDs are cut to 12 coefficients and read no further.
  std::vector<uint8_t> long_sid(40, 127);
  long_sid[0] = 60;
  EXPECT_EQ(OstraCng_UpdateSid(dec.inst, long_sid.data(), 40), 0);
  // Holds all 641 samples, so the buffer is large enough for the size that is expected to be
  // refused.
  int16_t out[641];
  EXPECT_EQ(OstraCng_Generate(dec.inst, out, 641, 0), -1);
  EXPECT_EQ(OstraCng_GetErrorCodeDec(dec.inst), kCngDisallowedFrameSize);
  // Created without InitDec. The payload is a valid one, so the refusal can only be about the
  // missing initialisation.
  CngDecInst* raw = nullptr;
  ASSERT_EQ(OstraCng_CreateDec(&raw), 0);
  EXPECT_EQ(OstraCng_UpdateSid(raw, loud, 3), -1);
  EXPECT_EQ(OstraCng_GetErrorCodeDec(raw), kCngDecoderNotInitialized);
  OstraCng_FreeDec(raw);
}

// A coefficient byte that decodes to -1.0 (255 in the offset form) must not
// drive the gain to the root of a negative number.
TEST(Cng, CoefficientOfMinusOneStaysDefined) {
  Decoder dec;
  // In the offset form 0xFF gives (255 - 127) << 8 = 32768, one more than int16_t holds; as a
  // 16-bit value it is -32768, that is -1.0.
  const uint8_t sid[3] = {0x5B, 0xFF, 0x11};
  ASSERT_EQ(OstraCng_UpdateSid(dec.inst, sid, 3), 0);
  int16_t out[640];
  for (int call = 0; call < 50; ++call) ASSERT_EQ(OstraCng_Generate(dec.inst, out, 640, call == 0), 0);
}

// Noise encoded and regenerated comes back at about its level, and a louder
// input gives a louder comfort noise.
TEST(Cng, RegeneratedNoiseFollowsTheLevel) {
  double previous = 0;
  for (double level : {300.0, 3000.0}) {
    Encoder enc;
    Decoder dec;
    ASSERT_EQ(OstraCng_InitEnc(enc.inst, 8000, 100, 8), 0);
    const auto noise = Noise(8000, level, 5);
    double in_energy = 0, out_energy = 0;
    uint8_t sid[13];
    int16_t bytes = 0;
    for (int frame = 0; frame < 100; ++frame) {
      const int16_t* block = noise.data() + 80 * frame;
      // Forcing a SID on the first frame gives the decoder its parameters before the first
      // Generate; later ones follow the 100 ms interval.
      if (OstraCng_Encode(enc.inst, block, 80, sid, &bytes, frame == 0) > 0) {
        ASSERT_EQ(OstraCng_UpdateSid(dec.inst, sid, bytes), 0);
      }
      int16_t out[80];
      ASSERT_EQ(OstraCng_Generate(dec.inst, out, 80, frame == 0), 0);
      // The first 200 ms are left out of the sums while the level settles, but only after
      // Generate, so the decoder's state still advances.
      if (frame < 20) continue;
      for (int i = 0; i < 80; ++i) {
        in_energy += double(block[i]) * block[i];
        out_energy += double(out[i]) * out[i];
      }
    }
    const double ratio_db = 10 * std::log10(out_energy / in_energy);
    // 6 dB is a factor of about 4 in energy, either way.
    EXPECT_NEAR(ratio_db, 0.0, 6.0) << level;
    // Ten times the amplitude is a hundred times the energy, so asking for ten leaves a wide
    // margin. In the first pass previous is 0 and the output need only not be silent.
    EXPECT_GT(out_energy, previous * 10);
    previous = out_energy;
  }
}

}  // namespace
