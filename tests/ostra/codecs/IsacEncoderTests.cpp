// The iSAC encoder's finishing and failure paths: channel-independent
// packets are never padded and feed the rate model, a spectrum that runs
// past the 400-byte stream is coded again at scale 0, and a failed block
// in a 60-ms packet leaves the next packet starting afresh.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ostra/codecs/isac/isac_internal.h"
#include "tests/ostra/codecs/IsacTestSupport.h"

namespace {

using namespace isac_test;

std::vector<int16_t> Noise(int samples, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<int16_t> v(static_cast<size_t>(samples));
  for (auto& s : v) s = static_cast<int16_t>(rng());
  return v;
}

// Bytes the decoder reads for the coded stream of a packet (its padding
// excluded).
int StreamBytes(const std::vector<uint8_t>& packet) {
  IsacfixDecoderState decoder;
  OstraIsacfix_InitDecoderState(&decoder);
  IsacfixStreamReader reader;
  OstraIsacfix_ResetReader(&reader, packet.data(), static_cast<int>(packet.size()));
  std::vector<int16_t> samples(960);
  int16_t frame_length = 0;
  return OstraIsacfix_DecodeFrame(&decoder, samples.data(), &reader, &frame_length);
}

}  // namespace

// Channel-independent mode sends the stream as coded, however far below the
// rate model's minimum, and keeps the model's buffered count with each packet.
TEST(IsacEncoderTest, ChannelIndependentPacketsAreUnpaddedAndFeedTheRateModel) {
  struct Case {
    const char* what;
    std::vector<int16_t> input;
    int16_t rate;
  } cases[] = {
      {"loud noise at 10 kbit/s", Noise(16000, 3), 10000},
      {"voice at 32 kbit/s", Voice(16000), 32000},
      {"silence at 10 kbit/s", std::vector<int16_t>(16000, 0), 10000},
  };
  for (const auto& c : cases) {
    Instance enc = Make(1);
    ASSERT_EQ(OstraIsacfix_Control(enc.get(), c.rate, 30), 0) << c.what;
    IsacfixRateModel& model = enc->encoder.rate_model;
    int32_t buffered = model.still_buffered;
    int packets = 0;
    uint8_t payload[600];
    for (size_t at = 0; at + 160 <= c.input.size(); at += 160) {
      const int16_t bytes = OstraIsacfix_Encode(enc.get(), c.input.data() + at, payload);
      ASSERT_GE(bytes, 0) << c.what << ": error " << OstraIsacfix_GetErrorCode(enc.get());
      if (bytes == 0) continue;
      ++packets;
      const std::vector<uint8_t> packet(payload, payload + bytes);
      EXPECT_EQ(StreamBytes(packet), bytes) << c.what << ", packet " << packets << ": no padding";
      buffered = std::max<int32_t>(0, buffered + bytes * 8000 / c.rate - 480 / 16);
      EXPECT_EQ(model.still_buffered, buffered) << c.what << ", packet " << packets;
      EXPECT_EQ(model.initial_counter, 0) << c.what;
    }
    EXPECT_GT(packets, 30) << c.what;
  }
}

namespace {

// Codes the first half of a 60-ms packet, then moves the writer on to
// `bytes` as if that half had been that long, ready for the second half.
void FirstHalfThenWriterAt(IsacfixInstance* enc, const std::vector<int16_t>& input, int bytes) {
  uint8_t payload[600];
  for (int block = 0; block < 3; ++block) ASSERT_EQ(OstraIsacfix_Encode(enc, input.data() + 160 * block, payload), 0);
  ASSERT_EQ(enc->encoder.half_flag, 1);
  IsacfixStreamWriter& w = enc->encoder.writer;
  ASSERT_LT(2 * w.position, bytes);
  w.position = static_cast<uint16_t>(bytes / 2);
  w.half = 1;
}

}  // namespace

// The second half's spectrum runs into the 400-byte end of the stream: the
// block is coded again at scale 0 (the bisection's steps are not tried,
// since the overflowed stream says nothing of the spectrum's size) and the
// packet goes out whole. The writer is put where a zero spectrum still fits
// the 397 bytes of a second half and a scaled one does not.
TEST(IsacEncoderTest, SpectrumPastTheStreamIsCodedAgainAtScaleZero) {
  const auto noise = Noise(960, 5);
  Instance enc = Make(1);
  ASSERT_EQ(OstraIsacfix_Control(enc.get(), 32000, 60), 0);
  FirstHalfThenWriterAt(enc.get(), noise, 364);
  uint8_t payload[600];
  int16_t bytes = 0;
  for (int block = 3; block < 6; ++block) bytes = OstraIsacfix_Encode(enc.get(), noise.data() + 160 * block, payload);
  ASSERT_GT(bytes, 0) << "error " << OstraIsacfix_GetErrorCode(enc.get());
  EXPECT_LE(bytes, 397);
  EXPECT_GT(bytes, 364);
  EXPECT_EQ(enc->encoder.half_flag, 0);
}

// A parameter coder that hits the end of the stream fails the block and
// clears the half flag: the next 60 ms make a packet of their own that
// decodes, instead of a second half appended to the failed stream.
TEST(IsacEncoderTest, FailedSecondHalfLeavesTheNextPacketWhole) {
  const auto noise = Noise(16000, 7);
  Instance enc = Make(1);
  Instance dec = Make(1);
  ASSERT_EQ(OstraIsacfix_Control(enc.get(), 32000, 60), 0);
  FirstHalfThenWriterAt(enc.get(), noise, 398);
  uint8_t payload[600];
  EXPECT_EQ(OstraIsacfix_Encode(enc.get(), noise.data() + 480, payload), 0);
  EXPECT_EQ(OstraIsacfix_Encode(enc.get(), noise.data() + 640, payload), 0);
  EXPECT_EQ(OstraIsacfix_Encode(enc.get(), noise.data() + 800, payload), -1);
  EXPECT_EQ(OstraIsacfix_GetErrorCode(enc.get()), 6440);
  EXPECT_EQ(enc->encoder.half_flag, 0);

  int16_t bytes = 0;
  for (int block = 6; block < 12; ++block) {
    bytes = OstraIsacfix_Encode(enc.get(), noise.data() + 160 * block, payload);
    ASSERT_GE(bytes, 0) << "block " << block << ": error " << OstraIsacfix_GetErrorCode(enc.get());
  }
  ASSERT_GT(bytes, 0);
  EXPECT_LE(bytes, 400);
  std::vector<int16_t> out(960);
  int16_t type = 0;
  EXPECT_EQ(OstraIsacfix_Decode(dec.get(), payload, bytes, out.data(), &type), 960)
      << "error " << OstraIsacfix_GetErrorCode(dec.get());
}
