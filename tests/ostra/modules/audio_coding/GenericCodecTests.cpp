// The generic codec's input buffer and encode loop, DTX, and the wrappers'
// stereo framing.
#include <gtest/gtest.h>

#include <memory>

#include "AcmTestHelpers.h"
#include "ostra/codecs/g722/g722_interface.h"
#include "ostra/modules/audio_coding/acm_codec_database.h"
#include "ostra/modules/audio_coding/acm_codecs.h"

using acmtest::Codec;

namespace {

// Builds the wrapper through the database and initialises it with the given settings. The result
// of InitEncoder is not checked here but passed out when asked for, since a value such as 1 can be
// meaningful. The codec must be one the factory has a wrapper for, as the pointer is used straight
// away.
std::unique_ptr<ostra::ACMGenericCodec> Encoder(const ostra::CodecInst& codec, bool dtx = false, bool vad = false,
                                                int16_t* init_result = nullptr) {
  std::unique_ptr<ostra::ACMGenericCodec> c(ostra::ACMCodecDB::CreateCodecInstance(&codec));
  ostra::OstraACMCodecParams params;
  params.codecInstant = codec;
  params.enableDTX = dtx;
  params.enableVAD = vad;
  int16_t r = c->InitEncoder(&params, true);
  if (init_result) *init_result = r;
  return c;
}

// One Encode call's outcome. The result and the byte count are kept apart because they answer
// different questions: DTX can return 1 for a frame typed as not encoded.
struct Encoded {
  int16_t result;
  std::vector<uint8_t> bytes;
  uint32_t timestamp;
  ostra::OstraACMEncodingType type;
};

// Takes one frame from the codec's buffer, so repeated calls walk through the buffered audio. The
// bytes are cut to the length that Encode reports, and a zero or negative length gives an empty
// vector.
Encoded EncodeOnce(ostra::ACMGenericCodec& codec) {
  Encoded e;
  uint8_t buf[ostra::kMaxPayloadSizeByte];
  int16_t len = 0;
  e.result = codec.Encode(buf, &len, &e.timestamp, &e.type);
  e.bytes.assign(buf, buf + (len > 0 ? len : 0));
  return e;
}

}  // namespace

TEST(AcmGenericCodecTest, BlockWithTheSameTimestampReplacesThePreviousOne) {
  auto codec = Encoder(Codec("L16", 108, 16000, 320, 1, 256000));
  std::vector<int16_t> a(160, 1000), b(160, -2000), c(160, 3000);
  ASSERT_EQ(0, codec->Add10MsData(0, a.data(), 160, 1));
  ASSERT_EQ(0, codec->Add10MsData(0, b.data(), 160, 1));
  // Only 160 of the 320 samples needed are buffered, because b took the place of a. Had both been
  // kept, a frame would be ready here.
  EXPECT_FALSE(codec->HasFrameToEncode());
  ASSERT_EQ(0, codec->Add10MsData(160, c.data(), 160, 1));
  Encoded e = EncodeOnce(*codec);
  // 320 samples of two bytes each make 640 bytes.
  ASSERT_EQ(640, e.result);
  EXPECT_EQ(0u, e.timestamp);
  // Big-endian samples: b first, then c.
  EXPECT_EQ(-2000, static_cast<int16_t>((e.bytes[0] << 8) | e.bytes[1]));
  // The second block starts after 160 samples of two bytes, at byte 320.
  EXPECT_EQ(3000, static_cast<int16_t>((e.bytes[320] << 8) | e.bytes[321]));
}

TEST(AcmGenericCodecTest, OverflowDropsTheOldestAudioAndCountsIt) {
  // 60 ms frames at 16 kHz, never encoded: the buffer holds 7680 samples.
  auto codec = Encoder(Codec("L16", 108, 16000, 640, 1, 256000));
  std::vector<int16_t> block(160);
  // Each block is filled with its own index, so the first sample of an encoded frame tells which
  // block it came from. 48 blocks of 160 samples fill the 7680 exactly, and none of these calls
  // may report a loss.
  for (int i = 0; i < 48; ++i) {
    std::fill(block.begin(), block.end(), static_cast<int16_t>(i));
    ASSERT_EQ(0, codec->Add10MsData(i * 160, block.data(), 160, 1)) << i;
  }
  std::fill(block.begin(), block.end(), 48);
  // Block 49 does not fit, so the oldest 160 samples make way for it. The return value is the
  // number of dropped samples, negated; the new block itself is stored.
  EXPECT_EQ(-160, codec->Add10MsData(48 * 160, block.data(), 160, 1));
  EXPECT_EQ(160u, codec->NoMissedSamples());
  EXPECT_EQ(160u, codec->EarliestTimestamp());  // one time stamp gone too
  Encoded e = EncodeOnce(*codec);
  // One packet is 640 samples, or 1280 bytes, and starts at block 1 with time stamp 160.
  ASSERT_EQ(1280, e.result);
  EXPECT_EQ(160u, e.timestamp);
  EXPECT_EQ(1, (e.bytes[0] << 8) | e.bytes[1]);  // block 0 is gone
}

TEST(AcmGenericCodecTest, EncodeWithoutAWholeFrameGivesNothing) {
  auto codec = Encoder(Codec("PCMU", 0, 8000, 160, 1, 64000));
  std::vector<int16_t> block(80, 100);
  // 80 samples are half of a 160-sample packet. The failed attempt to encode must leave them in
  // the buffer, since a single further block then completes the frame.
  ASSERT_EQ(0, codec->Add10MsData(0, block.data(), 80, 1));
  Encoded e = EncodeOnce(*codec);
  EXPECT_EQ(0, e.result);
  EXPECT_EQ(ostra::kNoEncoding, e.type);
  ASSERT_EQ(0, codec->Add10MsData(80, block.data(), 80, 1));
  e = EncodeOnce(*codec);
  EXPECT_EQ(160, e.result);
  EXPECT_EQ(ostra::kActiveNormalEncoded, e.type);
  // A block of the wrong length for the codec's rate is refused.
  std::vector<int16_t> wrong(160, 0);
  // The codec runs at 8 kHz, where 10 ms is 80 samples; 160 would be 10 ms at 16 kHz.
  EXPECT_EQ(-1, codec->Add10MsData(160, wrong.data(), 160, 1));
}

TEST(AcmGenericCodecTest, DtxOnSilenceSendsSidFramesThenEmptyFrames) {
  int16_t init = 0;
  auto codec = Encoder(Codec("L16", 108, 16000, 320, 1, 256000), true, false, &init);
  EXPECT_EQ(1, init);  // DTX without VAD switches VAD on
  // 1600 samples are 100 ms, which is ten blocks or five packets of 320 samples.
  std::vector<int16_t> speech = acmtest::Tone(16000, 1600, 1, 12000);
  std::vector<int16_t> silence(160, 0);
  uint32_t ts = 0;
  // The time stamp lives outside the loop so that the silence carries on at 1600 without a gap or
  // a repeat; a repeated stamp would replace the block before it.
  for (int i = 0; i < 10; ++i, ts += 160) codec->Add10MsData(ts, speech.data() + i * 160, 160, 1);
  bool saw_speech = false;
  for (int i = 0; i < 5; ++i) {
    Encoded e = EncodeOnce(*codec);
    if (e.type == ostra::kActiveNormalEncoded) saw_speech = true;
  }
  EXPECT_TRUE(saw_speech);
  std::vector<Encoded> out;
  for (int i = 0; i < 60; ++i, ts += 160) {
    codec->Add10MsData(ts, silence.data(), 160, 1);
    // Two 10 ms blocks make one packet, so about every second pass has a frame ready and the 60
    // blocks give about 30 results.
    if (codec->HasFrameToEncode()) out.push_back(EncodeOnce(*codec));
  }
  // The VAD may take a few frames to close; once it does, the first
  // inactive frame forces a SID, and later ones are mostly empty.
  size_t first_dtx = 0;
  while (first_dtx < out.size() && out[first_dtx].type != ostra::kPassiveDTXWB) ++first_dtx;
  // Guards the indexing below: if no DTX frame was found, first_dtx equals the size.
  ASSERT_LT(first_dtx, out.size());
  // A SID frame has to be longer than one byte, which tells it from the empty frames counted
  // below, whose result is 1.
  EXPECT_GT(out[first_dtx].result, 1);
  int empty = 0;
  for (size_t i = first_dtx + 1; i < out.size(); ++i) {
    if (out[i].type == ostra::kNoEncoding && out[i].result == 1) ++empty;
  }
  EXPECT_GT(empty, 5);
}

TEST(AcmGenericCodecTest, StereoG722SplitsIntoTwoMonoStreams) {
  auto stereo = Encoder(Codec("G722", 119, 16000, 320, 2, 64000));
  auto signal = acmtest::Tone(16000, 320, 2);
  for (int b = 0; b < 2; ++b) stereo->Add10MsData(b * 160 * 2, signal.data() + b * 320, 160, 2);
  Encoded e = EncodeOnce(*stereo);
  // Each channel gives 160 bytes for its 320 samples, so the stereo packet holds 320.
  ASSERT_EQ(320, e.result);
  EXPECT_EQ(160u * 0, e.timestamp);
  // Each channel coded alone by a fresh encoder gives the split halves.
  for (int ch = 0; ch < 2; ++ch) {
    // G.722 adapts to the samples it has seen, so each channel needs a new encoder to match the
    // state in which the stereo wrapper coded its first frame.
    G722EncInst* enc = nullptr;
    ASSERT_EQ(0, OstraG722_CreateEncoder(&enc));
    OstraG722_EncoderInit(enc);
    std::vector<int16_t> mono(320);
    for (int i = 0; i < 320; ++i) mono[i] = signal[2 * i + ch];
    std::vector<uint8_t> expected(160);
    ASSERT_EQ(160, OstraG722_Encode(enc, mono.data(), 320, expected.data()));
    OstraG722_FreeEncoder(enc);
    // Splitting rewrites the payload in place, so each round starts again from a copy of the
    // packet as encoded.
    std::vector<uint8_t> split = e.bytes;
    int32_t len = 320;
    stereo->SplitStereoPacket(split.data(), &len);
    EXPECT_EQ(320, len);
    // After the split the left channel fills bytes 0 to 159 and the right one 160 to 319.
    EXPECT_EQ(expected, std::vector<uint8_t>(split.begin() + ch * 160, split.begin() + (ch + 1) * 160)) << ch;
  }
}

TEST(AcmGenericCodecTest, SplittingByCodecFamily) {
  ostra::ACMPCM16B l16(4);
  // Samples of two bytes, left (A) and right (B) in turn. The split has to move whole pairs;
  // moving single bytes would tear the samples apart.
  uint8_t l16_payload[] = {0xA0, 0xA1, 0xB0, 0xB1, 0xA2, 0xA3, 0xB2, 0xB3};
  int32_t len = 8;
  l16.SplitStereoPacket(l16_payload, &len);
  const uint8_t l16_expected[] = {0xA0, 0xA1, 0xA2, 0xA3, 0xB0, 0xB1, 0xB2, 0xB3};
  EXPECT_EQ(0, std::memcmp(l16_expected, l16_payload, 8));
  EXPECT_EQ(8, len);

  ostra::ACMPCMU pcmu(9);
  // PCMU has one byte per sample, so here the split goes byte by byte: odd places first, then even
  // ones.
  uint8_t u[] = {1, 2, 3, 4, 5, 6};
  len = 6;
  pcmu.SplitStereoPacket(u, &len);
  const uint8_t u_expected[] = {1, 3, 5, 2, 4, 6};
  EXPECT_EQ(0, std::memcmp(u_expected, u, 6));

  ostra::ACMOpus opus(16);
  // The array is larger than the three-byte payload because the Opus split writes a second copy
  // behind the first. One Opus packet carries both channels, so it is doubled, not divided, and
  // the length grows from 3 to 6.
  uint8_t o[20] = {9, 8, 7};
  len = 3;
  opus.SplitStereoPacket(o, &len);
  EXPECT_EQ(6, len);
  const uint8_t o_expected[] = {9, 8, 7, 9, 8, 7};
  EXPECT_EQ(0, std::memcmp(o_expected, o, 6));
  EXPECT_TRUE(opus.IsTrueStereoCodec());
  EXPECT_FALSE(pcmu.IsTrueStereoCodec());
}

TEST(AcmGenericCodecTest, RatesOutsideTheCodecsRangeAreRefused) {
  auto opus = Encoder(Codec("opus", 120, 48000, 960, 1, 32000));
  EXPECT_EQ(0, opus->SetBitRate(510000));
  EXPECT_EQ(-1, opus->SetBitRate(510001));
  auto pcmu = Encoder(Codec("PCMU", 0, 8000, 160, 1, 64000));
  EXPECT_EQ(0, pcmu->SetBitRate(64000));
  EXPECT_EQ(-1, pcmu->SetBitRate(32000));
  auto celt = Encoder(Codec("CELT", 114, 32000, 640, 1, 64000));
  EXPECT_EQ(-1, celt->SetBitRate(47999));
  EXPECT_EQ(0, celt->SetBitRate(96000));
  ostra::OstraACMCodecParams params;
  // Reads the settings back to show that an accepted rate is stored: 96000 replaces the 64000 the
  // encoder was started with.
  ASSERT_EQ(0, celt->EncoderParams(&params));
  EXPECT_EQ(96000, params.codecInstant.rate);
}
