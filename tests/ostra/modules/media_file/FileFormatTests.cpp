// The file formats of the media file utility: WAV, raw PCM, iLBC files and
// pre-encoded files, in memory and on disk.
#include <gtest/gtest.h>

#include "MediaFileTestHelpers.h"
#include "tests/Support/TemporaryHome.h"
#include "ostra/modules/media_file/media_file_utility.h"

using mftest::Codec;
using mftest::MemoryStream;

// Runs the media file utility on each of its audio formats, mostly through an in-memory stream, so
// a test can inspect the bytes just written or hand them to a second utility object. An Init call
// always comes first; it writes or checks the header and fixes the format that later reads or
// writes use. Results follow one pattern: a byte count on success, -1 on refusal and, for a WAV
// that does not loop, 0 at the end. Block sizes follow from 10 ms of audio, or from the codec's
// own frame length.
TEST(MediaFileFormatTest, WavHeaderRoundsTheDataDownToWholeBlocks) {
  MemoryStream out;
  ostra::ModuleFileUtility utility(1);
  ASSERT_EQ(0, utility.InitWavWriting(out, Codec("PCMU", 0, 8000, 160, 1, 64000)));
  std::vector<int8_t> data(1001, 0x55);
  ASSERT_EQ(1001, utility.WriteWavData(out, data.data(), 1001));
  // The sizes are known only after the data, so the header is updated last. 1001 bytes hold 12
  // whole blocks of 80, which gives 960, and the RIFF size adds 36 to that.
  ASSERT_EQ(0, utility.UpdateWavHeader(out));
  const auto& b = out.bytes();
  ASSERT_GE(b.size(), 44u);
  EXPECT_EQ(996u, mftest::Le32(b, 4));   // RIFF size: data + 36
  EXPECT_EQ(960u, mftest::Le32(b, 40));  // whole 80-byte blocks
  EXPECT_EQ(7, b[20]);                   // mu-law
  EXPECT_EQ(8000u, mftest::Le32(b, 24));
}

// The expected read size is 10 ms in the file's own layout. For 44100 Hz the reader works with
// 44000, so a stereo block is 440 samples * 2 channels * 2 bytes = 1760. Six channels and format
// tag 3 are refused when the header is read, before any codec is available to query.
TEST(MediaFileFormatTest, WavReadingByFormat) {
  struct Case {
    uint16_t tag, channels;
    uint32_t rate;
    uint16_t bits;
    bool list_first;
    int read_bytes;  // -1: refused
    int codec_freq;
    int codec_pacsize;
    const char* name;
  } cases[] = {
      {1, 2, 44100, 16, false, 1760, 44000, 440, "L16"},
      {1, 1, 16000, 16, true, 320, 16000, 320, "L16"},
      {7, 1, 8000, 8, false, 80, 8000, 80, "PCMU"},
      {6, 2, 8000, 8, false, 160, 8000, 80, "PCMA"},
      {1, 6, 16000, 16, false, -1, 0, 0, ""},
      {3, 1, 16000, 32, false, -1, 0, 0, ""},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> data(40000, 0);
    MemoryStream in(mftest::MakeWav(c.tag, c.channels, c.rate, c.bits, data, c.list_first));
    ostra::ModuleFileUtility utility(1);
    const int r = utility.InitWavReading(in);
    if (c.read_bytes < 0) {
      EXPECT_EQ(-1, r) << c.channels << " " << c.tag;
      continue;
    }
    ASSERT_EQ(0, r);
    ostra::CodecInst codec;
    ASSERT_EQ(0, utility.codec_info(codec));
    EXPECT_STREQ(c.name, codec.plname);
    EXPECT_EQ(c.codec_freq, codec.plfreq);
    EXPECT_EQ(c.codec_pacsize, codec.pacsize);
    if (c.channels == 2) {
      std::vector<int8_t> left(2000), right(2000);
      // The stereo read returns the bytes for one channel, half of what it takes from the file:
      // 1760 becomes 880 on each side.
      EXPECT_EQ(c.read_bytes / 2, utility.ReadWavDataAsStereo(in, left.data(), right.data(), 2000));
    } else {
      std::vector<int8_t> mono(2000);
      EXPECT_EQ(c.read_bytes, utility.ReadWavDataAsMono(in, mono.data(), 2000));
    }
  }
}

// Left runs from 1000 to 1159 and right stays at -2000, so a mono sample can match only if both
// channels were mixed. There are 160 pairs, exactly one 10 ms block at 16 kHz.
TEST(MediaFileFormatTest, StereoWavReadsAsMonoAverageAndAsTwoChannels) {
  std::vector<uint8_t> data;
  for (int i = 0; i < 160; ++i) {
    mftest::Append16(data, static_cast<uint16_t>(1000 + i));
    mftest::Append16(data, static_cast<uint16_t>(static_cast<int16_t>(-2000)));
  }
  MemoryStream in(mftest::MakeWav(1, 2, 16000, 16, data), false);
  ostra::ModuleFileUtility utility(1);
  ASSERT_EQ(0, utility.InitWavReading(in));
  int16_t mono[160];
  ASSERT_EQ(320, utility.ReadWavDataAsMono(in, reinterpret_cast<int8_t*>(mono), sizeof(mono)));
  // The mix adds one before halving, and the shift rounds towards minus infinity: -999 >> 1 is
  // -500. For the last pair it is -840 >> 1 = -420.
  EXPECT_EQ((1000 - 2000 + 1) >> 1, mono[0]);
  EXPECT_EQ((1159 - 2000 + 1) >> 1, mono[159]);
  // The file does not loop: the next read reports the end.
  EXPECT_EQ(0, utility.ReadWavDataAsMono(in, reinterpret_cast<int8_t*>(mono), sizeof(mono)));
}

// iLBC frames cannot be split, so a start point is rounded up to a frame boundary. Here 240
// samples at 8 kHz make 30 ms, and a start of 100 ms lands at 120 ms.
TEST(MediaFileFormatTest, IlbcFileSkipsToItsStartPoint) {
  MemoryStream out;
  ostra::ModuleFileUtility writer(1);
  ASSERT_EQ(0, writer.InitCompressedWriting(out, Codec("iLBC", 102, 8000, 240, 1, 13300)));
  for (int f = 0; f < 10; ++f) {
    // Each frame is filled with its own index, so the first byte read after the skip shows that
    // exactly frames 0 to 3 were passed over.
    std::vector<int8_t> frame(50, static_cast<int8_t>(f));
    ASSERT_EQ(50, writer.WriteCompressedData(out, frame.data(), 50));
  }
  ASSERT_EQ(std::string("#!iLBC30\n"), std::string(out.bytes().begin(), out.bytes().begin() + 9));
  MemoryStream in(out.bytes());
  ostra::ModuleFileUtility reader(2);
  ASSERT_EQ(0, reader.InitCompressedReading(in, 100, 0));
  EXPECT_EQ(120u, reader.PlayoutPositionMs());  // four frames skipped: 30, 60, 90, 120
  int8_t frame[50];
  ASSERT_EQ(50, reader.ReadCompressedData(in, frame, 50));
  EXPECT_EQ(4, frame[0]);
  EXPECT_EQ(150u, reader.PlayoutPositionMs());
  ostra::ModuleFileUtility bad(3);
  MemoryStream other;
  // Only the iLBC codec is accepted for this format, and on reading the header must name a known
  // frame length: "40" is refused.
  EXPECT_EQ(-1, bad.InitCompressedWriting(other, Codec("PCMU", 0, 8000, 160, 1, 64000)));
  MemoryStream garbage(std::vector<uint8_t>{'#', '!', 'i', 'L', 'B', 'C', '4', '0', '\n'});
  EXPECT_EQ(-1, bad.InitCompressedReading(garbage));
}

// The file's first byte identifies the codec, and opening it with a different codec fails. A write
// returns two bytes more than the payload, while a read returns the payload alone.
TEST(MediaFileFormatTest, PreEncodedFileNamesItsCodec) {
  MemoryStream out;
  ostra::ModuleFileUtility writer(1);
  ASSERT_EQ(0, writer.InitPreEncodedWriting(out, Codec("PCMU", 0, 8000, 160, 1, 64000)));
  std::vector<int8_t> frame(160, 3);
  EXPECT_EQ(162, writer.WritePreEncodedData(out, frame.data(), 160));
  EXPECT_EQ(7, out.bytes()[0]);
  MemoryStream in_a(out.bytes());
  ostra::ModuleFileUtility pcma(2);
  EXPECT_EQ(-1, pcma.InitPreEncodedReading(in_a, Codec("PCMA", 8, 8000, 160, 1, 64000)));
  MemoryStream in_u(out.bytes());
  ostra::ModuleFileUtility pcmu(3);
  ASSERT_EQ(0, pcmu.InitPreEncodedReading(in_u, Codec("PCMU", 0, 8000, 160, 1, 64000)));
  int8_t buf[200];
  EXPECT_EQ(160, pcmu.ReadPreEncodedData(in_u, buf, 200));
  EXPECT_EQ(160, pcmu.ReadPreEncodedData(in_u, buf, 200));  // loops over the id byte
  // The buffer has to hold the whole stored frame: 100 bytes cannot take 160, so the call fails
  // and does not return part of the frame.
  EXPECT_EQ(-1, pcmu.ReadPreEncodedData(in_u, buf, 100));   // too small for the frame
}

// One second of 16 kHz samples, read in 320-byte blocks of 10 ms from a start of 100 ms. Without
// rewinding, the remaining 900 ms give 90 blocks. With it, the section never ends, and only the
// limit of 200 reads stops the loop.
TEST(MediaFileFormatTest, RawPcmStopPointLoopsOnlyWhenTheStreamRewinds) {
  std::vector<uint8_t> pcm;
  for (int i = 0; i < 16000; ++i) mftest::Append16(pcm, static_cast<uint16_t>(i));
  for (bool rewinds : {true, false}) {
    MemoryStream in(pcm, rewinds);
    ostra::ModuleFileUtility utility(1);
    ASSERT_EQ(0, utility.InitPCMReading(in, 100, 300, 16000));
    int8_t block[320];
    int reads = 0;
    while (reads < 200 && utility.ReadPCMData(in, block, 320) == 320) ++reads;
    if (rewinds) {
      EXPECT_EQ(200, reads);  // loops between 100 and 300 ms for ever
      EXPECT_LE(utility.PlayoutPositionMs(), 300u);
    } else {
      EXPECT_EQ(90, reads);  // reads on past the stop point to the end
    }
  }
}

// Raw PCM has no header, so the duration depends on the format the caller names: 32000 bytes of
// 16-bit samples are 1000 ms at 16 kHz and 2000 ms at 8 kHz. The 32 kHz format and a missing file
// both give -1.
TEST(MediaFileFormatTest, DurationsByFormat) {
  rellix::test::TemporaryFolder folder("mediafile");
  const std::string path = folder.file("audio.pcm");
  mftest::WriteFile(path, std::vector<uint8_t>(32000, 0));
  ostra::ModuleFileUtility utility(1);
  EXPECT_EQ(1000, utility.FileDurationMs(path.c_str(), ostra::kFileFormatPcm16kHz));
  EXPECT_EQ(2000, utility.FileDurationMs(path.c_str(), ostra::kFileFormatPcm8kHz));
  EXPECT_EQ(-1, utility.FileDurationMs(path.c_str(), ostra::kFileFormatPcm32kHz));
  EXPECT_EQ(-1, utility.FileDurationMs(folder.file("missing").c_str(), ostra::kFileFormatPcm16kHz));
  const std::string wav = folder.file("a.wav");
  // For WAV the rate comes from the header: 64000 bytes at 32000 bytes per second make 2000 ms.
  mftest::WriteFile(wav, mftest::MakeWav(1, 1, 16000, 16, std::vector<uint8_t>(64000, 0)));
  EXPECT_EQ(2000, utility.FileDurationMs(wav.c_str(), ostra::kFileFormatWav));
}
