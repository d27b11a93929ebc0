/*
 * Checks that the WAV writer and reader agree with each other and with the byte layout of the
 * file. Each test works in its own temporary folder: it writes through writeWavFile or WavWriter,
 * then reads the result back with readWavFile. Where the reader's tolerance or refusals are the
 * subject, a file the writer made is loaded as raw bytes, altered and stored again, so the damage
 * is known exactly.
 */
#include "Platform/Audio/WavFile.h"

#include <gtest/gtest.h>

#include <fstream>

#include "Platform/Audio/AudioDevice.h"
#include "tests/Support/AudioSignals.h"
#include "tests/Support/TemporaryHome.h"

namespace plat {
namespace {

std::vector<uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void putBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(WavFile, WritesAndReadsBackEverySampleWithItsFormat) {
  rellix::test::TemporaryFolder dir("rellix-audio");
  WavAudio audio{44100, 2, rellix::test::countingSignal(2 * 1001)};
  ASSERT_EQ(writeWavFile(dir.file("a.wav"), audio), kAudioOk);
  auto bytes = fileBytes(dir.file("a.wav"));
  // 1001 stereo frames of 2-byte samples make 4004 data bytes after the 44-byte header. The RIFF
  // size leaves out its own first 8 bytes, hence 36 + 4004 below. These values fit in three bytes,
  // so the top byte of each field is not compared.
  ASSERT_EQ(bytes.size(), 44u + 2 * 2 * 1001);
  // Header fields a standard reader needs: sizes, byte rate, block align.
  EXPECT_EQ(bytes[4] | (bytes[5] << 8) | (bytes[6] << 16), 36 + 4004);
  EXPECT_EQ(bytes[28] | (bytes[29] << 8) | (bytes[30] << 16), 44100 * 4);
  EXPECT_EQ(bytes[32], 4);

  WavAudio back;
  ASSERT_EQ(readWavFile(dir.file("a.wav"), back), kAudioOk);
  EXPECT_EQ(back.sampleRateHz, 44100);
  EXPECT_EQ(back.channels, 2);
  EXPECT_EQ(back.frames(), 1001u);
  EXPECT_EQ(back.samples, audio.samples);
}

TEST(WavFile, WriterKeepsTheHeaderRightAfterEachAppend) {
  rellix::test::TemporaryFolder dir("rellix-audio");
  WavWriter writer;
  ASSERT_EQ(writer.open(dir.file("s.wav"), 48000, 1), kAudioOk);
  auto signal = rellix::test::countingSignal(960);
  ASSERT_EQ(writer.append(signal.data(), 480), kAudioOk);
  ASSERT_EQ(writer.append(signal.data() + 480, 480), kAudioOk);
  // Read while still open: a writer killed here leaves a whole file.
  WavAudio back;
  ASSERT_EQ(readWavFile(dir.file("s.wav"), back), kAudioOk);
  EXPECT_EQ(back.samples, signal);
  EXPECT_EQ(writer.close(), kAudioOk);
}

TEST(WavFile, SkipsOtherChunksAndReadsWholeFramesOfAShortDataChunk) {
  rellix::test::TemporaryFolder dir("rellix-audio");
  WavAudio audio{16000, 2, {1, -2, 3, -4, 5, -6}};
  ASSERT_EQ(writeWavFile(dir.file("c.wav"), audio), kAudioOk);
  auto bytes = fileBytes(dir.file("c.wav"));
  // A LIST chunk of odd size (padded) between fmt and data.
  std::vector<uint8_t> list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
  // Offset 36 is where the fmt chunk ends: 12 bytes of RIFF header, then 24 of fmt. The LIST size
  // says 3 but four bytes follow, so a reader that ignores the pad byte looks for the data chunk
  // one byte early.
  bytes.insert(bytes.begin() + 36, list.begin(), list.end());
  // Cut off after the left sample of the last frame.
  bytes.resize(bytes.size() - 2);
  putBytes(dir.file("c.wav"), bytes);
  WavAudio back;
  ASSERT_EQ(readWavFile(dir.file("c.wav"), back), kAudioOk);
  // The data chunk still declares 12 bytes while 10 remain, so sample 5 has no right-hand partner
  // and is dropped.
  EXPECT_EQ(back.samples, (std::vector<int16_t>{1, -2, 3, -4}));
}

TEST(WavFile, RefusesWhatIsNotSixteenBitPcm) {
  rellix::test::TemporaryFolder dir("rellix-audio");
  WavAudio audio{8000, 1, {1, 2, 3}};
  ASSERT_EQ(writeWavFile(dir.file("base.wav"), audio), kAudioOk);
  const auto good = fileBytes(dir.file("base.wav"));
  struct Case {
    const char* what;
    size_t offset;
    uint8_t value;
  } cases[] = {
      {"float format tag", 20, 3}, {"8-bit samples", 34, 8}, {"no channels", 22, 0},
      {"not RIFF", 0, 'X'},        {"not WAVE", 8, 'X'},     {"no data chunk", 36, 'x'},
  };
  for (const Case& c : cases) {
    // Starting again from the good bytes keeps one fault per case, so a refusal can only come from
    // the named field.
    auto bytes = good;
    bytes[c.offset] = c.value;
    putBytes(dir.file("bad.wav"), bytes);
    WavAudio back;
    EXPECT_EQ(readWavFile(dir.file("bad.wav"), back), kAudioErrorInvalid) << c.what;
  }
  WavAudio none;
  EXPECT_EQ(readWavFile(dir.file("missing.wav"), none), kAudioErrorNoDevice);
  WavWriter writer;
  EXPECT_EQ(writer.open(dir.file("x.wav"), 0, 1), kAudioErrorInvalid);
  // The refused open leaves the writer without a file, and append must report that.
  EXPECT_EQ(writer.append(audio.samples.data(), 3), kAudioErrorInvalid);
}

}  // namespace
}  // namespace plat
