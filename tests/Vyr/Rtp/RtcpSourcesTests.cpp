// Our other sources in the RTCP session's compounds: each named in the
// SDES until it leaves, its BYE in the next compound only, and the BYE of
// the session's own source beside it when the session ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Vyr/Rtp/VyrRtcpCompound.h"
#include "Vyr/Rtp/VyrRtcpSession.h"

namespace {

constexpr uint32_t kOwn = 0x1111, kVideo = 0x2222, kRtx = 0x3333;

struct Compound {
  std::vector<std::pair<uint32_t, std::vector<VyrRtcpSdesItem>>> named;
  std::vector<uint32_t> byes;
  std::string reason;
};

Compound Next(VyrRtcpSession* session, const char* byeReason = nullptr) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(VyrRtcpSessionBuildCompound(session, 1000000000, byeReason, &bytes));
  std::vector<VyrRtcpMessage> messages;
  EXPECT_TRUE(VyrRtcpParseCompound(bytes.data(), bytes.size(), &messages));
  Compound out;
  for (const auto& m : messages) {
    if (m.packetType == VYR_RTCP_SDES)
      for (const auto& chunk : m.chunks) out.named.push_back({chunk.ssrc, chunk.items});
    if (m.packetType == VYR_RTCP_BYE) {
      out.byes.insert(out.byes.end(), m.byeSsrcs.begin(), m.byeSsrcs.end());
      out.reason = m.byeReason;
    }
  }
  return out;
}

std::vector<uint32_t> Ssrcs(const Compound& c) {
  std::vector<uint32_t> out;
  for (const auto& [ssrc, items] : c.named) out.push_back(ssrc);
  return out;
}

TEST(RtcpSourcesTest, OtherSourcesAreNamedUntilTheirByeWhichGoesOnce) {
  VyrRtcpSession session;
  VyrRtcpSessionSetLocalSource(&session, kOwn, "1", "", 90000);
  VyrRtcpSessionSetSourceItems(&session, kVideo, "1", "camera");
  VyrRtcpSessionSetSourceItems(&session, kRtx, "1", "");
  Compound c = Next(&session);
  EXPECT_EQ(Ssrcs(c), (std::vector<uint32_t>{kOwn, kVideo, kRtx}));
  ASSERT_EQ(c.named.size(), 3u);
  ASSERT_EQ(c.named[1].second.size(), 2u);
  EXPECT_EQ(c.named[1].second[0].type, VYR_RTCP_SDES_CNAME);
  EXPECT_EQ(c.named[1].second[0].text, "1");
  EXPECT_EQ(c.named[1].second[1].type, VYR_RTCP_SDES_NAME);
  EXPECT_EQ(c.named[1].second[1].text, "camera");
  EXPECT_EQ(c.named[2].second.size(), 1u) << "an empty NAME is left out";
  EXPECT_TRUE(c.byes.empty());

  VyrRtcpSessionQueueBye(&session, kRtx, "gone");
  VyrRtcpSessionQueueBye(&session, kVideo, "gone");
  VyrRtcpSessionQueueBye(&session, kVideo, "gone");  // asked twice, said once
  c = Next(&session);
  EXPECT_EQ(c.byes, (std::vector<uint32_t>{kRtx, kVideo}));
  EXPECT_EQ(c.reason, "gone");
  EXPECT_EQ(Ssrcs(c), (std::vector<uint32_t>{kOwn}));
  c = Next(&session);
  EXPECT_TRUE(c.byes.empty()) << "a BYE said again";

  // Leaving together with the session's own source: one BYE for both.
  VyrRtcpSessionSetSourceItems(&session, kVideo, "1", "camera");
  VyrRtcpSessionQueueBye(&session, kVideo, "");
  c = Next(&session, "Session closed");
  EXPECT_EQ(c.byes, (std::vector<uint32_t>{kVideo, kOwn}));
  EXPECT_EQ(c.reason, "Session closed");
}

}  // namespace
