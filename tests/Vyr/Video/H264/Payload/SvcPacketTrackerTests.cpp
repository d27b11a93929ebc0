#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "Vyr/Video/H264/Payload/VyrH264SvcPacketTracker.h"

namespace {

struct Calls {
  std::vector<uint16_t> needed;
  std::vector<std::pair<uint16_t, int>> notNeeded;
};

struct SvcTrackerTest : ::testing::Test {
  Calls calls;
  VyrH264SvcPacketTracker* t = nullptr;
  VyrH264Ssei ssei;
  static void Needed(VyrH264SvcPacketTracker* tr, uint16_t seq) { static_cast<Calls*>(tr->userData)->needed.push_back(seq); }
  static void NotNeeded(VyrH264SvcPacketTracker* tr, uint16_t seq, int reason) {
    static_cast<Calls*>(tr->userData)->notNeeded.push_back({seq, reason});
  }
  void SetUp() override {
    VyrH264SvcPacketTrackerInitialize();
    t = VyrH264SvcPacketTrackerConstruct(1024, &Needed, &NotNeeded, &calls);
    ASSERT_NE(t, nullptr);
    ssei.layers = {{0, 0}, {0, 1}, {0, 2}};  // one spatial layer, three temporal layers
  }
  void TearDown() override { VyrH264SvcPacketTrackerDestruct(t); }

  static VyrH264SvcPacketInfo Pkt(uint8_t temporalId, uint8_t tl0, bool start, bool end, bool idr = false,
                                  uint16_t idrPicId = 1) {
    VyrH264SvcPacketInfo p;
    p.temporalId = temporalId;
    p.tl0PicIdx = tl0;
    p.startFlag = start;
    p.endFlag = end;
    p.idrFlag = idr;
    p.idrPicId = idrPicId;
    return p;
  }
  bool recv(uint16_t seq, const VyrH264SvcPacketInfo& p, bool withSsei = false, bool* ignoreOut = nullptr) {
    bool ignore = false;
    bool ok = VyrH264SvcPacketTrackerPacketReceived(t, seq, p, withSsei ? &ssei : nullptr, nullptr, &ignore);
    if (ignoreOut) *ignoreOut = ignore;
    return ok;
  }
  // An IDR picture in one packet (start and end) that carries the SSEI.
  void idrStart(uint16_t seq, uint8_t tl0 = 0) { ASSERT_TRUE(recv(seq, Pkt(0, tl0, true, true, true), true)); }
  uint16_t completedSeq() const { return t->packetEntries[t->lastCompletedIdx].seq; }
  int state(uint16_t seq) const {
    for (const auto& e : t->packetEntries) {
      if (e.seq == seq && e.state != VYR_H264_SVC_PACKET_TRACKER_UNMENTIONED) return e.state;
    }
    return -1;
  }
};

TEST(SvcNalHeaderTest, ParsesTheFourByteHeaderAndRefusesOthers) {
  // F=0 NRI=3 type=14 | S=1 I=1 PRID=5 | N=1 DID=2 QID=3 | TID=4 U=0 D=1 O=1 RR=3
  const uint8_t good[] = {0x6E, 0xC5, 0xA3, 0x8F};
  VyrH264SvcNalHeader h;
  ASSERT_TRUE(VyrH264SvcNalHeaderParse(good, 4, &h));
  EXPECT_EQ(h.nalRefIdc, 3);
  EXPECT_EQ(h.nalUnitType, 14);
  EXPECT_EQ(h.idrFlag, 1);
  EXPECT_EQ(h.priorityId, 5);
  EXPECT_EQ(h.noInterLayerPredFlag, 1);
  EXPECT_EQ(h.dependencyId, 2);
  EXPECT_EQ(h.qualityId, 3);
  EXPECT_EQ(h.temporalId, 4);
  EXPECT_EQ(h.useRefBasePicFlag, 0);
  EXPECT_EQ(h.discardableFlag, 1);
  EXPECT_EQ(h.outputFlag, 1);
  EXPECT_FALSE(VyrH264SvcNalHeaderParse(good, 3, &h)) << "needs 32 bits";
  const uint8_t noExt[] = {0x6E, 0x45, 0xA3, 0x8F};
  EXPECT_FALSE(VyrH264SvcNalHeaderParse(noExt, 4, &h));
  const uint8_t badReserved[] = {0x6E, 0xC5, 0xA3, 0x8D};
  EXPECT_FALSE(VyrH264SvcNalHeaderParse(badReserved, 4, &h));
  VyrH264Pacsi p;
  VyrH264PacsiConstruct(&p);
  EXPECT_EQ(p.header.nalUnitType, 30);
  VyrH264PacsiCopyHeader(&p, h);
  EXPECT_EQ(p.header.dependencyId, 2);
  VyrH264PacsiDestroy(&p);
}

TEST(SvcTrackerConstructTest, SizeLimit) {
  EXPECT_EQ(VyrH264SvcPacketTrackerConstruct(32768, nullptr, nullptr, nullptr), nullptr);
  VyrH264SvcPacketTracker* t = VyrH264SvcPacketTrackerConstruct(32767, nullptr, nullptr, nullptr);
  ASSERT_NE(t, nullptr);
  VyrH264SvcPacketTrackerDestruct(t);
}

TEST_F(SvcTrackerTest, FirstPacketIdrStartRequestsNothing) {
  idrStart(500);
  EXPECT_TRUE(calls.needed.empty());
  EXPECT_TRUE(t->completedValid);
  EXPECT_EQ(state(500), VYR_H264_SVC_PACKET_TRACKER_RECEIVED);
}

// A stream starts with an intra picture: before the first one is seen, the
// packet before the earliest received was sent and is asked for, one at a
// time as each comes; a number before the sender's first is never named.
TEST_F(SvcTrackerTest, FirstPacketOtherwiseRequestsTheOnesBeforeOneByOne) {
  ASSERT_TRUE(recv(100, Pkt(0, 0, false, true)));  // the end of a TL0 picture
  EXPECT_EQ(calls.needed, (std::vector<uint16_t>{99}));
  ASSERT_TRUE(recv(99, Pkt(0, 0, false, false)));
  EXPECT_EQ(calls.needed, (std::vector<uint16_t>{99, 98}));
  // 97 overtakes 98: 96 is asked for, 98 still is.
  ASSERT_TRUE(recv(97, Pkt(0, 0, false, false)));
  EXPECT_EQ(calls.needed, (std::vector<uint16_t>{99, 98, 96}));
  EXPECT_EQ(state(98), VYR_H264_SVC_PACKET_TRACKER_TENTATIVE_MISSING);
  // 96 is the intra start: what lies before it is not needed, and 98 after
  // it stays asked for as a real miss.
  calls.notNeeded.clear();
  ASSERT_TRUE(recv(96, Pkt(0, 0, true, false, true), true));
  EXPECT_EQ(calls.notNeeded, (std::vector<std::pair<uint16_t, int>>{{96, VYR_H264_SVC_PACKET_TRACKER_RECEIVED}}));
  EXPECT_EQ(state(98), VYR_H264_SVC_PACKET_TRACKER_MISSING);
  EXPECT_EQ(calls.needed, (std::vector<uint16_t>{99, 98, 96})) << "nothing before the intra start is asked for";
  EXPECT_TRUE(t->completedValid);
}

TEST_F(SvcTrackerTest, GapsBetweenTl0EndAndHigherLayersAreNotNeeded) {
  struct Case {
    VyrH264SvcPacketInfo twelve;
    bool requested;
    const char* what;
  } cases[] = {
      {Pkt(1, 0, true, true), false, "T1 of the same TL0 period"},
      {Pkt(0, 1, true, true), false, "next TL0 picture's start"},
      {Pkt(0, 2, true, true), true, "TL0PICIDX two more"},
      {Pkt(0, 1, false, true), true, "next TL0 but not its start"},
  };
  for (const Case& c : cases) {
    TearDown();
    calls = {};
    SetUp();
    idrStart(8);
    ASSERT_TRUE(recv(9, Pkt(0, 0, true, false)));  // a two-packet TL0 picture 9..10
    ASSERT_TRUE(recv(10, Pkt(0, 0, false, true)));
    recv(12, c.twelve);
    EXPECT_EQ(calls.needed == std::vector<uint16_t>{11}, c.requested) << c.what;
    EXPECT_EQ(state(11) == VYR_H264_SVC_PACKET_TRACKER_NOT_NEEDED, !c.requested) << c.what;
  }
}

// Two spatial layers, a packet each: a gap of higher temporal levels is not
// needed only when it holds whole pictures; a picture's lost base layer or
// top layer is asked for, since its picture cannot be shown without it.
TEST_F(SvcTrackerTest, APartOfAHigherLevelPictureIsNeeded) {
  constexpr uint8_t kEnhancement = 1;
  auto layer = [](VyrH264SvcPacketInfo p, uint8_t d) {
    p.dependencyId = d;
    return p;
  };
  struct Case {
    const char* what;
    std::vector<uint16_t> lost;  // of 10..13: a TL3 picture 10-11, a TL2 picture 12-13
    std::vector<uint16_t> requested;
  } cases[] = {
      {"the base layer of a TL3 picture", {10}, {10}},
      {"the top layer of a TL3 picture", {11}, {11}},
      {"a whole TL3 picture", {10, 11}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    calls = {};
    SetUp();
    ssei.layers = {{0, 0}, {16, 0}, {0, 1}, {16, 1}, {0, 2}, {16, 2}, {0, 3}, {16, 3}};
    ASSERT_TRUE(recv(8, Pkt(0, 0, true, true, true), true));
    ASSERT_TRUE(recv(9, layer(Pkt(0, 0, true, true, true), kEnhancement)));
    const VyrH264SvcPacketInfo packets[] = {Pkt(3, 0, true, true), layer(Pkt(3, 0, true, true), kEnhancement),
                                            Pkt(2, 0, true, true), layer(Pkt(2, 0, true, true), kEnhancement)};
    for (uint16_t seq = 10; seq <= 13; ++seq) {
      if (std::find(c.lost.begin(), c.lost.end(), seq) != c.lost.end()) continue;
      recv(seq, packets[seq - 10]);
    }
    std::vector<uint16_t> outstanding;
    for (uint16_t seq : calls.needed) {
      if (state(seq) == VYR_H264_SVC_PACKET_TRACKER_MISSING) outstanding.push_back(seq);
    }
    EXPECT_EQ(outstanding, c.requested);
  }
}

TEST_F(SvcTrackerTest, LateArrivalIsWithdrawnAndProvesTheRestNotNeeded) {
  idrStart(7);
  ASSERT_TRUE(recv(8, Pkt(0, 1, true, false)));  // TL0 picture 8..9, 9 ends it
  ASSERT_TRUE(recv(11, Pkt(1, 1, true, true)));
  EXPECT_EQ(calls.needed, (std::vector<uint16_t>{9, 10}));
  EXPECT_EQ(completedSeq(), 8) << "completed point stops at the first miss";
  ASSERT_TRUE(recv(9, Pkt(0, 1, false, true)));
  EXPECT_EQ(calls.notNeeded, (std::vector<std::pair<uint16_t, int>>{{9, VYR_H264_SVC_PACKET_TRACKER_RECEIVED},
                                                                     {10, VYR_H264_SVC_PACKET_TRACKER_NOT_NEEDED}}));
  EXPECT_EQ(state(10), VYR_H264_SVC_PACKET_TRACKER_NOT_NEEDED);
  EXPECT_EQ(completedSeq(), 11) << "the point moves over the not-needed gap";
  // 10 arriving after all is recorded quietly.
  calls.notNeeded.clear();
  ASSERT_TRUE(recv(10, Pkt(2, 1, true, true)));
  EXPECT_TRUE(calls.notNeeded.empty());
  EXPECT_EQ(state(10), VYR_H264_SVC_PACKET_TRACKER_RECEIVED);
}

TEST_F(SvcTrackerTest, LaterIdrWithdrawsEarlierGaps) {
  idrStart(20);
  ASSERT_TRUE(recv(21, Pkt(0, 1, true, false)));
  ASSERT_TRUE(recv(24, Pkt(0, 1, false, false)));
  EXPECT_EQ(calls.needed, (std::vector<uint16_t>{22, 23}));
  ASSERT_TRUE(recv(25, Pkt(0, 0, true, true, true, 2), true));
  EXPECT_EQ(calls.notNeeded, (std::vector<std::pair<uint16_t, int>>{{23, 4}, {22, 4}}));
  EXPECT_EQ(completedSeq(), 25);
}

TEST_F(SvcTrackerTest, DuplicatesOldAndFarPackets) {
  idrStart(1000);
  bool ignore = false;
  ASSERT_TRUE(recv(1000, Pkt(0, 0, true, true, true), false, &ignore));
  EXPECT_TRUE(ignore) << "duplicate";
  ASSERT_TRUE(recv(1001, Pkt(1, 0, true, true)));
  ASSERT_TRUE(recv(static_cast<uint16_t>(1001 - 1024), Pkt(1, 0, true, true), false, &ignore));
  EXPECT_TRUE(ignore) << "1024 behind";
  ASSERT_TRUE(recv(static_cast<uint16_t>(1001 - 1023), Pkt(1, 0, true, true), false, &ignore));
  EXPECT_FALSE(ignore) << "1023 behind is still tracked";
  // 1003 missing and requested; a jump of 1024 clears the tracker (purged, 5) and starts again.
  ASSERT_TRUE(recv(1004, Pkt(0, 2, true, true)));
  ASSERT_FALSE(calls.needed.empty());
  calls.notNeeded.clear();
  calls.needed.clear();
  ASSERT_TRUE(recv(1004 + 1024, Pkt(0, 0, true, true, true), true));
  ASSERT_EQ(calls.notNeeded.size(), 2u);
  for (auto& [seq, r] : calls.notNeeded) EXPECT_EQ(r, VYR_H264_SVC_PACKET_TRACKER_PURGED) << seq;
  EXPECT_TRUE(calls.needed.empty());
  EXPECT_EQ(t->lastIdx, 0u);
}

// One packet with a wild number moves the newest far ahead; the stream's own
// packets are then too old, until its next intra picture starts tracking
// again (the receiver has asked for one).
TEST_F(SvcTrackerTest, AnIntraStartFarBehindAWildPacketStartsTrackingAgain) {
  idrStart(1000);
  ASSERT_TRUE(recv(1001, Pkt(1, 0, true, true)));
  ASSERT_TRUE(recv(1001 + 30000, Pkt(1, 0, true, true)));
  bool ignore = false;
  ASSERT_TRUE(recv(1002, Pkt(0, 1, true, true), false, &ignore));
  EXPECT_TRUE(ignore) << "not an intra start: too old";
  calls = {};
  ASSERT_TRUE(recv(1003, Pkt(0, 0, true, true, true, 2), true, &ignore));
  EXPECT_FALSE(ignore);
  EXPECT_TRUE(calls.needed.empty());
  EXPECT_TRUE(t->completedValid);
  EXPECT_EQ(completedSeq(), 1003);
  ASSERT_TRUE(recv(1005, Pkt(0, 1, true, true), false, &ignore));
  EXPECT_FALSE(ignore);
  EXPECT_EQ(calls.needed, (std::vector<uint16_t>{1004}));
}

TEST_F(SvcTrackerTest, MissingPacketLeavingTheRingIsPurged) {
  idrStart(0);
  ASSERT_TRUE(recv(2, Pkt(0, 0, false, false)));
  EXPECT_EQ(calls.needed, (std::vector<uint16_t>{1}));
  for (uint16_t s = 3; s <= 1024; ++s) recv(s, Pkt(0, 0, false, false));
  EXPECT_TRUE(calls.notNeeded.empty());
  recv(1025, Pkt(0, 0, false, false));  // 1025 takes the ring's slot of 1
  EXPECT_EQ(calls.notNeeded, (std::vector<std::pair<uint16_t, int>>{{1, VYR_H264_SVC_PACKET_TRACKER_PURGED}}));
}

TEST_F(SvcTrackerTest, InconsistenciesFail) {
  // SSEI on a non-IDR packet.
  EXPECT_FALSE(recv(5, Pkt(0, 0, true, true, false), true));
  TearDown();
  calls = {};
  SetUp();
  // TL0PICIDX jumping by two with nothing missing in between.
  idrStart(5);
  EXPECT_FALSE(recv(6, Pkt(0, 2, true, true)));
  TearDown();
  calls = {};
  SetUp();
  // A non-IDR packet with another IDRPICID right after.
  idrStart(5);
  EXPECT_FALSE(recv(6, Pkt(0, 1, true, true, false, 9)));
  TearDown();
  calls = {};
  SetUp();
  // The same jump across a missing packet is accepted (it may hide the cause).
  idrStart(5);
  EXPECT_TRUE(recv(7, Pkt(0, 2, true, true)));
  EXPECT_EQ(calls.needed, (std::vector<uint16_t>{6}));
}

TEST_F(SvcTrackerTest, DestructionWithdrawsOutstandingRequests) {
  idrStart(30);
  recv(33, Pkt(0, 0, false, false));
  ASSERT_EQ(calls.needed.size(), 2u);
  VyrH264SvcPacketTrackerDestruct(t);
  t = nullptr;
  EXPECT_EQ(calls.notNeeded, (std::vector<std::pair<uint16_t, int>>{{31, 7}, {32, 7}}));
}

}  // namespace
