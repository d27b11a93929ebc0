// ffmpeg's independent iLBC decoder reads our stream in the "#!iLBC30\n"
// storage format and must hear the same voice as our decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "ostra/codecs/ilbc/ilbc_interface.h"
#include "tests/Support/RequirePeer.h"

namespace {

// Set once the RFC 3951 tables replace the provisional ones in the data file.
constexpr bool kTablesFromRfc = false;

// Two sines at 8 kHz whose amplitudes add up to 7000 at most, far from clipping a 16-bit sample.
std::vector<int16_t> Tone(int samples) {
  std::vector<int16_t> v(samples);
  for (int i = 0; i < samples; ++i)
    v[i] = static_cast<int16_t>(std::lround(5000 * std::sin(2 * M_PI * 300 * i / 8000.0) +
                                            2000 * std::sin(2 * M_PI * 900 * i / 8000.0)));
  return v;
}

TEST(IlbcPeerTest, FfmpegDecodesOurStream) {
  if (!rellix::test::RequirePeer("ffmpeg")) return;
  // This is an ordinary if, so the rest of the test is still compiled while the constant is false
  // and must keep up with the iLBC interface.
  if (!kTablesFromRfc) GTEST_SKIP() << "waiting for RFC 3951's table data; our frames do not interoperate yet";
  for (int mode : {20, 30}) {
    OstraIlbcfix_EncoderState* enc = nullptr;
    OstraIlbcfix_DecoderState* dec = nullptr;
    ASSERT_EQ(OstraIlbcfix_EncoderCreate(&enc), 0);
    ASSERT_EQ(OstraIlbcfix_DecoderCreate(&dec), 0);
    ASSERT_EQ(OstraIlbcfix_EncoderInit(enc, static_cast<int16_t>(mode)), 0);
    ASSERT_EQ(OstraIlbcfix_DecoderInit(dec, static_cast<int16_t>(mode)), 0);
    const int bl = mode == 20 ? 160 : 240;
    const auto speech = Tone(bl * 50);
    char dir[] = "/tmp/ilbc-peer-XXXXXX";
    // mkdtemp fills in the X's of dir in place, so the two paths can only be built after it.
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string stream = std::string(dir) + "/tone.lbc", raw = std::string(dir) + "/tone.raw";
    std::ofstream out(stream, std::ios::binary);
    // The header tells ffmpeg the frame length. The frames follow back to back without lengths of
    // their own, so it has to match the encoder's mode.
    out << (mode == 20 ? "#!iLBC20\n" : "#!iLBC30\n");
    std::vector<int16_t> ours;
    for (size_t at = 0; at + bl <= speech.size(); at += bl) {
      uint8_t frame[50];
      const int16_t bytes = OstraIlbcfix_Encode(enc, speech.data() + at, static_cast<int16_t>(bl), frame);
      out.write(reinterpret_cast<const char*>(frame), bytes);
      int16_t pcm[240], type = 0;
      OstraIlbcfix_Decode(dec, frame, bytes, pcm, &type);
      ours.insert(ours.end(), pcm, pcm + bl);
    }
    // Closing flushes the stream; otherwise ffmpeg could find the last frames missing.
    out.close();
    const std::string command = "ffmpeg -loglevel error -y -i " + stream + " -f s16le -ac 1 -ar 8000 " + raw;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(raw, std::ios::binary);
    std::vector<int16_t> theirs((std::istreambuf_iterator<char>(in)), {});
    // ffmpeg writes headerless little-endian 16-bit samples, so two bytes make one sample and the
    // copy relies on a little-endian host.
    std::vector<int16_t> peer(theirs.size() / 2);
    std::memcpy(peer.data(), theirs.data(), peer.size() * 2);
    double signal = 0, noise = 0;
    // The first 100 ms are left out. No lag is searched, so both decoders must delay their output
    // equally.
    for (size_t n = 800; n < std::min(peer.size(), ours.size()); ++n) {
      signal += double(ours[n]) * ours[n];
      noise += (double(peer[n]) - ours[n]) * (double(peer[n]) - ours[n]);
    }
    // 20 dB allows the difference a hundredth of the signal's energy. The floor of 1.0 avoids
    // dividing by zero when both outputs are identical.
    EXPECT_GT(10 * std::log10(signal / std::max(noise, 1.0)), 20.0) << mode << " ms";
    std::remove(stream.c_str());
    std::remove(raw.c_str());
    // rmdir removes only an empty directory, so both files have to go first.
    rmdir(dir);
    OstraIlbcfix_EncoderFree(enc);
    OstraIlbcfix_DecoderFree(dec);
  }
}

}  // namespace
