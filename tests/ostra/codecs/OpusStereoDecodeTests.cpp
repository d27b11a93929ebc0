// The Opus decoder pair of a stereo stream: the master and the slave are
// handed the same payloads and yield the left and the right channel, from
// one library decode per packet. This binary is linked with
// -Wl,--wrap=opus_decode, so every library decode is counted here.
#include <gtest/gtest.h>
#include <opus/opus.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "ostra/codecs/opus/opus_interface.h"
#include "tests/ostra/codecs/OpusDecodeCounter.h"

namespace {

using ostra::test::g_library_decodes;

// The tests encode a two-tone stereo signal, then feed each packet to OstraOpus_Decode and after
// it to OstraOpus_DecodeSlave on one decoder instance. They check two things: the samples each
// call yields, and how far g_library_decodes has moved. The counter is global to the binary, so
// each test zeroes it right before the calls it means to count. The parameterised test covers the
// slave calls that can't use the master's result and must cost a library decode of their own.
constexpr int kFrame48k = 960;  // 20 ms
// The decoder puts out 32 kHz, so 960 samples at 48 kHz come back as 960 * 32 / 48 = 640 per
// channel.
constexpr int kFrame32k = 640;
constexpr int kPackets = 40;

// 20 ms stereo packets: a 440 Hz tone on the left, 1500 Hz on the right.
std::vector<std::vector<uint8_t>> StereoPackets() {
  OpusEncInst* enc = nullptr;
  EXPECT_EQ(OstraOpus_EncoderCreate(&enc, 2), 0);
  std::vector<std::vector<uint8_t>> packets;
  std::vector<int16_t> frame(2 * kFrame48k);
  for (int p = 0; p < kPackets; ++p) {
    for (int i = 0; i < kFrame48k; ++i) {
      // Time runs on from the first packet. Restarting it at each packet would break the 440 Hz
      // tone, which makes 8.8 cycles in 20 ms.
      const double t = static_cast<double>(p * kFrame48k + i) / 48000;
      frame[2 * i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * t));
      frame[2 * i + 1] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1500 * t));
    }
    uint8_t packet[1500];
    const int16_t bytes = OstraOpus_Encode(enc, frame.data(), kFrame48k, sizeof(packet), packet);
    EXPECT_GT(bytes, 0);
    // EXPECT_GT doesn't leave the function, so a failed encode adds an empty packet here instead
    // of a range that ends before it starts.
    packets.emplace_back(packet, packet + (bytes > 0 ? bytes : 0));
  }
  OstraOpus_EncoderFree(enc);
  return packets;
}

// Master and slave each need their own init call. The caller frees the instance. The checks are
// EXPECT because ASSERT can't be used in a function that returns a value.
OpusDecInst* StereoDecoder() {
  OpusDecInst* dec = nullptr;
  EXPECT_EQ(OstraOpus_DecoderCreate(&dec, 2), 0);
  EXPECT_EQ(OstraOpus_DecoderInit(dec), 0);
  EXPECT_EQ(OstraOpus_DecoderInitSlave(dec), 0);
  return dec;
}

// How strongly `x` holds a tone of `hz` at 32 kHz (0..1).
double ToneShare(const std::vector<int16_t>& x, double hz) {
  // Correlating with both cosine and sine makes the result independent of phase. A pure tone of
  // amplitude A over N samples gives c * c + s * s = (A * N / 2)^2 and energy = A * A * N / 2,
  // which comes to 1.
  double c = 0, s = 0, energy = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double w = 2 * M_PI * hz * static_cast<double>(i) / 32000;
    c += x[i] * std::cos(w);
    s += x[i] * std::sin(w);
    energy += static_cast<double>(x[i]) * x[i];
  }
  // Silence or an empty vector would otherwise divide zero by zero.
  if (energy == 0) return 0;
  return 2 * (c * c + s * s) / (static_cast<double>(x.size()) * energy);
}

// The slave's own decoder fed every payload, as a stereo stream's right
// channel decodes when the master takes no part: the reference for the
// right channel.
std::vector<int16_t> SlaveAlone(const std::vector<std::vector<uint8_t>>& packets) {
  OpusDecInst* dec = StereoDecoder();
  std::vector<int16_t> right;
  for (const auto& packet : packets) {
    int16_t out[kOstraOpusMaxDecodedSamples], type = 0;
    EXPECT_EQ(OstraOpus_DecodeSlave(dec, packet.data(), static_cast<int16_t>(packet.size()), out, &type), kFrame32k);
    right.insert(right.end(), out, out + kFrame32k);
  }
  OstraOpus_DecoderFree(dec);
  return right;
}

TEST(OpusStereoDecode, OneLibraryDecodePerPacketAndEachChannelAsTheSlaveAloneGivesIt) {
  const auto packets = StereoPackets();
  const auto reference_right = SlaveAlone(packets);

  OpusDecInst* dec = StereoDecoder();
  std::vector<int16_t> left, right;
  // SlaveAlone has already sent every packet through a decoder, so the count starts here.
  g_library_decodes = 0;
  for (const auto& packet : packets) {
    int16_t out[kOstraOpusMaxDecodedSamples], type = 0;
    const auto bytes = static_cast<int16_t>(packet.size());
    ASSERT_EQ(OstraOpus_Decode(dec, packet.data(), bytes, out, &type), kFrame32k);
    EXPECT_EQ(type, 1);
    left.insert(left.end(), out, out + kFrame32k);
    // Cleared so that the 1 expected below must come from the slave's call and not be left over
    // from the master's.
    type = 0;
    ASSERT_EQ(OstraOpus_DecodeSlave(dec, packet.data(), bytes, out, &type), kFrame32k);
    EXPECT_EQ(type, 1);
    right.insert(right.end(), out, out + kFrame32k);
  }
  EXPECT_EQ(g_library_decodes, kPackets) << "the slave takes the master's second channel";
  EXPECT_EQ(right, reference_right) << "the kept channel is the right one, through the slave's own history";
  // The reference covers the right channel alone; the tone shares show that the left one holds its
  // own tone and little of the other.
  EXPECT_GT(ToneShare(left, 440), 0.8);
  EXPECT_LT(ToneShare(left, 1500), 0.1);
  EXPECT_GT(ToneShare(right, 1500), 0.8);
  OstraOpus_DecoderFree(dec);
}

// What the slave is asked for after the master's decode.
enum class SlaveCall { kOtherPayload, kSameLengthOtherBytes, kSamePayloadTwice, kAfterMasterInit };

// The name ends up in the test's name, so it must be unique and made of letters, digits or
// underscores.
struct FallbackCase {
  const char* name;
  SlaveCall call;
};

class OpusSlaveFallback : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(OpusSlaveFallback, DecodesItselfWhatTheMasterDidNotJustDecode) {
  const auto packets = StereoPackets();
  OpusDecInst* dec = StereoDecoder();
  int16_t out[kOstraOpusMaxDecodedSamples], type = 0;
  const auto& first = packets[0];
  const auto& second = packets[1];
  ASSERT_EQ(OstraOpus_Decode(dec, first.data(), static_cast<int16_t>(first.size()), out, &type), kFrame32k);
  const std::vector<uint8_t>* asked = &first;
  std::vector<uint8_t> altered = first;
  // One flipped bit keeps the length, so comparing sizes alone would mistake this payload for the
  // master's.
  altered.back() ^= 0x01;
  switch (GetParam().call) {
    case SlaveCall::kOtherPayload:
      asked = &second;
      break;
    case SlaveCall::kSameLengthOtherBytes:
      asked = &altered;
      break;
    case SlaveCall::kSamePayloadTwice:
      // This call may use up what the master's decode left; the counted call below then asks for
      // the same payload again.
      ASSERT_EQ(OstraOpus_DecodeSlave(dec, first.data(), static_cast<int16_t>(first.size()), out, &type), kFrame32k);
      break;
    case SlaveCall::kAfterMasterInit:
      ASSERT_EQ(OstraOpus_DecoderInit(dec), 0);
      break;
  }
  // Reset after the switch, so neither the master's decode nor a case's own calls are counted.
  g_library_decodes = 0;
  ASSERT_EQ(OstraOpus_DecodeSlave(dec, asked->data(), static_cast<int16_t>(asked->size()), out, &type), kFrame32k);
  // A count of 0 would mean that the slave handed out a result that doesn't belong to this call.
  EXPECT_EQ(g_library_decodes, 1);
  OstraOpus_DecoderFree(dec);
}

INSTANTIATE_TEST_SUITE_P(Calls, OpusSlaveFallback,
                         ::testing::Values(FallbackCase{"OtherPayload", SlaveCall::kOtherPayload},
                                           FallbackCase{"SameLengthOtherBytes", SlaveCall::kSameLengthOtherBytes},
                                           FallbackCase{"SamePayloadTwice", SlaveCall::kSamePayloadTwice},
                                           FallbackCase{"AfterMasterInit", SlaveCall::kAfterMasterInit}),
                         [](const ::testing::TestParamInfo<FallbackCase>& info) { return info.param.name; });

TEST(OpusStereoDecode, AMonoDecoderDecodesEachPacketOnce) {
  OpusEncInst* enc = nullptr;
  OpusDecInst* dec = nullptr;
  ASSERT_EQ(OstraOpus_EncoderCreate(&enc, 1), 0);
  ASSERT_EQ(OstraOpus_DecoderCreate(&dec, 1), 0);
  ASSERT_EQ(OstraOpus_DecoderInit(dec), 0);
  // Silence will do, since this test looks at the count and the length, not at the sound.
  std::vector<int16_t> frame(kFrame48k, 0);
  g_library_decodes = 0;
  for (int p = 0; p < 5; ++p) {
    uint8_t packet[1500];
    const int16_t bytes = OstraOpus_Encode(enc, frame.data(), kFrame48k, sizeof(packet), packet);
    ASSERT_GT(bytes, 0);
    int16_t out[kOstraOpusMaxDecodedSamples], type = 0;
    ASSERT_EQ(OstraOpus_Decode(dec, packet, bytes, out, &type), kFrame32k);
  }
  EXPECT_EQ(g_library_decodes, 5);
  OstraOpus_EncoderFree(enc);
  OstraOpus_DecoderFree(dec);
}

}  // namespace
