// Two voice media channels on two voice media engines, wired back to back
// through their network interfaces, exchange real audio from synthetic
// microphones: each far end's tone comes out of the other's playout, with
// levels and statistics to match.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libdrellmobile/media/ostravoiceengine.h"
#include "libdrellmobile/media/ostravoicemediachannel.h"
#include "tests/libdrellmobile/media/VoiceChannelFakes.h"
#include "tests/libdrellmobile/media/VoiceEngineFixture.h"
#include "tests/ostra/voice_engine/ToneMeasure.h"

namespace corvid {
namespace {

// Keeps the mixed playout blocks it is given.
class PlayoutTap : public VoiceProcessor {
 public:
  void OnFrame(uint32_t ssrc, MediaProcessorDirection direction, AudioFrame* frame) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ssrc_ = ssrc;
    direction_ = direction;
    rate_ = frame->sampling_frequency;
    samples_.insert(samples_.end(), frame->audio10ms, frame->audio10ms + frame->length);
  }
  plat::WavAudio Audio() {
    std::lock_guard<std::mutex> lock(mutex_);
    plat::WavAudio wav;
    wav.sampleRateHz = rate_;
    wav.channels = 1;
    wav.samples = samples_;
    return wav;
  }
  uint32_t ssrc() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ssrc_;
  }

 private:
  std::mutex mutex_;
  std::vector<int16_t> samples_;
  uint32_t ssrc_ = 0;
  MediaProcessorDirection direction_ = MPD_INVALID;
  int rate_ = 0;
};

struct Side {
  OstraVoiceEngine engine;
  std::unique_ptr<OstraVoiceMediaChannel> channel;
  test::FakeNetworkInterface network;  // what this side sends
  PlayoutTap tap;
};

TEST(VoiceBackToBack, EachSideHearsTheOthersToneWithLevelsAndStats) {
  struct Case {
    const char* codec;
    int rate;
    int id;
    // Both sides receive on a voice-engine channel of the far end's SSRC.
    bool conference;
  };
  for (const Case& c : {Case{"PCMU", 8000, 0, false}, Case{"G722", 16000, 9, false}, Case{"PCMU", 8000, 0, true}}) {
    SCOPED_TRACE(std::string(c.codec) + (c.conference ? " conference" : ""));
    test::SyntheticDevices devices;
    Side a, b;
    const uint32_t kSsrcA = 0x1111, kSsrcB = 0x2222;
    const double kToneA = 440, kToneB = 1000;
    for (Side* s : {&a, &b}) {
      ASSERT_TRUE(s->engine.Init());
      s->channel.reset(static_cast<OstraVoiceMediaChannel*>(s->engine.CreateChannel()));
      ASSERT_NE(nullptr, s->channel);
      s->channel->SetInterface(&s->network);
      if (c.conference) {
        AudioOptions conference;
        conference.conference_mode = true;
        ASSERT_TRUE(s->channel->SetOptions(conference));
      }
      const std::vector<AudioCodec> codecs = {AudioCodec(c.id, c.codec, c.rate, 0, 1, 0)};
      ASSERT_TRUE(s->channel->SetRecvCodecs(codecs));
      ASSERT_TRUE(s->channel->SetSendCodecs(codecs));
      const bool is_a = s == &a;
      ASSERT_TRUE(s->channel->AddSendStream(StreamParams::CreateLegacy(is_a ? kSsrcA : kSsrcB)));
      ASSERT_TRUE(s->channel->AddRecvStream(StreamParams::CreateLegacy(is_a ? kSsrcB : kSsrcA)));
      // The device opens with the first playout: its microphone plays this
      // side's tone.
      devices.SetTone(is_a ? kToneA : kToneB);
      ASSERT_TRUE(s->channel->SetPlayout(true));
      ASSERT_TRUE(s->channel->SetSend(SEND_MICROPHONE));
      ASSERT_TRUE(s->engine.RegisterProcessor(is_a ? kSsrcB : kSsrcA, &s->tap, MPD_RX));
    }
    // The capture processing adapts over time (a steady tone is what a noise
    // suppressor learns to take for noise, and how soon depends on the
    // threads' timing); this test is about the path, so it stays out of it.
    for (Side* s : {&a, &b}) {
      ostra::VoEAudioProcessing* processing = s->engine.voe()->processing();
      ASSERT_EQ(0, processing->SetNsStatus(false));
      ASSERT_EQ(0, processing->SetEcStatus(false));
      ASSERT_EQ(0, processing->SetAgcStatus(false));
    }
    // The test's thread is both channels' worker: it carries the packets.
    // The levels cover the last tenth of a second of playout, so they are
    // read while the far end's packets still come: once they stop, the
    // playout falls silent and so do its levels.
    struct Heard {
      int output = 0;
      size_t activeStreams = 0;
      int activeLevel = 0;
      int receiverLevel = 0;
    };
    Heard heard[2];
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::milliseconds(2500);
    for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
      a.network.DeliverTo(b.channel.get());
      b.network.DeliverTo(a.channel.get());
      if (round % 10 == 0 && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(1000)) {
        for (Side* s : {&a, &b}) {
          Heard& h = heard[s == &a ? 0 : 1];
          h.output = std::max(h.output, s->channel->GetOutputLevel());
          AudioStreamLevels active;
          if (s->channel->GetActiveStreams(&active)) {
            h.activeStreams = std::max(h.activeStreams, active.size());
            for (const auto& stream : active)
              if (stream.first == (s == &a ? kSsrcB : kSsrcA)) h.activeLevel = std::max(h.activeLevel, stream.second);
          }
          VoiceMediaInfo info;
          if (s->channel->GetStats(&info) && info.receivers.size() == 1)
            h.receiverLevel = std::max(h.receiverLevel, info.receivers[0].audio_level);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (Side* s : {&a, &b}) {
      const bool is_a = s == &a;
      SCOPED_TRACE(is_a ? "side a" : "side b");
      const Heard& levels = heard[is_a ? 0 : 1];
      const ostra::test::ToneMeasure tone = ostra::test::MeasureTone(s->tap.Audio(), is_a ? kToneB : kToneA, 1.0);
      EXPECT_GT(tone.snrDb, 15.0) << "the far end's tone in the playout";
      EXPECT_GT(tone.toneRms, 300.0);
      EXPECT_EQ(is_a ? kSsrcB : kSsrcA, s->tap.ssrc());
      EXPECT_GT(levels.output, 0);
      EXPECT_EQ(c.conference ? 1u : 0u, s->channel->receive_channel_count());
      if (c.conference) {
        EXPECT_EQ(1u, levels.activeStreams) << "the far end is heard";
        EXPECT_GT(levels.activeLevel, 0) << "the far end's stream is the one heard";
      } else {
        AudioStreamLevels active;
        ASSERT_TRUE(s->channel->GetActiveStreams(&active));
        EXPECT_EQ(0u, levels.activeStreams) << "no separate receive streams";
      }

      VoiceMediaInfo info;
      ASSERT_TRUE(s->channel->GetStats(&info));
      ASSERT_EQ(1u, info.senders.size());
      EXPECT_EQ(is_a ? kSsrcA : kSsrcB, info.senders[0].ssrc);
      EXPECT_STRCASEEQ(c.codec, info.senders[0].codec_name.c_str());
      EXPECT_GT(info.senders[0].packets_sent, 100);
      EXPECT_GT(info.senders[0].audio_level, 0) << "the microphone is heard";
      EXPECT_GT(info.senders[0].bytes_sent, 100 * c.rate / 100);
      ASSERT_EQ(1u, info.receivers.size());
      EXPECT_EQ(is_a ? kSsrcB : kSsrcA, info.receivers[0].ssrc);
      EXPECT_GT(info.receivers[0].packets_rcvd, 100);
      EXPECT_EQ(0, info.receivers[0].packets_lost);
      EXPECT_GT(levels.receiverLevel, 0);
      EXPECT_GE(info.receivers[0].jitter_buffer_ms, 0);
    }
    for (Side* s : {&a, &b}) {
      EXPECT_TRUE(s->engine.UnregisterProcessor(s == &a ? kSsrcB : kSsrcA, &s->tap, MPD_RX));
      s->channel->SetSend(SEND_NOTHING);
      s->channel->SetPlayout(false);
      s->channel->SetInterface(nullptr);
      s->channel.reset();
      s->engine.Terminate();
    }
  }
}

}  // namespace
}  // namespace corvid
