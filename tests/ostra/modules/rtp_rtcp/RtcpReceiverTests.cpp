// The RTCP receiver on its own, fed hand-built datagrams on a virtual clock
// with a real module as its owner: what each packet kind leaves in the
// datagram's summary and the callbacks, the records it keeps per sender and
// how long, TMMBR with its guard and expiry, and the time-outs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp.h"
#include "ostra/modules/rtp_rtcp/source/rtcp_parser.h"
#include "ostra/modules/rtp_rtcp/source/rtcp_receiver.h"
#include "ostra/modules/rtp_rtcp/source/rtp_rtcp_impl.h"
#include "ostra/system_wrappers/trace.h"
#include "tests/ostra/modules/rtp_rtcp/RtpTestHelpers.h"

namespace ostra {
namespace {

constexpr uint32_t kOwnSsrc = 0x11111111;
constexpr uint32_t kRemoteSsrc = 0x22222222;
constexpr uint32_t kOtherSsrc = 0x33333333;
constexpr int32_t kModuleId = 7;

// A positional list fills the leading fields and leaves the rest at zero: `{kOwnSsrc, 5}` is a
// report about us with a loss fraction of 5. The order of the fields is therefore part of how the
// tests read.
struct Block {
  uint32_t source = kOwnSsrc;
  uint8_t fractionLost = 0;
  uint32_t cumulativeLost = 0;
  uint32_t extendedHighest = 0;
  uint32_t jitter = 0;
  uint32_t lastSr = 0;
  uint32_t delaySinceLastSr = 0;
};

struct NackItem {
  uint16_t packetId;
  uint16_t bitMask;
};

// The rate sits in bits 9 to 25 of the item word and the exponent above it, so 2^17 (131,072) or
// more would spill into the exponent. The 100,000 used below still fits.
struct TmmbItem {
  uint32_t ssrc;
  uint32_t bitRateBps;  // below 2^17, so the mantissa holds it with exponent 0
  uint32_t overhead;
};

// Appends RTCP packets to one datagram.
class Datagram {
 public:
  // `extraBlocks` more blocks than counted follow inside the packet's length.
  Datagram& Sr(uint32_t sender, const std::vector<Block>& blocks = {}, const std::vector<Block>& extraBlocks = {}) {
    // An RTCP length field counts 32-bit words less one. Header, sender SSRC and five words of
    // sender info make 7, hence 6, plus 6 for each block. The count field gets the counted blocks
    // alone while the length covers the extra ones too, which is what lets a test build a report
    // longer than its count.
    Header(static_cast<uint8_t>(blocks.size()), 200, 6 + 6 * (blocks.size() + extraBlocks.size()));
    U32(sender);
    U32(0xE0000000);  // NTP seconds
    U32(0x80000000);  // NTP fraction
    U32(123456);      // RTP time stamp
    U32(50);
    U32(8000);
    for (const Block& b : blocks) AddBlock(b);
    for (const Block& b : extraBlocks) AddBlock(b);
    return *this;
  }
  Datagram& Rr(uint32_t sender, const std::vector<Block>& blocks = {}, const std::vector<Block>& extraBlocks = {}) {
    // Header and sender SSRC are two words, which the length field states as 1.
    Header(static_cast<uint8_t>(blocks.size()), 201, 1 + 6 * (blocks.size() + extraBlocks.size()));
    U32(sender);
    for (const Block& b : blocks) AddBlock(b);
    for (const Block& b : extraBlocks) AddBlock(b);
    return *this;
  }
  Datagram& Sdes(uint32_t ssrc, const std::string& cname) {
    std::vector<uint8_t> chunk;
    for (int i = 0; i < 4; ++i) chunk.push_back(static_cast<uint8_t>(ssrc >> (24 - 8 * i)));
    chunk.push_back(1);
    chunk.push_back(static_cast<uint8_t>(cname.size()));
    chunk.insert(chunk.end(), cname.begin(), cname.end());
    // At least one zero must end the item list, so the loop adds one before it looks at the
    // alignment. "remote" fills the chunk to 12 bytes, already a whole number of words, and still
    // gets four zeros to reach 16; "after" fills it to 11 and gets one.
    do chunk.push_back(0);
    while (chunk.size() % 4 != 0);
    // The chunk leaves out the 4-byte header, so its size in words is already the length field's
    // value.
    Header(1, 202, chunk.size() / 4);
    bytes_.insert(bytes_.end(), chunk.begin(), chunk.end());
    return *this;
  }
  Datagram& Bye(uint32_t ssrc) {
    Header(1, 203, 1);
    U32(ssrc);
    return *this;
  }
  Datagram& Nack(uint32_t sender, uint32_t media, const std::vector<NackItem>& items) {
    Header(1, 205, 2 + items.size());
    U32(sender);
    U32(media);
    // The first lost packet goes in the upper half and the mask of the 16 that follow it in the
    // lower: {1000, 0x8001} becomes 0x03E88001.
    for (const NackItem& item : items) U32((static_cast<uint32_t>(item.packetId) << 16) | item.bitMask);
    return *this;
  }
  Datagram& Tmmbr(uint32_t sender, uint32_t media, const std::vector<TmmbItem>& items) {
    return Tmmb(3, sender, media, items);
  }
  Datagram& Tmmbn(uint32_t sender, const std::vector<TmmbItem>& items) { return Tmmb(4, sender, 0, items); }
  Datagram& SrRequest(uint32_t sender, uint32_t media) {
    Header(5, 205, 2);
    U32(sender);
    U32(media);
    return *this;
  }
  Datagram& Pli(uint32_t sender, uint32_t media) {
    Header(1, 206, 2);
    U32(sender);
    U32(media);
    return *this;
  }
  Datagram& Sli(uint32_t sender, uint32_t media, const std::vector<uint8_t>& pictureIds) {
    Header(2, 206, 2 + pictureIds.size());
    U32(sender);
    U32(media);
    // From the top: 13 bits of first macroblock (1), 13 bits of macroblock count (2) and 6 bits of
    // picture id. An id above 63 would be cut by the mask.
    for (uint8_t id : pictureIds) U32((1u << 19) | (2u << 6) | (id & 0x3f));
    return *this;
  }
  // Two bytes of bit string with `paddingBits` of them not valid.
  Datagram& Rpsi(uint32_t sender, uint32_t media, uint8_t first, uint8_t second, uint8_t paddingBits) {
    Header(3, 206, 3);
    U32(sender);
    U32(media);
    // The four bytes are one word: the padding bit count, a payload type of 100, then the bit
    // string.
    test::AppendBytes(bytes_, {paddingBits, 100, first, second});
    return *this;
  }
  Datagram& Fir(uint32_t sender, uint32_t target, uint8_t sequence) {
    Header(4, 206, 4);
    U32(sender);
    U32(0);
    U32(target);
    // The sequence number is the top byte of its word; the 24 bits below are reserved and stay
    // zero.
    U32(static_cast<uint32_t>(sequence) << 24);
    return *this;
  }
  Datagram& Remb(uint32_t sender, uint32_t bitRate) {
    Header(15, 206, 5);
    U32(sender);
    U32(0);
    test::AppendBytes(bytes_, {'R', 'E', 'M', 'B'});
    // Exponent 2 and an 18-bit mantissa.
    const uint32_t mantissa = bitRate >> 2;
    // With exponent 2 the rate's low two bits are lost, so a rate must be a multiple of 4 to come
    // back unchanged, and below 2^20 to fit. 512,000 gives mantissa 128,000 (0x1F400), written as
    // the bytes 0x09, 0xF4, 0x00 after the SSRC count of 1.
    test::AppendBytes(bytes_, {1, static_cast<uint8_t>((2 << 2) | ((mantissa >> 16) & 0x03)),
                               static_cast<uint8_t>(mantissa >> 8), static_cast<uint8_t>(mantissa)});
    U32(kOwnSsrc);
    return *this;
  }

  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  // TMMBR and TMMBN share this layout and differ in the format number. Each item takes two words,
  // the SSRC and then the rate with the overhead in its low 9 bits: 100,000 with overhead 40
  // becomes 51,200,040.
  Datagram& Tmmb(uint8_t format, uint32_t sender, uint32_t media, const std::vector<TmmbItem>& items) {
    Header(format, 205, 2 + 2 * items.size());
    U32(sender);
    U32(media);
    for (const TmmbItem& item : items) {
      U32(item.ssrc);
      U32((item.bitRateBps << 9) | (item.overhead & 0x1ff));
    }
    return *this;
  }
  // 0x80 is RTP version 2 with no padding. The count has the low five bits to itself, so more than
  // 31 counted blocks would run into the padding bit. The length is split over two bytes because
  // the long NACK below needs 1,202 words.
  void Header(uint8_t count, uint8_t type, size_t lengthWords) {
    test::AppendBytes(bytes_, {static_cast<uint8_t>(0x80 | count), type, static_cast<uint8_t>(lengthWords >> 8),
                               static_cast<uint8_t>(lengthWords)});
  }
  void U32(uint32_t v) {
    test::AppendBytes(bytes_, {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                               static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
  }
  void AddBlock(const Block& b) {
    U32(b.source);
    U32((static_cast<uint32_t>(b.fractionLost) << 24) | (b.cumulativeLost & 0xffffff));
    U32(b.extendedHighest);
    U32(b.jitter);
    U32(b.lastSr);
    U32(b.delaySinceLastSr);
  }

  std::vector<uint8_t> bytes_;
};

// Records what the receiver reports, in order of arrival. Sender and receiver reports share one
// list, so a test can check both which kind came and that no second one followed.
struct Callbacks : RtcpFeedbackCallback, RtcpIntraFrameCallback, RtcpBandwidthCallback {
  void OnSenderReportReceived(int32_t, uint32_t ssrc, uint32_t, uint32_t, uint32_t) override {
    reports.push_back("SR " + std::to_string(ssrc));
  }
  void OnReceiverReportReceived(int32_t, uint32_t ssrc) override { reports.push_back("RR " + std::to_string(ssrc)); }
  void OnRtcpPacketTimeout(int32_t id) override { timeouts.push_back(id); }
  void OnReceivedIntraFrameRequest(uint32_t ssrc) override { intraRequests.push_back(ssrc); }
  void OnReceivedSLI(uint32_t, uint8_t pictureId) override { sli.push_back(pictureId); }
  void OnReceivedRPSI(uint32_t, uint64_t pictureId) override { rpsi.push_back(pictureId); }
  void OnReceivedEstimatedBitrate(uint32_t bitrate) override { estimates.push_back(bitrate); }
  void OnReceivedRtcpReceiverReport(uint32_t ssrc, uint8_t fraction, uint32_t, uint32_t, int64_t) override {
    receiverReports.push_back({ssrc, fraction});
  }
  // Assigning a fresh object empties each list but keeps the address, so the pointers registered
  // with the receiver stay valid.
  void Clear() { *this = Callbacks(); }

  std::vector<std::string> reports;
  std::vector<int32_t> timeouts;
  std::vector<uint32_t> intraRequests;
  std::vector<uint8_t> sli;
  std::vector<uint64_t> rpsi;
  std::vector<uint32_t> estimates;
  std::vector<std::pair<uint32_t, uint8_t>> receiverReports;
};

// The members are destroyed in reverse order. `receiver_` is declared last because it is built
// with pointers to the clock, the module and the callbacks, and so goes before them.
class RtcpReceiverTest : public ::testing::Test {
 protected:
  RtcpReceiverTest() {
    RtpRtcp::Configuration configuration;
    configuration.id = kModuleId;
    configuration.audio = true;
    configuration.clock = &clock_;
    configuration.outgoing_transport = &transport_;
    module_.reset(RtpRtcp::CreateRtpRtcp(configuration));
    // The receiver under test stands beside the module and takes it as owner. The cast is
    // unchecked and relies on CreateRtpRtcp returning a ModuleRtpRtcpImpl. Datagrams go straight
    // to this receiver, not through the module.
    receiver_ = std::make_unique<RTCPReceiver>(kModuleId, &clock_, static_cast<ModuleRtpRtcpImpl*>(module_.get()));
    receiver_->RegisterRtcpObservers(&callbacks_, &callbacks_, &callbacks_);
    receiver_->SetSSRC(kOwnSsrc);
    receiver_->SetRemoteSSRC(kRemoteSsrc);
    receiver_->SetRTCPStatus(kRtcpCompound);
  }

  // Walks the datagram and runs its callbacks, as the module does.
  RTCPHelp::RTCPPacketInformation Receive(const Datagram& datagram) {
    RTCPHelp::RTCPPacketInformation info;
    // The parser is given a pointer into the datagram's bytes. A `Datagram()` temporary built in
    // the call lives until the full expression ends, so it outlasts the parser.
    RTCPParser parser(datagram.bytes().data(), datagram.bytes().size(), true);
    EXPECT_TRUE(parser.IsValid());
    EXPECT_EQ(0, receiver_->IncomingRTCPPacket(info, &parser));
    // The callbacks run from the summary that the walk has just filled, so the order of these two
    // calls matters.
    receiver_->TriggerCallbacksFromRTCPPacket(info);
    return info;
  }
  std::string Cname(uint32_t ssrc) {
    // The 255 bytes a CNAME can have leave room for a terminator here, and the zeroed buffer ends
    // the text in any case.
    char name[256] = {0};
    return receiver_->CNAME(ssrc, name) == 0 ? std::string(name) : std::string("<none>");
  }
  std::vector<RTCPReportBlock> Blocks() {
    std::vector<RTCPReportBlock> blocks;
    receiver_->StatisticsReceived(&blocks);
    return blocks;
  }
  // The number of TMMBR entries (-1 without any receive record).
  int32_t TmmbrCount() { return receiver_->TMMBRReceived(0, 0, nullptr); }
  int32_t FreshTmmbrCount() {
    TMMBRSet candidates;
    // Room for 8 candidates is more than the single entry the expiry test holds, so the size of
    // the set does not limit the result there. Unlike the bare count above, this call applies the
    // 25-second age limit.
    candidates.VerifyAndAllocateSet(8);
    return receiver_->TMMBRReceived(8, 0, &candidates);
  }

  test::SimulatedClock clock_;
  test::RecordingTransport transport_;
  std::unique_ptr<RtpRtcp> module_;
  Callbacks callbacks_;
  std::unique_ptr<RTCPReceiver> receiver_;
};

// Bit i of the mask stands for packetId + 1 + i in 16-bit arithmetic. 0x8001 after 1000 therefore
// names 1001 and 1016, and the low two bits after 65535 name 0 and 1.
TEST_F(RtcpReceiverTest, NackItemsExpandTheirBitmaskAndTheListIsCapped) {
  struct Case {
    const char* name;
    uint32_t media;
    std::vector<NackItem> items;
    std::vector<uint16_t> expected;
  } cases[] = {
      {"bits 0 and 15", kOwnSsrc, {{1000, 0x8001}}, {1000, 1001, 1016}},
      {"no bits", kOwnSsrc, {{7, 0}, {9, 0}}, {7, 9}},
      {"across the wrap", kOwnSsrc, {{65535, 0x0003}}, {65535, 0, 1}},
      {"about another stream", kOtherSsrc, {{1000, 0xffff}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RTCPHelp::RTCPPacketInformation info = Receive(Datagram().Nack(kRemoteSsrc, c.media, c.items));
    EXPECT_EQ(c.expected, info.nackSequenceNumbers);
    // The flag has to agree with the list: a NACK about another stream leaves both empty.
    EXPECT_EQ(!c.expected.empty(), (info.rtcpPacketTypeFlags & kRtcpFlagNack) != 0);
  }
  // 1,200 items of 17 each would make 20,400: the first 20,000 are kept.
  std::vector<NackItem> many;
  // Each item covers 17 consecutive numbers and starts where the one before ended, so entry i of
  // the result must be i. The cap falls inside an item: 1,176 items give 19,992 entries and the
  // next one adds just 8.
  for (int i = 0; i < 1200; ++i) many.push_back({static_cast<uint16_t>(i * 17), 0xffff});
  const RTCPHelp::RTCPPacketInformation info = Receive(Datagram().Nack(kRemoteSsrc, kOwnSsrc, many));
  ASSERT_EQ(RTCPHelp::RTCPPacketInformation::kMaxNackEntries, info.nackSequenceNumbers.size());
  for (size_t i = 0; i < info.nackSequenceNumbers.size(); ++i) {
    ASSERT_EQ(static_cast<uint16_t>(i), info.nackSequenceNumbers[i]) << i;
  }
}

TEST_F(RtcpReceiverTest, FirFromAKnownSenderIsTakenOncePerSequenceNumberAndNotTooOften) {
  // The report creates the sender's receive record, which is where the last FIR sequence number
  // and its time are kept.
  Receive(Datagram().Rr(kRemoteSsrc));
  struct Step {
    int64_t advanceMs;
    uint32_t target;
    uint8_t sequence;
    bool taken;
  } steps[] = {
      {0, kOwnSsrc, 5, true},    {100, kOwnSsrc, 5, false},  // the same request again
      {10, kOwnSsrc, 6, true},                               // a new one
      {10, kOwnSsrc, 7, false},                              // 10 ms after the last one taken
      {8, kOwnSsrc, 7, true},                                // 18 ms after it
      {100, kOtherSsrc, 8, false},                           // for another stream
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "sequence " << int{s.sequence} << " after " << s.advanceMs);
    // The advances add up: requests arrive at 0, 100, 110, 120, 128 and 228 ms. Number 7 is
    // refused at 120 and taken at 128, so a request refused for coming too soon must not be
    // remembered as seen, or its repeat would be dropped as a duplicate.
    clock_.AdvanceMs(s.advanceMs);
    callbacks_.Clear();
    const RTCPHelp::RTCPPacketInformation info = Receive(Datagram().Fir(kRemoteSsrc, s.target, s.sequence));
    EXPECT_EQ(s.taken, (info.rtcpPacketTypeFlags & kRtcpFlagFir) != 0);
    // The callback names the stream that is asked for the key frame, not the sender of the
    // request.
    EXPECT_EQ(s.taken ? std::vector<uint32_t>{kOwnSsrc} : std::vector<uint32_t>{}, callbacks_.intraRequests);
  }
  // A sender without a receive record is not de-duplicated.
  for (int i = 0; i < 2; ++i) {
    // Both requests carry sequence number 9 at the same clock time, so a receiver that kept state
    // for this sender would refuse the second by number as well as by interval.
    const RTCPHelp::RTCPPacketInformation info = Receive(Datagram().Fir(kOtherSsrc, kOwnSsrc, 9));
    EXPECT_NE(0u, info.rtcpPacketTypeFlags & kRtcpFlagFir) << i;
  }
}

TEST_F(RtcpReceiverTest, PayloadSpecificFeedbackReachesTheCallbacks) {
  // Each case lists what all four callbacks should have collected, so a packet that reaches a
  // wrong callback fails as well.
  struct Case {
    const char* name;
    Datagram datagram;
    std::vector<uint32_t> intraRequests;
    std::vector<uint8_t> sli;
    std::vector<uint64_t> rpsi;
    std::vector<uint32_t> estimates;
  } cases[] = {
      {"PLI about us", Datagram().Pli(kRemoteSsrc, kOwnSsrc), {kOwnSsrc}, {}, {}, {}},
      {"PLI about another stream", Datagram().Pli(kRemoteSsrc, kOtherSsrc), {}, {}, {}, {}},
      {"SLI: the last item wins", Datagram().Sli(kRemoteSsrc, kOwnSsrc, {3, 41}), {}, {41}, {}, {}},
      // Low seven bits of each byte, most significant first: 0x05 << 7 | 0x7f.
      {"RPSI of whole bytes", Datagram().Rpsi(kRemoteSsrc, kOwnSsrc, 0x85, 0xff, 0), {}, {}, {0x2ff}, {}},
      {"RPSI of odd bits keeps no id", Datagram().Rpsi(kRemoteSsrc, kOwnSsrc, 0x85, 0xff, 3), {}, {}, {0}, {}},
      {"REMB", Datagram().Remb(kRemoteSsrc, 512000), {}, {}, {}, {512000}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The receiver and its callbacks serve all the cases in turn, so what the case before recorded
    // has to go first.
    callbacks_.Clear();
    Receive(c.datagram);
    EXPECT_EQ(c.intraRequests, callbacks_.intraRequests);
    EXPECT_EQ(c.sli, callbacks_.sli);
    // For the bit string that does not end on a byte the callback still comes, with picture id 0.
    // The expected list is {0}, not an empty one.
    EXPECT_EQ(c.rpsi, callbacks_.rpsi);
    EXPECT_EQ(c.estimates, callbacks_.estimates);
  }
}

TEST_F(RtcpReceiverTest, EveryDatagramGivesExactlyOneSenderOrReceiverReportCallback) {
  // A datagram with no report in it still yields a receiver report callback, with SSRC 0. When one
  // datagram holds both kinds, the sender report of the remote stream decides, even though the RR
  // came first.
  struct Case {
    const char* name;
    Datagram datagram;
    std::string report;
  } cases[] = {
      {"SR of the remote stream", Datagram().Sr(kRemoteSsrc).Sdes(kRemoteSsrc, "remote"),
       "SR " + std::to_string(kRemoteSsrc)},
      {"SR of another stream counts as an RR", Datagram().Sr(kOtherSsrc), "RR " + std::to_string(kOtherSsrc)},
      {"RR", Datagram().Rr(kRemoteSsrc), "RR " + std::to_string(kRemoteSsrc)},
      {"NACK alone", Datagram().Nack(kRemoteSsrc, kOwnSsrc, {{1, 0}}), "RR 0"},
      {"PLI alone", Datagram().Pli(kRemoteSsrc, kOwnSsrc), "RR 0"},
      {"RR then SR in one datagram", Datagram().Rr(kOtherSsrc).Sr(kRemoteSsrc), "SR " + std::to_string(kRemoteSsrc)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    callbacks_.Clear();
    Receive(c.datagram);
    // Comparing with a one-element list checks the number of callbacks along with the kind and the
    // SSRC.
    EXPECT_EQ(std::vector<std::string>{c.report}, callbacks_.reports);
  }
}

TEST_F(RtcpReceiverTest, AReportLongerThanItsCountYieldsTheCountedBlocksThenTheNextPacket) {
  // The two blocks differ in each number and share the source, so an uncounted block that was read
  // by mistake would overwrite the counted one and show up in the values below.
  const Block counted{kOwnSsrc, 10, 3, 500, 7};
  const Block uncounted{kOwnSsrc, 200, 99, 900, 70};
  struct Case {
    const char* name;
    Datagram datagram;
  } cases[] = {
      {"SR", Datagram().Sr(kRemoteSsrc, {counted}, {uncounted, uncounted}).Sdes(kRemoteSsrc, "after")},
      {"RR", Datagram().Rr(kRemoteSsrc, {counted}, {uncounted}).Sdes(kRemoteSsrc, "after")},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new receiver for each case keeps the SR case's block and CNAME from satisfying the RR
    // case's checks. No observers are registered on it, as the summary and the stored records are
    // all that is looked at.
    receiver_ = std::make_unique<RTCPReceiver>(kModuleId, &clock_, static_cast<ModuleRtpRtcpImpl*>(module_.get()));
    receiver_->SetSSRC(kOwnSsrc);
    receiver_->SetRemoteSSRC(kRemoteSsrc);
    const RTCPHelp::RTCPPacketInformation info = Receive(c.datagram);
    EXPECT_EQ(10, info.fractionLost);
    EXPECT_EQ(500u, info.lastReceivedExtendedHighSeqNum);
    const std::vector<RTCPReportBlock> blocks = Blocks();
    ASSERT_EQ(1u, blocks.size());
    EXPECT_EQ(10, blocks[0].fractionLost);
    EXPECT_EQ(3u, blocks[0].cumulativeLost);
    EXPECT_EQ(500u, blocks[0].extendedHighSeqNum);
    EXPECT_EQ(7u, blocks[0].jitter);
    // The SDES can be found only if the walk skips the uncounted blocks by the packet's length.
    // Going on right after the counted block would read block data as a packet header.
    EXPECT_EQ("after", Cname(kRemoteSsrc)) << "the packet after the report is read";
  }
}

TEST_F(RtcpReceiverTest, TmmbrNeedsAReceiveRecordAndExpiresAfterTwentyFiveSeconds) {
  // From a sender that never reported, a request is passed over.
  RTCPHelp::RTCPPacketInformation info = Receive(Datagram().Tmmbr(kRemoteSsrc, 0, {{kOwnSsrc, 100000, 40}}));
  // -1 means no receive record at all and 0 a record without entries. The tests use this
  // difference to see whether the record exists.
  EXPECT_EQ(0u, info.rtcpPacketTypeFlags & kRtcpFlagTmmbr);
  EXPECT_EQ(-1, TmmbrCount());

  Receive(Datagram().Rr(kRemoteSsrc));
  EXPECT_EQ(0, TmmbrCount());
  callbacks_.Clear();
  info = Receive(Datagram().Tmmbr(kRemoteSsrc, 0, {{kOwnSsrc, 100000, 40}, {kOtherSsrc, 50000, 40}}));
  EXPECT_NE(0u, info.rtcpPacketTypeFlags & kRtcpFlagTmmbr);
  EXPECT_EQ(1, TmmbrCount()) << "only the item about us";
  // The requested rate is also passed on as a bandwidth estimate, in bits per second.
  EXPECT_EQ(std::vector<uint32_t>{100000}, callbacks_.estimates);
  // The same requester renews its entry instead of adding one.
  clock_.AdvanceMs(5000);
  // The renewal restarts the entry's age. The 25,000 ms that follow count from here, by which time
  // the first request is 30,000 ms old.
  Receive(Datagram().Tmmbr(kRemoteSsrc, 0, {{kOwnSsrc, 90000, 40}}));
  EXPECT_EQ(1, TmmbrCount());

  clock_.AdvanceMs(25000);
  EXPECT_EQ(1, FreshTmmbrCount()) << "25,000 ms old is kept";
  clock_.AdvanceMs(1);
  EXPECT_EQ(0, FreshTmmbrCount()) << "25,001 ms old is dropped";
  // The plain count is read after the aged one to show that the expired entry was removed from the
  // record, not just left out of the candidates.
  EXPECT_EQ(0, TmmbrCount());

  // More than 200 possible entries: the packet is passed over.
  std::vector<TmmbItem> items(201, TmmbItem{kOwnSsrc, 80000, 40});
  // The report in front keeps the sender's receive record in place, so the number of items is all
  // that separates the refused packet from the accepted one with 200.
  info = Receive(Datagram().Rr(kRemoteSsrc).Tmmbr(kRemoteSsrc, 0, items));
  EXPECT_EQ(0u, info.rtcpPacketTypeFlags & kRtcpFlagTmmbr);
  items.resize(200);
  info = Receive(Datagram().Rr(kRemoteSsrc).Tmmbr(kRemoteSsrc, 0, items));
  EXPECT_NE(0u, info.rtcpPacketTypeFlags & kRtcpFlagTmmbr);
}

TEST_F(RtcpReceiverTest, TmmbnFillsTheRemoteStreamsBoundingSet) {
  bool owner = false;
  TMMBRSet set;
  EXPECT_EQ(-1, receiver_->BoundingSet(owner, &set)) << "no receive record yet";
  // The report comes first in the datagram because the set is kept in the sender's receive record,
  // which has to exist when the TMMBN is read.
  Receive(Datagram().Rr(kRemoteSsrc).Tmmbn(kRemoteSsrc, {{kOtherSsrc, 60000, 20}, {kOwnSsrc, 70000, 30}}));
  ASSERT_EQ(2, receiver_->BoundingSet(owner, &set));
  // `owner` started as false, so the call itself has set it; the second item of the list carries
  // our own SSRC.
  EXPECT_TRUE(owner);
  // Rates come out in kbit/s, 60,000 bit/s as 60, and the items keep the order they had in the
  // packet.
  EXPECT_EQ(60u, set.Tmmbr(0));
  EXPECT_EQ(70u, set.Tmmbr(1));
  EXPECT_EQ(30u, set.PacketOH(1));
}

TEST_F(RtcpReceiverTest, ByeDropsReportAndCnameAtOnceAndTheReceiveRecordAtTheSweepAfterItsTimeOut) {
  Receive(Datagram().Rr(kRemoteSsrc, {{kOwnSsrc, 5}}).Sdes(kRemoteSsrc, "remote"));
  ASSERT_EQ(1u, Blocks().size());
  ASSERT_EQ("remote", Cname(kRemoteSsrc));
  // The BYE follows a report from the same sender in the same datagram, so the record was
  // refreshed at this moment and its 25,000 ms count from here.
  Receive(Datagram().Rr(kRemoteSsrc).Bye(kRemoteSsrc));
  EXPECT_TRUE(Blocks().empty());
  EXPECT_EQ("<none>", Cname(kRemoteSsrc));
  EXPECT_EQ(0, TmmbrCount()) << "the receive record waits for the sweep";
  clock_.AdvanceMs(25000);
  EXPECT_FALSE(receiver_->UpdateRTCPReceiveInformationTimers());
  EXPECT_EQ(0, TmmbrCount());
  clock_.AdvanceMs(1);
  // Removal takes two sweeps. The one past the limit reports the time-out and leaves the record in
  // place, and the next deletes it, with no further time needed between them.
  EXPECT_TRUE(receiver_->UpdateRTCPReceiveInformationTimers()) << "its TMMBR time-out";
  EXPECT_EQ(0, TmmbrCount());
  receiver_->UpdateRTCPReceiveInformationTimers();
  EXPECT_EQ(-1, TmmbrCount()) << "deleted at the next sweep";
}

TEST_F(RtcpReceiverTest, ReportTimeOutsComeOncePerSilence) {
  // Before any report has come there is no silence to measure, so neither time-out can fire.
  EXPECT_FALSE(receiver_->RtcpRrTimeout(5000));
  EXPECT_FALSE(receiver_->RtcpRrSequenceNumberTimeout(5000));
  Receive(Datagram().Rr(kRemoteSsrc, {{kOwnSsrc, 0, 0, 100}}));
  clock_.AdvanceMs(10000);
  // The same highest sequence number: a report, but no progress.
  Receive(Datagram().Rr(kRemoteSsrc, {{kOwnSsrc, 0, 0, 100}}));
  clock_.AdvanceMs(5000);
  EXPECT_FALSE(receiver_->RtcpRrTimeout(5000));
  // The argument is a report interval, and three of them must pass: with 5,000 the limit is 15,000
  // ms, so exactly 15,000 is not yet a time-out and 15,001 is.
  EXPECT_FALSE(receiver_->RtcpRrSequenceNumberTimeout(5000)) << "15,000 ms since it grew";
  clock_.AdvanceMs(1);
  EXPECT_TRUE(receiver_->RtcpRrSequenceNumberTimeout(5000));
  EXPECT_FALSE(receiver_->RtcpRrSequenceNumberTimeout(5000)) << "once per silence";
  EXPECT_FALSE(receiver_->RtcpRrTimeout(5000)) << "5,001 ms since the last report";
  clock_.AdvanceMs(10000);
  // The last report is now 15,001 ms old, past the same limit of three intervals.
  EXPECT_TRUE(receiver_->RtcpRrTimeout(5000));
  EXPECT_FALSE(receiver_->RtcpRrTimeout(5000));
  // A report about another stream is no report about us.
  Receive(Datagram().Rr(kRemoteSsrc, {{kOtherSsrc, 0, 0, 200}}));
  // 20,000 ms is beyond the limit, so this would return true if the report about the other stream
  // had started the measurement again.
  clock_.AdvanceMs(20000);
  EXPECT_FALSE(receiver_->RtcpRrTimeout(5000));

  receiver_->SetPacketTimeout(1000);
  // This time-out runs from the last RTCP packet, and a report without any block is enough to
  // start it.
  Receive(Datagram().Rr(kRemoteSsrc));
  receiver_->PacketTimeout();
  clock_.AdvanceMs(1000);
  receiver_->PacketTimeout();
  EXPECT_TRUE(callbacks_.timeouts.empty()) << "1,000 ms is not past the time-out";
  clock_.AdvanceMs(1);
  receiver_->PacketTimeout();
  // The second call at the same time must add nothing: one silence gives one callback, carrying
  // the module's id.
  receiver_->PacketTimeout();
  EXPECT_EQ(std::vector<int32_t>{kModuleId}, callbacks_.timeouts);
}

TEST_F(RtcpReceiverTest, OtherSendersRecordsAreBoundedAndTimedOutWhileTheRemoteStreamsStay) {
  Receive(Datagram().Rr(kRemoteSsrc, {{kOwnSsrc, 1}}).Sdes(kRemoteSsrc, "remote"));
  // Forged senders, each with a report about us and a CNAME.
  const uint32_t kForged = 1000;
  for (uint32_t i = 0; i < kForged; ++i) {
    // Each sender leaves a report block and a CNAME, so the two stores are filled together and the
    // limit is seen on both.
    Receive(Datagram().Rr(0x40000000 + i, {{kOwnSsrc, 2}}).Sdes(0x40000000 + i, "forged"));
  }
  // The one on top of the limit is the remote stream, which does not count as another sender.
  EXPECT_EQ(RTCPReceiver::kMaxOtherSenders + 1, Blocks().size());
  EXPECT_EQ("forged", Cname(0x40000000));
  // Those who came first keep their places and later ones are turned away. Index kMaxOtherSenders
  // is the first sender over the limit.
  EXPECT_EQ("<none>", Cname(0x40000000 + RTCPReceiver::kMaxOtherSenders));
  EXPECT_EQ("<none>", Cname(0x40000000 + kForged - 1));
  // The stream we receive is never crowded out; a new one takes its place.
  receiver_->SetRemoteSSRC(kOtherSsrc);
  Receive(Datagram().Rr(kOtherSsrc, {{kOwnSsrc, 3}}).Sdes(kOtherSsrc, "new remote"));
  EXPECT_EQ("new remote", Cname(kOtherSsrc));
  receiver_->SetRemoteSSRC(kRemoteSsrc);
  EXPECT_EQ("remote", Cname(kRemoteSsrc));

  // Senders silent for longer than the time-out go at the sweep; one that
  // keeps reporting stays, and so does the remote stream, silent or not.
  for (int step = 0; step < 6; ++step) {
    clock_.AdvanceMs(5000);
    Receive(Datagram().Rr(0x40000001, {{kOwnSsrc, 4}}));
    receiver_->UpdateRTCPReceiveInformationTimers();
  }
  EXPECT_EQ("remote", Cname(kRemoteSsrc));
  EXPECT_EQ("<none>", Cname(0x40000000));
  EXPECT_EQ("<none>", Cname(kOtherSsrc)) << "the former remote stream is another sender now";
  const std::vector<RTCPReportBlock> blocks = Blocks();
  ASSERT_EQ(2u, blocks.size());
  EXPECT_EQ(kRemoteSsrc, blocks[0].remoteSSRC);
  EXPECT_EQ(0x40000001u, blocks[1].remoteSSRC);
  // Room again for new senders.
  Receive(Datagram().Sdes(0x50000000, "later"));
  EXPECT_EQ("later", Cname(0x50000000));
}

// The receiver's trace lines, handed over on the trace's writer thread.
class TraceLines : public TraceCallback {
 public:
  TraceLines() {
    Trace::CreateTrace();
    // The filter and the callback are process-wide, so the old filter is saved before it is
    // changed. The callback is set last, as the writer thread may call Print from that moment on.
    Trace::LevelFilter(savedFilter_);
    Trace::SetLevelFilter(kTraceAll);
    Trace::SetTraceCallback(this);
  }
  ~TraceLines() override {
    // The callback is withdrawn first, since the writer thread would otherwise go on using the
    // mutex and the lines while they are destroyed. ReturnTrace then pairs with the constructor's
    // CreateTrace.
    Trace::SetTraceCallback(nullptr);
    Trace::SetLevelFilter(savedFilter_);
    Trace::ReturnTrace();
  }
  void Print(TraceLevel, const char* message, int length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The last counted character is left off. A length of zero or less gives an empty line;
    // without the check, 0 - 1 would become a huge size.
    lines_.emplace_back(message, static_cast<size_t>(length > 0 ? length - 1 : 0));
    changed_.notify_all();
  }
  // Waits for a line holding `text`, as the trace writes behind its caller.
  bool Has(const std::string& text) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before waiting, so a line that has already arrived is found at once.
    // If the text does not come within 30 seconds the result is false, and the test fails instead
    // of hanging.
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
      return std::any_of(lines_.begin(), lines_.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
    });
  }

 private:
  uint32_t savedFilter_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

TEST_F(RtcpReceiverTest, AMissingReceiveRecordIsTraced) {
  // The trace callback has to be in place before the call below, or its line would not be
  // recorded.
  TraceLines trace;
  bool owner = false;
  TMMBRSet set;
  EXPECT_EQ(-1, receiver_->BoundingSet(owner, &set));
  EXPECT_TRUE(trace.Has("BoundingSet failed to get RTCPReceiveInformation"));
}

}  // namespace
}  // namespace ostra
