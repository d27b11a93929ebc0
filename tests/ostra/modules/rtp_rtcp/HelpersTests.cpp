// Bit-rate statistics, the TMMBR bounding set, the DTMF queue, the SSRC
// database and the pacer's contract.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "ostra/modules/rtp_rtcp/source/bitrate.h"
#include "ostra/modules/rtp_rtcp/source/dtmf_queue.h"
#include "ostra/modules/rtp_rtcp/source/paced_sender.h"
#include "ostra/modules/rtp_rtcp/source/ssrc_database.h"
#include "ostra/modules/rtp_rtcp/source/tmmbr_help.h"
#include "tests/ostra/modules/rtp_rtcp/RtpTestHelpers.h"

namespace ostra {
namespace {

TEST(BitrateTest, SamplesEvery100MsAndBlendsTheCurrentRate) {
  test::SimulatedClock clock(0);
  Bitrate bitrate(&clock);
  clock.AdvanceMs(20000);
  bitrate.Process();  // more than 10 s since time 0: only sets the time
  EXPECT_EQ(0u, bitrate.BitrateLast());
  // 100 packets of 125 bytes are 100000 bits; over the 100 ms up to the sample that makes 1000000
  // bit/s and 1000 packets/s.
  for (int i = 0; i < 100; ++i) bitrate.Update(125);
  clock.AdvanceMs(50);
  bitrate.Process();
  EXPECT_EQ(0u, bitrate.BitrateLast()) << "50 ms changes nothing";
  clock.AdvanceMs(50);
  bitrate.Process();
  EXPECT_EQ(1000000u, bitrate.BitrateLast());
  EXPECT_EQ(1000u, bitrate.PacketRate());
  // No time has passed and no bytes have come since the sample, so the blended rate equals the
  // last one.
  EXPECT_EQ(1000000u, bitrate.BitrateNow());
  clock.AdvanceMs(11000);
  bitrate.Update(1000);
  bitrate.Process();
  EXPECT_EQ(1000000u, bitrate.BitrateLast()) << "a long gap keeps the old rate";
}

// One set of candidates and the number of them that should remain in the bounding set.
struct BoundingCase {
  std::vector<std::pair<uint32_t, uint32_t>> candidates;  // kbit/s, overhead
  int32_t members;
};

TEST(TmmbrHelpTest, BoundingSets) {
  // Each candidate allows a net rate of rate - 8 * overhead * packet rate. In the second case the
  // lines cross at 1250 packets/s, where the net rate is already below zero, so only the first one
  // bounds. In the third they cross at 62.5 packets/s with 80 kbit/s left, so both do.
  const BoundingCase cases[] = {
      {{{300, 40}, {200, 40}}, 1},
      {{{100, 40}, {300, 60}}, 1},
      {{{100, 40}, {110, 60}}, 2},
      {{{500, 10}}, 1},
      {{}, 0},
  };
  for (const auto& c : cases) {
    TMMBRHelp help;
    TMMBRSet* candidates = help.VerifyAndAllocateCandidateSet(static_cast<uint32_t>(c.candidates.size()));
    uint32_t ssrc = 1;
    for (const auto& [rate, overhead] : c.candidates) candidates->AddEntry(rate, overhead, ssrc++);
    TMMBRSet* bounding = nullptr;
    EXPECT_EQ(c.members, help.FindTMMBRBoundingSet(bounding)) << c.candidates.size();
  }
  TMMBRHelp help;
  TMMBRSet* candidates = help.VerifyAndAllocateCandidateSet(2);
  candidates->AddEntry(10, 40, 1);
  candidates->AddEntry(50, 40, 2);
  uint32_t minimum = 0;
  ASSERT_TRUE(help.CalcMinBitRate(&minimum));
  // The lowest candidate asks for 10 kbit/s, but the result does not go below 30.
  EXPECT_EQ(30u, minimum);
}

TEST(DtmfQueueTest, TwentyPendingInOrder) {
  DTMFqueue queue;
  for (uint8_t i = 0; i < 20; ++i) ASSERT_EQ(0, queue.AddDTMF(i, static_cast<uint16_t>(100 + i), i));
  // The queue is full at 20, and the refused entry must not disturb those already waiting.
  EXPECT_EQ(-1, queue.AddDTMF(20, 100, 0));
  for (uint8_t i = 0; i < 20; ++i) {
    uint8_t key = 0, level = 0;
    uint16_t length = 0;
    ASSERT_EQ(0, queue.NextDTMF(&key, &length, &level));
    EXPECT_EQ(i, key);
    EXPECT_EQ(100 + i, length);
  }
  EXPECT_FALSE(queue.PendingDTMF());
}

TEST(SsrcDatabaseTest, HandsOutDistinctSsrcsAndTakesThemBack) {
  SSRCDatabase* database = SSRCDatabase::GetSSRCDatabase();
  std::set<uint32_t> seen;
  // All 2000 stay handed out until the loop is over, so a repeat would be a real clash.
  for (int i = 0; i < 2000; ++i) {
    const uint32_t ssrc = database->CreateSSRC();
    EXPECT_NE(0u, ssrc);
    EXPECT_NE(0xffffffffu, ssrc);
    EXPECT_TRUE(seen.insert(ssrc).second);
  }
  for (uint32_t ssrc : seen) database->ReturnSSRC(ssrc);
  SSRCDatabase::ReturnSSRCDatabase();
}

TEST(PacedSenderTest, NormalPacketsWaitForBudgetAndAnEmptyQueue) {
  PacedSender pacer;
  EXPECT_TRUE(pacer.SendPacket(kPacedNormalPriority, 1, 1, 0, 100)) << "a disabled pacer lets all through";
  pacer.SetStatus(true);
  pacer.SetBudget(1000);
  // This send uses up the budget, so the next normal packet has to wait.
  EXPECT_TRUE(pacer.SendPacket(kPacedNormalPriority, 1, 2, 0, 1200));
  EXPECT_FALSE(pacer.SendPacket(kPacedNormalPriority, 1, 3, 0, 100)) << "budget spent";
  // High priority passes although the budget is spent and packet 3 is queued.
  EXPECT_TRUE(pacer.SendPacket(kPacedHighPriority, 1, 4, 0, 100));
  pacer.SetBudget(1000);
  // The new budget alone does not help: packet 3 is still queued, and packet 5 must not overtake
  // it.
  EXPECT_FALSE(pacer.SendPacket(kPacedNormalPriority, 1, 5, 0, 100)) << "behind a queued packet";
  EXPECT_FALSE(pacer.SendPacket(kPacedLowPriority, 1, 6, 0, 100));
  // Packets 3, 5 and 6 are waiting.
  EXPECT_EQ(3u, pacer.QueueSize());
}

}  // namespace
}  // namespace ostra
