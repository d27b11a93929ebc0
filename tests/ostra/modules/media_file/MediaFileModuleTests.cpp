// The media file module: argument checks, playing and recording excluding
// each other, stereo rules, notifications and the end of a file.
#include <gtest/gtest.h>

#include <memory>

#include "MediaFileTestHelpers.h"
#include "tests/Support/TemporaryHome.h"
#include "ostra/modules/media_file/media_file.h"

using mftest::Codec;

namespace {

// Drives a media file module through playing and recording and watches what it reports to a
// callback. The fixture creates the module with its factory, registers the callback and supplies
// silent WAV files in a temporary folder. Tests feed or draw audio in blocks of 10 or 20 ms, so
// positions, durations and notification times can be worked out from the number of blocks. One
// module either plays or records, which is why a recording has to be stopped before the next one
// starts.
struct Deleter {
  void operator()(ostra::MediaFile* m) const { ostra::MediaFile::DestroyMediaFile(m); }
};
using MediaFilePtr = std::unique_ptr<ostra::MediaFile, Deleter>;

// Keeps the times of the notifications as lists, not as counts, so a test catches a wrong time as
// well as a repeated or missing call.
class CountingCallback : public ostra::FileCallback {
 public:
  void PlayNotification(int32_t, uint32_t ms) override { play_notifications.push_back(ms); }
  void RecordNotification(int32_t, uint32_t ms) override { record_notifications.push_back(ms); }
  void PlayFileEnded(int32_t) override { ++play_ended; }
  void RecordFileEnded(int32_t) override { ++record_ended; }
  std::vector<uint32_t> play_notifications, record_notifications;
  int play_ended = 0, record_ended = 0;
};

class MediaFileModuleTest : public ::testing::Test {
 protected:
  // Members are built in declaration order and destroyed in reverse. The module comes last, so it
  // is gone before the callback it points to and before the folder that holds its files.
  MediaFileModuleTest() : module_(ostra::MediaFile::CreateMediaFile(7)) { module_->SetModuleFileCallback(&callback_); }
  // 16 kHz mono with 16-bit samples takes 32000 bytes per second, so half a second is 16000 bytes
  // of data. Each call uses the same file name, so a test should work with one such file at a
  // time.
  std::string WavOfSeconds(double seconds) {
    const std::string path = folder_.file("in.wav");
    mftest::WriteFile(path, mftest::MakeWav(1, 1, 16000, 16, std::vector<uint8_t>(static_cast<size_t>(32000 * seconds), 0)));
    return path;
  }
  rellix::test::TemporaryFolder folder_{"mediafile"};
  CountingCallback callback_;
  MediaFilePtr module_;
};

}  // namespace

TEST_F(MediaFileModuleTest, StartPointsAndNotificationTimesAreChecked) {
  const std::string wav = WavOfSeconds(4);
  // The refusals in turn: a section of only 10 ms, a stop before the start, a notification time
  // outside the section, an empty name, and raw PCM with a null codec.
  EXPECT_EQ(-1, module_->StartPlayingAudioFile(wav.c_str(), 0, false, ostra::kFileFormatWav, nullptr, 1000, 1010));
  EXPECT_EQ(-1, module_->StartPlayingAudioFile(wav.c_str(), 0, false, ostra::kFileFormatWav, nullptr, 2000, 1000));
  EXPECT_EQ(-1, module_->StartPlayingAudioFile(wav.c_str(), 5000, false, ostra::kFileFormatWav, nullptr, 1000, 3000));
  EXPECT_EQ(-1, module_->StartPlayingAudioFile("", 0, false, ostra::kFileFormatWav));
  EXPECT_EQ(-1, module_->StartPlayingAudioFile(wav.c_str(), 0, false, ostra::kFileFormatPcm16kHz, nullptr));
  EXPECT_FALSE(module_->IsPlaying());
  // The notification at 5000 ms that was refused above is accepted once the file loops. The
  // position starts at the section's start, before any audio has been drawn.
  EXPECT_EQ(0, module_->StartPlayingAudioFile(wav.c_str(), 5000, true, ostra::kFileFormatWav, nullptr, 1000, 3000));
  EXPECT_TRUE(module_->IsPlaying());
  uint32_t pos = 0;
  EXPECT_EQ(0, module_->PlayoutPositionMs(pos));
  EXPECT_EQ(1000u, pos);
}

TEST_F(MediaFileModuleTest, PlayingToTheEndReportsItOnce) {
  const std::string wav = WavOfSeconds(0.5);
  ASSERT_EQ(0, module_->StartPlayingAudioFile(wav.c_str(), 200, false, ostra::kFileFormatWav));
  int8_t buf[640];
  int blocks = 0;
  for (int i = 0; i < 80; ++i) {
    // The length is the buffer's capacity going in and the bytes delivered coming out, so it is
    // set afresh for each block. Half a second gives 50 blocks of 320 bytes; the limit of 80 only
    // keeps a module that never ends from hanging the test.
    uint32_t len = sizeof(buf);
    if (module_->PlayoutAudioData(buf, len) != 0) break;
    if (len == 320) ++blocks;
  }
  EXPECT_EQ(50, blocks);
  EXPECT_EQ(1, callback_.play_ended);
  EXPECT_EQ(std::vector<uint32_t>{200}, callback_.play_notifications);
  EXPECT_FALSE(module_->IsPlaying());
}

// A stream that takes `room` bytes, then refuses every write.
class FillingStream : public ostra::OutStream {
 public:
  explicit FillingStream(int room) : room_(room) {}
  bool Write(const void*, int len) override {
    // A write that does not fit is refused whole: nothing is taken and the remaining room stays as
    // it was.
    if (len > room_) return false;
    room_ -= len;
    return true;
  }

 private:
  int room_;
};

// A failed write ends the recording there: the module stops it (under the
// lock the write holds) and reports the end once.
TEST_F(MediaFileModuleTest, AFailedWriteEndsTheRecordingAndSaysSoOnce) {
  // Raw PCM adds no header, so the room of 960 bytes goes entirely to samples and exactly three 10
  // ms frames fit. The fourth write is the one that fails.
  FillingStream stream(3 * 320);
  ASSERT_EQ(0, module_->StartRecordingAudioStream(stream, ostra::kFileFormatPcm16kHz,
                                                  Codec("L16", -1, 16000, 160, 1, 256000)));
  std::vector<int8_t> frame(320, 1);  // 10 ms of 16 kHz L16
  for (int i = 0; i < 3; ++i) ASSERT_EQ(0, module_->IncomingAudioData(frame.data(), 320)) << i;
  EXPECT_EQ(-1, module_->IncomingAudioData(frame.data(), 320));
  EXPECT_EQ(1, callback_.record_ended);
  EXPECT_FALSE(module_->IsRecording());
  // The call after the failure is refused as well, but it must not report the end a second time.
  EXPECT_EQ(-1, module_->IncomingAudioData(frame.data(), 320)) << "no longer recording";
  EXPECT_EQ(1, callback_.record_ended);
}

TEST_F(MediaFileModuleTest, RecordingWhilePlayingIsRefusedAndTheOtherWayRound) {
  const std::string out = folder_.file("out.wav");
  ASSERT_EQ(0, module_->StartRecordingAudioFile(out.c_str(), ostra::kFileFormatWav,
                                                Codec("L16", -1, 16000, 320, 1, 256000), 1000));
  const std::string wav = WavOfSeconds(1);
  EXPECT_EQ(-1, module_->StartPlayingAudioFile(wav.c_str(), 0, false, ostra::kFileFormatWav));
  EXPECT_EQ(-1, module_->StopPlaying());  // nothing plays; the recording stays
  EXPECT_TRUE(module_->IsRecording());
  std::vector<int8_t> frame(640, 1);  // 20 ms of 16 kHz L16
  for (int i = 0; i < 60; ++i) {
    ASSERT_EQ(0, module_->IncomingAudioData(frame.data(), 640)) << i;
    // Frame 48 is the 49th, which brings the recording to 980 ms, still short of the 1000 ms asked
    // for.
    if (i == 48) {
      EXPECT_TRUE(callback_.record_notifications.empty());
    }
  }
  EXPECT_EQ(std::vector<uint32_t>{1000}, callback_.record_notifications);  // after the 50th frame
  uint32_t duration = 0;
  ASSERT_EQ(0, module_->RecordDurationMs(duration));
  EXPECT_EQ(1200u, duration);
  // The recording is stopped before the file is read, so the data size in the header can be
  // compared: 60 frames of 640 bytes are 38400, and at 32 bytes per millisecond that is 1200 ms.
  ASSERT_EQ(0, module_->StopRecording());
  auto b = mftest::ReadFile(out);
  EXPECT_EQ(60u * 640, mftest::Le32(b, 40));
  uint32_t ms = 0;
  EXPECT_EQ(0, module_->FileDurationMs(out.c_str(), ms, ostra::kFileFormatWav, 16000));
  EXPECT_EQ(1200u, ms);
}

// Stereo is accepted for WAV but refused for raw PCM, and the compressed format refuses PCMU. The
// 8 kHz raw format takes a 32 kHz codec, while the 32 kHz raw format cannot be recorded at all.
TEST_F(MediaFileModuleTest, StereoAndFormatRulesForRecording) {
  struct Case {
    ostra::FileFormats format;
    ostra::CodecInst codec;
    int expected;
  } cases[] = {
      {ostra::kFileFormatWav, Codec("PCMU", 0, 8000, 160, 2, 64000), 0},
      {ostra::kFileFormatPcm16kHz, Codec("L16", -1, 16000, 320, 2, 256000), -1},
      {ostra::kFileFormatPcm32kHz, Codec("L16", -1, 32000, 320, 1, 512000), -1},
      {ostra::kFileFormatPcm8kHz, Codec("L16", -1, 32000, 320, 1, 512000), 0},
      {ostra::kFileFormatCompressed, Codec("PCMU", 0, 8000, 160, 1, 64000), -1},
      {ostra::kFileFormatPreEncoded, Codec("PCMA", 8, 8000, 160, 1, 64000), 0},
  };
  for (const auto& c : cases) {
    const std::string out = folder_.file("rec.bin");
    EXPECT_EQ(c.expected, module_->StartRecordingAudioFile(out.c_str(), c.format, c.codec)) << c.format;
    EXPECT_EQ(c.expected == 0, module_->IsRecording());
    if (c.expected == 0) {
      EXPECT_EQ(c.codec.channels == 2, module_->IsStereo());
      std::vector<int8_t> frame(640, 2);
      EXPECT_EQ(0, module_->IncomingAudioData(frame.data(), 640));
      // All cases share one module and one file name, so an accepted recording must end here or
      // the next start would find the module busy.
      EXPECT_EQ(0, module_->StopRecording());
      if (c.format == ostra::kFileFormatPcm8kHz) {
        EXPECT_EQ(640u, mftest::ReadFile(out).size());  // 32 kHz samples, as given
      }
    }
  }
}
