// An Opus call sends and decodes the channel count it negotiated: a mono
// call's packets are mono to the library's own parser and decoder, the codec
// table's stereo row sends stereo, and each packet received is decoded by the
// library once whichever it is. This binary is linked with
// -Wl,--wrap=opus_decode, so the library's decodes are counted here.
#include <gtest/gtest.h>
#include <opus/opus.h>
#include <strings.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/ostra/codecs/OpusDecodeCounter.h"
#include "tests/ostra/voice_engine/VoeApiTestSupport.h"

namespace ostra::test {
namespace {

constexpr int kRate = 48000;
constexpr int kBlock = kRate / 100;
constexpr int kBlocks = 100;  // one second

// Keeps the Opus payload of every RTP packet a channel sends, and hands the
// packets on to the receiving channel once the send has returned (a real
// transport never calls back into the engine from inside the send).
class Tap : public Transport {
 public:
  int SendPacket(int, const void* data, int len) override {
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (len >= 12) {
      size_t header = 12 + 4 * static_cast<size_t>(bytes[0] & 0x0f);
      if ((bytes[0] & 0x10) && static_cast<size_t>(len) >= header + 4) {
        header += 4 + 4 * static_cast<size_t>((bytes[header + 2] << 8) | bytes[header + 3]);
      }
      if (static_cast<size_t>(len) > header) payloads.emplace_back(bytes + header, bytes + len);
    }
    pending.emplace_back(bytes, bytes + len);
    return len;
  }
  void deliver() {
    for (const auto& packet : pending) network->ReceivedRTPPacket(to, packet.data(), static_cast<unsigned>(packet.size()));
    pending.clear();
  }
  int SendRTCPPacket(int, const void*, int len) override { return len; }

  VoENetwork* network = nullptr;
  int to = -1;
  std::vector<std::vector<uint8_t>> payloads;
  std::vector<std::vector<uint8_t>> pending;
};

struct ChannelCase {
  const char* name;
  int channels;
};

class OpusCallChannels : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(OpusCallChannels, SendsAndDecodesTheNegotiatedChannelsOnce) {
  const int channels = GetParam().channels;
  SyntheticAudio audio;
  Engine e;
  ASSERT_EQ(0, e.base->Init());
  // The test drives both device callbacks itself.
  e.impl().set_ext_recording(true);
  e.impl().set_ext_playout(true);
  const int sender = e.base->CreateChannel();
  const int receiver = e.base->CreateChannel();
  CodecInst opus{};
  bool found = false;
  for (int i = 0; i < e.codec->NumOfCodecs() && !found; ++i) {
    found = e.codec->GetCodec(i, opus) == 0 && strcasecmp(opus.plname, "opus") == 0;
  }
  ASSERT_TRUE(found);
  EXPECT_EQ(2, opus.channels) << "the table offers the stereo row";
  opus.channels = channels;
  ASSERT_EQ(0, e.codec->SetSendCodec(sender, opus));
  ASSERT_EQ(0, e.codec->SetRecPayloadType(receiver, opus));
  Tap tap;
  tap.network = e.network;
  tap.to = receiver;
  Tap back;
  back.network = e.network;
  back.to = sender;
  ASSERT_EQ(0, e.network->SetExternalTransport(sender, tap));
  ASSERT_EQ(0, e.network->SetExternalTransport(receiver, back));
  ASSERT_EQ(0, e.base->StartReceive(receiver));
  ASSERT_EQ(0, e.base->StartPlayout(receiver));
  ASSERT_EQ(0, e.base->StartSend(sender));

  AudioTransport& callbacks = e.impl();
  std::vector<int16_t> mic(kBlock), speaker(kBlock), played;
  uint32_t level = 0, out = 0;
  g_library_decodes = 0;
  for (int b = 0; b < kBlocks; ++b) {
    for (int i = 0; i < kBlock; ++i) {
      mic[static_cast<size_t>(i)] =
          static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * (b * kBlock + i) / kRate));
    }
    ASSERT_EQ(0, callbacks.RecordedDataIsAvailable(mic.data(), kBlock, 2, 1, kRate, 20, 0, 0, level));
    tap.deliver();
    ASSERT_EQ(0, callbacks.NeedMorePlayData(kBlock, 2, 1, kRate, speaker.data(), out));
    played.insert(played.end(), speaker.begin(), speaker.end());
  }
  const int engine_decodes = g_library_decodes;
  EXPECT_EQ(0, e.base->StopSend(sender));
  EXPECT_EQ(0, e.base->StopPlayout(receiver));
  EXPECT_EQ(0, e.base->Terminate());

  ASSERT_GT(tap.payloads.size(), 20u);
  EXPECT_GT(engine_decodes, 0);
  EXPECT_LE(engine_decodes, static_cast<int>(tap.payloads.size())) << "a packet is decoded once";

  // The library's own reading of what was sent.
  int error = OPUS_OK;
  OpusDecoder* decoder = opus_decoder_create(kRate, channels, &error);
  ASSERT_EQ(OPUS_OK, error);
  double energy = 0;
  for (const auto& payload : tap.payloads) {
    ASSERT_EQ(channels, opus_packet_get_nb_channels(payload.data())) << "the packet's own channel flag";
    std::vector<opus_int16> pcm(static_cast<size_t>(5760 * channels));
    const int n = opus_decode(decoder, payload.data(), static_cast<opus_int32>(payload.size()), pcm.data(), 5760, 0);
    ASSERT_GT(n, 0);
    for (int i = 0; i < n * channels; ++i) energy += static_cast<double>(pcm[static_cast<size_t>(i)]) * pcm[static_cast<size_t>(i)];
  }
  opus_decoder_destroy(decoder);
  EXPECT_GT(energy, 0) << "the tone was encoded";

  // The call's own playout carries the tone once the jitter buffer holds it.
  double heard = 0;
  for (size_t i = played.size() / 2; i < played.size(); ++i) heard += static_cast<double>(played[i]) * played[i];
  EXPECT_GT(heard / static_cast<double>(played.size() / 2), 1e5) << "the receiving channel played the tone";
}

INSTANTIATE_TEST_SUITE_P(Negotiated, OpusCallChannels,
                         ::testing::Values(ChannelCase{"Mono", 1}, ChannelCase{"Stereo", 2}),
                         [](const ::testing::TestParamInfo<ChannelCase>& info) { return info.param.name; });

}  // namespace
}  // namespace ostra::test
