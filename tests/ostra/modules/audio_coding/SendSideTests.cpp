// The module's send side: codec registration, 10 ms blocks in and packets
// out with their payload types and time stamps, CN, RED and dual streams.
#include <gtest/gtest.h>

#include <memory>

#include "AcmTestHelpers.h"
#include "ostra/modules/audio_coding/audio_coding_module.h"

using acmtest::Codec;
using acmtest::PacketCollector;

namespace {

struct ModuleDeleter {
  void operator()(ostra::AudioCodingModule* m) const { ostra::AudioCodingModule::Destroy(m); }
};
using ModulePtr = std::unique_ptr<ostra::AudioCodingModule, ModuleDeleter>;

class AcmSendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    collector_.packets.clear();
    input_ts_ = 1000;
    acm_.reset(ostra::AudioCodingModule::Create(1));
    acm_->RegisterTransportCallback(&collector_);
  }
  // Feeds `blocks` 10 ms blocks at `rate` and processes after each.
  void Feed(int blocks, int rate, int channels, double amplitude = 8000) {
    auto signal = acmtest::Tone(rate, rate / 100 * blocks, channels, amplitude);
    for (int b = 0; b < blocks; ++b) {
      acmtest::FillFrame(frame_, signal, b, rate, channels, input_ts_);
      input_ts_ += rate / 100;
      ASSERT_EQ(0, acm_->Add10MsData(frame_)) << b;
      ASSERT_GE(acm_->Process(), 0) << b;
    }
  }
  ModulePtr acm_;
  PacketCollector collector_;
  ostra::AudioFrame frame_;
  uint32_t input_ts_ = 1000;
};

}  // namespace

TEST_F(AcmSendTest, PacketsCarryPayloadTypeAndTimestampsOfTheCodecClock) {
  struct Case {
    ostra::CodecInst codec;
    int input_rate;
    int bytes;        // per packet (0: any)
    uint32_t ts_step; // RTP ticks per packet
  } cases[] = {
      {Codec("PCMU", 0, 8000, 160, 1, 64000), 8000, 160, 160},
      {Codec("PCMA", 8, 8000, 240, 1, 64000), 8000, 240, 240},
      {Codec("L16", 108, 16000, 320, 1, 256000), 16000, 640, 320},
      // G.722's RTP clock runs at 8 kHz: 160 ticks per 20 ms.
      {Codec("G722", 9, 16000, 320, 1, 64000), 16000, 160, 160},
      {Codec("opus", 120, 48000, 960, 2, 64000), 48000, 0, 960},
      {Codec("opus", 111, 48000, 960, 1, 32000), 48000, 0, 960},
      {Codec("CELT", 114, 32000, 640, 1, 64000), 32000, 160, 640},
  };
  for (const auto& c : cases) {
    SetUp();
    ASSERT_EQ(0, acm_->RegisterSendCodec(c.codec)) << c.codec.plname;
    Feed(12, c.input_rate, c.codec.channels);
    ASSERT_GE(collector_.packets.size(), 4u) << c.codec.plname;
    for (size_t i = 0; i < collector_.packets.size(); ++i) {
      const auto& p = collector_.packets[i];
      EXPECT_EQ(c.codec.pltype, p.payload_type) << c.codec.plname;
      EXPECT_EQ(ostra::kAudioFrameSpeech, p.frame_type);
      if (c.bytes) {
        EXPECT_EQ(static_cast<size_t>(c.bytes), p.payload.size()) << c.codec.plname;
      }
      if (i > 0) {
        EXPECT_EQ(c.ts_step, p.timestamp - collector_.packets[i - 1].timestamp) << c.codec.plname;
      }
    }
    EXPECT_EQ(c.codec.plfreq, acm_->SendFrequency());
  }
}

TEST_F(AcmSendTest, StereoInputDownMixedAndResampledForAMonoCodec) {
  ASSERT_EQ(0, acm_->RegisterSendCodec(Codec("L16", 108, 16000, 160, 1, 256000)));
  Feed(6, 48000, 2);
  ASSERT_EQ(6u, collector_.packets.size());
  for (size_t i = 1; i < collector_.packets.size(); ++i) {
    EXPECT_EQ(160u, collector_.packets[i].timestamp - collector_.packets[i - 1].timestamp);
    EXPECT_EQ(320u, collector_.packets[i].payload.size());
  }
}

TEST_F(AcmSendTest, InputTimestampWrapAdvancesTheCodecClockByOneBlock) {
  ASSERT_EQ(0, acm_->RegisterSendCodec(Codec("L16", 108, 16000, 160, 1, 256000)));
  input_ts_ = 0xFFFFFFFFu - 223;
  Feed(2, 48000, 1);
  ASSERT_EQ(2u, collector_.packets.size());
  EXPECT_EQ(736u, input_ts_);  // the second block stood at 256, past the wrap
  EXPECT_EQ(160u, collector_.packets[1].timestamp - collector_.packets[0].timestamp);
}

TEST_F(AcmSendTest, InvalidBlocksAreRefused) {
  ASSERT_EQ(0, acm_->RegisterSendCodec(Codec("PCMU", 0, 8000, 160, 1, 64000)));
  struct Case {
    int rate, samples, channels;
  } cases[] = {{8000, 0, 1}, {11025, 110, 1}, {16000, 80, 1}, {8000, 80, 3}};
  for (const auto& c : cases) {
    ostra::AudioFrame f;
    f.sample_rate_hz_ = c.rate;
    f.samples_per_channel_ = c.samples;
    f.num_channels_ = c.channels;
    EXPECT_EQ(-1, acm_->Add10MsData(f)) << c.rate << " " << c.samples << " " << c.channels;
  }
  ModulePtr fresh(ostra::AudioCodingModule::Create(2));
  ostra::AudioFrame f;
  f.sample_rate_hz_ = 8000;
  f.samples_per_channel_ = 80;
  EXPECT_EQ(-1, fresh->Add10MsData(f));  // no send codec
  EXPECT_EQ(-1, fresh->Process());
  ostra::CodecInst c;
  EXPECT_EQ(-1, fresh->SendCodec(c));
}

TEST_F(AcmSendTest, RegistrationRules) {
  // Telephone events, bad channel counts and bad payload types never send.
  EXPECT_EQ(-1, acm_->RegisterSendCodec(Codec("telephone-event", 106, 8000, 240, 1, 0)));
  EXPECT_EQ(-1, acm_->RegisterSendCodec(Codec("PCMU", 0, 8000, 160, 3, 64000)));
  EXPECT_EQ(-1, acm_->RegisterSendCodec(Codec("PCMU", 200, 8000, 160, 1, 64000)));
  EXPECT_EQ(-1, acm_->RegisterSendCodec(Codec("CN", 105, 11025, 0, 1, 0)));
  // A stereo codec switches VAD and DTX off.
  ASSERT_EQ(0, acm_->SetVAD(true, true, ostra::VADNormal));
  ASSERT_EQ(0, acm_->RegisterSendCodec(Codec("PCMU", 110, 8000, 160, 2, 64000)));
  bool dtx = true, vad = true;
  ostra::ACMVADMode mode;
  acm_->VAD(dtx, vad, mode);
  EXPECT_FALSE(dtx);
  EXPECT_FALSE(vad);
  EXPECT_EQ(-1, acm_->SetVAD(true, true, ostra::VADNormal));  // not while sending stereo
  // Only the packet size changed: the same codec, re-initialized.
  ASSERT_EQ(0, acm_->RegisterSendCodec(Codec("PCMU", 0, 8000, 160, 1, 64000)));
  ASSERT_EQ(0, acm_->RegisterSendCodec(Codec("PCMU", 0, 8000, 320, 1, 64000)));
  ostra::CodecInst current;
  ASSERT_EQ(0, acm_->SendCodec(current));
  EXPECT_EQ(320, current.pacsize);
  EXPECT_EQ(-1, acm_->SetVAD(false, true, static_cast<ostra::ACMVADMode>(4)));
  acm_->VAD(dtx, vad, mode);
  EXPECT_FALSE(vad);
  EXPECT_EQ(-1, acm_->ReplaceInternalDTXWithOstra(true));  // no codec here has internal DTX
}

TEST_F(AcmSendTest, DtxFramesGoOutWithTheRegisteredCnPayloadType) {
  ASSERT_EQ(0, acm_->RegisterSendCodec(Codec("L16", 108, 16000, 320, 1, 256000)));
  // The offer table's number for CN at 16 kHz, not the database's 98.
  ASSERT_EQ(0, acm_->RegisterSendCodec(Codec("CN", 105, 16000, 480, 1, 0)));
  ASSERT_EQ(0, acm_->SetVAD(true, true, ostra::VADAggr));
  Feed(20, 16000, 1, 12000);
  Feed(80, 16000, 1, 0);
  int cn = 0;
  for (const auto& p : collector_.packets) {
    if (p.frame_type == ostra::kAudioFrameCN) {
      EXPECT_EQ(105, p.payload_type);
      ++cn;
    }
  }
  EXPECT_GT(cn, 0);
}

TEST_F(AcmSendTest, RedCarriesTheNewFrameFirstAndThePreviousAsRedundancy) {
  ASSERT_EQ(0, acm_->RegisterSendCodec(Codec("PCMU", 0, 8000, 160, 1, 64000)));
  ASSERT_EQ(0, acm_->SetFECStatus(true));
  Feed(2, 8000, 1);
  EXPECT_TRUE(collector_.packets.empty());  // the first frame only fills the RED buffer
  Feed(2, 8000, 1);
  ASSERT_EQ(1u, collector_.packets.size());
  const auto p = collector_.packets[0];  // a copy: more packets follow
  EXPECT_EQ(127, p.payload_type);
  ASSERT_TRUE(p.has_fragmentation);
  EXPECT_EQ(2, p.fragmentation.fragmentationVectorSize);
  EXPECT_EQ(160u, p.fragmentation.fragmentationLength[0]);
  EXPECT_EQ(160u, p.fragmentation.fragmentationLength[1]);
  EXPECT_EQ(0, p.fragmentation.fragmentationPlType[0]);
  EXPECT_EQ(0, p.fragmentation.fragmentationPlType[1]);
  EXPECT_EQ(160, p.fragmentation.fragmentationTimeDiff[1]);
  EXPECT_EQ(320u, p.payload.size());
  EXPECT_EQ(1160u, p.timestamp);
  // The fragments lie back to back inside the length handed over, and the
  // next packet's redundancy is this packet's primary frame.
  EXPECT_EQ(0u, p.fragmentation.fragmentationOffset[0]);
  EXPECT_EQ(160u, p.fragmentation.fragmentationOffset[1]);
  Feed(2, 8000, 1);
  ASSERT_EQ(2u, collector_.packets.size());
  const auto& q = collector_.packets[1];
  ASSERT_EQ(320u, q.payload.size());
  EXPECT_EQ(std::vector<uint8_t>(p.payload.begin(), p.payload.begin() + 160),
            std::vector<uint8_t>(q.payload.begin() + q.fragmentation.fragmentationOffset[1],
                                 q.payload.begin() + q.fragmentation.fragmentationOffset[1] + 160));
}

TEST_F(AcmSendTest, SecondaryEncoderNeedsTheSendClockRate) {
  ASSERT_EQ(0, acm_->RegisterSendCodec(Codec("L16", 108, 16000, 320, 1, 256000)));
  EXPECT_EQ(-1, acm_->RegisterSecondarySendCodec(Codec("PCMU", 0, 8000, 160, 1, 64000)));
  EXPECT_EQ(-1, acm_->RegisterSecondarySendCodec(Codec("red", 127, 8000, 0, 1, 0)));
  ASSERT_EQ(0, acm_->RegisterSecondarySendCodec(Codec("G722", 9, 16000, 320, 1, 64000)));
  ostra::CodecInst secondary;
  EXPECT_EQ(0, acm_->SecondarySendCodec(&secondary));
  EXPECT_EQ(-1, acm_->SetVAD(false, true, ostra::VADNormal));
  Feed(6, 16000, 1);
  ASSERT_FALSE(collector_.packets.empty());
  const auto& p = collector_.packets.back();
  EXPECT_EQ(127, p.payload_type);
  ASSERT_TRUE(p.has_fragmentation);
  EXPECT_GE(p.fragmentation.fragmentationVectorSize, 2);
  // Changing the send codec's rate removes the secondary encoder.
  ASSERT_EQ(0, acm_->RegisterSendCodec(Codec("PCMU", 0, 8000, 160, 1, 64000)));
  EXPECT_EQ(-1, acm_->SecondarySendCodec(&secondary));
}

TEST_F(AcmSendTest, DualStreamOrdersPayloadsNewestFirst) {
  // 20 ms PCMU as primary, 40 ms PCMA as secondary: every second packet
  // carries the secondary's older frame behind the new primary frame.
  ASSERT_EQ(0, acm_->RegisterSendCodec(Codec("PCMU", 0, 8000, 160, 1, 64000)));
  ASSERT_EQ(0, acm_->RegisterSecondarySendCodec(Codec("PCMA", 8, 8000, 320, 1, 64000)));
  input_ts_ = 0;
  Feed(8, 8000, 1);
  ASSERT_EQ(4u, collector_.packets.size());
  for (size_t i = 0; i < collector_.packets.size(); ++i) {
    const auto& p = collector_.packets[i];
    EXPECT_EQ(127, p.payload_type);
    ASSERT_TRUE(p.has_fragmentation);
    EXPECT_EQ(i * 160, p.timestamp) << i;  // the primary's, the newest
    EXPECT_EQ(160u, p.fragmentation.fragmentationLength[0]) << i;
    EXPECT_EQ(0, p.fragmentation.fragmentationPlType[0]) << i;
    EXPECT_EQ(0, p.fragmentation.fragmentationTimeDiff[0]) << i;
    if (i % 2 == 1) {
      ASSERT_EQ(2, p.fragmentation.fragmentationVectorSize) << i;
      EXPECT_EQ(320u, p.fragmentation.fragmentationLength[1]);
      EXPECT_EQ(8, p.fragmentation.fragmentationPlType[1]);
      EXPECT_EQ(160, p.fragmentation.fragmentationTimeDiff[1]);
      EXPECT_EQ(480u, p.payload.size());
      EXPECT_EQ(160u, p.fragmentation.fragmentationOffset[1]);  // back to back within the length
    } else {
      EXPECT_EQ(1, p.fragmentation.fragmentationVectorSize) << i;
      EXPECT_EQ(160u, p.payload.size());
    }
  }
}
