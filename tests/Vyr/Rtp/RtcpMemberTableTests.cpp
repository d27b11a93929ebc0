// The RTCP session's member table under what anyone on the path can send:
// forged source ids in RTP, reports and SDES, strangers' reports about us
// and SRs of sources that send us nothing; and its timeouts as RFC 3550
// gives them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Vyr/Rtp/VyrRtcpSession.h"

namespace {

constexpr int64_t kMs = 1000000;
constexpr int64_t kSecond = 1000 * kMs;
// In nanoseconds, 1700000000 s is 1.7 * 10^18, which still fits int64_t (about 9.2 * 10^18).
constexpr int64_t kWall = 1700000000LL * kSecond;
constexpr uint32_t kOurs = 0x1111;
constexpr uint32_t kTheirs = 0x2222;
constexpr uint32_t kStranger = 0x3333;

// The one block is about kOurs whoever sends it, so a session that believes the sender takes it as
// a report about itself. An RR carries no sender info, so ntp matters only with sr set.
VyrRtcpMessage Report(uint32_t sender, uint8_t fractionLost, bool sr = false, uint64_t ntp = 0) {
  VyrRtcpMessage m;
  m.packetType = sr ? VYR_RTCP_SR : VYR_RTCP_RR;
  m.senderSsrc = sender;
  m.senderInfo.ntpTime = ntp;
  VyrRtcpReportBlock block;
  block.ssrc = kOurs;
  block.fractionLost = fractionLost;
  m.reportBlocks = {block};
  return m;
}

VyrRtcpMessage Cname(uint32_t ssrc, const std::string& cname) {
  VyrRtcpMessage m;
  m.packetType = VYR_RTCP_SDES;
  m.chunks = {{ssrc, {{VYR_RTCP_SDES_CNAME, cname}}}};
  return m;
}

// The session edits the compound it is handed, taking out what it does not believe; the returned
// copy shows what is left to pass on. Wall time and arrival time both move by at.
std::vector<VyrRtcpMessage> Take(VyrRtcpSession* session, std::vector<VyrRtcpMessage> compound, int64_t at = 0) {
  VyrRtcpSessionOnRtcpReceived(session, &compound, kWall + at, at);
  return compound;
}

// Goes through the bytes and the parser, so that the tests see what a peer would read. The report
// comes first in the compound, hence their use of front().
std::vector<VyrRtcpMessage> Build(VyrRtcpSession* session) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(VyrRtcpSessionBuildCompound(session, kWall, nullptr, &bytes));
  std::vector<VyrRtcpMessage> messages;
  EXPECT_TRUE(VyrRtcpParseCompound(bytes.data(), bytes.size(), &messages));
  return messages;
}

class VyrRtcpMemberTableTest : public ::testing::Test {
 protected:
  // The local source counts as a member itself, so member counts in these tests are one more than
  // the peers.
  void SetUp() override { VyrRtcpSessionSetLocalSource(&session_, kOurs, "ours", "", 90000); }
  VyrRtcpSession session_;
};

TEST_F(VyrRtcpMemberTableTest, ForgedIdsNeverGrowTheTablePastItsCapAndTrackedSourcesStay) {
  // The window gives kTheirs a NACK tracker; SendNack fails for a source without one, which is how
  // the loop below notices if the record was evicted.
  ASSERT_TRUE(VyrRtcpSessionSetNackWindow(&session_, kTheirs, 64));
  VyrRtcpSessionOnRtpReceived(&session_, kTheirs, 1, 0, 90000, 0);
  struct Case {
    const char* what;
    void (*forge)(VyrRtcpSession*, uint32_t ssrc, int64_t at);
  };
  const Case cases[] = {
      {"RTP packets", [](VyrRtcpSession* s, uint32_t ssrc, int64_t at) {
         VyrRtcpSessionOnRtpReceived(s, ssrc, 7, 0, 90000, at);
       }},
      {"reports with their own CNAME", [](VyrRtcpSession* s, uint32_t ssrc, int64_t at) {
         Take(s, {Report(ssrc, 0), Cname(ssrc, "forged")}, at);
       }},
      {"SDES chunks naming others", [](VyrRtcpSession* s, uint32_t ssrc, int64_t at) {
         VyrRtcpMessage sdes = Cname(ssrc, "forged");
         // The sum wraps at 32 bits, so k = 16 gives ssrc again and 17 to 29 repeat 1 to 13: the
         // 30 chunks name 16 different sources. One SDES packet can count at most 31 chunks.
         for (uint32_t k = 1; k < 30; ++k) sdes.chunks.push_back({ssrc + k * 0x10000000u, {{VYR_RTCP_SDES_CNAME, "x"}}});
         Take(s, {Report(ssrc, 0), sdes}, at);
       }},
      {"bare reports", [](VyrRtcpSession* s, uint32_t ssrc, int64_t at) { Take(s, {Report(ssrc, 0)}, at); }},
  };
  // Runs on through all four cases, so the 12000 forged senders are all different, and all lie
  // above kTheirs and kStranger.
  uint32_t next = 0x100000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int i = 0; i < 3000; ++i) c.forge(&session_, next++, i + 1);
    EXPECT_LE(session_.members.size(), VYR_RTCP_MAX_MEMBERS);
    EXPECT_TRUE(VyrRtcpSessionSendNack(&session_, kTheirs, 3)) << "the tracked source kept its tracker";
  }
  // A real member heard now takes a place again.
  Take(&session_, {Report(kStranger, 9), Cname(kStranger, "late")}, 1000000);
  EXPECT_TRUE(VyrRtcpSessionGetReportAboutUs(&session_, kStranger, nullptr, nullptr));
  auto m = Build(&session_);
  // The report count field has 5 bits, so one report carries at most 31 blocks, however many
  // sources were heard.
  EXPECT_LE(m.front().reportBlocks.size(), 31u);
}

TEST_F(VyrRtcpMemberTableTest, AStrangersReportsAreNotBelievedNorHandedOn) {
  VyrRtcpSessionOnRtpReceived(&session_, kTheirs, 1, 0, 90000, 0);
  auto kept = Take(&session_, {Report(kTheirs, 64), Cname(kTheirs, "theirs")});
  EXPECT_EQ(kept.size(), 2u) << "a member's compound goes on whole";
  // An RR about us from an SSRC nobody vouched for (no RTP, no CNAME).
  kept = Take(&session_, {Report(kStranger, 255)});
  EXPECT_TRUE(kept.empty()) << "nothing of it reaches the media session";
  EXPECT_FALSE(VyrRtcpSessionGetReportAboutUs(&session_, kStranger, nullptr, nullptr));
  // The 8-bit fraction moves to the top of a 32-bit one: 64 of 256 is a quarter, as 64 << 24 is of
  // 2^32. The stranger's 255 must not show here.
  EXPECT_EQ(VyrRtcpSessionGetLossFraction(&session_, kTheirs), 64u << 24) << "the member's figures stand";
  // The two are ourselves and kTheirs.
  EXPECT_EQ(VyrRtcpSessionGetMemberCount(&session_), 2u) << "the stranger is no member";
  // A source the media session tracks has a record before it is heard; its
  // bare report is still a stranger's.
  constexpr uint32_t kTracked = 0x4444;
  ASSERT_TRUE(VyrRtcpSessionSetNackWindow(&session_, kTracked, 64));
  EXPECT_TRUE(Take(&session_, {Report(kTracked, 255)}).empty());
  EXPECT_FALSE(VyrRtcpSessionGetReportAboutUs(&session_, kTracked, nullptr, nullptr));
  // A second CNAME for a source is not adopted, nor a NAME in its wake.
  VyrRtcpMessage evil = Cname(kTheirs, "evil");
  // The NAME shares a chunk with the conflicting CNAME, so taking items one by one without regard
  // to the mismatch would let it through.
  evil.chunks[0].items.push_back({VYR_RTCP_SDES_NAME, "Evil"});
  Take(&session_, {Report(kStranger, 0), evil});
  std::string cname, name;
  ASSERT_TRUE(VyrRtcpSessionGetMemberNames(&session_, kTheirs, &cname, &name));
  EXPECT_EQ(cname, "theirs");
  EXPECT_EQ(name, "");
}

TEST_F(VyrRtcpMemberTableTest, AnSrMovesTheClockMappingOnlyOfASourceThatSendsUsRtp) {
  // A report block echoes the middle 32 bits of the NTP time: 0x12345678 for the forged one and
  // 0x9ABCDEF0 for the real one, so a mix-up would be plain to see.
  constexpr uint64_t kForgedNtp = 0x0000123456780000ULL;
  constexpr uint64_t kRealNtp = 0x00009ABCDEF00000ULL;
  // A validated member that sends no RTP: its SR is read for its reports only.
  Take(&session_, {Report(kStranger, 0, true, kForgedNtp), Cname(kStranger, "quiet")});
  // RTP arrives only after the first SR, so the source now earns a report block while its earlier
  // NTP time must stay unused.
  VyrRtcpSessionOnRtpReceived(&session_, kStranger, 1, 0, 90000, kMs);
  auto m = Build(&session_);
  ASSERT_EQ(m.front().reportBlocks.size(), 1u);
  EXPECT_EQ(m.front().reportBlocks[0].lastSenderReport, 0u) << "the SR before its RTP moved nothing";
  Take(&session_, {Report(kStranger, 0, true, kRealNtp), Cname(kStranger, "quiet")}, 2 * kMs);
  m = Build(&session_);
  EXPECT_EQ(m.front().reportBlocks[0].lastSenderReport, static_cast<uint32_t>(kRealNtp >> 16));
}

TEST_F(VyrRtcpMemberTableTest, MembersTimeOutAfterFiveIntervalsAndSendersAfterTwo) {
  VyrRtcpSessionSetReportInterval(&session_, kSecond);
  EXPECT_EQ(session_.reportInterval, VYR_RTCP_MIN_TIMEOUT_INTERVAL) << "never below 5 s";
  // Times below count in td. Last heard: kTracked at 0, kLeaving's BYE at 1, kTheirs at 0 by RTP
  // and at 2 by report. A limit is passed only when exceeded, so each is tried at the exact
  // multiple or one nanosecond after it.
  const int64_t td = VYR_RTCP_MIN_TIMEOUT_INTERVAL;
  constexpr uint32_t kTracked = 0x4444, kLeaving = 0x5555;
  VyrRtcpSessionOnRtpReceived(&session_, kTheirs, 1, 0, 90000, 0);
  ASSERT_TRUE(VyrRtcpSessionSetNackWindow(&session_, kTracked, 64));
  VyrRtcpSessionOnRtpReceived(&session_, kTracked, 1, 0, 90000, 0);
  Take(&session_, {Report(kLeaving, 0), Cname(kLeaving, "leaving")});
  VyrRtcpMessage bye;
  bye.packetType = VYR_RTCP_BYE;
  bye.byeSsrcs = {kLeaving};
  Take(&session_, {bye}, td);
  // kTheirs keeps reporting but stops sending.
  Take(&session_, {Report(kTheirs, 0), Cname(kTheirs, "theirs")}, 2 * td);
  VyrRtcpSessionTimeOutMembers(&session_, 2 * td);
  EXPECT_EQ(Build(&session_).front().reportBlocks.size(), 2u) << "both senders, within two intervals";
  VyrRtcpSessionTimeOutMembers(&session_, 2 * td + 1);
  EXPECT_EQ(Build(&session_).front().reportBlocks.size(), 0u) << "no RTP for two intervals: no senders";
  // Ourselves make the third; kLeaving no longer counts after its BYE, though its record is still
  // there.
  EXPECT_EQ(VyrRtcpSessionGetMemberCount(&session_), 3u) << "kTheirs and kTracked still members";
  // At 6 td kTracked has been silent for six intervals and kTheirs for four, while kLeaving's BYE
  // is exactly five old and so still within the limit.
  VyrRtcpSessionTimeOutMembers(&session_, 6 * td);
  EXPECT_TRUE(VyrRtcpSessionHasMemberLeft(&session_, kLeaving)) << "kept a while after its BYE";
  EXPECT_EQ(VyrRtcpSessionGetMemberCount(&session_), 2u) << "kTracked silent for five intervals";
  EXPECT_TRUE(VyrRtcpSessionSendNack(&session_, kTracked, 3)) << "yet its tracker stays";
  VyrRtcpSessionTimeOutMembers(&session_, 6 * td + 1);
  EXPECT_FALSE(VyrRtcpSessionHasMemberLeft(&session_, kLeaving)) << "gone";
  EXPECT_FALSE(VyrRtcpSessionGetMemberNames(&session_, kLeaving, nullptr, nullptr));
  // kTheirs was last heard at 2 td, so this is the first nanosecond past its five intervals. Only
  // our own source is left to count.
  VyrRtcpSessionTimeOutMembers(&session_, 7 * td + 1);
  EXPECT_FALSE(VyrRtcpSessionGetMemberNames(&session_, kTheirs, nullptr, nullptr));
  EXPECT_EQ(VyrRtcpSessionGetMemberCount(&session_), 1u);
}

}  // namespace
