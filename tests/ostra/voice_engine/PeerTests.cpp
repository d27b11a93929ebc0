// Independent peers: GStreamer sends and receives Opus over RTP on 127.0.0.1
// with an engine on its UDP socket transport, and ffmpeg decodes a capture
// of what an engine sends.
#include <gtest/gtest.h>
#include <strings.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Audio/WavFile.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/RunCommand.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/ostra/modules/audio_coding/OggOpusWriter.h"
#include "tests/ostra/voice_engine/ToneMeasure.h"
#include "tests/ostra/voice_engine/VoeApiTestSupport.h"

namespace ostra::test {
namespace {

// 480 frames at 48000 Hz make a device period of 10 ms. The tone is what the engine hears as its
// microphone, and `out` names the WAV file for its speaker.
plat::SyntheticAudioDevice::Options ToneDevice(double hz, const std::string& out) {
  plat::SyntheticAudioDevice::Options o;
  o.format.sampleRateHz = 48000;
  o.format.channels = 1;
  o.format.periodFrames = 480;
  o.toneHz = hz;
  o.outputWavPath = out;
  return o;
}

// On success `inst` holds the matching row; on failure it is left with whatever was read last, so
// callers must check the result. Case is ignored in the name.
bool FindCodec(VoECodec* codec, const char* name, CodecInst& inst) {
  for (int i = 0; i < codec->NumOfCodecs(); ++i) {
    if (codec->GetCodec(i, inst) == 0 && strcasecmp(inst.plname, name) == 0) return true;
  }
  return false;
}

TEST(GstreamerPeerTest, OpusBothWaysOverTheUdpTransport) {
  // When the helper answers false the test returns early and checks nothing.
  if (!rellix::test::RequirePeer("gstreamer")) return;
  rellix::test::TemporaryHome home;
  const std::string engineOut = home.path() + "/engine.wav";
  const std::string gstOut = home.path() + "/gst.wav";
  const int enginePort = FreePortPair();
  int gstPort = FreePortPair();
  while (gstPort == enginePort) gstPort = FreePortPair();

  // Created before the engine and outside its scope, so the device is there for as long as the
  // engine uses it.
  SyntheticAudio audio(ToneDevice(440, engineOut));
  {
    Engine e;
    ASSERT_EQ(0, e.base->Init());
    const int ch = e.base->CreateChannel();
    CodecInst opus;
    ASSERT_TRUE(FindCodec(e.codec, "opus", opus));
    ASSERT_EQ(0, e.codec->SetSendCodec(ch, opus));
    ASSERT_EQ(0, e.base->SetLocalReceiver(ch, enginePort));
    ASSERT_EQ(0, e.base->SetSendDestination(ch, gstPort, "127.0.0.1"));
    ASSERT_EQ(0, e.base->StartReceive(ch));
    ASSERT_EQ(0, e.base->StartPlayout(ch));
    ASSERT_EQ(0, e.base->StartSend(ch));

    // GStreamer sends and expects the payload type from the engine's own codec table, so the two
    // sides agree in both directions.
    const std::string pt = std::to_string(opus.pltype);
    const std::string caps = "application/x-rtp,media=audio,clock-rate=48000,encoding-name=OPUS,payload=" + pt;
    // One command holds two independent chains, one sending to the engine's port and one receiving
    // on `gstPort`. The interrupt after five seconds, together with -e, becomes an end of stream,
    // which lets wavenc complete its header before the process exits.
    const std::string pipeline =
        "timeout -s INT 5 gst-launch-1.0 -e "
        "audiotestsrc freq=1000 volume=0.25 is-live=true ! audioconvert ! audioresample ! "
        "audio/x-raw,rate=48000,channels=1 ! opusenc frame-size=20 ! rtpopuspay pt=" + pt +
        " ! udpsink host=127.0.0.1 port=" + std::to_string(enginePort) +
        " udpsrc address=127.0.0.1 port=" + std::to_string(gstPort) + " caps=\"" + caps +
        "\" ! rtpjitterbuffer latency=60 ! rtpopusdepay ! opusdec ! audioconvert ! audioresample ! "
        "audio/x-raw,rate=48000,channels=1,format=S16LE ! wavenc ! filesink location=" + gstOut + " 2>&1";
    // This blocks until the pipeline ends, while the engine goes on sending and playing on other
    // threads.
    const auto result = rellix::test::RunCommand(pipeline);
    EXPECT_NE(std::string::npos, result.output.find("EOS")) << result.output;
    ASSERT_EQ(0, e.base->StopSend(ch));
    ASSERT_EQ(0, e.base->StopPlayout(ch));
    ASSERT_EQ(0, e.base->Terminate());
  }
  plat::WavAudio engineHeard, gstHeard;
  ASSERT_EQ(0, plat::readWavFile(engineOut, engineHeard));
  ASSERT_EQ(0, plat::readWavFile(gstOut, gstHeard));
  // The two sides use different tones, so an engine that merely heard its own 440 Hz would fail
  // here.
  EXPECT_GT(MeasureTone(engineHeard, 1000, 1.5).snrDb, 20.0) << "GStreamer's tone in the engine's speaker";
  EXPECT_GT(MeasureTone(gstHeard, 440, 1.5).snrDb, 20.0) << "the engine's tone in GStreamer's output";
}

// Keeps every RTP payload the engine sends, with its time stamp.
class CaptureTransport : public Transport {
 public:
  int SendPacket(int, const void* data, int len) override {
    // Packets with nothing to keep are still reported as sent in full, so the channel sees no
    // transport error.
    if (len <= 12) return len;
    const auto* p = static_cast<const uint8_t*>(data);
    // The low four bits of the first byte count the contributing sources, four bytes each: with
    // two of them the header is 12 + 8 = 20 bytes.
    const size_t header = 12 + 4 * (p[0] & 0x0f);
    if (static_cast<size_t>(len) <= header) return len;
    // Packets arrive on the engine's sending thread. The test reads the list without the lock,
    // which it may do only after the engine has been terminated.
    std::lock_guard<std::mutex> lock(mutex);
    // The time stamp is in bytes 4 to 7, highest first. Widening each byte before the shift keeps
    // the top one out of the sign bit of an int.
    const uint32_t ts = (uint32_t{p[4]} << 24) | (uint32_t{p[5]} << 16) | (uint32_t{p[6]} << 8) | p[7];
    packets.emplace_back(ts, std::vector<uint8_t>(p + header, p + len));
    return len;
  }
  int SendRTCPPacket(int, const void*, int len) override { return len; }
  std::mutex mutex;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> packets;
};

TEST(FfmpegPeerTest, DecodesACaptureOfTheEnginesOpus) {
  if (!rellix::test::RequirePeer("ffmpeg")) return;
  rellix::test::TemporaryHome home;
  SyntheticAudio audio(ToneDevice(440, ""));
  // Must outlive the engine, which sends into it by reference.
  CaptureTransport capture;
  {
    Engine e;
    ASSERT_EQ(0, e.base->Init());
    const int ch = e.base->CreateChannel();
    CodecInst opus;
    ASSERT_TRUE(FindCodec(e.codec, "opus", opus));
    ASSERT_EQ(0, e.codec->SetSendCodec(ch, opus));
    ASSERT_EQ(0, e.network->SetExternalTransport(ch, capture));
    ASSERT_EQ(0, e.base->StartSend(ch));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_EQ(0, e.base->StopSend(ch));
    ASSERT_EQ(0, e.base->Terminate());
  }
  ASSERT_GT(capture.packets.size(), 50u);
  acmtest::OggOpusWriter writer(1);
  const uint32_t first = capture.packets.front().first;
  for (size_t i = 0; i < capture.packets.size(); ++i) {
    // Ogg positions mark the end of a packet, so 960 samples, one 20 ms packet, are added: the
    // first gets 960, the next 1920. The unsigned subtraction stays right even if the time stamp
    // wraps during the capture. The last argument is true just for the final packet.
    writer.AddPacket(capture.packets[i].second, capture.packets[i].first - first + 960,
                     i + 1 == capture.packets.size());
  }
  const std::string ogg = home.path() + "/capture.opus";
  const std::string wav = home.path() + "/decoded.wav";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // ffmpeg opens it.
  std::ofstream(ogg, std::ios::binary)
      .write(reinterpret_cast<const char*>(writer.bytes().data()), static_cast<std::streamsize>(writer.bytes().size()));
  const auto result =
      rellix::test::RunCommand("ffmpeg -hide_banner -loglevel error -y -i " + ogg + " -ac 1 -ar 48000 " + wav + " 2>&1");
  ASSERT_EQ(0, result.status) << result.output;
  plat::WavAudio decoded;
  ASSERT_EQ(0, plat::readWavFile(wav, decoded));
  EXPECT_GT(MeasureTone(decoded, 440, 0.5).snrDb, 20.0);
}

}  // namespace
}  // namespace ostra::test
