// The module's receive side: codecs registered in the jitter buffers,
// payloads of a sending module played out, stereo over master and slave,
// and the limits of the stereo split.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "AcmTestHelpers.h"
#include "ostra/modules/audio_coding/audio_coding_module_impl.h"

using acmtest::Codec;
using acmtest::PacketCollector;

namespace {

struct Loop {
  explicit Loop(const ostra::CodecInst& send, const ostra::CodecInst& receive)
      : sender(1), receiver(2) {
    sender.RegisterTransportCallback(&collector);
    EXPECT_EQ(0, sender.RegisterSendCodec(send));
    EXPECT_EQ(0, receiver.RegisterReceiveCodec(receive));
  }

  // Sends `blocks` 10 ms blocks of `input` (at `rate`, `channels`), hands
  // every packet to the receiver and pulls 10 ms per block at `rate`.
  std::vector<int16_t> Run(const std::vector<int16_t>& input, int rate, int channels, int blocks,
                           int* pull_failures = nullptr) {
    std::vector<int16_t> out;
    ostra::AudioFrame in_frame;
    ostra::AudioFrame out_frame;
    size_t delivered = 0;
    for (int b = 0; b < blocks; ++b) {
      acmtest::FillFrame(in_frame, input, b, rate, channels, static_cast<uint32_t>(b * (rate / 100)));
      EXPECT_EQ(0, sender.Add10MsData(in_frame));
      sender.Process();
      for (; delivered < collector.packets.size(); ++delivered) {
        const auto& p = collector.packets[delivered];
        ostra::OstraRTPHeader h;
        h.header.payloadType = p.payload_type;
        h.header.sequenceNumber = static_cast<uint16_t>(seq++);
        h.header.timestamp = p.timestamp;
        h.header.ssrc = 0x1234;
        h.audio.isCNG = p.frame_type == ostra::kAudioFrameCN;
        EXPECT_EQ(0, receiver.IncomingPacket(p.payload.data(), static_cast<int32_t>(p.payload.size()), h));
      }
      if (receiver.PlayoutData10Ms(rate, out_frame) != 0) {
        if (pull_failures) ++*pull_failures;
        continue;
      }
      EXPECT_EQ(rate / 100, out_frame.samples_per_channel_);
      last_channels = out_frame.num_channels_;
      out.insert(out.end(), out_frame.data_, out_frame.data_ + out_frame.samples_per_channel_ * out_frame.num_channels_);
    }
    return out;
  }

  ostra::AudioCodingModuleImpl sender;
  ostra::AudioCodingModuleImpl receiver;
  PacketCollector collector;
  int seq = 100;
  int last_channels = 0;
};

std::vector<int16_t> Channel(const std::vector<int16_t>& interleaved, int channels, int which) {
  std::vector<int16_t> out;
  for (size_t i = which; i < interleaved.size(); i += channels) out.push_back(interleaved[i]);
  return out;
}

}  // namespace

TEST(AcmReceiveTest, PayloadsOfEachCodecPlayOutCloseToTheInput) {
  struct Case {
    ostra::CodecInst codec;
    int rate;
    double min_snr_db;
  } cases[] = {
      {Codec("PCMU", 0, 8000, 160, 1, 64000), 8000, 30},
      {Codec("PCMA", 8, 8000, 160, 1, 64000), 8000, 30},
      {Codec("L16", 108, 16000, 320, 1, 256000), 16000, 60},
      {Codec("G722", 9, 16000, 320, 1, 64000), 16000, 15},
      {Codec("opus", 120, 48000, 960, 1, 64000), 48000, 10},
  };
  for (const auto& c : cases) {
    Loop loop(c.codec, c.codec);
    const int blocks = 150;
    auto input = acmtest::Tone(c.rate, blocks * c.rate / 100, 1);
    auto output = loop.Run(input, c.rate, 1, blocks);
    ASSERT_EQ(input.size(), output.size()) << c.codec.plname;
    int lag = 0;
    // After the first second the jitter buffer has settled on its delay.
    double snr = acmtest::BestSnrDb(input, output, c.rate, c.rate / 4, c.rate / 5, &lag);
    EXPECT_GE(snr, c.min_snr_db) << c.codec.plname << " lag " << lag;
    RecordProperty(std::string(c.codec.plname) + "_snr_db", static_cast<int>(snr));
  }
}

TEST(AcmReceiveTest, BothPayloadNumberingsSelectTheSameCodec) {
  // The offer table numbers Opus 111, the database 120: either plays.
  for (int pltype : {111, 120}) {
    auto opus = Codec("opus", pltype, 48000, 960, 1, 64000);
    Loop loop(opus, opus);
    auto input = acmtest::Tone(48000, 60 * 480, 1);
    auto output = loop.Run(input, 48000, 1, 60);
    ostra::CodecInst received;
    ASSERT_EQ(0, loop.receiver.ReceiveCodec(received)) << pltype;
    EXPECT_STREQ("opus", received.plname);
    EXPECT_EQ(pltype, received.pltype);
    EXPECT_EQ(32000, loop.receiver.ReceiveFrequency());  // Opus decodes at 32 kHz
    EXPECT_GT(acmtest::BestSnrDb(input, output, 9600, 9600, 4800), 10) << pltype;
  }
  // CN at 16 kHz under the offer's 105 replaces the database's 98.
  ostra::AudioCodingModuleImpl receiver(3);
  ASSERT_EQ(0, receiver.RegisterReceiveCodec(Codec("CN", 105, 16000, 480, 1, 0)));
  ASSERT_EQ(0, receiver.RegisterReceiveCodec(Codec("telephone-event", 126, 8000, 240, 1, 0)));
  ASSERT_EQ(0, receiver.RegisterReceiveCodec(Codec("L16", 108, 16000, 320, 1, 256000)));
  EXPECT_EQ(0, receiver.UnregisterReceiveCodec(98));  // nothing under 98 any more
  EXPECT_EQ(0, receiver.UnregisterReceiveCodec(105));
}

TEST(AcmReceiveTest, StereoOpusPlaysBothChannelsThroughMasterAndSlave) {
  auto opus = Codec("opus", 111, 48000, 960, 2, 96000);
  Loop loop(opus, opus);
  EXPECT_TRUE(loop.receiver.HasSlaveJitterBuffer());
  const int blocks = 120;
  auto input = acmtest::Tone(48000, blocks * 480, 2);
  auto output = loop.Run(input, 48000, 2, blocks);
  EXPECT_EQ(2, loop.last_channels);
  auto in_l = Channel(input, 2, 0), in_r = Channel(input, 2, 1);
  auto out_l = Channel(output, 2, 0), out_r = Channel(output, 2, 1);
  EXPECT_GT(acmtest::BestSnrDb(in_l, out_l, 9600, 9600, 4800), 8);
  EXPECT_GT(acmtest::BestSnrDb(in_r, out_r, 9600, 9600, 4800), 8);
  // Unregistering the only stereo codec removes the slave.
  EXPECT_EQ(0, loop.receiver.UnregisterReceiveCodec(111));
  EXPECT_FALSE(loop.receiver.HasSlaveJitterBuffer());
}

TEST(AcmReceiveTest, StereoSplitRefusesPayloadsThatDoNotFitItsBuffer) {
  struct Case {
    ostra::CodecInst codec;
    int largest_accepted;  // bytes of payload
  } cases[] = {
      // A true-stereo codec doubles the payload when it is split.
      {Codec("opus", 120, 48000, 960, 2, 64000), 1280},
      {Codec("PCMU", 110, 8000, 160, 2, 64000), 2560},
  };
  for (const auto& c : cases) {
    ostra::AudioCodingModuleImpl receiver(4);
    ASSERT_EQ(0, receiver.RegisterReceiveCodec(c.codec));
    std::vector<uint8_t> payload(c.largest_accepted + 1, 0x55);
    ostra::OstraRTPHeader h;
    h.header.payloadType = static_cast<uint8_t>(c.codec.pltype);
    h.header.timestamp = 1000;
    h.header.sequenceNumber = 1;
    EXPECT_EQ(-1, receiver.IncomingPacket(payload.data(), c.largest_accepted + 1, h)) << c.codec.plname;
    h.header.sequenceNumber = 2;
    h.header.timestamp = 2000;
    EXPECT_NE(-1, receiver.IncomingPacket(payload.data(), c.largest_accepted, h)) << c.codec.plname;
  }
}

TEST(AcmReceiveTest, ComfortNoiseWhileStereoIsDropped) {
  ostra::AudioCodingModuleImpl receiver(5);
  ASSERT_EQ(0, receiver.RegisterReceiveCodec(Codec("PCMU", 110, 8000, 160, 2, 64000)));
  uint8_t payload[320] = {0};
  ostra::OstraRTPHeader h;
  h.header.payloadType = 110;
  ASSERT_EQ(0, receiver.IncomingPacket(payload, 320, h));
  uint8_t sid[9] = {40, 1, 2, 3, 4, 5, 6, 7, 8};
  h.header.payloadType = 13;
  h.header.sequenceNumber = 1;
  h.header.timestamp = 160;
  h.audio.isCNG = true;
  EXPECT_EQ(0, receiver.IncomingPacket(sid, 9, h));
  ostra::CodecInst received;
  ASSERT_EQ(0, receiver.ReceiveCodec(received));
  EXPECT_EQ(110, received.pltype);  // the stereo codec stays current
}

TEST(AcmReceiveTest, PlayoutSettingsAndTheirLimits) {
  ostra::AudioCodingModuleImpl receiver(6);
  EXPECT_EQ(-1, receiver.SetMinimumPlayoutDelay(10001));
  EXPECT_EQ(-1, receiver.SetMinimumPlayoutDelay(-1));
  EXPECT_EQ(0, receiver.SetMinimumPlayoutDelay(10000));
  EXPECT_EQ(-1, receiver.SetPlayoutMode(static_cast<ostra::AudioPlayoutMode>(4)));
  EXPECT_EQ(0, receiver.SetPlayoutMode(ostra::streaming));
  EXPECT_EQ(ostra::streaming, receiver.PlayoutMode());
  EXPECT_EQ(-1, receiver.SetBackgroundNoiseMode(static_cast<ostra::ACMBackgroundNoiseMode>(3)));
  EXPECT_EQ(0, receiver.SetBackgroundNoiseMode(ostra::Fade));
  ostra::ACMBackgroundNoiseMode bgn;
  ASSERT_EQ(0, receiver.BackgroundNoiseMode(bgn));
  EXPECT_EQ(ostra::Fade, bgn);
  EXPECT_EQ(-1, receiver.RegisterReceiveCodec(Codec("PCMU", 0, 8000, 160, 3, 64000)));
  EXPECT_EQ(-1, receiver.RegisterReceiveCodec(Codec("PCMU", 128, 8000, 160, 1, 64000)));
  EXPECT_EQ(-1, receiver.RegisterIncomingMessagesCallback(nullptr, 0));
  ostra::ACMNetworkStatistics stats;
  EXPECT_EQ(0, receiver.NetworkStatistics(stats));
}

TEST(AcmReceiveTest, InitialDelayPlaysSilenceUntilEnoughAudioArrived) {
  auto pcmu = Codec("PCMU", 0, 8000, 160, 1, 64000);
  Loop loop(pcmu, pcmu);
  ASSERT_EQ(0, loop.receiver.SetInitialPlayoutDelay(200));
  auto input = acmtest::Tone(8000, 60 * 80, 1);
  ostra::AudioFrame in_frame, out_frame;
  size_t delivered = 0;
  int silent_blocks = 0;
  bool sound = false;
  for (int b = 0; b < 60; ++b) {
    acmtest::FillFrame(in_frame, input, b, 8000, 1, static_cast<uint32_t>(b * 80));
    loop.sender.Add10MsData(in_frame);
    loop.sender.Process();
    for (; delivered < loop.collector.packets.size(); ++delivered) {
      const auto& p = loop.collector.packets[delivered];
      ostra::OstraRTPHeader h;
      h.header.payloadType = p.payload_type;
      h.header.sequenceNumber = static_cast<uint16_t>(delivered);
      h.header.timestamp = p.timestamp;
      loop.receiver.IncomingPacket(p.payload.data(), static_cast<int32_t>(p.payload.size()), h);
    }
    ASSERT_EQ(0, loop.receiver.PlayoutData10Ms(8000, out_frame));
    if (!sound && out_frame.speech_type_ == ostra::AudioFrame::kCNG && out_frame.energy_ == 0) {
      ++silent_blocks;
      for (int i = 0; i < 80; ++i) ASSERT_EQ(0, out_frame.data_[i]);
    } else {
      sound = true;
    }
  }
  // Ten 20 ms packets' worth of time stamps: 200 ms, about 20 blocks.
  EXPECT_GE(silent_blocks, 19);
  EXPECT_LE(silent_blocks, 23);
  EXPECT_TRUE(sound);
}

TEST(AcmReceiveTest, RedPacketSelectsTheCodecOfItsFirstBlock) {
  ostra::AudioCodingModuleImpl receiver(8);
  ASSERT_EQ(0, receiver.RegisterReceiveCodec(Codec("L16", 107, 8000, 80, 1, 128000)));
  ASSERT_EQ(0, receiver.RegisterReceiveCodec(Codec("PCMA", 8, 8000, 160, 1, 64000)));
  std::vector<uint8_t> pcma(160, 0xD5);
  ostra::OstraRTPHeader h;
  h.header.payloadType = 8;
  h.header.timestamp = 0;
  ASSERT_EQ(0, receiver.IncomingPacket(pcma.data(), 160, h));
  ostra::CodecInst received;
  ASSERT_EQ(0, receiver.ReceiveCodec(received));
  EXPECT_STREQ("PCMA", received.plname);
  // RED (RFC 2198) with one block, the primary: F bit clear, payload type 107.
  std::vector<uint8_t> red = {107};
  red.insert(red.end(), 160, 0xFF);
  h.header.payloadType = 127;
  h.header.sequenceNumber = 1;
  h.header.timestamp = 160;
  ASSERT_EQ(0, receiver.IncomingPacket(red.data(), static_cast<int32_t>(red.size()), h));
  ASSERT_EQ(0, receiver.ReceiveCodec(received));
  EXPECT_STREQ("L16", received.plname);
  EXPECT_EQ(107, received.pltype);
}

// The paths of one module on their own threads, as in a call: capture
// (Add10MsData, Process), network (IncomingPacket), playout (PlayoutData10Ms)
// and the API thread changing settings; the packets the module sends come
// back to it. Nothing may deadlock, fail or be lost on the way.
class LoopbackToSelf : public ostra::AudioPacketizationCallback {
 public:
  explicit LoopbackToSelf(ostra::AudioCodingModule* acm) : acm_(acm) {}
  int32_t SendData(ostra::FrameType, uint8_t pt, uint32_t ts, const uint8_t* data, uint16_t len,
                   const ostra::RTPFragmentationHeader*) override {
    ostra::OstraRTPHeader h;
    h.header.payloadType = pt;
    h.header.timestamp = ts;
    h.header.sequenceNumber = seq_++;
    // The channel may call back into the module from its callback.
    if (acm_->IncomingPacket(data, len, h) != 0) ++failures;
    return 0;
  }
  std::atomic<int> failures{0};

 private:
  ostra::AudioCodingModule* acm_;
  uint16_t seq_ = 0;
};

TEST(AcmReceiveTest, CapturePlayoutAndApiThreadsShareOneModule) {
  ostra::AudioCodingModuleImpl acm(9);
  auto pcmu = Codec("PCMU", 0, 8000, 160, 1, 64000);
  ASSERT_EQ(0, acm.RegisterSendCodec(pcmu));
  ASSERT_EQ(0, acm.RegisterReceiveCodec(pcmu));
  LoopbackToSelf loop(&acm);
  acm.RegisterTransportCallback(&loop);
  std::atomic<bool> done{false};
  std::atomic<int> errors{0};
  std::thread capture([&] {
    auto input = acmtest::Tone(8000, 8000, 1);
    ostra::AudioFrame frame;
    for (int b = 0; b < 300; ++b) {
      acmtest::FillFrame(frame, input, b % 100, 8000, 1, static_cast<uint32_t>(b * 80));
      if (acm.Add10MsData(frame) != 0 || acm.Process() < 0) ++errors;
    }
    done = true;
  });
  std::thread playout([&] {
    ostra::AudioFrame out;
    while (!done) {
      if (acm.PlayoutData10Ms(16000, out) != 0) ++errors;
      std::this_thread::yield();
    }
  });
  std::thread api([&] {
    int i = 0;
    while (!done) {
      acm.SetVAD(i % 2 == 0, i % 2 == 0, ostra::VADNormal);
      ostra::CodecInst c;
      acm.SendCodec(c);
      acm.ReceiveFrequency();
      ostra::ACMNetworkStatistics stats;
      acm.NetworkStatistics(stats);
      ++i;
      std::this_thread::yield();
    }
  });
  capture.join();
  playout.join();
  api.join();
  EXPECT_EQ(0, errors.load());
  EXPECT_EQ(0, loop.failures.load());
}

TEST(AcmReceiveTest, PayloadsWithoutRtpHeaderGetAMadeUpOne) {
  auto pcmu = Codec("PCMU", 0, 8000, 160, 1, 64000);
  ostra::AudioCodingModuleImpl receiver(10);
  std::vector<uint8_t> payload(160, 0xFF);
  EXPECT_EQ(-1, receiver.IncomingPayload(payload.data(), 160, 0, 0));  // no codec for the type yet
  EXPECT_EQ(-1, receiver.IncomingPayload(payload.data(), -1, 0, 0));
  ASSERT_EQ(0, receiver.RegisterReceiveCodec(pcmu));
  // A tone, encoded by a sender, handed over without headers or time stamps.
  ostra::AudioCodingModuleImpl sender(11);
  acmtest::PacketCollector collector;
  sender.RegisterTransportCallback(&collector);
  ASSERT_EQ(0, sender.RegisterSendCodec(pcmu));
  auto input = acmtest::Tone(8000, 8000, 1);
  ostra::AudioFrame in_frame, out_frame;
  std::vector<int16_t> output;
  size_t delivered = 0;
  uint32_t ts_at_50 = 0, ts_at_90 = 0;
  for (int b = 0; b < 100; ++b) {
    acmtest::FillFrame(in_frame, input, b, 8000, 1, static_cast<uint32_t>(b * 80));
    sender.Add10MsData(in_frame);
    sender.Process();
    for (; delivered < collector.packets.size(); ++delivered) {
      const auto& p = collector.packets[delivered];
      ASSERT_EQ(0, receiver.IncomingPayload(p.payload.data(), static_cast<int32_t>(p.payload.size()), 0, 0));
    }
    ASSERT_EQ(0, receiver.PlayoutData10Ms(8000, out_frame));
    output.insert(output.end(), out_frame.data_, out_frame.data_ + 80);
    if (b == 50) {
      ASSERT_EQ(0, receiver.PlayoutTimestamp(ts_at_50));
    }
    if (b == 90) {
      ASSERT_EQ(0, receiver.PlayoutTimestamp(ts_at_90));
    }
  }
  // The made-up time stamps advance by the frame size: the audio is
  // continuous and the playout clock moves 80 ticks per 10 ms.
  EXPECT_GT(acmtest::BestSnrDb(input, output, 4000, 2000, 800), 30);
  EXPECT_NEAR(40 * 80, static_cast<double>(ts_at_90 - ts_at_50), 160);
}
