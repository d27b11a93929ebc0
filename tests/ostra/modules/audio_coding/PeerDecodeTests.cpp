// Independent decoders play our payloads: ffmpeg decodes PCMU, PCMA and
// G.722 payload streams, opusdec an Ogg Opus file of our Opus packets whose
// granules are our RTP time stamps (48 kHz, 960 per 20 ms); each is at
// least as close to the input as our own decoder.
#include <gtest/gtest.h>

#include <memory>

#include "AcmTestHelpers.h"
#include "OggOpusWriter.h"
#include "ostra/codecs/g711/g711_interface.h"
#include "ostra/codecs/g722/g722_interface.h"
#include "ostra/modules/audio_coding/audio_coding_module_impl.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/RunCommand.h"
#include "tests/Support/TemporaryHome.h"

using acmtest::Codec;
using rellix::test::RunCommand;

namespace {

// Runs the input through a sending module in 10 ms blocks and returns the packets it sent. The
// checks are EXPECTs because an ASSERT can't be used in a function that returns a value.
std::vector<acmtest::SentPacket> Encode(const ostra::CodecInst& codec, const std::vector<int16_t>& input, int rate,
                                        int channels) {
  ostra::AudioCodingModuleImpl sender(1);
  acmtest::PacketCollector collector;
  sender.RegisterTransportCallback(&collector);
  EXPECT_EQ(0, sender.RegisterSendCodec(codec));
  ostra::AudioFrame frame;
  // Whole blocks only: a remainder shorter than 10 ms is not sent. At 48 kHz stereo a block is 480
  // * 2 = 960 values.
  const int blocks = static_cast<int>(input.size()) / (rate / 100 * channels);
  for (int b = 0; b < blocks; ++b) {
    acmtest::FillFrame(frame, input, b, rate, channels, static_cast<uint32_t>(b * rate / 100));
    EXPECT_EQ(0, sender.Add10MsData(frame));
    sender.Process();
  }
  return collector.packets;
}

// Reads headerless 16-bit samples. A file that can't be opened gives an empty vector, which the
// callers' size checks then catch.
std::vector<int16_t> ReadSamples(const std::string& path) {
  std::vector<uint8_t> bytes;
  {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
  }
  // An odd last byte is dropped. The copy below takes the bytes in the machine's own order, which
  // has to be little-endian to match the s16le that ffmpeg writes.
  std::vector<int16_t> s(bytes.size() / 2);
  std::memcpy(s.data(), bytes.data(), s.size() * 2);
  return s;
}

// A failed ASSERT leaves only this function, not the test that called it.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

TEST(FfmpegPeerTest, DecodesOurG711AndG722Payloads) {
  RELLIX_REQUIRE_PEER("ffmpeg");
  rellix::test::TemporaryFolder folder("ffmpeg");
  // The demuxer text goes before -i on the command line, so its -ar describes the input. Raw
  // mu-law and A-law carry no header that could state the rate.
  struct Case {
    ostra::CodecInst codec;
    const char* demuxer;
    int rate;
  } cases[] = {
      {Codec("PCMU", 0, 8000, 160, 1, 64000), "mulaw -ar 8000", 8000},
      {Codec("PCMA", 8, 8000, 160, 1, 64000), "alaw -ar 8000", 8000},
      {Codec("G722", 9, 16000, 320, 1, 64000), "g722", 16000},
  };
  for (const auto& c : cases) {
    const auto input = acmtest::Tone(c.rate, 2 * c.rate, 1);
    const auto packets = Encode(c.codec, input, c.rate, 1);
    ASSERT_FALSE(packets.empty());
    std::vector<uint8_t> stream;
    std::vector<int16_t> ours;
    G722DecInst* g722 = nullptr;
    // G.722 decoding depends on earlier packets, so one decoder serves the whole stream. The G.711
    // decoders are called with no state at all.
    if (c.codec.pltype == 9) {
      OstraG722_CreateDecoder(&g722);
      OstraG722_DecoderInit(g722);
    }
    for (size_t i = 0; i < packets.size(); ++i) {
      const auto& p = packets[i];
      if (i > 0) {
        // G.722's RTP clock is 8 kHz: 160 ticks per 20 ms packet.
        EXPECT_EQ(160u, p.timestamp - packets[i - 1].timestamp);
      }
      // The payloads are joined without any framing, which is the raw stream these demuxers
      // expect.
      stream.insert(stream.end(), p.payload.begin(), p.payload.end());
      // Room for 960 samples, well above the 320 that the largest packet here decodes to.
      std::vector<int16_t> decoded(960);
      int16_t type = 0;
      const int16_t len = static_cast<int16_t>(p.payload.size());
      int16_t n = c.codec.pltype == 0   ? OstraG711_DecodeU(nullptr, p.payload.data(), len, decoded.data(), &type)
                  : c.codec.pltype == 8 ? OstraG711_DecodeA(nullptr, p.payload.data(), len, decoded.data(), &type)
                                        : OstraG722_Decode(g722, p.payload.data(), len, decoded.data(), &type);
      ASSERT_GT(n, 0);
      ours.insert(ours.end(), decoded.begin(), decoded.begin() + n);
    }
    if (g722) OstraG722_FreeDecoder(g722);
    const std::string in = folder.file("payloads.bin");
    const std::string out = folder.file("decoded.raw");
    WriteBytes(in, stream);
    // The -y is needed because all three cases write to the same file names. Error text is folded
    // into the output so that a failed run shows it.
    auto r = RunCommand(std::string("ffmpeg -v error -y -f ") + c.demuxer + " -i '" + in +
                        "' -f s16le -acodec pcm_s16le -ac 1 -ar " + std::to_string(c.rate) + " '" + out + "' 2>&1");
    ASSERT_EQ(0, r.status) << r.output;
    const auto theirs = ReadSamples(out);
    // Up to 100 ms may be missing at the end, for example 800 samples at 8 kHz.
    ASSERT_GE(theirs.size(), input.size() - c.rate / 10) << c.demuxer;
    const double snr_ours = acmtest::BestSnrDb(input, ours, c.rate / 2, c.rate / 2, 100);
    const double snr_theirs = acmtest::BestSnrDb(input, theirs, c.rate / 2, c.rate / 2, 100);
    // Comparing with our own decoder alone would pass if both were equally bad, so the next line
    // adds an absolute floor of 15 dB.
    EXPECT_GE(snr_theirs, snr_ours - 0.5) << c.demuxer << " ours " << snr_ours << " theirs " << snr_theirs;
    EXPECT_GT(snr_theirs, 15) << c.demuxer;
  }
}

TEST(OpusdecPeerTest, DecodesOurOpusPacketsOnTheir48kHzClock) {
  RELLIX_REQUIRE_PEER("opusdec");
  rellix::test::TemporaryFolder folder("opusdec");
  for (int channels : {1, 2}) {
    const auto input = acmtest::Tone(48000, 2 * 48000, channels);
    const auto opus = Codec("opus", 111, 48000, 960, channels, 64000);
    const auto packets = Encode(opus, input, 48000, channels);
    // Two seconds in packets of 20 ms are about 100, with some room left for audio still held in
    // the sender.
    ASSERT_GT(packets.size(), 90u);
    acmtest::OggOpusWriter writer(channels);
    const uint32_t first = packets.front().timestamp;
    for (size_t i = 0; i < packets.size(); ++i) {
      if (i > 0) {
        EXPECT_EQ(960u, packets[i].timestamp - packets[i - 1].timestamp);
      }
      // An Ogg Opus granule counts the samples up to the end of the page, hence the added 960: the
      // first packet gets 960, the third 1920 + 960 = 2880. Subtracting the first time stamp makes
      // the count start from zero. The last packet closes the stream.
      writer.AddPacket(packets[i].payload, packets[i].timestamp - first + 960, i + 1 == packets.size());
    }
    const std::string ogg = folder.file("ours.opus");
    const std::string out = folder.file("decoded.raw");
    WriteBytes(ogg, writer.bytes());
    // opusdec writes a WAV file with float samples; sox then strips the header and converts to 16
    // bits. Its -D turns dithering off, so no noise is added to the measurement. The && keeps sox
    // from running after a failed decode.
    auto r = RunCommand("opusdec --quiet --float --rate 32000 --force-wav '" + ogg + "' '" + out + ".wav' 2>&1 && "
                        "sox -D '" + out + ".wav' -t raw -e signed -b 16 '" + out + "' 2>&1");
    ASSERT_EQ(0, r.status) << r.output;
    const auto theirs = ReadSamples(out);
    // The input is at 48 kHz and the output at 32 kHz, hence 2 / 3. With 100 ms of slack that is
    // (96000 - 4800) * 2 / 3 = 60800 samples per channel.
    ASSERT_GE(theirs.size(), (input.size() - 4800u * channels) * 2 / 3);
    // Ours: the same packets through the receive path, played at 48 kHz.
    ostra::AudioCodingModuleImpl receiver(2);
    ASSERT_EQ(0, receiver.RegisterReceiveCodec(opus));
    std::vector<int16_t> ours;
    ostra::AudioFrame frame;
    size_t next = 0;
    for (int b = 0; b < 200; ++b) {
      // A packet holds 20 ms and each pass plays 10, so one is delivered on every second pass;
      // otherwise the receiver's buffer would fill up or run dry.
      if (b % 2 == 0 && next < packets.size()) {
        ostra::OstraRTPHeader h;
        h.header.payloadType = 111;
        h.header.sequenceNumber = static_cast<uint16_t>(next);
        h.header.timestamp = packets[next].timestamp;
        receiver.IncomingPacket(packets[next].payload.data(), static_cast<int32_t>(packets[next].payload.size()), h);
        ++next;
      }
      ASSERT_EQ(0, receiver.PlayoutData10Ms(32000, frame));
      // The frame is interleaved, so its length is samples per channel times channels.
      ours.insert(ours.end(), frame.data_, frame.data_ + frame.samples_per_channel_ * frame.num_channels_);
    }
    // Keeps the first channel of interleaved audio, so mono and stereo go through the same
    // comparison. With one channel the step is 1 and the signal is copied whole.
    auto left = [channels](const std::vector<int16_t>& v) {
      std::vector<int16_t> out;
      for (size_t i = 0; i < v.size(); i += channels) out.push_back(v[i]);
      return out;
    };
    // Both at 32 kHz, the rate our decoder plays Opus at; the tones are
    // the same signal sampled at that rate.
    const auto reference = left(acmtest::Tone(32000, 2 * 32000, channels));
    const double snr_ours = acmtest::BestSnrDb(reference, left(ours), 32000, 6400, 3200);
    const double snr_theirs = acmtest::BestSnrDb(reference, left(theirs), 32000, 6400, 3200);
    EXPECT_GE(snr_theirs, snr_ours - 0.5) << channels << " ours " << snr_ours << " theirs " << snr_theirs;
    EXPECT_GT(snr_theirs, 10) << channels;
  }
}
