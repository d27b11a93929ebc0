// G.711 against audioop, PCM16B, and G.722, Opus and CELT round trips through
// their libraries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "ostra/codecs/celt/celt_interface.h"
#include "ostra/codecs/g711/g711_interface.h"
#include "ostra/codecs/g722/g722_interface.h"
#include "ostra/codecs/opus/opus_interface.h"
#include "ostra/codecs/pcm16b/pcm16b.h"

namespace {

// Feeds synthetic sine tones to the codec wrappers and compares what comes back. The lossy codecs
// run frame by frame through one encoder and one decoder, so codec state carries from packet to
// packet. The decoded frames are joined into one stream, which BestCorrelation scores against the
// input or against a tone made at the decoder's output rate. G.711 is compared exactly with tables
// written by a Python script, and PCM16B byte by byte. Channel c of a tone carries c + 1 times the
// base frequency, which lets the stereo tests tell left from right.
std::vector<int16_t> Tone(int rate, double f, int samples, double amplitude = 8000, int channels = 1) {
  std::vector<int16_t> v(samples * channels);
  for (int i = 0; i < samples; ++i)
    for (int c = 0; c < channels; ++c)
      v[i * channels + c] = int16_t(std::lround(amplitude * std::sin(2 * M_PI * f * (c + 1) * i / rate)));
  return v;
}

// Best correlation of b against a over small lags (codecs delay their output).
double BestCorrelation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int max_lag, size_t skip) {
  // -1 is the lowest possible correlation, so it is also the result when no lag finds energy in
  // both signals.
  double best = -1;
  for (int lag = 0; lag <= max_lag; ++lag) {
    double ab = 0, aa = 0, bb = 0;
    // Sample n of a is paired with sample n + lag of b, so the overlap shrinks as the lag grows.
    // skip leaves out the codec's start-up; the G.722 test passes 1600, the first 100 ms at 16
    // kHz.
    for (size_t n = skip; n + lag < b.size() && n < a.size(); ++n) {
      ab += double(a[n]) * b[n + lag];
      aa += double(a[n]) * a[n];
      bb += double(b[n + lag]) * b[n + lag];
    }
    // The guard prevents a division by zero on silence. Dividing by both energies makes the score
    // independent of gain, so these tests do not notice a change of level.
    if (aa > 0 && bb > 0) best = std::max(best, ab / std::sqrt(aa * bb));
  }
  return best;
}

TEST(G711, MatchesAudioopForEverySampleAndCode) {
  char name[] = "/tmp/ostra-g711-XXXXXX";
  // mkstemp creates the file and fills in the X's, so name has to be a writable array. The
  // descriptor is closed at once because the script and the reader both open the file by its path.
  close(mkstemp(name));
  const std::string command = std::string("/usr/bin/python3 ") + RELLIX_SOURCE_DIR +
                              "/tests/ostra/codecs/g711_oracle.py " + name + " 2>/dev/null";
  // Any nonzero status lands here, whatever its cause, since the script's error output is
  // discarded. The test then fails where CI is "true" and is skipped elsewhere.
  if (std::system(command.c_str()) != 0) {
    unlink(name);
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string(ci) == "true") FAIL() << "python3 with audioop is missing";
    GTEST_SKIP() << "python3 with audioop (Debian 12's python3.11) is not available";
  }
  std::ifstream file(name, std::ios::binary);
  // The script's file holds 65536 A-law codes, 65536 mu-law codes and two tables of 256 16-bit
  // samples at 512 bytes each, 132096 bytes in this order and without a header.
  std::vector<uint8_t> alaw(65536), ulaw(65536);
  std::vector<int16_t> alaw_lin(256), ulaw_lin(256);
  file.read(reinterpret_cast<char*>(alaw.data()), 65536);
  file.read(reinterpret_cast<char*>(ulaw.data()), 65536);
  file.read(reinterpret_cast<char*>(alaw_lin.data()), 512);
  file.read(reinterpret_cast<char*>(ulaw_lin.data()), 512);
  // Reading exactly to the end does not set the end-of-file flag, but a short file makes a read
  // fail, and that state sticks until this check.
  ASSERT_TRUE(file.good());
  unlink(name);

  std::vector<int16_t> all(65536);
  // Index 0 stands for -32768 and index 65535 for 32767. The script's code tables must use the
  // same order, because they are compared by index.
  for (int i = 0; i < 65536; ++i) all[i] = int16_t(i - 32768);
  std::vector<uint8_t> a(65536), u(65536);
  // The interface counts in 16 bits, so the sweep goes in pieces.
  for (int at = 0; at < 65536; at += 16384) {
    ASSERT_EQ(OstraG711_EncodeA(nullptr, all.data() + at, 16384, a.data() + at), 16384);
    ASSERT_EQ(OstraG711_EncodeU(nullptr, all.data() + at, 16384, u.data() + at), 16384);
  }
  int a_mismatch = 0, u_mismatch = 0;
  for (int i = 0; i < 65536; ++i) {
    a_mismatch += a[i] != alaw[i];
    u_mismatch += u[i] != ulaw[i];
    // The count has already been raised for this sample, so the first four mismatches are printed
    // and the rest only show in the totals below.
    if (a[i] != alaw[i] && a_mismatch < 5) ADD_FAILURE() << "A-law of " << all[i];
    if (u[i] != ulaw[i] && u_mismatch < 5) ADD_FAILURE() << "mu-law of " << all[i];
  }
  EXPECT_EQ(a_mismatch, 0);
  EXPECT_EQ(u_mismatch, 0);
  std::vector<uint8_t> codes(256);
  for (int c = 0; c < 256; ++c) codes[c] = uint8_t(c);
  std::vector<int16_t> decoded(256);
  int16_t type = 0;
  ASSERT_EQ(OstraG711_DecodeA(nullptr, codes.data(), 256, decoded.data(), &type), 256);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(decoded, alaw_lin);
  ASSERT_EQ(OstraG711_DecodeU(nullptr, codes.data(), 256, decoded.data(), &type), 256);
  EXPECT_EQ(decoded, ulaw_lin);
}

TEST(G711, EdgeCases) {
  int16_t in[1] = {0};
  uint8_t out[1];
  EXPECT_EQ(OstraG711_EncodeA(nullptr, in, 0, out), 0);
  EXPECT_EQ(OstraG711_EncodeU(nullptr, in, -1, out), -1);
  // Mu-law has a positive and a negative zero, and both decode to 0. A-law has no zero code: its
  // two smallest steps decode to 8 and -8.
  EXPECT_EQ(OstraG711_UlawToLinear(0xFF), 0);
  EXPECT_EQ(OstraG711_UlawToLinear(0x7F), 0);
  EXPECT_EQ(OstraG711_AlawToLinear(0xD5), 8);
  EXPECT_EQ(OstraG711_AlawToLinear(0x55), -8);
  int16_t type;
  EXPECT_EQ(OstraG711_DecodeA(nullptr, out, -1, in, &type), -1);
  EXPECT_EQ(OstraG711_DurationEst(nullptr, out, 160), 160);
}

TEST(Pcm16b, BigEndianBothWays) {
  // The two bytes of 0x1234 differ, which exposes a swapped order, and -2 is FF FE in two's
  // complement, which covers the sign.
  const int16_t in[3] = {0x1234, -2, 0};
  uint8_t bytes[6];
  EXPECT_EQ(OstraPcm16b_Encode(in, 3, bytes), 6);
  EXPECT_EQ(bytes[0], 0x12);
  EXPECT_EQ(bytes[1], 0x34);
  EXPECT_EQ(bytes[2], 0xFF);
  EXPECT_EQ(bytes[3], 0xFE);
  // The sevens mark entries the decoder has not written. Five bytes hold two whole samples, so the
  // third entry must still be 7.
  int16_t out[3] = {7, 7, 7}, type = 0;
  const uint8_t five[5] = {0x12, 0x34, 0xFF, 0xFE, 0x99};
  EXPECT_EQ(OstraPcm16b_Decode(nullptr, five, 5, out, &type), 2);
  EXPECT_EQ(out[0], 0x1234);
  EXPECT_EQ(out[1], -2);
  EXPECT_EQ(out[2], 7) << "the odd byte is ignored";
  EXPECT_EQ(type, 1);
  EXPECT_EQ(OstraPcm16b_Decode(nullptr, five, -2, out, &type), -1);
}

TEST(G722, RoundTripThroughSpandsp) {
  G722EncInst* enc = nullptr;
  G722DecInst* dec = nullptr;
  ASSERT_EQ(OstraG722_CreateEncoder(&enc), 0);
  ASSERT_EQ(OstraG722_CreateDecoder(&dec), 0);
  ASSERT_EQ(OstraG722_EncoderInit(enc), 0);
  ASSERT_EQ(OstraG722_DecoderInit(dec), 0);
  // One second at 16 kHz splits into exactly 50 frames of 320 samples.
  const auto tone = Tone(16000, 1000, 16000);
  std::vector<int16_t> back;
  for (int frame = 0; frame < 50; ++frame) {
    uint8_t bytes[160];
    ASSERT_EQ(OstraG722_Encode(enc, tone.data() + 320 * frame, 320, bytes), 160) << "20 ms to 160 bytes";
    int16_t out[320], type = 0;
    ASSERT_EQ(OstraG722_Decode(dec, bytes, 160, out, &type), 320);
    EXPECT_EQ(type, 1);
    back.insert(back.end(), out, out + 320);
  }
  // The tone repeats every 16 samples, so 64 lags cover several whole periods. A high score shows
  // that the waveform survived, not what the codec's delay is.
  EXPECT_GT(BestCorrelation(tone, back, 64, 1600), 0.99);
  int16_t out[4], type;
  uint8_t byte = 0;
  EXPECT_EQ(OstraG722_Decode(dec, &byte, -1, out, &type), -1);
  EXPECT_EQ(OstraG722_Decode(dec, nullptr, 1, out, &type), -1);
  EXPECT_EQ(OstraG722_DecoderInit(dec), 0) << "re-initializing keeps the state";
  OstraG722_FreeEncoder(enc);
  OstraG722_FreeDecoder(dec);
}

// Owns one encoder and one decoder and frees both even when a fatal assertion leaves the test
// early. The constructor uses EXPECT because gtest's ASSERT macros cannot return from a
// constructor.
struct OpusPair {
  explicit OpusPair(int channels) {
    EXPECT_EQ(OstraOpus_EncoderCreate(&enc, channels), 0);
    EXPECT_EQ(OstraOpus_DecoderCreate(&dec, channels), 0);
    EXPECT_EQ(OstraOpus_DecoderInit(dec), 0);
    // This has to succeed for one channel as well, although decoding the slave of a mono decoder
    // is refused.
    EXPECT_EQ(OstraOpus_DecoderInitSlave(dec), 0);
  }
  ~OpusPair() {
    OstraOpus_EncoderFree(enc);
    OstraOpus_DecoderFree(dec);
  }
  OpusEncInst* enc = nullptr;
  OpusDecInst* dec = nullptr;
};

TEST(Opus, EncodeLimitsAndDecodeAt32kHz) {
  OpusPair pair(1);
  // 2880 samples are 60 ms at 48 kHz, the longest Opus frame, so this input is one sample too
  // long.
  std::vector<int16_t> big(2881, 0);
  uint8_t packet[1500];
  EXPECT_EQ(OstraOpus_Encode(pair.enc, big.data(), 2881, 1500, packet), -1);
  EXPECT_EQ(OstraOpus_SetBitRate(pair.enc, 32000), 0);
  const auto tone = Tone(48000, 440, 48000);
  // The encoder takes 48 kHz and the decoder returns 32 kHz, so the output needs a reference at
  // its own rate. A 20 ms frame is 960 samples going in and 640 coming out.
  const auto reference = Tone(32000, 440, 32000);
  std::vector<int16_t> decoded;
  for (int frame = 0; frame < 50; ++frame) {
    const int16_t bytes = OstraOpus_Encode(pair.enc, tone.data() + 960 * frame, 960, 1500, packet);
    ASSERT_GT(bytes, 0);
    // The estimate counts samples at the 32 kHz output rate and must agree with what Decode
    // returns for the same packet.
    EXPECT_EQ(OstraOpus_DurationEst(pair.dec, packet, bytes), 640);
    int16_t out[kOstraOpusMaxDecodedSamples], type = -1;
    ASSERT_EQ(OstraOpus_Decode(pair.dec, packet, bytes, out, &type), 640);
    EXPECT_EQ(type, 1) << "decoded frames are normal speech";
    decoded.insert(decoded.end(), out, out + 640);
  }
  // Continuous across packets: the 7-sample history carries over.
  EXPECT_GT(BestCorrelation(reference, decoded, 400, 3200), 0.98);
  int16_t out[kOstraOpusMaxDecodedSamples], type;
  EXPECT_EQ(OstraOpus_DecodeSlave(pair.dec, packet, 10, out, &type), -1) << "mono has no slave";
}

TEST(Opus, DurationOfPacketShapes) {
  OpusPair pair(1);
  // Table-of-contents bytes: config 16 is CELT-only 2.5 ms; code 3 carries a frame count.
  const uint8_t short_frame[] = {uint8_t(16 << 3), 0};
  // 2.5 ms at 32 kHz are 80 samples.
  EXPECT_EQ(OstraOpus_DurationEst(pair.dec, short_frame, 2), 80);
  const uint8_t six_twenty_ms[] = {uint8_t((1 << 3) | 3), 6, 0, 0, 0, 0, 0, 0};  // SILK 20 ms, 6 frames
  // Six frames of 20 ms make 120 ms, or 3840 samples at 32 kHz, which is the longest an Opus
  // packet may last. The seven frames in the next case would be 140 ms and give 0.
  EXPECT_EQ(OstraOpus_DurationEst(pair.dec, six_twenty_ms, 8), 3840);
  const uint8_t too_long[] = {uint8_t((1 << 3) | 3), 7, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(OstraOpus_DurationEst(pair.dec, too_long, 9), 0);
  EXPECT_EQ(OstraOpus_DurationEst(pair.dec, short_frame, 0), 0);
  EXPECT_EQ(OstraOpus_DurationEst(pair.dec, nullptr, 5), 0);
  const uint8_t broken[] = {3};  // code 3 without its count byte
  EXPECT_EQ(OstraOpus_DurationEst(pair.dec, broken, 1), 0);
}

TEST(Opus, StereoMasterAndSlaveAndReset) {
  OpusPair pair(2);
  const auto tone = Tone(48000, 300, 9600, 8000, 2);  // left 300 Hz, right 600 Hz
  const auto left_ref = Tone(32000, 300, 6400), right_ref = Tone(32000, 600, 6400);
  std::vector<int16_t> left, right;
  uint8_t packet[1500];
  for (int frame = 0; frame < 10; ++frame) {
    // Samples are interleaved, so the pointer moves by 2 * 960 values per frame while the length
    // argument stays at 960 per channel.
    const int16_t bytes = OstraOpus_Encode(pair.enc, tone.data() + 2 * 960 * frame, 960, 1500, packet);
    ASSERT_GT(bytes, 0);
    int16_t out[kOstraOpusMaxDecodedSamples], type;
    ASSERT_EQ(OstraOpus_Decode(pair.dec, packet, bytes, out, &type), 640);
    left.insert(left.end(), out, out + 640);
    // The same packet is decoded a second time for the right channel; each call returns 640
    // samples of one channel.
    ASSERT_EQ(OstraOpus_DecodeSlave(pair.dec, packet, bytes, out, &type), 640);
    right.insert(right.end(), out, out + 640);
  }
  EXPECT_GT(BestCorrelation(left_ref, left, 400, 1280), 0.95);
  EXPECT_GT(BestCorrelation(right_ref, right, 400, 1280), 0.95);
  // Sines of 300 and 600 Hz are nearly uncorrelated over this window, so a high score here would
  // mean that the right channel leaked into the left.
  EXPECT_LT(BestCorrelation(right_ref, left, 400, 1280), 0.5);
  EXPECT_EQ(OstraOpus_DecoderInit(pair.dec), 0);
  int16_t out[kOstraOpusMaxDecodedSamples], type;
  EXPECT_EQ(OstraOpus_Decode(pair.dec, packet, -1, out, &type), -1);
}

TEST(Celt, CustomModeRoundTripAndRates) {
  CELT_encinst_t* enc = nullptr;
  CELT_decinst_t* dec = nullptr;
  ASSERT_EQ(OstraCelt_CreateEnc(&enc, 1), 0);
  ASSERT_EQ(OstraCelt_CreateDec(&dec, 1), 0);
  ASSERT_EQ(OstraCelt_DecoderInit(dec), 0);
  const auto tone = Tone(32000, 500, 32000);
  std::vector<int16_t> back;
  uint8_t packet[1275];
  for (int frame = 0; frame < 20; ++frame) {
    // 640 samples are 20 ms at 32 kHz, and 160 bytes per 20 ms are 64 kbit/s. The encoder has this
    // rate straight from creation, as EncoderInit has not been called yet.
    ASSERT_EQ(OstraCelt_Encode(enc, tone.data() + 640 * frame, packet), 160);
    int16_t out[640], type = 0;
    ASSERT_EQ(OstraCelt_Decode(dec, packet, 160, out, &type), 640);
    EXPECT_EQ(type, 1);
    back.insert(back.end(), out, out + 640);
  }
  EXPECT_GT(BestCorrelation(tone, back, 600, 1280), 0.95);
  ASSERT_EQ(OstraCelt_EncoderInit(enc, 1, 32000), 0);
  // 32000 bit/s over 20 ms are 640 bits, or 80 bytes.
  EXPECT_EQ(OstraCelt_Encode(enc, tone.data(), packet), 80);
  EXPECT_NE(OstraCelt_EncoderInit(enc, 1, 100), 0) << "too few bytes per frame";
  // Another channel count gets an encoder of its own size.
  ASSERT_EQ(OstraCelt_EncoderInit(enc, 2, 64000), 0);
  const auto stereo = Tone(32000, 500, 640, 8000, 2);
  // The rate covers both channels together: 64000 bit/s give 160 bytes here too, for 640 samples
  // per channel.
  EXPECT_EQ(OstraCelt_Encode(enc, stereo.data(), packet), 160);
  int16_t out[640], type;
  EXPECT_EQ(OstraCelt_DecodeSlave(dec, packet, 160, out, &type), -1) << "mono has no slave";
  EXPECT_EQ(OstraCelt_Decode(dec, packet, -3, out, &type), -1);
  OstraCelt_FreeEnc(enc);
  OstraCelt_FreeDec(dec);
}

TEST(Celt, StereoDecodeKeepsEachChannel) {
  CELT_encinst_t* enc = nullptr;
  CELT_decinst_t* dec = nullptr;
  ASSERT_EQ(OstraCelt_CreateEnc(&enc, 2), 0);
  ASSERT_EQ(OstraCelt_CreateDec(&dec, 2), 0);
  const auto tone = Tone(32000, 400, 640 * 20, 8000, 2);
  const auto left_ref = Tone(32000, 400, 640 * 20), right_ref = Tone(32000, 800, 640 * 20);
  std::vector<int16_t> left, right;
  uint8_t packet[1275];
  for (int frame = 0; frame < 20; ++frame) {
    // Both channels share the 160 bytes that the mono test spends on one, and the correlation
    // limits below are looser, 0.9 instead of 0.95.
    ASSERT_EQ(OstraCelt_Encode(enc, tone.data() + 2 * 640 * frame, packet), 160);
    int16_t out[640], type;
    ASSERT_EQ(OstraCelt_Decode(dec, packet, 160, out, &type), 640);
    left.insert(left.end(), out, out + 640);
    ASSERT_EQ(OstraCelt_DecodeSlave(dec, packet, 160, out, &type), 640);
    right.insert(right.end(), out, out + 640);
  }
  EXPECT_GT(BestCorrelation(left_ref, left, 600, 1280), 0.9);
  EXPECT_GT(BestCorrelation(right_ref, right, 600, 1280), 0.9);
  OstraCelt_FreeEnc(enc);
  OstraCelt_FreeDec(dec);
}

}  // namespace
