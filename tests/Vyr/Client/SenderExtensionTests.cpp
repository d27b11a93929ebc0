// The sender's header-extension elements (an audio source's energy, kept
// with the cached packet for its retransmission) and the lines it logs for
// FIR, NACK and the cache, on the virtual clock.
#include <regex>
#include <string>

#include "Vyr/Utils/VyrLog.h"
#include "tests/Vyr/Client/ClientFixture.h"

namespace rellix::test {
namespace {

constexpr uint32_t kSsrc = 0x1111;
constexpr uint32_t kRtxSsrc = 0x2222;
constexpr uint32_t kAudioSsrc = 0x5555;
constexpr uint8_t kEnergyId = 8;

// Captures the sender's lines at debug level.
class SenderLines {
 public:
  SenderLines() {
    for (const char* c : {"VyrClientSender", "VyrClientSenderNack"}) VyrLogSetLevel(c, VYR_LOG_DEBUG);
    VyrLogSetListener([this](const std::string& category, int level, const std::string& text) {
      if (category.rfind("VyrClientSender", 0) == 0) lines.push_back({level, text});
    });
  }
  ~SenderLines() {
    VyrLogSetListener({});
    for (const char* c : {"VyrClientSender", "VyrClientSenderNack"}) VyrLogSetLevel(c, VYR_LOG_WARNING);
  }
  // The level of the first line matching `pattern` whole, -1 when none does.
  int Find(const std::string& pattern) const {
    const std::regex re(pattern);
    for (const auto& [level, text] : lines) {
      if (std::regex_match(text, re)) return level;
    }
    return -1;
  }
  std::string All() const {
    std::string out;
    for (const auto& l : lines) out += l.second + "\n";
    return out;
  }
  std::vector<std::pair<int, std::string>> lines;
};

class SenderExtensionTest : public ClientPairTest {
 protected:
  void SetUp() override {
    ClientPairTest::SetUp();
    linkAudio.events = &events;
    linkAudio.local = linkAudio.remote = TestFormats(true);
    VyrClientMediaSessionAddConnection(a.get(), VYR_CLIENT_SOURCE_AUDIO, &linkAudio);
    VyrClientMediaSessionRegisterRemoteSource(b.get(), VideoSource(kSsrc, kRtxSsrc), 0);
  }
  std::shared_ptr<VyrClientSender> StartAudioSender() {
    VyrClientSourceDescription d = VideoSource(kAudioSsrc, kAudioSsrc + 1);
    d.sourceType = VYR_CLIENT_SOURCE_AUDIO;
    d.name = "microphone";
    VyrClientRegisterResult result;
    auto s = VyrClientMediaSessionRegisterLocalSource(a.get(), d, 0, &result);
    EXPECT_TRUE(s);
    if (!s) return nullptr;
    EXPECT_TRUE(VyrClientMediaSessionSelectCodec(a.get(), kAudioSsrc, {kTestPt, "TEST", 90000, 1, -1}));
    return s;
  }
  uint32_t SendAudioPacket(VyrClientSender* s) {
    VyrEncoderPacketInfo info;
    info.timestampIncrement = 160;
    info.marker = true;
    info.captureTime = plat::Clock::monotonicNanos();
    info.cache = true;
    return VyrClientSenderSendEncodedFrame(s, std::vector<uint8_t>(40, 0x11), info, true);
  }
  // A frame of 160 samples of amplitude `amplitude`, in "*PCM".
  static VyrAudioFrame Pcm(int16_t amplitude) {
    VyrAudioFrame f;
    std::vector<int16_t> samples(160);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = i % 2 ? amplitude : static_cast<int16_t>(-amplitude);
    EXPECT_TRUE(VyrAudioFrameConstruct(&f, samples.data(), samples.size(), 1, 16000, nullptr));
    return f;
  }
  TestLink linkAudio;
};

// The one-byte element: id and length, then voice in bit 7 and the level
// below full scale in bits 0 to 6.
std::vector<uint8_t> EnergyElement(uint8_t id, bool voice, uint8_t level) {
  return {static_cast<uint8_t>(id << 4), static_cast<uint8_t>((voice ? 0x80 : 0) | level)};
}

TEST_F(SenderExtensionTest, AudioPacketsCarryTheLatestFramesEnergy) {
  linkAudio.energyId = kEnergyId;
  auto s = StartAudioSender();
  ASSERT_TRUE(s && s->energy);
  // Amplitude 1000: a mean square of 10^6 is 30 dB below full scale.
  VyrAudioFrame loud = Pcm(1000);
  VyrClientSenderUpdateEnergy(s.get(), &loud);
  EXPECT_EQ(loud.energy, 160u * 1000u * 1000u) << "measured and kept in the frame";
  EXPECT_TRUE(loud.voice);
  ASSERT_GT(SendAudioPacket(s.get()), 0u);
  ASSERT_EQ(linkAudio.sent.size(), 1u) << "audio goes out at once";
  EXPECT_EQ(linkAudio.sent[0].extension, EnergyElement(kEnergyId, true, 30));
  EXPECT_EQ(VyrEnergyRankerCandidateGetRank(s->energy.get()), 1) << "the only loud sender ranks first";

  // A frame that carries its energy is taken as it is, voice flag included.
  VyrAudioFrame given;
  given.format = VyrFourCC('*', 'O', 'P', 'U');
  given.samplesPerChannel = 160;
  given.energy = 160u * 100u * 100u;  // 50 dB below
  given.voice = false;
  VyrClientSenderUpdateEnergy(s.get(), &given);
  ASSERT_GT(SendAudioPacket(s.get()), 0u);
  EXPECT_EQ(linkAudio.sent.back().extension, EnergyElement(kEnergyId, false, 50));

  // Neither "*PCM" nor an energy: nothing changes.
  VyrAudioFrame other;
  other.format = VyrFourCC('*', 'O', 'P', 'U');
  VyrClientSenderUpdateEnergy(s.get(), &other);
  EXPECT_EQ(other.energy, VYR_AUDIO_ENERGY_UNKNOWN);
  ASSERT_GT(SendAudioPacket(s.get()), 0u);
  EXPECT_EQ(linkAudio.sent.back().extension, EnergyElement(kEnergyId, false, 50));
  VyrAudioFrameDestruct(&loud);
}

TEST_F(SenderExtensionTest, EnergyLevelsAreDecibelsBelowFullScale) {
  struct Case {
    uint32_t energy;
    size_t samples;
    int32_t level;
  } cases[] = {
      {0, 160, -127},                        // silence
      {VYR_AUDIO_ENERGY_UNKNOWN, 160, -127},  // never measured
      {1, 1, -90},                           // one step of a 16-bit sample
      {160u * 1000u * 1000u, 160, -30},
      {1073741824u, 1, 0},  // full scale
      {10000, 0, -50},      // no samples to average over: the energy itself
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VyrClientSenderEnergyLevel(c.energy, c.samples), c.level) << c.energy << " over " << c.samples;
  }
}

TEST_F(SenderExtensionTest, NoEnergyElementWithoutThePeersIdOrForVideo) {
  auto s = StartAudioSender();
  VyrAudioFrame loud = Pcm(1000);
  VyrClientSenderUpdateEnergy(s.get(), &loud);
  ASSERT_GT(SendAudioPacket(s.get()), 0u);
  EXPECT_TRUE(linkAudio.sent.back().extension.empty()) << "the peer gave the element no id";
  linkAudio.energyId = 0;
  ASSERT_GT(SendAudioPacket(s.get()), 0u);
  EXPECT_TRUE(linkAudio.sent.back().extension.empty()) << "0 is no element id";
  // A video sender writes none, whatever the link's id.
  linkAB.energyId = kEnergyId;
  ASSERT_TRUE(StartSender(kSsrc, kRtxSsrc));
  ASSERT_EQ(SendFrame(kSsrc, 0), VYR_CLIENT_FRAME_SENT);
  Pump(20 * kMs);
  ASSERT_FALSE(linkAB.sent.empty());
  for (const auto& p : linkAB.sent) EXPECT_TRUE(p.extension.empty());
  VyrAudioFrameDestruct(&loud);
}

// "#RXH": a retransmission goes out with the elements of the original, not
// those of the frame sent meanwhile.
TEST_F(SenderExtensionTest, RetransmissionCarriesTheOriginalsElements) {
  linkAudio.energyId = kEnergyId;
  auto s = StartAudioSender();
  VyrAudioFrame loud = Pcm(1000);
  VyrClientSenderUpdateEnergy(s.get(), &loud);
  ASSERT_GT(SendAudioPacket(s.get()), 0u);
  const WirePacket original = linkAudio.sent.back();
  VyrAudioFrame quiet = Pcm(10);
  VyrClientSenderUpdateEnergy(s.get(), &quiet);
  ASSERT_GT(SendAudioPacket(s.get()), 0u);
  ASSERT_NE(linkAudio.sent.back().extension, original.extension);
  Pump(10 * kMs);
  ASSERT_EQ(VyrClientSenderProcessNack(s.get(), original.header.sequenceNumber), VYR_NACK_RETRANSMITTED);
  const WirePacket& resent = linkAudio.sent.back();
  EXPECT_EQ(resent.header.ssrc, kAudioSsrc + 1) << "on the RTX SSRC";
  EXPECT_EQ(resent.extension, original.extension);
  VyrAudioFrameDestruct(&loud);
  VyrAudioFrameDestruct(&quiet);
}

TEST_F(SenderExtensionTest, AnAudioSendersRankingEntryGoesWithTheSession) {
  auto s = StartAudioSender();
  VyrAudioFrame loud = Pcm(1000);
  VyrClientSenderUpdateEnergy(s.get(), &loud);
  ASSERT_EQ(VyrEnergyRankerCandidateGetRank(s->energy.get()), 1);
  VyrClientMediaSessionDestruct(std::move(a));
  EXPECT_FALSE(s->energy) << "an entry outliving its ranker";
  VyrClientSenderUpdateEnergy(s.get(), &loud);  // still safe, ranks nowhere
  VyrAudioFrameDestruct(&loud);
}

TEST_F(SenderExtensionTest, FirLinesGiveTheTimesAndRoundTrip) {
  VyrClientMediaSessionSetRttMicros(a.get(), 10000);
  auto s = StartSender(kSsrc, kRtxSsrc);
  ASSERT_EQ(SendFrame(kSsrc, 0), VYR_CLIENT_FRAME_SENT);
  Pump(20 * kMs);
  SenderLines log;
  ASSERT_EQ(VyrClientSenderProcessFir(s.get(), 7), VYR_FIR_HONOURED);
  Pump(60 * kMs);
  ASSERT_EQ(VyrClientSenderProcessFir(s.get(), 7), VYR_FIR_REPEATED);
  // The clock starts at 100 s; the round trip is raised to 50 ms.
  EXPECT_EQ(log.Find("Received FIR Request ssrc:4369 seq:7 time:100\\.[0-9]{9} rtt:0\\.050000000"), VYR_LOG_INFO)
      << log.All();
  EXPECT_EQ(log.Find("Ignoring retransmission of FIR Request ssrc:4369 seq:7 time:100\\.[0-9]{9} "
                     "lastFirTime=100\\.[0-9]{9} rtt:0\\.050000000"),
            VYR_LOG_INFO)
      << log.All();
}

TEST_F(SenderExtensionTest, NackAndCacheLinesGiveTheirFields) {
  VyrClientMediaSessionSetRttMicros(a.get(), 10000);
  auto s = StartSender(kSsrc, kRtxSsrc);
  ASSERT_EQ(SendFrame(kSsrc, 0), VYR_CLIENT_FRAME_SENT);
  Pump(20 * kMs);
  const uint16_t first = linkAB.sent.front().header.sequenceNumber;
  SenderLines log;
  codec.cache = false;
  ASSERT_EQ(SendFrame(kSsrc, 1), VYR_CLIENT_FRAME_SENT);
  Pump(20 * kMs);
  EXPECT_EQ(log.Find("Tracked non-cached packet " + std::to_string(first + 3) +
                     " \\(ts [0-9]+\\) in sender cache for source 4369, start=false"),
            VYR_LOG_DEBUG)
      << log.All();
  ASSERT_EQ(VyrClientSenderProcessNack(s.get(), first), VYR_NACK_RETRANSMITTED);
  Pump(120 * kMs);
  ASSERT_EQ(VyrClientSenderProcessNack(s.get(), first), VYR_NACK_RETRANSMITTED);
  EXPECT_EQ(log.Find("Received NACK for packet " + std::to_string(first) +
                     ", source 4369: Last retransmitted 1[0-9]{2}\\.[0-9]{6} ms ago, rtt = 50\\.000000 ms\\.  "
                     "Retransmitting again\\."),
            VYR_LOG_INFO)
      << log.All();
  EXPECT_EQ(log.Find("Error constructing extension header for cached packet"), -1) << "the entry has its record";
}

}  // namespace
}  // namespace rellix::test
