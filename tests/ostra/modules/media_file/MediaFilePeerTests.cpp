// Independent programs read and write our media files: sox reads our WAV
// and raw PCM and writes WAV files we read; ffprobe reads our AVI files.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "MediaFileTestHelpers.h"
#include "ostra/modules/media_file/media_file.h"
#include "ostra/modules/media_file/media_file_utility.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/RunCommand.h"
#include "tests/Support/TemporaryHome.h"

using mftest::Codec;
using rellix::test::RunCommand;

namespace {

// Checks the media files against outside programs, so a mistake shared by our writer and our
// reader cannot hide. Recordings go through the module and are closed before a command runs on
// them; in the other direction, sox writes a file that is loaded into a memory stream and read by
// the utility. PCM data is compared byte for byte, while the other formats are judged by what the
// program reports about codec, rate and length. Each test first names the program it needs.
std::vector<int16_t> Sine(int rate, int samples) {
  std::vector<int16_t> s(samples);
  for (int i = 0; i < samples; ++i) s[i] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * 440.0 * i / rate));
  return s;
}

struct Deleter {
  void operator()(ostra::MediaFile* m) const { ostra::MediaFile::DestroyMediaFile(m); }
};

// Feeds the samples in 10 ms blocks, 160 of them at 16 kHz, passing two bytes per sample. A tail
// shorter than a block is left out, so callers that compare every sample need a whole number of
// blocks. A failed assertion returns from this helper only, and the calling test goes on.
void Record(const std::string& path, ostra::FileFormats format, const ostra::CodecInst& codec,
            const std::vector<int16_t>& samples) {
  std::unique_ptr<ostra::MediaFile, Deleter> module(ostra::MediaFile::CreateMediaFile(1));
  ASSERT_EQ(0, module->StartRecordingAudioFile(path.c_str(), format, codec));
  const int block = codec.plfreq / 100;
  for (size_t at = 0; at + block <= samples.size(); at += block) {
    ASSERT_EQ(0, module->IncomingAudioData(reinterpret_cast<const int8_t*>(samples.data() + at), block * 2));
  }
  ASSERT_EQ(0, module->StopRecording());
}

}  // namespace

TEST(SoxPeerTest, ReadsOurWavAndRawFilesSampleForSample) {
  RELLIX_REQUIRE_PEER("sox");
  rellix::test::TemporaryFolder folder("sox");
  // One second at 16 kHz is exactly 100 blocks of 160 samples, so nothing is lost at the end and
  // the files can be compared whole.
  const auto samples = Sine(16000, 16000);
  const std::string wav = folder.file("ours.wav");
  const std::string raw = folder.file("ours.pcm");
  Record(wav, ostra::kFileFormatWav, Codec("L16", -1, 16000, 160, 1, 256000), samples);
  Record(raw, ostra::kFileFormatPcm16kHz, Codec("L16", -1, 16000, 160, 1, 256000), samples);
  // The two queries print the rate and then the number of samples; both are 16000 because the tone
  // lasts one second. Joining them with && makes the status cover both.
  auto info = RunCommand("sox --i -r '" + wav + "' && sox --i -s '" + wav + "'");
  ASSERT_EQ(0, info.status) << info.output;
  EXPECT_EQ("16000\n16000\n", info.output);
  const std::string from_wav = folder.file("from_wav.raw");
  const std::string from_raw = folder.file("from_raw.raw");
  ASSERT_EQ(0, RunCommand("sox '" + wav + "' -t raw -e signed -b 16 '" + from_wav + "' 2>&1").status);
  // Raw PCM does not describe itself, so rate, encoding, width and channel count are all given
  // here. A wrong byte order or a stray header in our file would show up in the comparison.
  ASSERT_EQ(0, RunCommand("sox -t raw -r 16000 -e signed -b 16 -c 1 '" + raw + "' -t raw -e signed -b 16 '" +
                          from_raw + "' 2>&1")
                   .status);
  // The expected bytes are the samples as they lie in memory. That matches the 16-bit data in the
  // files on a little-endian machine.
  const std::vector<uint8_t> expected(reinterpret_cast<const uint8_t*>(samples.data()),
                                      reinterpret_cast<const uint8_t*>(samples.data() + samples.size()));
  EXPECT_EQ(expected, mftest::ReadFile(from_wav));
  EXPECT_EQ(expected, mftest::ReadFile(from_raw));
  // Our mu-law WAV: sox sees the encoding and the length.
  const std::string ulaw = folder.file("ulaw.wav");
  // Mu-law takes one byte per sample, so 8000 bytes are 100 blocks of 80 and sox should count 8000
  // samples.
  std::vector<int8_t> bytes(8000, 0x7f);
  {
    std::unique_ptr<ostra::MediaFile, Deleter> module(ostra::MediaFile::CreateMediaFile(1));
    ASSERT_EQ(0, module->StartRecordingAudioFile(ulaw.c_str(), ostra::kFileFormatWav,
                                                 Codec("PCMU", 0, 8000, 80, 1, 64000)));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(0, module->IncomingAudioData(bytes.data() + i * 80, 80));
    module->StopRecording();
  }
  info = RunCommand("sox --i -e '" + ulaw + "' && sox --i -s '" + ulaw + "'");
  ASSERT_EQ(0, info.status);
  EXPECT_EQ("u-law\n8000\n", info.output);
}

TEST(SoxPeerTest, WritesWavFilesWeRead) {
  RELLIX_REQUIRE_PEER("sox");
  rellix::test::TemporaryFolder folder("sox");
  // The expected read is one 10 ms block after mixing to mono, whatever the file's channel count.
  // Stereo a-law therefore gives 80 bytes, and 44.1 kHz, handled as 44000, gives 440 samples or
  // 880 bytes.
  struct Case {
    const char* options;
    int channels;
    const char* name;
    int rate;
    int bytes_per_read;
  } cases[] = {
      {"-r 16000 -e signed -b 16 -c 1", 1, "L16", 16000, 320},
      {"-r 8000 -e u-law -c 1", 1, "PCMU", 8000, 80},
      {"-r 8000 -e a-law -c 2", 2, "PCMA", 8000, 80},
      {"-r 44100 -e signed -b 16 -c 2", 2, "L16", 44000, 880},
  };
  for (const auto& c : cases) {
    const std::string path = folder.file("sox.wav");
    auto r = RunCommand(std::string("sox -n ") + c.options + " '" + path + "' synth 1 sine 440 2>&1");
    ASSERT_EQ(0, r.status) << r.output;
    // The stream is told not to rewind. Otherwise the read loop below, which ends when a read
    // returns 0 or less, would go round for ever.
    auto in = std::make_unique<mftest::MemoryStream>(mftest::ReadFile(path), false);
    ostra::ModuleFileUtility utility(1);
    ASSERT_EQ(0, utility.InitWavReading(*in)) << c.options;
    ostra::CodecInst codec;
    ASSERT_EQ(0, utility.codec_info(codec));
    EXPECT_STREQ(c.name, codec.plname);
    EXPECT_EQ(c.rate, codec.plfreq);
    EXPECT_EQ(c.channels, codec.channels);
    std::vector<int8_t> buf(4000);
    int blocks = 0;
    int n;
    while ((n = utility.ReadWavDataAsMono(*in, buf.data(), 4000)) > 0) {
      EXPECT_EQ(c.bytes_per_read, n);
      ++blocks;
    }
    // One second should give about 100 blocks. The margin of one on either side allows for rates
    // that do not divide evenly: 44100 samples in blocks of 440 leave 100 over.
    EXPECT_GE(blocks, 99) << c.options;
    EXPECT_LE(blocks, 101) << c.options;
  }
  // Raw 16-bit PCM from sox at each of our rates: our reader gives it back
  // block by block, byte for byte.
  for (int rate : {8000, 16000, 32000}) {
    const std::string raw = folder.file("sox.raw");
    auto r = RunCommand("sox -n -r " + std::to_string(rate) + " -e signed -b 16 -c 1 -t raw '" + raw +
                        "' synth 0.5 sine 300 2>&1");
    ASSERT_EQ(0, r.status) << r.output;
    const auto bytes = mftest::ReadFile(raw);
    // Half a second of 16-bit mono has as many bytes as the rate has samples: 8000 Hz * 0.5 s * 2
    // bytes = 8000.
    ASSERT_EQ(static_cast<size_t>(rate), bytes.size());
    mftest::MemoryStream in(bytes, false);
    ostra::ModuleFileUtility utility(1);
    ASSERT_EQ(0, utility.InitPCMReading(in, 0, 0, static_cast<uint32_t>(rate)));
    std::vector<uint8_t> back;
    // 10 ms in bytes is rate / 100 samples of two bytes, thus rate / 50: 160 bytes at 8 kHz. The
    // half second divides into exactly 50 such blocks, so the loop, which keeps only full blocks,
    // loses nothing.
    std::vector<int8_t> block(rate / 50);
    while (utility.ReadPCMData(in, block.data(), static_cast<uint32_t>(block.size())) ==
           static_cast<int32_t>(block.size())) {
      back.insert(back.end(), block.begin(), block.end());
    }
    EXPECT_EQ(bytes, back) << rate;
  }
}

TEST(FfprobePeerTest, ReadsOurAviStreamsFramesAndRates) {
  RELLIX_REQUIRE_PEER("ffprobe");
  rellix::test::TemporaryFolder folder("ffprobe");
  const std::string path = folder.file("ours.avi");
  ostra::VideoCodec video;
  video.codecType = ostra::kVideoCodecI420;
  video.width = 32;
  video.height = 16;
  video.maxFramerate = 15;
  {
    std::unique_ptr<ostra::MediaFile, Deleter> module(ostra::MediaFile::CreateMediaFile(1));
    ASSERT_EQ(0, module->StartRecordingVideoFile(path.c_str(), ostra::kFileFormatAvi,
                                                 Codec("PCMU", 0, 8000, 80, 1, 64000), video, false));
    // I420 stores a full-size brightness plane and two quarter-size colour planes, so a 32x16
    // picture takes 32 * 16 * 3 / 2 = 768 bytes.
    std::vector<int8_t> frame(32 * 16 * 3 / 2, 0x40);
    std::vector<int8_t> audio(80, 0x7f);
    for (int i = 0; i < 10; ++i) {
      ASSERT_EQ(0, module->IncomingAVIVideoData(frame.data(), static_cast<uint32_t>(frame.size())));
      // Six blocks of 10 ms go with each picture, close to the 66.7 ms a frame lasts at 15 per
      // second. Ten pictures then give 60 audio writes, the audio frame count expected below.
      for (int k = 0; k < 6; ++k) ASSERT_EQ(0, module->IncomingAudioData(audio.data(), 80));
    }
    ASSERT_EQ(0, module->StopRecording());
  }
  // The output is a flat list of key=value lines for both streams, so the checks look for each
  // line anywhere and do not rely on the order of the streams. Error text is merged in, so a
  // failure shows it.
  auto r = RunCommand("ffprobe -v error -count_frames -show_entries "
                      "stream=codec_type,codec_name,width,height,r_frame_rate,nb_read_frames,sample_rate,channels "
                      "-of default=noprint_wrappers=1 '" +
                      path + "' 2>&1");
  ASSERT_EQ(0, r.status) << r.output;
  const std::string& o = r.output;
  EXPECT_NE(std::string::npos, o.find("codec_type=video")) << o;
  EXPECT_NE(std::string::npos, o.find("codec_name=rawvideo")) << o;
  EXPECT_NE(std::string::npos, o.find("width=32")) << o;
  EXPECT_NE(std::string::npos, o.find("height=16")) << o;
  EXPECT_NE(std::string::npos, o.find("r_frame_rate=15/1")) << o;
  EXPECT_NE(std::string::npos, o.find("nb_read_frames=10")) << o;
  EXPECT_NE(std::string::npos, o.find("codec_name=pcm_mulaw")) << o;
  EXPECT_NE(std::string::npos, o.find("sample_rate=8000")) << o;
  // Each audio write is expected to come back as one frame. Merging or splitting blocks in the
  // file would change this count even if the sound stayed the same.
  EXPECT_NE(std::string::npos, o.find("nb_read_frames=60")) << o;
}

// The two frame lengths of iLBC at 8 kHz: 160 samples are 20 ms in 38 bytes, and 240 samples are
// 30 ms in 50 bytes. The packet size decides which header is written, and ffprobe must split the
// file by it.
TEST(FfprobePeerTest, ReadsOurIlbcFilesFrameByFrame) {
  RELLIX_REQUIRE_PEER("ffprobe");
  rellix::test::TemporaryFolder folder("ffprobe");
  struct Case {
    int pacsize;
    int frame_bytes;
  } cases[] = {{160, 38}, {240, 50}};
  for (const auto& c : cases) {
    const std::string path = folder.file("ours.lbc");
    {
      std::unique_ptr<ostra::MediaFile, Deleter> module(ostra::MediaFile::CreateMediaFile(1));
      ASSERT_EQ(0, module->StartRecordingAudioFile(path.c_str(), ostra::kFileFormatCompressed,
                                                   Codec("iLBC", 102, 8000, c.pacsize, 1, 13300)));
      std::vector<int8_t> frame(c.frame_bytes, 0);
      for (int i = 0; i < 10; ++i) ASSERT_EQ(0, module->IncomingAudioData(frame.data(), c.frame_bytes));
      ASSERT_EQ(0, module->StopRecording());
    }
    // Packets are counted, not decoded frames, so the all-zero payload does not matter. With the
    // wrong frame length the count would not be 10: 380 bytes cut into frames of 50 would not give
    // ten full ones.
    auto r = RunCommand("ffprobe -v error -count_packets -show_entries stream=codec_name,sample_rate,nb_read_packets "
                        "-of default=noprint_wrappers=1 '" + path + "' 2>&1");
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("codec_name=ilbc")) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("sample_rate=8000")) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("nb_read_packets=10")) << r.output;
  }
}
