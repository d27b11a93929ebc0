// A default module and its child modules (simulcast and multi-stream
// video): which child sends a frame, how the send bit rate is split (seen
// in whether a child still answers a NACK within its budget), what the
// default answers from its children, the pacer's packets, the reports a
// default does not send, and children leaving or outliving their default.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp.h"
#include "tests/ostra/modules/rtp_rtcp/RtpTestHelpers.h"

namespace ostra {
namespace {

constexpr uint8_t kGenericType = 101;

VideoCodec GenericCodec(int simulcastStreams = 0, std::vector<uint32_t> ceilingsKbit = {}) {
  VideoCodec codec;
  codec.plType = kGenericType;
  snprintf(codec.plName, sizeof(codec.plName), "GENERIC");
  codec.maxBitrate = 2000;
  codec.numberOfSimulcastStreams = static_cast<uint8_t>(simulcastStreams);
  for (size_t i = 0; i < ceilingsKbit.size(); ++i) codec.simulcastStream[i].maxBitrate = ceilingsKbit[i];
  return codec;
}

struct Member {
  // onRtp is set before the module exists: a default may send at once.
  Member(test::SimulatedClock* clock, RtpRtcp* defaultModule,
         std::function<void(const uint8_t*, int)> onRtp = nullptr) {
    transport.onRtp = std::move(onRtp);
    RtpRtcp::Configuration configuration;
    configuration.audio = false;
    configuration.clock = clock;
    configuration.outgoing_transport = &transport;
    configuration.default_module = defaultModule;
    module.reset(RtpRtcp::CreateRtpRtcp(configuration));
  }
  uint16_t LastSequenceNumber() const {
    const std::vector<uint8_t>& p = transport.rtp.back();
    return static_cast<uint16_t>((p[2] << 8) | p[3]);
  }
  test::RecordingTransport transport;
  std::unique_ptr<RtpRtcp> module;
};

class ChildModulesTest : public ::testing::Test {
 protected:
  // A default with `count` children, the default's codec record given.
  void MakeFamily(int count, const VideoCodec& defaultCodec) {
    ASSERT_EQ(0, default_.module->RegisterSendPayload(defaultCodec));
    for (int i = 0; i < count; ++i) {
      children_.push_back(std::make_unique<Member>(&clock_, default_.module.get()));
      ASSERT_EQ(0, children_.back()->module->RegisterSendPayload(GenericCodec()));
      ASSERT_EQ(0, children_.back()->module->SetSendingStatus(true));
    }
  }
  int32_t SendFrame(RtpRtcp* module, uint32_t size, const RTPVideoHeader* header) {
    const std::vector<uint8_t> frame(size, 0x3c);
    return module->SendOutgoingData(kVideoFrameDelta, kGenericType, 9000, clock_.TimeInMilliseconds(), frame.data(),
                                    size, nullptr, nullptr, header);
  }
  std::vector<size_t> RtpCounts() const {
    std::vector<size_t> counts;
    for (const auto& child : children_) counts.push_back(child->transport.rtp.size());
    return counts;
  }

  test::SimulatedClock clock_;
  Member default_{&clock_, nullptr};
  std::vector<std::unique_ptr<Member>> children_;
};

TEST_F(ChildModulesTest, FrameGoesToTheChildrenThatSendMedia) {
  struct Case {
    const char* name;
    int simulcastStreams;
    std::vector<bool> sendingMedia;
    int simulcastIdx;  // -1: no video header
    int32_t result;
    std::vector<size_t> packets;
  } const cases[] = {
      {"every stream", 0, {true, true}, 0, 0, {1, 1}},
      {"every sending stream", 0, {false, true, true}, 0, 0, {0, 1, 1}},
      {"no stream sends", 0, {false, false}, 0, -1, {0, 0}},
      {"one stream is not simulcast", 1, {true, true}, 0, 0, {1, 1}},
      {"first layer", 3, {true, true, true}, 0, 0, {1, 0, 0}},
      {"third layer", 3, {true, true, true}, 2, 0, {0, 0, 1}},
      {"a layer past a paused child", 3, {true, false, true}, 1, 0, {0, 0, 1}},
      {"first layer with the first child paused", 3, {false, true, true}, 0, 0, {0, 1, 0}},
      {"a layer no child sends", 3, {true, false, true}, 2, -1, {0, 0, 0}},
      {"simulcast without a video header", 3, {true, true, true}, -1, -1, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    children_.clear();
    MakeFamily(static_cast<int>(c.sendingMedia.size()), GenericCodec(c.simulcastStreams, {100, 300, 1000}));
    for (size_t i = 0; i < c.sendingMedia.size(); ++i) {
      ASSERT_EQ(0, children_[i]->module->SetSendingMediaStatus(c.sendingMedia[i]));
    }
    EXPECT_EQ(std::find(c.sendingMedia.begin(), c.sendingMedia.end(), true) != c.sendingMedia.end(),
              default_.module->SendingMedia());
    RTPVideoHeader header;
    header.simulcastIdx = static_cast<uint8_t>(c.simulcastIdx < 0 ? 0 : c.simulcastIdx);
    EXPECT_EQ(c.result, SendFrame(default_.module.get(), 800, c.simulcastIdx < 0 ? nullptr : &header));
    EXPECT_EQ(c.packets, RtpCounts());
    EXPECT_TRUE(default_.transport.rtp.empty()) << "a default module has no stream of its own";
  }
}

// Whether a child answers a second NACK within a second after resending
// 15 packets of about 1 kB (121560 bits): only when its target is above that.
class NackBudgetTest : public ChildModulesTest {
 protected:
  static std::vector<uint8_t> Nack(uint32_t mediaSsrc, uint16_t pid, uint16_t blp) {
    std::vector<uint8_t> p;
    test::AppendBytes(p, {0x80, 201, 0, 1, 0x55, 0x55, 0x55, 0x55});  // an empty RR
    test::AppendBytes(p, {0x81, 205, 0, 3, 0x55, 0x55, 0x55, 0x55});
    test::AppendBytes(p, {static_cast<uint8_t>(mediaSsrc >> 24), static_cast<uint8_t>(mediaSsrc >> 16),
                          static_cast<uint8_t>(mediaSsrc >> 8), static_cast<uint8_t>(mediaSsrc)});
    test::AppendBytes(p, {static_cast<uint8_t>(pid >> 8), static_cast<uint8_t>(pid), static_cast<uint8_t>(blp >> 8),
                          static_cast<uint8_t>(blp)});
    return p;
  }
  // Sends 16 one-packet frames on every child (all children send media then).
  void FillHistories() {
    for (auto& child : children_) {
      ASSERT_EQ(0, child->module->SetStorePacketsStatus(true, 100));
      for (int i = 0; i < 16; ++i) ASSERT_EQ(0, SendFrame(child->module.get(), 1000, nullptr));
      ASSERT_EQ(16u, child->transport.rtp.size());
      firstSeq_.push_back(static_cast<uint16_t>(child->LastSequenceNumber() - 15));
    }
    clock_.AdvanceMs(20);
  }
  bool AnswersSecondNack(size_t i) {
    Member& child = *children_[i];
    child.transport.rtp.clear();
    std::vector<uint8_t> first = Nack(child.module->SSRC(), firstSeq_[i], 0x3fff);
    EXPECT_EQ(0, child.module->IncomingPacket(first.data(), static_cast<uint16_t>(first.size())));
    EXPECT_EQ(15u, child.transport.rtp.size()) << "the first NACK is always answered";
    clock_.AdvanceMs(10);
    std::vector<uint8_t> second = Nack(child.module->SSRC(), static_cast<uint16_t>(firstSeq_[i] + 15), 0);
    EXPECT_EQ(0, child.module->IncomingPacket(second.data(), static_cast<uint16_t>(second.size())));
    return child.transport.rtp.size() == 16u;
  }
  std::vector<uint16_t> firstSeq_;
};

TEST_F(NackBudgetTest, TargetBitrateIsSplitOverTheSimulcastStreams) {
  struct Case {
    const char* name;
    int simulcastStreams;
    std::vector<bool> sendingMedia;
    uint32_t target;
    std::vector<bool> answers;
  } const cases[] = {
      // Ceilings 100, 300 and 1000 kbit/s: the third takes what is left of 500.
      {"streams by their ceilings", 3, {true, true, true}, 500000, {false, true, false}},
      {"budget left for the last", 3, {true, true, true}, 1500000, {false, true, true}},
      // A paused child takes no stream: the next takes the second ceiling.
      {"paused child skipped", 3, {true, false, true}, 500000, {false, true, true}},
      {"two streams for three children", 2, {true, true, true}, 500000, {false, true, true}},
      {"every child the whole rate, low", 0, {true, true}, 100000, {false, false}},
      {"every child the whole rate, high", 0, {true, true}, 1000000, {true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    children_.clear();
    firstSeq_.clear();
    MakeFamily(static_cast<int>(c.sendingMedia.size()), GenericCodec(c.simulcastStreams, {100, 300, 1000}));
    FillHistories();
    for (size_t i = 0; i < c.sendingMedia.size(); ++i) {
      ASSERT_EQ(0, children_[i]->module->SetSendingMediaStatus(c.sendingMedia[i]));
    }
    default_.module->SetTargetSendBitrate(c.target);
    for (size_t i = 0; i < c.answers.size(); ++i) EXPECT_EQ(c.answers[i], AnswersSecondNack(i)) << "child " << i;
  }
}

TEST_F(NackBudgetTest, WithoutChildrenTheTargetIsTheModulesOwn) {
  children_.push_back(std::make_unique<Member>(&clock_, nullptr));
  Member& plain = *children_.back();
  ASSERT_EQ(0, plain.module->RegisterSendPayload(GenericCodec()));
  FillHistories();
  plain.module->SetTargetSendBitrate(100000);
  EXPECT_FALSE(AnswersSecondNack(0));
  plain.module->SetTargetSendBitrate(200000);
  clock_.AdvanceMs(1500);  // a fresh second
  EXPECT_TRUE(AnswersSecondNack(0));
}

TEST_F(ChildModulesTest, DefaultAnswersFromItsChildren) {
  MakeFamily(2, GenericCodec());
  Member& a = *children_[0];
  Member& b = *children_[1];

  // The smallest payload any stream can carry.
  ASSERT_EQ(0, b.module->SetMaxTransferUnit(1000));
  EXPECT_EQ(b.module->MaxDataPayloadLength(), default_.module->MaxDataPayloadLength());
  EXPECT_LT(default_.module->MaxDataPayloadLength(), a.module->MaxDataPayloadLength());

  EXPECT_EQ(kNackOff, default_.module->NACK());
  ASSERT_EQ(0, b.module->SetNACKStatus(kNackRtcp, 50));
  EXPECT_EQ(kNackRtcp, default_.module->NACK());

  bool fec = true;
  uint8_t red = 0, ulpfec = 0;
  ASSERT_EQ(0, default_.module->GenericFECStatus(fec, red, ulpfec));
  EXPECT_FALSE(fec);
  ASSERT_EQ(0, a.module->SetGenericFECStatus(true, 96, 97));
  ASSERT_EQ(0, default_.module->GenericFECStatus(fec, red, ulpfec));
  EXPECT_TRUE(fec);

  const uint32_t csrcs[15] = {0x1111, 0x2222};
  ASSERT_EQ(0, default_.module->SetCSRCs(csrcs, 2));
  uint32_t got[15] = {0};
  for (Member* child : {&a, &b}) {
    ASSERT_EQ(2, child->module->CSRCs(got));
    EXPECT_EQ(0x1111u, got[0]);
    EXPECT_EQ(0x2222u, got[1]);
  }
  EXPECT_EQ(0, default_.module->CSRCs(got));

  // The camera delay goes to the children; the default's own would refuse 5 s.
  EXPECT_EQ(0, default_.module->SetCameraDelay(5000));
  Member alone(&clock_, nullptr);
  EXPECT_EQ(-1, alone.module->SetCameraDelay(5000));

  // Bit rates: the busiest child's, a second of frames later.
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(0, SendFrame(a.module.get(), 1200, nullptr));
    ASSERT_EQ(0, SendFrame(b.module.get(), 300, nullptr));
    clock_.AdvanceMs(10);
    a.module->Process();
    b.module->Process();
  }
  uint32_t totalA = 0, totalB = 0, total = 0, video = 0, videoA = 0;
  a.module->BitrateSent(&totalA, &videoA, nullptr, nullptr);
  b.module->BitrateSent(&totalB, nullptr, nullptr, nullptr);
  default_.module->BitrateSent(&total, &video, nullptr, nullptr);
  ASSERT_GT(totalB, 0u);
  ASSERT_GT(totalA, totalB);
  EXPECT_EQ(totalA, total);
  EXPECT_EQ(videoA, video);

  for (Member* child : {&a, &b}) ASSERT_EQ(0, child->module->SetSendingMediaStatus(false));
  EXPECT_FALSE(default_.module->SendingMedia());
}

TEST_F(ChildModulesTest, PacerReachesTheSimulcastChildOfTheSsrc) {
  for (int streams : {3, 0}) {
    SCOPED_TRACE(streams);
    children_.clear();
    MakeFamily(3, GenericCodec(streams, {100, 300, 1000}));
    std::vector<uint16_t> seqs;
    for (auto& child : children_) {
      ASSERT_EQ(0, child->module->SetStorePacketsStatus(true, 10));
      ASSERT_EQ(0, SendFrame(child->module.get(), 500, nullptr));
      seqs.push_back(child->LastSequenceNumber());
    }
    default_.module->TimeToSendPacket(children_[1]->module->SSRC(), seqs[1], clock_.TimeInMilliseconds());
    const std::vector<size_t> expected = streams > 1 ? std::vector<size_t>{1, 2, 1} : std::vector<size_t>{1, 1, 1};
    EXPECT_EQ(expected, RtpCounts());
  }
}

TEST_F(ChildModulesTest, DefaultSendsNoReportsWhileItHasChildren) {
  ASSERT_EQ(0, default_.module->SetRTCPStatus(kRtcpCompound));
  ASSERT_EQ(0, default_.module->SetSendingStatus(true));
  MakeFamily(2, GenericCodec());
  default_.transport.rtcp.clear();
  for (int i = 0; i < 20; ++i) {
    clock_.AdvanceMs(500);
    default_.module->Process();
  }
  EXPECT_TRUE(default_.transport.rtcp.empty());
  children_.clear();
  clock_.AdvanceMs(6000);
  default_.module->Process();
  EXPECT_EQ(1u, default_.transport.rtcp.size());
}

TEST_F(ChildModulesTest, ChildrenLeaveAndMayOutliveTheirDefault) {
  MakeFamily(2, GenericCodec());
  children_.erase(children_.begin());
  ASSERT_EQ(0, SendFrame(default_.module.get(), 600, nullptr));
  EXPECT_EQ(std::vector<size_t>{1}, RtpCounts());
  children_.pop_back();
  // With no child left the default sends on its own stream.
  ASSERT_EQ(0, SendFrame(default_.module.get(), 600, nullptr));
  EXPECT_EQ(1u, default_.transport.rtp.size());

  // A default that goes first leaves a plain module behind.
  auto parent = std::make_unique<Member>(&clock_, nullptr);
  auto orphan = std::make_unique<Member>(&clock_, parent->module.get());
  ASSERT_EQ(0, orphan->module->RegisterSendPayload(GenericCodec()));
  parent.reset();
  ASSERT_EQ(0, SendFrame(orphan->module.get(), 600, nullptr));
  EXPECT_EQ(1u, orphan->transport.rtp.size());
  orphan.reset();
}

// A child that leaves while the default hands out a frame waits for it: the
// frame reaches a live child or none, never a freed one.
TEST_F(ChildModulesTest, ChildrenJoinAndLeaveWhileFramesAreSent) {
  ASSERT_EQ(0, default_.module->RegisterSendPayload(GenericCodec()));
  std::atomic<int> packets{0};
  std::atomic<bool> done{false};
  std::thread churn([&] {
    // Until a frame has reached a child, so that the two did overlap.
    for (int i = 0; i < 300 || packets == 0; ++i) {
      Member child(&clock_, default_.module.get(), [&](const uint8_t*, int) { ++packets; });
      child.module->RegisterSendPayload(GenericCodec());
    }
    done = true;
  });
  const std::vector<uint8_t> frame(500, 0x3c);
  int delivered = 0;
  int frames = 0;
  while (!done || frames < 300) {
    ++frames;
    if (default_.module->SendOutgoingData(kVideoFrameDelta, kGenericType, 9000, clock_.TimeInMilliseconds(),
                                          frame.data(), 500) == 0) {
      ++delivered;
    }
  }
  churn.join();
  // One child at most at a time, one packet per frame taken; with none the
  // default sent on its own stream.
  EXPECT_EQ(delivered, packets.load() + static_cast<int>(default_.transport.rtp.size()));
  EXPECT_GT(packets.load(), 0);
}

}  // namespace
}  // namespace ostra
