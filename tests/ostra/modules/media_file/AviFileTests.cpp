// AVI files as written and read back: layout, index, chunk identifiers,
// looping, buffer limits and the headers refused.
#include <gtest/gtest.h>

#include "MediaFileTestHelpers.h"
#include "tests/Support/TemporaryHome.h"
#include "ostra/modules/media_file/avi_file.h"
#include "ostra/modules/media_file/media_file_utility.h"

using ostra::AviFile;

namespace {

// Builds small AVI files through the writer, then checks them twice: as raw bytes at fixed
// offsets, and by opening them again with the reader. The helpers fill the stream headers for a
// 16x8 picture and a mu-law track, and each test sets its streams before it creates the file.
// Files are closed in an inner scope before they are read or patched. The refusal tests take a
// file that opens, overwrite four bytes of a header and expect the open to fail.
AviFile::AVISTREAMHEADER VideoHeader(uint32_t rate, uint32_t handler) {
  AviFile::AVISTREAMHEADER h;
  h.fccType = AviFile::MakeFourCc('v', 'i', 'd', 's');
  h.fccHandler = handler;
  h.dwScale = 1;
  h.dwRate = rate;
  h.dwQuality = 0xFFFFFFFF;
  h.rcFrame.right = 16;
  h.rcFrame.bottom = 8;
  return h;
}

// The image size follows from 12 bits per pixel: 16 * 8 * 12 / 8 = 192 bytes, which is the frame
// length the layout test writes. Width and height must stay equal to the frame rectangle in the
// video stream header.
AviFile::BITMAPINFOHEADER Bitmap(uint32_t compression) {
  AviFile::BITMAPINFOHEADER b;
  b.biSize = 40;
  b.biWidth = 16;
  b.biHeight = 8;
  b.biPlanes = 1;
  b.biBitCount = 12;
  b.biCompression = compression;
  b.biSizeImage = 16 * 8 * 12 / 8;
  return b;
}

// Describes one byte per sample at 8000 Hz, so the byte rate equals the sample rate and a block is
// one byte. The assertion inside needs a void function, and when it fails it leaves only this
// helper, not the test that called it.
void AudioStream(AviFile& avi) {
  AviFile::AVISTREAMHEADER ah;
  ah.fccType = AviFile::MakeFourCc('a', 'u', 'd', 's');
  ah.dwScale = 1;
  ah.dwRate = 8000;
  ah.dwSampleSize = 1;
  AviFile::WAVEFORMATEX w;
  w.wFormatTag = 7;
  w.nChannels = 1;
  w.nSamplesPerSec = 8000;
  w.nAvgBytesPerSec = 8000;
  w.nBlockAlign = 1;
  w.wBitsPerSample = 8;
  ASSERT_EQ(0, avi.SetAudioStream(ah, w));
}

constexpr uint32_t kI420 = AviFile::MakeFourCc('I', '4', '2', '0');

}  // namespace

// The same checks run with and without an audio track, since the audio changes the header flags,
// the chunk order and the index. Offsets are absolute, so any change to the size of the header
// area moves every one of them.
TEST(AviFileTest, WrittenLayoutFlagsChunksAndIndex) {
  rellix::test::TemporaryFolder folder("avi");
  for (bool with_audio : {false, true}) {
    const std::string path = folder.file(with_audio ? "av.avi" : "v.avi");
    {
      AviFile avi;
      ASSERT_EQ(0, avi.SetVideoStream(VideoHeader(30, kI420), Bitmap(kI420), nullptr, 0));
      if (with_audio) AudioStream(avi);
      ASSERT_EQ(0, avi.Create(path.c_str()));
      std::vector<uint8_t> frame(192, 0x80);
      // A write returns the bytes it put in the file, not the payload alone: four for the
      // identifier, four for the size, then the data.
      EXPECT_EQ(8 + 192, avi.WriteVideo(frame.data(), 192));
      if (with_audio) {
        const uint8_t three[3] = {1, 2, 3};
        EXPECT_EQ(8 + 3 + 1, avi.WriteAudio(three, 3));  // padded to even
      }
      EXPECT_EQ(8 + 192, avi.WriteVideo(frame.data(), 192));
      ASSERT_EQ(0, avi.Close());
    }
    auto b = mftest::ReadFile(path);
    // Stops the test before the comparisons below could read past the end of a file that came out
    // too short.
    ASSERT_GT(b.size(), 2100u);
    // The list header is identifier, size and type, four bytes each, so the type stands at 2036 +
    // 8 = 2044 and the first chunk at 2048.
    EXPECT_EQ(0, std::memcmp(b.data() + 2036, "LIST", 4));
    EXPECT_EQ(0, std::memcmp(b.data() + 2044, "movi", 4));
    EXPECT_EQ(0, std::memcmp(b.data() + 2048, "00db", 4));  // I420 video
    // Offset 32 is where the main header's fields begin. The two expected flag values differ only
    // in the bit 0x100, which is set when there is an audio track.
    EXPECT_EQ(with_audio ? 0x10910u : 0x10810u, mftest::Le32(b, 32 + 12));
    EXPECT_EQ(2u, mftest::Le32(b, 32 + 16));  // total frames: the video chunks
    // The RIFF size leaves out its own identifier and size field, hence the 8. It only matches
    // once Close has finished the file.
    EXPECT_EQ(b.size() - 8, mftest::Le32(b, 4));
    if (with_audio) {
      // The audio chunk follows the first video chunk: 2048 + 8 + 192 = 2248. Its size field says
      // 3 although the chunk takes up 4 bytes of data.
      const size_t audio_at = 2048 + 8 + 192;
      EXPECT_EQ(0, std::memcmp(b.data() + audio_at, "01wb", 4));
      EXPECT_EQ(3u, mftest::Le32(b, audio_at + 4));
      // The index names the 3-byte chunk with its unpadded size.
      const size_t idx = b.size() - 3 * 16 - 8;
      // The index is found from the end of the file: three entries of 16 bytes, one for each
      // chunk, behind an 8-byte header. The audio is the second entry, so it starts 16 bytes in,
      // with its length 12 bytes further on.
      ASSERT_EQ(0, std::memcmp(b.data() + idx, "idx1", 4));
      EXPECT_EQ(0, std::memcmp(b.data() + idx + 8 + 16, "01wb", 4));
      EXPECT_EQ(3u, mftest::Le32(b, idx + 8 + 16 + 12));
    }
  }
}

// The length argument works both ways: it carries the buffer's capacity in and the bytes read out.
// It therefore has to be set again before every call, or the previous result would become the next
// limit.
TEST(AviFileTest, ReadingLoopsAndSurvivesASmallBuffer) {
  rellix::test::TemporaryFolder folder("avi");
  const std::string path = folder.file("v.avi");
  {
    AviFile avi;
    ASSERT_EQ(0, avi.SetVideoStream(VideoHeader(15, kI420), Bitmap(kI420), nullptr, 0));
    ASSERT_EQ(0, avi.Create(path.c_str()));
    for (int i = 0; i < 3; ++i) {
      // Chunks of 100, 150 and 200 bytes, filled with 0, 1 and 2, so both the length and the first
      // byte tell which chunk a read returned.
      std::vector<uint8_t> frame(100 + 50 * i, static_cast<uint8_t>(i));
      avi.WriteVideo(frame.data(), static_cast<int32_t>(frame.size()));
    }
    avi.Close();
  }
  AviFile reader;
  ASSERT_EQ(0, reader.Open(AviFile::AVI_VIDEO, path.c_str(), true));
  uint8_t buf[400];
  int32_t len = 120;
  EXPECT_EQ(0, reader.ReadVideo(buf, len));
  EXPECT_EQ(100, len);
  len = 120;
  // A chunk that does not fit is passed over, not kept for a retry: the length comes back as 0 and
  // the next read gives the 200-byte chunk.
  EXPECT_EQ(-1, reader.ReadVideo(buf, len));  // 150 bytes do not fit
  EXPECT_EQ(0, len);
  len = 400;
  ASSERT_EQ(0, reader.ReadVideo(buf, len));  // the next chunk follows
  EXPECT_EQ(200, len);
  EXPECT_EQ(2, buf[0]);
  len = 400;
  ASSERT_EQ(0, reader.ReadVideo(buf, len));  // looped to the first
  EXPECT_EQ(100, len);
  EXPECT_EQ(0, buf[0]);
  int32_t audio_len = 400;
  EXPECT_EQ(-1, reader.ReadAudio(buf, audio_len));  // opened as video
  AviFile busy;
  ASSERT_EQ(0, busy.Open(AviFile::AVI_VIDEO, path.c_str(), false));
  // An object that already has a file open refuses a second open, even of the same file.
  EXPECT_EQ(-1, busy.Open(AviFile::AVI_VIDEO, path.c_str(), false));
}

TEST(AviFileTest, HeadersThatAreRefused) {
  rellix::test::TemporaryFolder folder("avi");
  const std::string path = folder.file("v.avi");
  {
    AviFile avi;
    ASSERT_EQ(0, avi.SetVideoStream(VideoHeader(30, kI420), Bitmap(kI420), nullptr, 0));
    ASSERT_EQ(0, avi.Create(path.c_str()));
    uint8_t frame[10] = {0};
    avi.WriteVideo(frame, 10);
    avi.Close();
  }
  const auto good = mftest::ReadFile(path);
  // Each case overwrites four bytes at one offset with a little-endian value. The last one raises
  // the first letter, so the file starts with "SIFF".
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"must-use-index flag", 32 + 12, 0x10810 | 0x20},
      {"video stream length 0", 0, 0},  // patched below at the strh length
      {"not RIFF", 0, 0x46464952 + 1},
  };
  // The video stream header's length: "strh" + size + 32 bytes in.
  size_t strh = 0;
  for (size_t i = 0; i + 4 < good.size(); ++i) {
    if (std::memcmp(good.data() + i, "strh", 4) == 0) {
      strh = i;
      break;
    }
  }
  ASSERT_GT(strh, 0u);
  // The length field lies 32 bytes into the stream header's data, which itself starts 8 bytes
  // after the "strh" identifier. Searching for the identifier avoids a fixed offset.
  cases[1].at = strh + 8 + 32;
  for (const auto& c : cases) {
    auto bad = good;
    for (int k = 0; k < 4; ++k) bad[c.at + k] = static_cast<uint8_t>(c.value >> (8 * k));
    const std::string bad_path = folder.file("bad.avi");
    mftest::WriteFile(bad_path, bad);
    AviFile reader;
    EXPECT_EQ(-1, reader.Open(AviFile::AVI_VIDEO, bad_path.c_str())) << c.what;
  }
  AviFile reader;
  // The unpatched file opens, which shows that the refusals above come from the changed bytes
  // alone.
  EXPECT_EQ(0, reader.Open(AviFile::AVI_VIDEO, path.c_str()));
}

// Zero is tried on three paths: setting the stream header directly, starting a recording from a
// codec with no frame rate, and opening a file whose header was patched. The writer refuses zero,
// so the third file is written at 30 and changed afterwards.
TEST(AviFileTest, AFrameRateOfZeroIsRefusedNotDividedBy) {
  rellix::test::TemporaryFolder folder("avi");
  AviFile avi;
  EXPECT_EQ(-1, avi.SetVideoStream(VideoHeader(0, kI420), Bitmap(kI420), nullptr, 0));
  ostra::VideoCodec video;
  video.codecType = ostra::kVideoCodecI420;
  video.width = 16;
  video.height = 8;
  video.maxFramerate = 0;
  ostra::ModuleFileUtility utility(1);
  EXPECT_EQ(-1, utility.InitAviWriting(folder.file("z.avi").c_str(), ostra::CodecInst(), video, true));
  // A file claiming rate 0 is refused on reading too.
  const std::string path = folder.file("v.avi");
  {
    AviFile writer;
    ASSERT_EQ(0, writer.SetVideoStream(VideoHeader(30, kI420), Bitmap(kI420), nullptr, 0));
    ASSERT_EQ(0, writer.Create(path.c_str()));
    uint8_t frame[10] = {0};
    writer.WriteVideo(frame, 10);
    writer.Close();
  }
  auto b = mftest::ReadFile(path);
  size_t strh = 0;
  for (size_t i = 0; i + 4 < b.size(); ++i) {
    if (std::memcmp(b.data() + i, "strh", 4) == 0) {
      strh = i;
      break;
    }
  }
  ASSERT_GT(strh, 0u);
  std::memset(b.data() + strh + 8 + 24, 0, 4);  // dwRate
  mftest::WriteFile(path, b);
  ostra::ModuleFileUtility reader(2);
  EXPECT_EQ(-1, reader.InitAviReading(path.c_str(), true, false));
}
