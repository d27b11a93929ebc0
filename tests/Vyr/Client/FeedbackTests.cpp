// The estimator's loop through the session (packets with "#tfrc" in,
// feedback out, feedback in, the split following it), the RTX partners of
// our formats, and the statistics getters.
#include <gtest/gtest.h>

#include "Vyr/Utils/VyrLog.h"
#include "tests/Vyr/Client/ClientFixture.h"

namespace rellix::test {
namespace {

VyrClientFormat F(int32_t pt, const char* name, int32_t associated = -1) { return {pt, name, 90000, 1, associated}; }

struct RtxCase {
  const char* what;
  std::vector<VyrClientFormat> formats;
  bool wants;
  std::vector<VyrClientFormat> added;
};

bool SameFormats(const std::vector<VyrClientFormat>& a, const std::vector<VyrClientFormat>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!VyrClientFormatSame(a[i], b[i]) || a[i].associatedPayloadType != b[i].associatedPayloadType) return false;
  }
  return true;
}

TEST(RtxPayloadTypes, EachFormatWithoutPartnerGetsTheLowestFreeDynamicType) {
  std::vector<VyrClientFormat> full;
  for (int32_t pt = 96; pt <= 127; ++pt) full.push_back(F(pt, "TEST"));
  const RtxCase cases[] = {
      {"a partner already there", {F(96, "TEST"), F(97, "rtx", 96)}, true, {}},
      {"the next free type", {F(96, "TEST"), F(97, "rtx", 96), F(98, "TEST2")}, true, {F(99, "rtx", 98)}},
      {"a static type takes 96", {F(34, "TEST")}, true, {F(96, "rtx", 34)}},
      {"two formats take two types", {F(96, "TEST"), F(100, "TEST2")}, true, {F(97, "rtx", 96), F(98, "rtx", 100)}},
      {"the codec does not want it", {F(96, "TEST")}, false, {}},
      {"an rtx entry needs none", {F(97, "rtx", 120)}, true, {}},
      {"no free type: none added", full, true, {}},
  };
  for (const auto& c : cases) {
    auto added = VyrClientRtxFormatsToAdd(c.formats, [&](const VyrClientFormat&) { return c.wants; });
    EXPECT_TRUE(SameFormats(added, c.added)) << c.what;
  }
}

using FeedbackTest = ClientPairTest;

TEST_F(FeedbackTest, AddingALinkGivesOurFormatsTheirRtxPartners) {
  TestLink link;
  link.acceptsFormats = true;
  link.local = TestFormats(true);  // TEST2 (98) has no partner yet
  auto m = VyrClientMediaSessionConstruct("m", "", &timers);
  VyrClientMediaSessionRegisterEncoderPlugIn(m.get(), "TEST2", TestEncoderPlugIn(), &codec);
  ASSERT_TRUE(VyrClientMediaSessionAddConnection(m.get(), VYR_CLIENT_SOURCE_VIDEO, &link));
  VyrClientFormat rtx;
  ASSERT_TRUE(VyrClientMediaSessionGetRtxFormat(m.get(), VYR_CLIENT_SOURCE_VIDEO, kTestPt2, &rtx));
  EXPECT_EQ(rtx.payloadType, 99);
  EXPECT_EQ(rtx.clockRate, 90000);
  // TEST has no encoder plug-in here and keeps the partner it had.
  EXPECT_EQ(link.local.size(), 4u);
  VyrClientMediaSessionDestruct(std::move(m));
}

TEST_F(FeedbackTest, TheEstimatorsFeedbackGoesOutOnTheFirstLinkInTheFormAsked) {
  struct Case {
    uint32_t form;
    bool sent;
  };
  const Case cases[] = {{VYR_CLIENT_FEEDBACK_OLD, true},
                        {VYR_CLIENT_FEEDBACK_ABAFB, true},
                        {VYR_CLIENT_FEEDBACK_ALBR, true},
                        {VYR_CLIENT_FEEDBACK_ALBR + 1, false}};
  TestLink audio;
  auto m = VyrClientMediaSessionConstruct("m", "", &timers);
  // No video link: the audio slot is the first there is.
  ASSERT_TRUE(VyrClientMediaSessionAddConnection(m.get(), VYR_CLIENT_SOURCE_AUDIO, &audio));
  for (const auto& c : cases) {
    audio.feedback.clear();
    VyrClientBandwidthFeedback f;
    f.form = c.form;
    f.abaRate = 700000;
    EXPECT_EQ(VyrClientMediaSessionSendBandwidthFeedback(m.get(), f), c.sent) << c.form;
    ASSERT_EQ(audio.feedback.size(), c.sent ? 1u : 0u) << c.form;
    if (c.sent) {
      EXPECT_EQ(audio.feedback[0].form, c.form);
    }
  }
  VyrClientMediaSessionDestruct(std::move(m));
}

// What B receives with "#tfrc" makes B's estimator feed back to A; A's
// sending end takes it, the link learns the round trip and the split
// never gives video more than the estimator allows.
TEST_F(FeedbackTest, PacketsWithTfrcCloseTheLoopAndTheSplitObeysTheRate) {
  linkAB.vendorExtensions = true;
  linkAB.oneWay = linkBA.oneWay = 20 * kMs;
  auto s = StartSender(1000, 1001);
  ASSERT_TRUE(s);
  VyrClientMediaSessionRegisterRemoteSource(b.get(), VideoSource(1000, 1001), 0);
  VyrClientMediaSessionStartReallocation(a.get());
  for (uint32_t n = 0; n < 90; ++n) {
    SendFrame(1000, n);
    Pump(33 * kMs);
  }
  ASSERT_FALSE(linkBA.feedback.empty()) << "B's estimator never fed back";
  EXPECT_EQ(linkBA.feedback[0].form, VYR_CLIENT_FEEDBACK_ABAFB);
  ASSERT_FALSE(linkAB.roundTrips.empty()) << "A took in no feedback";
  // Two one-way trips, less than a tick of slack either way.
  EXPECT_NEAR(linkAB.roundTrips.back(), 40000u, 2000u);
  // Without "#tfrc" A's estimator hears nothing and sends nothing back.
  EXPECT_TRUE(linkAB.feedback.empty());

  // The peer's estimator now asks for 300 kbit/s in the old form.
  VyrClientBandwidthFeedback cut;
  cut.form = VYR_CLIENT_FEEDBACK_OLD;
  cut.abaRate = 300000;
  cut.timestamp = static_cast<uint32_t>(plat::Clock::monotonicNanos() / 1000);
  DeliverFeedback(a.get(), VYR_CLIENT_SOURCE_VIDEO, cut);
  EXPECT_EQ(VyrAbaGetLocalRate(&a->aba), 300000u);
  EXPECT_LE(a->targetEncodeBitRate[VYR_CLIENT_SOURCE_VIDEO].load(), 300000u);
  EXPECT_LE(codec.lastTarget, 300000u);
  EXPECT_GE(codec.lastTarget, codec.minRate);
}

TEST_F(FeedbackTest, FeedbackIsIgnoredOnceTheSessionIsGoing) {
  a->destroying = true;
  VyrClientMediaSessionOnOldBandwidthFeedback(a.get(), VYR_CLIENT_SOURCE_VIDEO, 0, 0, 1000);
  EXPECT_EQ(VyrAbaGetLocalRate(&a->aba), VYR_ABA_NO_RATE);
  EXPECT_TRUE(linkAB.roundTrips.empty());
  VyrClientBandwidthFeedback f;
  EXPECT_FALSE(VyrClientMediaSessionSendBandwidthFeedback(a.get(), f));
  a->destroying = false;
}

TEST_F(FeedbackTest, StatisticsGettersFillTheRatesOfTheLastSecond) {
  auto s = StartSender(1000, 1001);
  ASSERT_TRUE(s);
  VyrClientMediaSessionRegisterRemoteSource(b.get(), VideoSource(1000, 1001), 0);
  linkBA.lossCount = 7;
  linkBA.lossFraction = 12;
  for (uint32_t n = 0; n < 30; ++n) {
    SendFrame(1000, n);
    Pump(33 * kMs);
  }
  VyrClientSenderStats sent;
  ASSERT_TRUE(VyrClientMediaSessionGetSenderStats(a.get(), 1000, &sent));
  EXPECT_EQ(sent.packetsSent, 90u);
  EXPECT_GT(sent.sentBitRate, 0u);
  EXPECT_NEAR(sent.inputFrameRate, 30u, 2u);
  EXPECT_NEAR(sent.sentFrameRate, 30u, 2u);
  VyrClientReceiverStats got;
  ASSERT_TRUE(VyrClientMediaSessionGetReceiverStats(b.get(), 1000, &got));
  EXPECT_EQ(got.packetsReceived, 90u);
  EXPECT_NEAR(got.packetRate, 90u, 6u);
  // 1800 payload bytes, 36 of RTP header and 84 of IP and UDP per frame.
  EXPECT_NEAR(got.bitRate, 30u * 1920u * 8u, 1920u * 8u * 2u);
  EXPECT_EQ(got.lossCount, 7u);
  EXPECT_EQ(got.lossFraction, 12u);
  // A secondary or unknown SSRC has no statistics of its own.
  for (uint32_t ssrc : {1001u, 4242u}) {
    EXPECT_FALSE(VyrClientMediaSessionGetSenderStats(a.get(), ssrc, &sent)) << ssrc;
    EXPECT_FALSE(VyrClientMediaSessionGetReceiverStats(b.get(), ssrc, &got)) << ssrc;
  }
}

// The split's summary: at most one every half second whatever the tick, in
// kbit/s, with the sources counted.
TEST_F(FeedbackTest, TheSplitIsSummedUpEveryHalfSecond) {
  auto s = StartSender(1000, 1001);
  ASSERT_TRUE(s);
  VyrClientMediaSessionSetMaxSendBandwidth(a.get(), 800000);
  std::vector<std::string> summaries;
  VyrLogSetLevel("VyrClientBw", VYR_LOG_INFO);
  VyrLogSetListener([&](const std::string& category, int, const std::string& text) {
    if (category == "VyrClientBw" && text.find("Video: tx-br") != std::string::npos) summaries.push_back(text);
  });
  Pump(kMs);  // a fresh half second starts with the first run below
  summaries.clear();
  VyrClientMediaSessionStartReallocation(a.get());
  Pump(2000 * kMs);  // twenty runs, 100 ms apart
  VyrLogSetListener({});
  VyrLogSetLevel("VyrClientBw", VYR_LOG_WARNING);
  ASSERT_GE(summaries.size(), 3u);
  EXPECT_LE(summaries.size(), 5u);
  EXPECT_NE(summaries.back().find("maxBw   800"), std::string::npos) << summaries.back();
  EXPECT_NE(summaries.back().find("alloc   800"), std::string::npos) << summaries.back();
  EXPECT_NE(summaries.back().find("sources 1, delay"), std::string::npos) << summaries.back();
}

}  // namespace
}  // namespace rellix::test
