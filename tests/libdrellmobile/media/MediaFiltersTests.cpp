// The small shared pieces under the channels: RTCP-mux negotiation and its
// packet test, the SSRC filter, RTP/RTCP header fields, stream lookups and
// codec matching.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libdrellmobile/media/rtcpmuxfilter.h"
#include "libdrellmobile/media/rtputils.h"
#include "libdrellmobile/media/ssrcdemuxfilter.h"
#include "libdrellmobile/session/codec.h"
#include "libdrellmobile/session/streamparams.h"
#include "tests/libdrellmobile/media/SrtpTestUtil.h"

namespace corvid {
namespace {

// The states are compared as plain numbers. In the table a remote offer gives 1 and a local one 2,
// an enabling provisional answer gives 3 (local) or 4 (remote), and a final answer gives 5 when it
// enables and 0 when it declines.
TEST(RtcpMuxFilterTest, Negotiation) {
  enum Op { OFFER, PRANSWER, ANSWER };
  struct Step {
    Op op;
    bool enable;
    ContentSource source;
    // The expected return value. A refused step must leave the state where the previous step put
    // it, which is why each row with false repeats the number before it.
    bool ok;
    int state;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"both enable", {{OFFER, true, CS_LOCAL, true, 2}, {ANSWER, true, CS_REMOTE, true, 5}}},
      {"answer declines", {{OFFER, true, CS_LOCAL, true, 2}, {ANSWER, false, CS_REMOTE, true, 0}}},
      {"answer enables what the offer did not",
       {{OFFER, false, CS_LOCAL, true, 2}, {ANSWER, true, CS_REMOTE, false, 2}}},
      {"remote offer, local answer", {{OFFER, true, CS_REMOTE, true, 1}, {ANSWER, true, CS_LOCAL, true, 5}}},
      {"answer from the offering side", {{OFFER, true, CS_LOCAL, true, 2}, {ANSWER, true, CS_LOCAL, false, 2}}},
      {"provisional enable then final",
       {{OFFER, true, CS_LOCAL, true, 2}, {PRANSWER, true, CS_REMOTE, true, 4}, {ANSWER, true, CS_REMOTE, true, 5}}},
      {"provisional disable returns to the offer",
       {{OFFER, true, CS_REMOTE, true, 1}, {PRANSWER, true, CS_LOCAL, true, 3}, {PRANSWER, false, CS_LOCAL, true, 1}}},
      {"provisional enable after an offer without",
       {{OFFER, false, CS_LOCAL, true, 2}, {PRANSWER, true, CS_REMOTE, false, 2}, {PRANSWER, false, CS_REMOTE, true, 2}}},
      {"re-offer in active must keep the flag",
       {{OFFER, true, CS_LOCAL, true, 2},
        {ANSWER, true, CS_REMOTE, true, 5},
        {OFFER, false, CS_REMOTE, false, 5},
        {OFFER, true, CS_REMOTE, true, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh filter for each case; the steps within a case build on one another.
    RtcpMuxFilter filter;
    for (const Step& s : c.steps) {
      bool ok = s.op == OFFER ? filter.SetOffer(s.enable, s.source)
                : s.op == PRANSWER ? filter.SetProvisionalAnswer(s.enable, s.source)
                                   : filter.SetAnswer(s.enable, s.source);
      EXPECT_EQ(s.ok, ok);
      EXPECT_EQ(s.state, filter.state());
      // Provisional states 3 and 4 already count as active, not only the final 5.
      EXPECT_EQ(s.state >= 3, filter.IsActive());
    }
  }
}

TEST(RtcpMuxFilterTest, TellsRtcpBySecondByte) {
  // The initializer list fixes the length at four, so the zero bytes stay in the string; building
  // it from a C string would cut it short.
  auto packet = [](uint8_t second) { return std::string{'\x80', static_cast<char>(second), 0, 0}; };
  // The three filters stand for an offer sent, an offer received, and a finished negotiation,
  // which are states 2, 1 and 5 above.
  RtcpMuxFilter sent_offer;
  ASSERT_TRUE(sent_offer.SetOffer(true, CS_LOCAL));
  RtcpMuxFilter received_offer;
  ASSERT_TRUE(received_offer.SetOffer(true, CS_REMOTE));
  RtcpMuxFilter active;
  ASSERT_TRUE(active.SetOffer(true, CS_LOCAL));
  ASSERT_TRUE(active.SetAnswer(true, CS_REMOTE));
  struct Case {
    // The top bit is ignored and the remaining seven must lie in 64 to 95. 0xDF leaves 95 and is
    // RTCP; 0xE0 and 0x60 both leave 96 and are not; 0x3F is 63, just below the range.
    uint8_t second;
    bool rtcp;
  } cases[] = {{200, true}, {0xDF, true}, {0x40, true}, {0xE0, false}, {0x60, false}, {0x3F, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.second));
    const std::string p = packet(c.second);
    EXPECT_EQ(c.rtcp, active.DemuxRtcp(p.data(), p.size()));
    // The side that sent an enabling offer already sorts packets, since the peer may begin to mux
    // before its answer arrives. The side that received the offer does not until it answers.
    EXPECT_EQ(c.rtcp, sent_offer.DemuxRtcp(p.data(), p.size()));
    EXPECT_FALSE(received_offer.DemuxRtcp(p.data(), p.size()));
  }
  // With one byte there is no second byte to test, so the packet is not taken for RTCP.
  EXPECT_FALSE(active.DemuxRtcp("\x80", 1));
}

TEST(SsrcDemuxFilterTest, AcceptsKnownStreamsAndStreamlessRtcp) {
  SsrcDemuxFilter filter;
  EXPECT_FALSE(filter.IsActive());
  ASSERT_TRUE(filter.AddStream(StreamParams::CreateLegacy(1234)));
  EXPECT_TRUE(filter.IsActive());
  // A duplicate is refused, so the single RemoveStream at the end is enough to make the filter
  // inactive again.
  EXPECT_FALSE(filter.AddStream(StreamParams::CreateLegacy(1234)));
  const std::string known = test::Bytes(test::RtpPacket(1234, 1));
  const std::string unknown = test::Bytes(test::RtpPacket(5678, 1));
  EXPECT_TRUE(filter.DemuxPacket(known.data(), known.size(), false));
  EXPECT_FALSE(filter.DemuxPacket(unknown.data(), unknown.size(), false));
  // One byte short of the fixed 12-byte RTP header, so even a known SSRC is turned away.
  EXPECT_FALSE(filter.DemuxPacket(known.data(), 11, false));
  struct Case {
    // SSRC 1 passes although it was never added, for SDES as well; 0 has no such exemption. Sender
    // reports (200) need 8 bytes to reach their SSRC, so 7 fails even for the known stream.
    uint32_t ssrc;
    int type;
    size_t len;
    bool accepted;
    int count = 0;  // the report or chunk count of the first byte
  } rtcp[] = {{1, 201, 8, true},        {1234, 200, 8, true},     {5678, 200, 8, false},
              {0, 200, 8, false},       {1234, 200, 7, false},    {1234, 202, 3, false},
              // SDES is known by its first chunk, and one without chunks names nothing.
              {1234, 202, 8, true, 1},  {1234, 202, 8, true, 3},  {5678, 202, 8, false, 1},
              {5678, 202, 8, false},    {1234, 202, 8, false},    {1234, 202, 7, false, 1},
              {1, 202, 8, true, 1}};
  for (const Case& c : rtcp) {
    SCOPED_TRACE(testing::Message() << c.ssrc << " type " << c.type << " count " << c.count << " len " << c.len);
    drell_base::Buffer packet = test::RtcpPacket(c.ssrc, c.type);
    // The count sits in the low five bits of the first byte, so OR-ing it in leaves the version
    // bits alone.
    packet.data()[0] = static_cast<uint8_t>(packet.data()[0] | c.count);
    const std::string p = test::Bytes(packet);
    // The length comes from the case, not from the string, so the short rows present a truncated
    // view of a complete packet.
    EXPECT_EQ(c.accepted, filter.DemuxPacket(p.data(), c.len, true));
  }
  EXPECT_FALSE(filter.RemoveStream(999));
  EXPECT_TRUE(filter.RemoveStream(1234));
  EXPECT_FALSE(filter.IsActive());
}

TEST(RtpUtilsTest, ReadsAndWritesHeaderFields) {
  // 0x92 is version 2 with the extension bit and two CSRCs. 0xE5 is the marker bit over payload
  // type 0x65, so the expected 0x65 shows that the marker is masked off.
  uint8_t p[24] = {0x92, 0xE5, 0x12, 0x34, 0, 0, 0x01, 0x02, 0xAA, 0xBB, 0xCC, 0xDD};
  RtpHeader header;
  // Twelve bytes suffice for the fixed fields, even though the first byte announces CSRCs and an
  // extension beyond them.
  ASSERT_TRUE(GetRtpHeader(p, 12, &header));
  EXPECT_EQ(0x65, header.payload_type);
  EXPECT_EQ(0x1234, header.seq_num);
  EXPECT_EQ(0x102u, header.timestamp);
  EXPECT_EQ(0xAABBCCDDu, header.ssrc);
  EXPECT_FALSE(GetRtpHeader(p, 11, &header));
  int seq = 0;
  // A null packet or a null output makes the readers return false.
  EXPECT_FALSE(GetRtpSeqNum(nullptr, 12, &seq));
  uint32_t ssrc = 0;
  EXPECT_FALSE(GetRtpSsrc(p, 12, nullptr));

  // Header lengths: CSRCs, and an extension whose length must fit.
  struct Case {
    // The length is 12 + 4 per CSRC, plus 4 and 4 per extension word if the extension bit is set.
    // 0x92 gives 12 + 8 + 4 = 24; one extension word makes it 28, which does not fit in 24. 0x8F
    // needs 12 + 60 = 72.
    uint8_t first;
    size_t len;
    uint8_t ext_words;
    bool ok;
    size_t header_len;
  } cases[] = {{0x82, 20, 0, true, 20}, {0x92, 20, 0, false, 0}, {0x92, 24, 0, true, 24},
               {0x92, 24, 1, false, 0}, {0x80, 12, 0, true, 12}, {0x8F, 24, 0, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.first));
    uint8_t q[24] = {};
    q[0] = c.first;
    const size_t cc = c.first & 0x0F;
    // Sets the low byte of the extension's word count, at offset 23 when there are two CSRCs. The
    // guard skips 0x8F, whose offset would be far outside the array.
    if (12 + 4 * cc + 4 <= sizeof(q)) q[12 + 4 * cc + 3] = c.ext_words;
    size_t len = 0;
    EXPECT_EQ(c.ok, GetRtpHeaderLen(q, c.len, &len));
    if (c.ok) {
      EXPECT_EQ(c.header_len, len);
    }
  }

  uint8_t out[12] = {};
  header.payload_type = 127;
  EXPECT_FALSE(WriteRtpHeader(out, sizeof(out), header));
  // A refused write is not free of effects: the first byte is already in place when payload type
  // 127 is rejected, so callers must not rely on an untouched buffer.
  EXPECT_EQ(0x80, out[0]);
  // Sequence number and timestamp are at their maximum, so a field written too narrow would not
  // read back equal.
  header = RtpHeader{101, 65535, 0xFFFFFFFF, 42};
  ASSERT_TRUE(WriteRtpHeader(out, sizeof(out), header));
  RtpHeader back;
  ASSERT_TRUE(GetRtpHeader(out, sizeof(out), &back));
  EXPECT_EQ(101, back.payload_type);
  EXPECT_EQ(65535, back.seq_num);
  EXPECT_EQ(0xFFFFFFFFu, back.timestamp);
  EXPECT_EQ(42u, back.ssrc);

  const std::string sdes = test::Bytes(test::RtcpPacket(77, 202));
  const std::string sr = test::Bytes(test::RtcpPacket(77, 200));
  int type = 0;
  EXPECT_TRUE(GetRtcpType(sdes.data(), 4, &type));
  EXPECT_EQ(202, type);
  // The type is in the second byte, but the full 4-byte RTCP header is required.
  EXPECT_FALSE(GetRtcpType(sdes.data(), 3, &type));
  // SDES is refused at full length because its header carries no sender SSRC; the sender report
  // below fails only when cut to 7 bytes.
  EXPECT_FALSE(GetRtcpSsrc(sdes.data(), sdes.size(), &ssrc));
  EXPECT_FALSE(GetRtcpSsrc(sr.data(), 7, &ssrc));
  ASSERT_TRUE(GetRtcpSsrc(sr.data(), 8, &ssrc));
  EXPECT_EQ(77u, ssrc);
}

TEST(StreamParamsTest, LookupsRemovalsAndSecondarySsrcs) {
  StreamParams a;
  a.groupid = "g";
  a.id = "a";
  a.ssrcs = {10, 11};
  StreamParams b;
  b.groupid = "g";
  b.id = "b";
  b.ssrcs = {20};
  // The same stream is in the list twice on purpose: the removal by SSRC 10 must take both copies,
  // leaving only "b".
  StreamParamsVec streams = {a, b, a};
  StreamParams found;
  // 11 is the second SSRC of "a", so the lookup has to search all of a stream's SSRCs and not just
  // the first.
  ASSERT_TRUE(GetStreamBySsrc(streams, 11, &found));
  EXPECT_EQ("a", found.id);
  ASSERT_TRUE(GetStreamByIds(streams, "g", "b", &found));
  EXPECT_EQ(20u, found.first_ssrc());
  EXPECT_FALSE(GetStreamByIds(streams, "g", "c", nullptr));
  EXPECT_TRUE(RemoveStreamBySsrc(&streams, 10));
  ASSERT_EQ(1u, streams.size());
  EXPECT_EQ("b", streams[0].id);
  EXPECT_FALSE(RemoveStreamByIds(&streams, "g", "a"));

  // 99 is not an SSRC of this stream, so it cannot be a primary; the call fails and must not add
  // 21 either.
  EXPECT_FALSE(b.AddSecondarySsrc("FID", 99, 21));
  EXPECT_EQ(std::vector<uint32_t>{20}, b.ssrcs);
  ASSERT_TRUE(b.AddSecondarySsrc("FID", 20, 21));
  uint32_t secondary = 0;
  ASSERT_TRUE(b.GetSecondarySsrc("FID", 20, &secondary));
  EXPECT_EQ(21u, secondary);
  // The relation runs one way: 21 is the secondary of 20 and has none of its own. The semantics
  // must match too, as the next line checks.
  EXPECT_FALSE(b.GetSecondarySsrc("FID", 21, &secondary));
  EXPECT_FALSE(b.GetSecondarySsrc("SIM", 20, &secondary));
  // A group without SSRCs has no semantics, whatever its name says.
  EXPECT_FALSE(SsrcGroup("FID", {}).has_semantics("FID"));
}

// Fixed payload ids such as 0 and 8 are compared by id and the name is ignored, so "x" matches
// PCMU. Dynamic ids such as 101 and 111 may differ, and names are compared without case. A clock
// rate of 0 in the other codec or a bitrate of 0 or less on either side matches any value, and 0
// channels equals 1.
TEST(CodecTest, Matching) {
  struct Case {
    AudioCodec mine;
    AudioCodec other;
    bool match;
  } cases[] = {
      {{0, "PCMU", 8000, 64000, 1, 0}, {0, "x", 8000, 64000, 1, 0}, true},
      {{0, "PCMU", 8000, 64000, 1, 0}, {8, "PCMU", 8000, 64000, 1, 0}, false},
      {{101, "opus", 48000, 0, 2, 0}, {111, "OPUS", 48000, 0, 2, 0}, true},
      {{111, "opus", 48000, 0, 2, 0}, {111, "isac", 48000, 0, 2, 0}, false},
      {{111, "opus", 48000, 0, 2, 0}, {111, "opus", 48000, 0, 1, 0}, false},
      {{111, "opus", 48000, 0, 1, 0}, {111, "opus", 48000, 0, 0, 0}, true},
      {{111, "opus", 48000, 32000, 1, 0}, {111, "opus", 48000, 0, 1, 0}, true},
      {{111, "opus", 48000, 32000, 1, 0}, {111, "opus", 48000, 64000, 1, 0}, false},
      {{111, "opus", 48000, -1, 1, 0}, {111, "opus", 48000, 64000, 1, 0}, true},
      {{111, "opus", 48000, 0, 1, 0}, {111, "opus", 16000, 0, 1, 0}, false},
      {{111, "opus", 48000, 0, 1, 0}, {111, "opus", 0, 0, 1, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mine.name + " vs " + c.other.name);
    EXPECT_EQ(c.match, c.mine.Matches(c.other));
  }
  Codec rtx(96, "VP8", 90000, 0);
  rtx.feedback_params = {{"nack", ""}, {"ccm", "fir"}, {"goog-remb", ""}};
  Codec theirs(100, "vp8", 90000, 0);
  theirs.feedback_params = {{"CCM", "FIR"}, {"nack", ""}};
  rtx.IntersectFeedbackParams(theirs);
  // What stays is this codec's own list, in its own order and spelling, less the entries the other
  // side lacks: goog-remb goes, while "ccm fir" survives the peer's capitals.
  EXPECT_EQ((std::vector<FeedbackParam>{{"nack", ""}, {"ccm", "fir"}}), rtx.feedback_params);
}

}  // namespace
}  // namespace corvid
