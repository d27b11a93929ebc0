#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "ostra/modules/utility/audio/file_player.h"
#include "ostra/modules/utility/audio/file_recorder.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/ostra/voice_engine/VoiceEngineTestSupport.h"

namespace voetest {
namespace {

using ostra::AudioFrame;
using ostra::CodecInst;

// Writes `blocks` 10 ms blocks of a tone as raw 16 kHz PCM.
void WriteTonePcm(const std::string& path, double freq, int blocks) {
  ostra::FileRecorder* rec = ostra::FileRecorder::CreateFileRecorder(1, ostra::kFileFormatPcm16kHz);
  CodecInst l16;
  std::strcpy(l16.plname, "L16");
  l16.pltype = 100;
  l16.plfreq = 16000;
  l16.pacsize = 320;
  l16.rate = 320000;
  ASSERT_EQ(0, rec->StartRecordingAudioFile(path.c_str(), l16, 0));
  for (int b = 0; b < blocks; ++b) {
    AudioFrame f;
    f.sample_rate_hz_ = 16000;
    const std::vector<int16_t> tone = ToneBlock(16000, b, freq);
    f.samples_per_channel_ = 160;
    std::memcpy(f.data_, tone.data(), 320);
    rec->RecordAudioToFile(f);
  }
  rec->StopRecording();
  ostra::FileRecorder::DestroyFileRecorder(rec);
}

class ChannelFileTest : public ::testing::Test {
 protected:
  LoopTransport transport;
  LoopTransport back;
  Engine far{1};
  Engine engine_;
  rellix::test::TemporaryFolder folder_{"voe-channel-file"};
};

TEST_F(ChannelFileTest, LocalFileIsMixedIntoPlayoutAndRecorded) {
  const std::string tonePath = folder_.file("tone.pcm");
  WriteTonePcm(tonePath, 700, 200);
  Channel* ch = engine_.NewChannel();
  ch->RegisterExternalTransport(transport);
  ASSERT_EQ(0, ch->StartPlayout());
  ASSERT_EQ(0, ch->StartPlayingFileLocally(tonePath.c_str(), false, ostra::kFileFormatPcm16kHz, 0, 1.0f, 0,
                                           nullptr));
  EXPECT_EQ(1, ch->IsPlayingFileLocally());
  EXPECT_EQ(-1, ch->StartPlayingFileLocally(tonePath.c_str(), false, ostra::kFileFormatPcm16kHz, 0, 1.0f, 0,
                                            nullptr));
  EXPECT_EQ(8020, engine_.statistics_.LastError());
  const std::string recPath = folder_.file("playout.pcm");
  ASSERT_EQ(0, ch->StartRecordingPlayout(recPath.c_str(), nullptr));
  std::vector<int16_t> heard;
  for (int block = 0; block < 40; ++block) {
    AudioFrame out;
    ASSERT_EQ(0, engine_.Playout(16000, 1, out));
    if (block >= 10) heard.insert(heard.end(), out.data_, out.data_ + out.samples_per_channel_);
  }
  EXPECT_GT(Goertzel(heard, 700, 16000), 100 * (Goertzel(heard, 1500, 16000) + 1)) << "the file plays";
  ASSERT_EQ(0, ch->StopRecordingPlayout());
  EXPECT_EQ(-1, ch->StopRecordingPlayout());
  EXPECT_GT(std::filesystem::file_size(recPath), 30u * 320u);
  ASSERT_EQ(0, ch->StopPlayingFileLocally());
  EXPECT_EQ(0, ch->IsPlayingFileLocally());
  EXPECT_EQ(0, ch->StopPlayingFileLocally()) << "not playing: a warning";
}

TEST_F(ChannelFileTest, FileAsMicrophoneReachesTheFarEnd) {
  const std::string tonePath = folder_.file("mic.pcm");
  WriteTonePcm(tonePath, 700, 200);
  Channel* a = engine_.NewChannel();
  Channel* b = far.NewChannel();
  ASSERT_TRUE(SendOneWay(a, b, transport, back));
  ASSERT_EQ(0, a->StartPlayingFileAsMicrophone(tonePath.c_str(), false, ostra::kFileFormatPcm16kHz, 0, 1.0f, 0,
                                               nullptr));
  EXPECT_EQ(0, a->StartPlayingFileAsMicrophone(tonePath.c_str(), false, ostra::kFileFormatPcm16kHz, 0, 1.0f, 0,
                                               nullptr))
      << "already playing: a warning, 0";
  EXPECT_EQ(8020, engine_.statistics_.LastError());
  std::vector<int16_t> heard;
  for (int block = 0; block < 60; ++block) {
    engine_.Capture(ToneBlock(16000, block, 1500), 16000);
    AudioFrame out;
    far.Playout(8000, 1, out);
    if (block >= 20) heard.insert(heard.end(), out.data_, out.data_ + out.samples_per_channel_);
  }
  EXPECT_GT(Goertzel(heard, 700, 8000), 100 * Goertzel(heard, 1500, 8000)) << "the file replaced the microphone";
  ASSERT_EQ(0, a->StopPlayingFileAsMicrophone());
}

// A file that is not looped ends by itself: its player tells the channel so
// from inside the read that reached the end, and the channel marks it done.
TEST_F(ChannelFileTest, FilesThatEndStopPlayingOnTheirOwn) {
  const std::string tonePath = folder_.file("short.pcm");
  WriteTonePcm(tonePath, 700, 5);
  Channel* ch = engine_.NewChannel();
  ASSERT_EQ(0, ch->RegisterExternalTransport(transport));
  ASSERT_EQ(0, ch->StartSend());
  ASSERT_EQ(0, ch->StartPlayout());
  ASSERT_EQ(0, ch->StartPlayingFileAsMicrophone(tonePath.c_str(), false, ostra::kFileFormatPcm16kHz, 0, 1.0f, 0,
                                                nullptr));
  ASSERT_EQ(0, ch->StartPlayingFileLocally(tonePath.c_str(), false, ostra::kFileFormatPcm16kHz, 0, 1.0f, 0,
                                           nullptr));
  for (int block = 0; block < 20; ++block) {
    engine_.Capture(ToneBlock(16000, block, 1500), 16000);
    AudioFrame out;
    ASSERT_EQ(0, engine_.Playout(16000, 1, out));
  }
  EXPECT_EQ(0, ch->IsPlayingFileAsMicrophone());
  EXPECT_EQ(0, ch->IsPlayingFileLocally());
}

TEST_F(ChannelFileTest, RtpDumpsAndRtcpRefusals) {
  Channel* ch = engine_.NewChannel();
  ch->RegisterExternalTransport(transport);
  const std::string dump = folder_.file("out.rtp");
  EXPECT_EQ(-1, ch->StartRTPDump(dump.c_str(), 2));
  EXPECT_EQ(8005, engine_.statistics_.LastError());
  ASSERT_EQ(0, ch->StartRTPDump(dump.c_str(), 1));
  EXPECT_TRUE(ch->RTPDumpIsActive(1));
  EXPECT_FALSE(ch->RTPDumpIsActive(0));
  ch->StartSend();
  for (int block = 0; block < 10; ++block) engine_.Capture(ToneBlock(16000, block, 500), 16000);
  ASSERT_EQ(0, ch->StopRTPDump(1));
  // The text line, the 16-byte header and five 8 + 172 byte PCMU records.
  EXPECT_EQ(14u + 16u + 5 * (8 + 172), std::filesystem::file_size(dump));

  EXPECT_EQ(-1, ch->SendApplicationDefinedRTCPPacket(1, 0x41424344, "abcdef", 6));
  EXPECT_EQ(8005, engine_.statistics_.LastError());
  EXPECT_EQ(0, ch->SendApplicationDefinedRTCPPacket(1, 0x41424344, "abcdefgh", 8));
  unsigned int csrcs[15];
  EXPECT_EQ(0, ch->GetRemoteCSRCs(csrcs));
  EXPECT_EQ(-1, ch->GetRemoteCSRCs(nullptr));
  EXPECT_EQ(-1, ch->SetLocalSSRC(1234)) << "already sending";
  EXPECT_EQ(8018, engine_.statistics_.LastError());

  ASSERT_EQ(0, ch->SetPeriodicDeadOrAliveStatus(true, 7));
  ASSERT_EQ(0, ch->SetPeriodicDeadOrAliveStatus(false, 0));
  bool enabled = true;
  int sample = 0;
  ch->GetPeriodicDeadOrAliveStatus(enabled, sample);
  EXPECT_FALSE(enabled);
  ASSERT_EQ(0, ch->SetPeriodicDeadOrAliveStatus(true, 7));
  ch->GetPeriodicDeadOrAliveStatus(enabled, sample);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(7, sample);
}

}  // namespace
}  // namespace voetest

namespace voetest {
namespace {

TEST_F(ChannelFileTest, RtcpSettings) {
  Channel* ch = engine_.NewChannel();
  ch->RegisterExternalTransport(transport);
  ASSERT_EQ(0, ch->SetRTCP_CNAME("alice@example"));
  char cname[256] = {0};
  ASSERT_EQ(0, ch->GetRTCP_CNAME(cname));
  EXPECT_STREQ("alice@example", cname);
  EXPECT_EQ(-1, ch->GetRemoteRTCP_CNAME(nullptr));
  EXPECT_EQ(8005, engine_.statistics_.LastError());
  bool on = false;
  ch->GetRTCPStatus(on);
  EXPECT_TRUE(on) << "compound RTCP after Init";
  ASSERT_EQ(0, ch->SetLocalSSRC(0x1234));
  unsigned int ssrc = 0;
  ch->GetLocalSSRC(ssrc);
  EXPECT_EQ(0x1234u, ssrc);
  ASSERT_EQ(0, ch->SetRTCPStatus(false));
  ch->GetRTCPStatus(on);
  EXPECT_FALSE(on);
  ASSERT_EQ(0, ch->StartSend());
  EXPECT_EQ(-1, ch->SendApplicationDefinedRTCPPacket(1, 0x41424344, "abcd", 4));
  EXPECT_EQ(8087, engine_.statistics_.LastError());
  bool timeout = true;
  int seconds = 5;
  ASSERT_EQ(0, ch->SetPacketTimeoutNotification(true, 3));
  ch->GetPacketTimeoutNotification(timeout, seconds);
  EXPECT_TRUE(timeout);
  EXPECT_EQ(3, seconds);
  ASSERT_EQ(0, ch->SetPacketTimeoutNotification(false, 3));
  ch->GetPacketTimeoutNotification(timeout, seconds);
  EXPECT_FALSE(timeout);
}

}  // namespace
}  // namespace voetest

namespace voetest {
namespace {

TEST_F(ChannelFileTest, StreamFormsPlayAndRecord) {
  const std::string tonePath = folder_.file("stream.pcm");
  WriteTonePcm(tonePath, 700, 100);
  Channel* ch = engine_.NewChannel();
  ch->RegisterExternalTransport(transport);
  ASSERT_EQ(0, ch->StartPlayout());
  EXPECT_EQ(-1, ch->StartPlayingFileLocally(static_cast<ostra::InStream*>(nullptr), ostra::kFileFormatPcm16kHz, 0,
                                            1.0f, 0, nullptr));
  EXPECT_EQ(10016, engine_.statistics_.LastError());
  std::unique_ptr<ostra::FileWrapper> in(ostra::FileWrapper::Create());
  ASSERT_EQ(0, in->OpenFile(tonePath.c_str(), true));
  ASSERT_EQ(0, ch->StartPlayingFileLocally(in.get(), ostra::kFileFormatPcm16kHz, 0, 1.0f, 0, nullptr));
  std::unique_ptr<ostra::FileWrapper> out(ostra::FileWrapper::Create());
  const std::string recPath = folder_.file("stream-out.pcm");
  ASSERT_EQ(0, out->OpenFile(recPath.c_str(), false));
  ASSERT_EQ(0, ch->StartRecordingPlayout(out.get(), nullptr));
  std::vector<int16_t> heard;
  for (int block = 0; block < 30; ++block) {
    AudioFrame frame;
    ASSERT_EQ(0, engine_.Playout(16000, 1, frame));
    if (block >= 5) heard.insert(heard.end(), frame.data_, frame.data_ + frame.samples_per_channel_);
  }
  EXPECT_GT(Goertzel(heard, 700, 16000), 100 * (Goertzel(heard, 1500, 16000) + 1));
  ASSERT_EQ(0, ch->StopRecordingPlayout());
  ASSERT_EQ(0, ch->StopPlayingFileLocally());
  out->Flush();
  out->CloseFile();
  EXPECT_GE(std::filesystem::file_size(recPath), 25u * 320u);
}

}  // namespace
}  // namespace voetest
