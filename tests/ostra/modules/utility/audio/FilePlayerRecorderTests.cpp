#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ostra/modules/utility/audio/file_player.h"
#include "ostra/modules/utility/audio/file_recorder.h"
#include "tests/Support/TemporaryHome.h"

namespace ostra {
namespace {

CodecInst Codec(const char* name, int pltype, int freq, int pacsize, int channels, int rate) {
  CodecInst c;
  std::strcpy(c.plname, name);
  c.pltype = pltype;
  c.plfreq = freq;
  c.pacsize = pacsize;
  c.channels = channels;
  c.rate = rate;
  return c;
}

// What the mixers and channels record into, by the codec asked for.
TEST(RecordingFileFormat, FollowsTheCodecAndFallsBackToWideBandPcm) {
  struct Case {
    const char* name;
    FileFormats format;
  } cases[] = {{"L16", kFileFormatWav},       {"pcmu", kFileFormatWav},          {"PCMA", kFileFormatWav},
               {"G722", kFileFormatCompressed}, {"ILBC", kFileFormatCompressed}, {"opus", kFileFormatCompressed}};
  for (const Case& c : cases) {
    const CodecInst asked = Codec(c.name, 0, 8000, 160, 1, 64000);
    const CodecInst* codec = &asked;
    CodecInst fallback{};
    EXPECT_EQ(c.format, RecordingFileFormatForCodec(codec, fallback)) << c.name;
    EXPECT_EQ(&asked, codec) << c.name;
  }
  const CodecInst* none = nullptr;
  CodecInst fallback{};
  EXPECT_EQ(kFileFormatPcm16kHz, RecordingFileFormatForCodec(none, fallback));
  ASSERT_EQ(&fallback, none);
  EXPECT_STREQ("L16", fallback.plname);
  EXPECT_EQ(16000, fallback.plfreq);
  EXPECT_EQ(320, fallback.pacsize);
  EXPECT_EQ(1, fallback.channels);
}

// 10 ms blocks of a 500 Hz tone at the given rate.
AudioFrame ToneFrame(int rate, int block, int channels = 1) {
  AudioFrame f;
  f.sample_rate_hz_ = rate;
  f.samples_per_channel_ = rate / 100;
  f.num_channels_ = channels;
  for (int i = 0; i < f.samples_per_channel_; ++i) {
    const double t = static_cast<double>(block * f.samples_per_channel_ + i) / rate;
    const int16_t v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 500 * t));
    for (int c = 0; c < channels; ++c) f.data_[i * channels + c] = v;
  }
  return f;
}

struct Deleter {
  void operator()(FilePlayer* p) const { FilePlayer::DestroyFilePlayer(p); }
  void operator()(FileRecorder* r) const { FileRecorder::DestroyFileRecorder(r); }
};

std::vector<int16_t> PlayAll(FilePlayer& player, int rate, int maxBlocks, std::vector<int>* lengths = nullptr) {
  std::vector<int16_t> out;
  int16_t buf[1920];
  for (int i = 0; i < maxBlocks; ++i) {
    int n = 0;
    if (player.Get10msAudioFromFile(buf, n, rate) != 0 || n == 0) break;
    if (lengths) lengths->push_back(n);
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

TEST(FilePlayerTest, FactoriesTakeOnlyAudioFormats) {
  EXPECT_EQ(nullptr, FilePlayer::CreateFilePlayer(1, kFileFormatAvi));
  EXPECT_EQ(nullptr, FilePlayer::CreateFilePlayer(1, static_cast<FileFormats>(5)));
  EXPECT_EQ(nullptr, FileRecorder::CreateFileRecorder(1, kFileFormatAvi));
  for (FileFormats f : {kFileFormatWav, kFileFormatCompressed, kFileFormatPreEncoded, kFileFormatPcm16kHz,
                        kFileFormatPcm8kHz, kFileFormatPcm32kHz}) {
    std::unique_ptr<FilePlayer, Deleter> p(FilePlayer::CreateFilePlayer(1, f));
    EXPECT_NE(nullptr, p.get()) << f;
  }
}

TEST(FilePlayerTest, ScalingBoundsAndNotStarted) {
  std::unique_ptr<FilePlayer, Deleter> player(FilePlayer::CreateFilePlayer(3, kFileFormatPcm16kHz));
  EXPECT_EQ(0, player->SetAudioScaling(2.0f));
  EXPECT_EQ(0, player->SetAudioScaling(0.0f));
  EXPECT_EQ(-1, player->SetAudioScaling(2.01f));
  EXPECT_EQ(-1, player->SetAudioScaling(-0.1f));
  EXPECT_EQ(-1, player->Frequency());
  int16_t buf[320];
  int n = 0;
  EXPECT_EQ(-1, player->Get10msAudioFromFile(buf, n, 16000));
}

// Record a tone as raw 16 kHz PCM, then play it back at 16 and 32 kHz.
TEST(FileRecorderPlayerTest, RawPcmRoundTripAtTwoRates) {
  rellix::test::TemporaryFolder folder("voe-file");
  const std::string path = folder.file("tone.pcm");
  const CodecInst l16 = Codec("L16", 100, 16000, 320, 1, 320000);
  std::vector<int16_t> recorded;
  {
    std::unique_ptr<FileRecorder, Deleter> rec(FileRecorder::CreateFileRecorder(7, kFileFormatPcm16kHz));
    ASSERT_EQ(0, rec->StartRecordingAudioFile(path.c_str(), l16, 0));
    CodecInst info;
    ASSERT_EQ(0, rec->codec_info(info));
    EXPECT_STREQ("L16", info.plname);
    for (int b = 0; b < 50; ++b) {
      const AudioFrame f = ToneFrame(16000, b);
      recorded.insert(recorded.end(), f.data_, f.data_ + f.samples_per_channel_);
      ASSERT_EQ(0, rec->RecordAudioToFile(f));
    }
    ASSERT_EQ(0, rec->StopRecording());
    EXPECT_EQ(-1, rec->RecordAudioToFile(ToneFrame(16000, 0)));
  }
  std::unique_ptr<FilePlayer, Deleter> player(FilePlayer::CreateFilePlayer(8, kFileFormatPcm16kHz));
  ASSERT_EQ(0, player->StartPlayingFile(path.c_str(), false, 0, 1.0f, 0));
  EXPECT_EQ(16000, player->Frequency());
  std::vector<int> lengths;
  const std::vector<int16_t> played = PlayAll(*player, 16000, 100, &lengths);
  ASSERT_EQ(recorded.size(), played.size());
  EXPECT_EQ(recorded, played);
  EXPECT_EQ(160, lengths.front());

  player->StopPlayingFile();
  ASSERT_EQ(0, player->StartPlayingFile(path.c_str(), false, 0, 1.0f, 0));
  PlayAll(*player, 16000, 2);
  ASSERT_EQ(0, player->StopPlayingFile());
  int16_t buf[640];
  int n = 0;
  EXPECT_EQ(-1, player->Get10msAudioFromFile(buf, n, 16000)) << "a stopped player delivers nothing";

  ASSERT_EQ(0, player->StartPlayingFile(path.c_str(), false, 0, 0.5f, 0));
  lengths.clear();
  const std::vector<int16_t> wide = PlayAll(*player, 32000, 100, &lengths);
  EXPECT_EQ(320, lengths.front());
  EXPECT_NEAR(static_cast<double>(recorded.size() * 2), static_cast<double>(wide.size()), 320.0);
  int16_t peak = 0;
  for (int16_t s : wide) peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(s)));
  EXPECT_NEAR(4000, peak, 400) << "scaled by one half";
}

// A PCMU WAV recording goes through the audio coder both ways.
TEST(FileRecorderPlayerTest, PcmuWavRoundTripThroughTheCoder) {
  rellix::test::TemporaryFolder folder("voe-file");
  const std::string path = folder.file("tone.wav");
  const CodecInst pcmu = Codec("PCMU", 0, 8000, 160, 1, 64000);
  std::vector<int16_t> recorded;
  {
    std::unique_ptr<FileRecorder, Deleter> rec(FileRecorder::CreateFileRecorder(7, kFileFormatWav));
    ASSERT_EQ(0, rec->StartRecordingAudioFile(path.c_str(), pcmu, 0));
    for (int b = 0; b < 40; ++b) {
      const AudioFrame f = ToneFrame(8000, b);
      recorded.insert(recorded.end(), f.data_, f.data_ + f.samples_per_channel_);
      ASSERT_EQ(0, rec->RecordAudioToFile(f));
    }
    ASSERT_EQ(0, rec->StopRecording());
  }
  std::unique_ptr<FilePlayer, Deleter> player(FilePlayer::CreateFilePlayer(8, kFileFormatWav));
  ASSERT_EQ(0, player->StartPlayingFile(path.c_str(), false, 0, 1.0f, 0));
  CodecInst codec;
  player->AudioCodec(codec);
  EXPECT_STREQ("PCMU", codec.plname);
  const std::vector<int16_t> played = PlayAll(*player, 8000, 40);
  ASSERT_GE(played.size(), recorded.size() / 2);
  // Find the alignment the decoder introduced and compare with µ-law error.
  double best = 1e18;
  for (int lag = 0; lag < 200; ++lag) {
    double err = 0;
    size_t n = 0;
    for (size_t i = 0; i + lag < played.size() && i < recorded.size(); ++i, ++n) {
      const double d = played[i + lag] - recorded[i];
      err += d * d;
    }
    if (n > 1000) best = std::min(best, err / n);
  }
  double power = 0;
  for (int16_t s : recorded) power += static_cast<double>(s) * s;
  power /= recorded.size();
  EXPECT_GT(10 * std::log10(power / best), 25.0) << "tone survives the PCMU round trip";
}

TEST(FileRecorderTest, StereoIntoMonoFileAveragesWithRounding) {
  rellix::test::TemporaryFolder folder("voe-file");
  const std::string path = folder.file("mono.pcm");
  std::unique_ptr<FileRecorder, Deleter> rec(FileRecorder::CreateFileRecorder(7, kFileFormatPcm16kHz));
  ASSERT_EQ(0, rec->StartRecordingAudioFile(path.c_str(), Codec("L16", 100, 16000, 320, 1, 320000), 0));
  AudioFrame f;
  f.sample_rate_hz_ = 16000;
  f.num_channels_ = 2;
  f.samples_per_channel_ = 160;
  for (int i = 0; i < 160; ++i) {
    f.data_[2 * i] = i % 2 == 0 ? -1 : 1;
    f.data_[2 * i + 1] = i % 2 == 0 ? 0 : 2;
  }
  ASSERT_EQ(0, rec->RecordAudioToFile(f));
  ASSERT_EQ(0, rec->StopRecording());
  std::unique_ptr<FilePlayer, Deleter> player(FilePlayer::CreateFilePlayer(8, kFileFormatPcm16kHz));
  ASSERT_EQ(0, player->StartPlayingFile(path.c_str(), false, 0, 1.0f, 0));
  const std::vector<int16_t> played = PlayAll(*player, 16000, 2);
  ASSERT_EQ(160u, played.size());
  EXPECT_EQ(0, played[0]);  // (-1 + 0 + 1) >> 1
  EXPECT_EQ(2, played[1]);  // (1 + 2 + 1) >> 1
}

}  // namespace
}  // namespace ostra
