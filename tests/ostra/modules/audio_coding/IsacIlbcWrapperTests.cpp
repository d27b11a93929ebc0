// The iSAC and iLBC wrappers: two modules negotiate each codec and the
// receiving one plays the sender's tones; iSAC's modes, rates, bandwidth
// figures and frame length, and iLBC's packet sizes and rates.
#include <gtest/gtest.h>

#include <memory>

#include "AcmTestHelpers.h"
#include "ostra/modules/audio_coding/acm_codec_database.h"
#include "ostra/modules/audio_coding/acm_isac_ilbc.h"
#include "ostra/modules/audio_coding/audio_coding_module_impl.h"

using acmtest::Codec;

namespace {

// Power of `x` at `hz` (Goertzel), per sample.
double PowerAt(const std::vector<int16_t>& x, size_t from, size_t count, double hz, int rate) {
  // The angle the tone advances per sample. The caller keeps from + count within the signal, as
  // the loop does not check it.
  const double w = 2 * M_PI * hz / rate;
  double s1 = 0, s2 = 0;
  for (size_t i = from; i < from + count; ++i) {
    const double s0 = x[i] + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  // Dividing by the count squared makes the figure independent of the window length: a sine of
  // amplitude A gives about A * A / 4. The half-second windows used below hold whole cycles of
  // both tones (220 at 440 Hz, 615 at 1230 Hz), so little of them leaks into the other
  // frequencies.
  return (s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2) / (count * count);
}

// Mean square of the window, which lets input and output be compared as levels.
double Energy(const std::vector<int16_t>& x, size_t from, size_t count) {
  double e = 0;
  for (size_t i = from; i < from + count; ++i) e += double(x[i]) * x[i];
  return e / count;
}

// Sends two seconds of the two-tone signal through one module and plays it
// out of another: the tones arrive, stronger than anything between them.
void ExpectTonesPlayed(const ostra::CodecInst& codec, int rate, int32_t min_estimate = 0) {
  // Two separate modules, so the receiver knows nothing of the sender beyond the codec registered
  // on both and the packets passed across.
  ostra::AudioCodingModuleImpl sender(1), receiver(2);
  acmtest::PacketCollector collector;
  sender.RegisterTransportCallback(&collector);
  ASSERT_EQ(0, sender.RegisterSendCodec(codec)) << codec.plname;
  ASSERT_EQ(0, receiver.RegisterReceiveCodec(codec)) << codec.plname;
  // Blocks of 10 ms, so 200 of them are two seconds.
  const int blocks = 200;
  const auto input = acmtest::Tone(rate, blocks * rate / 100, 1);
  std::vector<int16_t> out;
  ostra::AudioFrame in_frame, out_frame;
  // Counts the packets already handed over. It outlives the block loop so that each packet is
  // delivered once and in order.
  size_t delivered = 0;
  uint16_t seq = 7;
  for (int b = 0; b < blocks; ++b) {
    acmtest::FillFrame(in_frame, input, b, rate, 1, static_cast<uint32_t>(b * (rate / 100)));
    ASSERT_EQ(0, sender.Add10MsData(in_frame));
    // A packet appears only once enough blocks have gathered, so after many passes there is
    // nothing new and the loop below does not run.
    sender.Process();
    for (; delivered < collector.packets.size(); ++delivered) {
      const auto& p = collector.packets[delivered];
      EXPECT_EQ(p.payload_type, codec.pltype);
      ostra::OstraRTPHeader h;
      h.header.payloadType = p.payload_type;
      h.header.sequenceNumber = seq++;
      h.header.timestamp = p.timestamp;
      h.header.ssrc = 0x77;
      h.audio.isCNG = false;
      ASSERT_EQ(0, receiver.IncomingPacket(p.payload.data(), static_cast<int32_t>(p.payload.size()), h));
    }
    // Playout runs once per input block, even before the first packet has arrived. That keeps both
    // signals on the same 10 ms pace, so equal sample ranges cover the same time.
    ASSERT_EQ(0, receiver.PlayoutData10Ms(rate, out_frame));
    out.insert(out.end(), out_frame.data_, out_frame.data_ + out_frame.samples_per_channel_);
  }
  // The longest packets used are 60 ms, about 33 in two seconds, so even they must pass 20.
  EXPECT_GT(collector.packets.size(), 20u) << codec.plname;
  // iSAC's receive path feeds its bandwidth estimator: an adaptive stream
  // lifts the estimate above where a fresh estimator starts (about 21000).
  if (min_estimate > 0) {
    EXPECT_GE(receiver.DecoderEstimatedBandwidth(), min_estimate);
  }
  const size_t from = rate, count = rate / 2;  // the second second, settled
  // The window runs from 1.0 to 1.5 seconds. The bounds are wide, about 9 dB down to 6 dB up,
  // because these codecs do not keep the waveform exactly.
  const double in_level = Energy(input, from, count), out_level = Energy(out, from, count);
  EXPECT_GT(out_level, in_level / 8) << codec.plname;
  EXPECT_LT(out_level, in_level * 4) << codec.plname;
  const double tone1 = PowerAt(out, from, count, 440, rate), tone2 = PowerAt(out, from, count, 1230, rate);
  // None of these frequencies is in the input, so power here is coding noise. The tones must stand
  // out by factors of 20 and 8, about 13 and 9 dB; output that merely had the right level would
  // fail.
  for (double other : {300.0, 700.0, 1000.0, 1800.0, 2500.0}) {
    const double p = PowerAt(out, from, count, other, rate);
    EXPECT_GT(tone1, 20 * p) << codec.plname << " at " << other << " Hz";
    EXPECT_GT(tone2, 8 * p) << codec.plname << " at " << other << " Hz";
  }
}

TEST(AcmIsacIlbcTest, NegotiatedCodecsPlayTheSendersTone) {
  ExpectTonesPlayed(Codec("ISAC", 103, 16000, 480, 1, 32000), 16000);
  // A rate of -1 selects adaptive mode, the one case here that also checks the bandwidth estimate.
  ExpectTonesPlayed(Codec("ISAC", 103, 16000, 960, 1, -1), 16000, 23000);
  ExpectTonesPlayed(Codec("ILBC", 102, 8000, 240, 1, 13300), 8000);
  ExpectTonesPlayed(Codec("ILBC", 102, 8000, 160, 1, 15200), 8000);
  ExpectTonesPlayed(Codec("ILBC", 102, 8000, 320, 1, 15200), 8000);
}

TEST(AcmIsacIlbcTest, IsacModesRatesAndBandwidthFigures) {
  ostra::AudioCodingModuleImpl module(1);
  acmtest::PacketCollector collector;
  module.RegisterTransportCallback(&collector);
  EXPECT_NE(0, module.RegisterSendCodec(Codec("ISAC", 103, 16000, 480, 1, 9000))) << "rate 9000 is refused";
  ASSERT_EQ(0, module.RegisterSendCodec(Codec("ISAC", 103, 16000, 960, 1, -1)));
  ostra::CodecInst current;
  ASSERT_EQ(0, module.SendCodec(current));
  EXPECT_EQ(current.rate, 20000) << "adaptive mode reports the estimator's start rate";
  EXPECT_EQ(0, module.ConfigISACBandwidthEstimator(30, 24000, true));
  EXPECT_EQ(0, module.SetISACMaxRate(40000));
  // 20000 is too low for a maximum rate, although SetBitRate below accepts it as a coding rate.
  EXPECT_NE(0, module.SetISACMaxRate(20000));
  EXPECT_EQ(0, module.SetISACMaxPayloadSize(200));

  // From here on the wrapper is driven directly, without a module around it.
  ostra::CodecInst isac = Codec("ISAC", 103, 16000, 480, 1, -1);
  std::unique_ptr<ostra::ACMGenericCodec> codec(ostra::ACMCodecDB::CreateCodecInstance(&isac));
  ASSERT_NE(nullptr, codec);
  ostra::OstraACMCodecParams params;
  params.codecInstant = isac;
  ASSERT_EQ(0, codec->InitEncoder(&params, true));
  // The far end's estimate, set as a rate, becomes an index whose rate the
  // send side then averages toward; adaptive mode reports that as its rate.
  struct Case {
    // The estimate is what goes in, the uplink the rate reported afterwards. The two differ where
    // no index fits: 12000 comes out near 12355, and 5000 is raised to 10000.
    int32_t estimate;
    int32_t uplink;
  } cases[] = {{32000, 32000}, {12000, 12355}, {5000, 10000}, {25900, 25900}};
  for (const auto& c : cases) {
    // A single call moves the average only part of the way, so the estimate is repeated until it
    // has settled. The tolerance of 60 below covers what is left.
    for (int i = 0; i < 120; ++i) ASSERT_EQ(0, codec->SetEstimatedBandwidth(c.estimate));
    ostra::OstraACMCodecParams now;
    ASSERT_EQ(0, codec->EncoderParams(&now));
    EXPECT_NEAR(now.codecInstant.rate, c.uplink, 60) << c.estimate;
  }
  EXPECT_NE(-1, codec->GetEstimatedBandwidth());
  EXPECT_EQ(-1, codec->SetBitRate(9000));
  EXPECT_EQ(0, codec->SetBitRate(20000));
  // After a fixed rate, -1 is accepted again and returns the codec to adaptive mode.
  EXPECT_EQ(0, codec->SetBitRate(-1));
  uint8_t red[600];
  // Starts at 5 so that the 0 checked below can only come from the call, which must clear the
  // length even when it fails.
  int16_t red_bytes = 5;
  EXPECT_EQ(-1, codec->REDPayloadISAC(20000, 3, red, &red_bytes));
  EXPECT_EQ(0, red_bytes);
}

TEST(AcmIsacIlbcTest, IlbcPacketSizesAndRates) {
  // The factory makes a wrapper despite the packet size of 400; the size is first judged by
  // InitEncoder.
  ostra::CodecInst ilbc = Codec("ILBC", 102, 8000, 400, 1, 13300);
  std::unique_ptr<ostra::ACMGenericCodec> codec(ostra::ACMCodecDB::CreateCodecInstance(&ilbc));
  ASSERT_NE(nullptr, codec);
  ostra::OstraACMCodecParams params;
  params.codecInstant = ilbc;
  EXPECT_EQ(-1, codec->InitEncoder(&params, true)) << "packet size 400 fits neither mode";
  // iLBC frames are 240 samples at 13300 and 160 at 15200. 400 is a multiple of neither, while 480
  // is two of the first or three of the second, so both rates can be set afterwards.
  params.codecInstant.pacsize = 480;
  EXPECT_EQ(0, codec->InitEncoder(&params, true));
  EXPECT_EQ(0, codec->SetBitRate(15200));
  EXPECT_EQ(0, codec->SetBitRate(13300));
  EXPECT_EQ(-1, codec->SetBitRate(14000));
}

}  // namespace
