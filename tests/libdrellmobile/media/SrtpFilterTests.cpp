// The SRTP filter: its offer/answer states, the attributes and key params
// it refuses, packets protected by one filter and unprotected by its peer
// for both suites, and the throttled, bounded error statistics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/media/srtpfilter.h"
#include "tests/libdrellmobile/media/SrtpTestUtil.h"

namespace corvid {
namespace {

using test::AudioOffer;
using test::Crypto;
using test::KeyParams;
using test::RtcpPacket;
using test::RtpPacket;

// Exercises SrtpFilter and SrtpErrorStats. The offer/answer table replays its steps through
// Apply() and checks result, state and activity after each one. SrtpPair keys two filters with the
// same offer and answer, seen from opposite sides, so that what one protects the other must
// restore, and it gathers the errors both signal. The statistics tests skip the filter: they feed
// result codes straight to SrtpErrorStats under a virtual clock and count the signals.
enum Op { OFFER, PRANSWER, ANSWER };

struct Step {
  Op op;
  ContentSource source;
  std::vector<CryptoParams> params;
  bool ok;
  // The state number expected after the step. A refused step repeats the number before it, since a
  // refusal must not move the filter.
  int state;
};

// An empty list means a description without crypto. As a final answer it takes the filter back to
// state 0; as a provisional one it leaves it waiting, inactive, in state 3 or 4.
const std::vector<CryptoParams> kNone;
// Tag and suite must pair up as in AudioOffer(): tag 1 with _80 and tag 0 with _32. An answer that
// mixes them is refused.
const std::vector<CryptoParams> kAnswer80 = {Crypto(1, CS_AES_CM_128_HMAC_SHA1_80, 100)};
const std::vector<CryptoParams> kAnswer32 = {Crypto(0, CS_AES_CM_128_HMAC_SHA1_32, 110)};

bool Apply(SrtpFilter* f, const Step& s) {
  switch (s.op) {
    case OFFER:
      return f->SetOffer(s.params, s.source);
    case PRANSWER:
      return f->SetProvisionalAnswer(s.params, s.source);
    case ANSWER:
      return f->SetAnswer(s.params, s.source);
  }
  // Reached only with a value outside the enum.
  return false;
}

TEST(SrtpFilterTest, OfferAnswerStates) {
  // Each case is one negotiation. For example, a local offer gives 1, a provisional answer with
  // crypto gives 9, already active, and the final answer gives 5 even though it picks the other
  // suite. An offer made in state 5 moves to 6 if local or 7 if remote; both stay active until the
  // answer settles it, with 5 for new crypto or 0 for none.
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"local offer, remote answer",
       {{OFFER, CS_LOCAL, AudioOffer(1), true, 1}, {ANSWER, CS_REMOTE, kAnswer80, true, 5}}},
      {"remote offer, local answer",
       {{OFFER, CS_REMOTE, AudioOffer(1), true, 2}, {ANSWER, CS_LOCAL, kAnswer32, true, 5}}},
      {"answer without crypto", {{OFFER, CS_LOCAL, AudioOffer(1), true, 1}, {ANSWER, CS_REMOTE, kNone, true, 0}}},
      {"answer from the offering side",
       {{OFFER, CS_LOCAL, AudioOffer(1), true, 1}, {ANSWER, CS_LOCAL, kAnswer80, false, 1}}},
      {"offer from the other side while one waits",
       {{OFFER, CS_LOCAL, AudioOffer(1), true, 1}, {OFFER, CS_REMOTE, AudioOffer(2), false, 1}}},
      {"second local offer before an answer",
       {{OFFER, CS_LOCAL, AudioOffer(1), true, 1}, {OFFER, CS_LOCAL, AudioOffer(2), true, 6}}},
      {"second final answer",
       {{OFFER, CS_LOCAL, AudioOffer(1), true, 1},
        {ANSWER, CS_REMOTE, kAnswer80, true, 5},
        {ANSWER, CS_REMOTE, kAnswer80, false, 5}}},
      {"provisional with crypto, then final",
       {{OFFER, CS_LOCAL, AudioOffer(1), true, 1},
        {PRANSWER, CS_REMOTE, kAnswer32, true, 9},
        {ANSWER, CS_REMOTE, kAnswer80, true, 5}}},
      {"provisional without crypto, then final",
       {{OFFER, CS_LOCAL, AudioOffer(1), true, 1},
        {PRANSWER, CS_REMOTE, kNone, true, 4},
        {ANSWER, CS_REMOTE, kAnswer80, true, 5}}},
      {"local provisional answers",
       {{OFFER, CS_REMOTE, AudioOffer(1), true, 2},
        {PRANSWER, CS_LOCAL, kNone, true, 3},
        {PRANSWER, CS_LOCAL, kAnswer80, true, 8},
        {ANSWER, CS_LOCAL, kAnswer80, true, 5}}},
      {"re-offer keeps old keys, answered",
       {{OFFER, CS_LOCAL, AudioOffer(1), true, 1},
        {ANSWER, CS_REMOTE, kAnswer80, true, 5},
        {OFFER, CS_REMOTE, AudioOffer(3), true, 7},
        {ANSWER, CS_LOCAL, kAnswer32, true, 5}}},
      {"re-offer answered without crypto",
       {{OFFER, CS_LOCAL, AudioOffer(1), true, 1},
        {ANSWER, CS_REMOTE, kAnswer80, true, 5},
        {OFFER, CS_LOCAL, AudioOffer(3), true, 6},
        {ANSWER, CS_REMOTE, kNone, true, 0}}},
      {"answer with no offer", {{ANSWER, CS_REMOTE, kAnswer80, false, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new filter for each case, so no state carries over; a filter starts in state 0, as the
    // case without an offer shows.
    SrtpFilter filter;
    int n = 0;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(n++);
      EXPECT_EQ(step.ok, Apply(&filter, step));
      EXPECT_EQ(step.state, filter.state());
      // States 5 and up are the active ones; 0 to 4 have nothing agreed to protect with.
      EXPECT_EQ(step.state >= 5, filter.IsActive());
    }
  }
}

TEST(SrtpFilterTest, RefusedAnswersLeaveTheStateAlone) {
  // "inline:" is 7 characters and the key 40 more. So substr(7) removes just the prefix, and
  // substr(0, 46) plus an asterisk keeps the length right, leaving the bad character as the only
  // fault.
  const std::string key = KeyParams(100);
  // Each answer breaks one rule against the same good offer. In the first case both attributes
  // match the offer when taken singly, but an answer has to choose exactly one.
  struct Case {
    const char* name;
    std::vector<CryptoParams> answer;
  } cases[] = {
      {"two attributes", {Crypto(0, CS_AES_CM_128_HMAC_SHA1_32, 9), Crypto(1, CS_AES_CM_128_HMAC_SHA1_80, 9)}},
      {"tag offered with the other suite", {Crypto(1, CS_AES_CM_128_HMAC_SHA1_32, 9)}},
      {"tag never offered", {Crypto(7, CS_AES_CM_128_HMAC_SHA1_80, 9)}},
      {"lifetime suffix", {CryptoParams(1, CS_AES_CM_128_HMAC_SHA1_80, key + "|2^20", "")}},
      {"MKI suffix", {CryptoParams(1, CS_AES_CM_128_HMAC_SHA1_80, key + "|1:4", "")}},
      {"29 bytes", {CryptoParams(1, CS_AES_CM_128_HMAC_SHA1_80, KeyParams(9, 29), "")}},
      {"31 bytes", {CryptoParams(1, CS_AES_CM_128_HMAC_SHA1_80, KeyParams(9, 31), "")}},
      {"no inline prefix", {CryptoParams(1, CS_AES_CM_128_HMAC_SHA1_80, key.substr(7), "")}},
      {"character outside the alphabet", {CryptoParams(1, CS_AES_CM_128_HMAC_SHA1_80, key.substr(0, 46) + "*", "")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SrtpFilter filter;
    ASSERT_TRUE(filter.SetOffer(AudioOffer(1), CS_LOCAL));
    EXPECT_FALSE(filter.SetAnswer(c.answer, CS_REMOTE));
    EXPECT_EQ(SrtpFilter::ST_SENTOFFER, filter.state());
    EXPECT_FALSE(filter.IsActive());
  }
  // A suite both sides name but libsrtp is not asked for.
  SrtpFilter filter;
  // The same list is offer and answer, so tag and suite agree and only the unsupported suite is
  // left to refuse. The offer is still accepted: the suite matters once the answer would put it to
  // use.
  const std::vector<CryptoParams> odd = {Crypto(0, "AES_CM_256_HMAC_SHA1_80", 1)};
  ASSERT_TRUE(filter.SetOffer(odd, CS_LOCAL));
  EXPECT_FALSE(filter.SetAnswer(odd, CS_REMOTE));
  EXPECT_EQ(SrtpFilter::ST_SENTOFFER, filter.state());
}

TEST(SrtpFilterTest, ParsesExactlyFortyCharactersOfStrictBase64) {
  // 30 bytes are 240 bits, which is exactly 40 base64 characters of 6 bits, so a valid key never
  // needs padding.
  uint8_t key[30];
  const std::string good = KeyParams(40);
  ASSERT_EQ(7u + 40u, good.size());
  EXPECT_TRUE(SrtpFilter::ParseKeyParams(good, key, sizeof(key)));
  EXPECT_EQ(40, key[0]);
  // The test key counts up by one from its first byte: 40 + 29 = 69. Checking both ends shows that
  // the whole key was decoded.
  EXPECT_EQ(69, key[29]);
  // Four ways to be almost right: padding after a full key, one character short, a prefix in the
  // wrong case, and a space in the middle.
  EXPECT_FALSE(SrtpFilter::ParseKeyParams(good + "=", key, sizeof(key)));
  EXPECT_FALSE(SrtpFilter::ParseKeyParams(good.substr(0, 46), key, sizeof(key)));
  EXPECT_FALSE(SrtpFilter::ParseKeyParams("INLINE:" + good.substr(7), key, sizeof(key)));
  EXPECT_FALSE(SrtpFilter::ParseKeyParams(good.substr(0, 20) + " " + good.substr(20), key, sizeof(key)));
}

// Two filters keyed against each other through an offer and its answer.
class SrtpPair : public sigslot::has_slots<> {
 public:
  // tag and suite pick which offered attribute the answer takes. Each list is local to one filter
  // and remote to the other, and each filter must see the offer before the answer. These are
  // EXPECTs because gtest's fatal assertions cannot be used in a constructor.
  SrtpPair(const std::string& suite, int tag) {
    const std::vector<CryptoParams> offer = AudioOffer(1);
    const std::vector<CryptoParams> answer = {Crypto(tag, suite, 50)};
    EXPECT_TRUE(caller.SetOffer(offer, CS_LOCAL));
    EXPECT_TRUE(callee.SetOffer(offer, CS_REMOTE));
    EXPECT_TRUE(callee.SetAnswer(answer, CS_LOCAL));
    EXPECT_TRUE(caller.SetAnswer(answer, CS_REMOTE));
    caller.SignalSrtpError.connect(this, &SrtpPair::OnError);
    callee.SignalSrtpError.connect(this, &SrtpPair::OnError);
  }
  // Both filters report here, so the entries are in order of the calls and do not tell which
  // filter signalled.
  void OnError(uint32_t ssrc, SrtpFilter::Mode mode, SrtpFilter::Error error) {
    errors.push_back({ssrc, mode, error});
  }
  struct Err {
    uint32_t ssrc;
    SrtpFilter::Mode mode;
    SrtpFilter::Error error;
  };
  SrtpFilter caller;
  SrtpFilter callee;
  std::vector<Err> errors;
};

TEST(SrtpFilterTest, PeersProtectAndUnprotectWithEitherSuite) {
  struct Case {
    const char* suite;
    int tag;
    // Bytes that protection adds to an RTP packet: 80 / 8 = 10 or 32 / 8 = 4.
    size_t rtp_tag_len;
  } cases[] = {{CS_AES_CM_128_HMAC_SHA1_80, 1, 10}, {CS_AES_CM_128_HMAC_SHA1_32, 0, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suite);
    SrtpPair pair(c.suite, c.tag);
    for (int seq = 1; seq <= 3; ++seq) {
      // Both directions are tried because each has its own key: a sender protects with the key it
      // announced itself, and the peer unprotects with that same key.
      for (SrtpFilter* from : {&pair.caller, &pair.callee}) {
        SrtpFilter* to = from == &pair.caller ? &pair.callee : &pair.caller;
        drell_base::Buffer packet = RtpPacket(from == &pair.caller ? 1111 : 2222, seq);
        // Protection overwrites the packet in place, so the clear bytes must be copied first.
        const std::string clear = test::Bytes(packet);
        int len = 0;
        // The tag is appended in the same buffer, which is why the capacity is passed along with
        // the length.
        ASSERT_TRUE(from->ProtectRtp(packet.data(), static_cast<int>(packet.length()),
                                     static_cast<int>(packet.capacity()), &len));
        EXPECT_EQ(clear.size() + c.rtp_tag_len, static_cast<size_t>(len));
        // SRTP leaves the 12-byte RTP header readable and encrypts what follows. The comparison
        // stops at the clear length, so the added tag cannot make it pass by itself.
        EXPECT_NE(clear.substr(12), std::string(reinterpret_cast<const char*>(packet.data()) + 12, clear.size() - 12));
        int out = 0;
        ASSERT_TRUE(to->UnprotectRtp(packet.data(), len, &out));
        EXPECT_EQ(clear, std::string(reinterpret_cast<const char*>(packet.data()), static_cast<size_t>(out)));
      }
    }
    // RTCP always carries the index and the 80-bit tag.
    drell_base::Buffer rtcp = RtcpPacket(1111);
    const std::string clear = test::Bytes(rtcp);
    int len = 0;
    ASSERT_TRUE(pair.caller.ProtectRtcp(rtcp.data(), 8, static_cast<int>(rtcp.capacity()), &len));
    EXPECT_EQ(8 + 4 + 10, len);
    int out = 0;
    ASSERT_TRUE(pair.callee.UnprotectRtcp(rtcp.data(), len, &out));
    EXPECT_EQ(clear, std::string(reinterpret_cast<const char*>(rtcp.data()), static_cast<size_t>(out)));
    EXPECT_TRUE(pair.errors.empty());
  }
}

TEST(SrtpFilterTest, TamperedReplayedAndCrampedPacketsFail) {
  SrtpPair pair(CS_AES_CM_128_HMAC_SHA1_80, 1);
  drell_base::Buffer packet = RtpPacket(1111, 7);
  int len = 0;
  ASSERT_TRUE(pair.caller.ProtectRtp(packet.data(), static_cast<int>(packet.length()),
                                     static_cast<int>(packet.capacity()), &len));
  // Unprotecting also works in place, so it gets a copy; packet keeps the protected bytes for the
  // replay below.
  drell_base::Buffer copy(packet.data(), static_cast<size_t>(len));
  int out = 0;
  ASSERT_TRUE(pair.callee.UnprotectRtp(copy.data(), len, &out));
  // The same packet again is a replay.
  drell_base::Buffer again(packet.data(), static_cast<size_t>(len));
  EXPECT_FALSE(pair.callee.UnprotectRtp(again.data(), len, &out));
  // A flipped bit in the payload fails authentication.
  drell_base::Buffer next = RtpPacket(1111, 8);
  ASSERT_TRUE(pair.caller.ProtectRtp(next.data(), static_cast<int>(next.length()), static_cast<int>(next.capacity()),
                                     &len));
  // Byte 15 lies behind the 12-byte header, so the SSRC and the new sequence number 8 stay intact.
  // The packet is no replay, and only the tag can give the change away.
  next.data()[15] ^= 0x01;
  EXPECT_FALSE(pair.callee.UnprotectRtp(next.data(), len, &out));
  // Both failures signal although they follow closely on one SSRC, because a replay and an
  // authentication failure are throttled separately.
  ASSERT_EQ(2u, pair.errors.size());
  EXPECT_EQ(1111u, pair.errors[0].ssrc);
  EXPECT_EQ(SrtpFilter::UNPROTECT, pair.errors[0].mode);
  EXPECT_EQ(SrtpFilter::ERROR_REPLAY, pair.errors[0].error);
  EXPECT_EQ(SrtpFilter::ERROR_AUTH, pair.errors[1].error);

  // Less room than the tag needs.
  drell_base::Buffer cramped = RtpPacket(1111, 9);
  // The limit passed in leaves 9 bytes for a 10-byte tag.
  EXPECT_FALSE(pair.caller.ProtectRtp(cramped.data(), static_cast<int>(cramped.length()),
                                      static_cast<int>(cramped.length()) + 9, &len));
  drell_base::Buffer rtcp = RtcpPacket(1111);
  // RTCP needs 4 bytes for the index and 10 for the tag, so 13 is one short.
  EXPECT_FALSE(pair.caller.ProtectRtcp(rtcp.data(), 8, 8 + 13, &len));
}

TEST(SrtpFilterTest, ActiveWithoutSessionsRefusesToProtect) {
  SrtpFilter filter;
  ASSERT_TRUE(filter.SetOffer(AudioOffer(1), CS_LOCAL));
  // A second local offer before an answer makes the filter active while no keys have been agreed.
  // Protecting and unprotecting must then fail, so IsActive() alone does not promise that a packet
  // can be handled.
  ASSERT_TRUE(filter.SetOffer(AudioOffer(2), CS_LOCAL));
  ASSERT_TRUE(filter.IsActive());
  drell_base::Buffer packet = RtpPacket(1, 1);
  int len = 0;
  EXPECT_FALSE(filter.ProtectRtp(packet.data(), static_cast<int>(packet.length()), static_cast<int>(packet.capacity()),
                                 &len));
  EXPECT_FALSE(filter.UnprotectRtcp(packet.data(), static_cast<int>(packet.length()), &len));
}

class ErrorCounter : public sigslot::has_slots<> {
 public:
  void OnError(uint32_t ssrc, SrtpFilter::Mode, SrtpFilter::Error) { ssrcs.push_back(ssrc); }
  std::vector<uint32_t> ssrcs;
};

TEST(SrtpErrorStatsTest, ThrottlesPerTripleWithinTheSilentTime) {
  // Even with a silent time of 0, two equal results in the same millisecond give one signal: a
  // repeat has to come more than the silent time after the last signal.
  struct Case {
    int silent_ms;
    size_t signals;
  } cases[] = {{1000, 1}, {0, 1}};
  for (const Case& c : cases) {
    // Time stands still except where the test advances it, so the two results below fall in the
    // same millisecond however slowly the test runs.
    plat::ScopedVirtualClock clock;
    SrtpErrorStats stats;
    stats.set_signal_silent_time(c.silent_ms);
    ErrorCounter counter;
    stats.SignalSrtpError.connect(&counter, &ErrorCounter::OnError);
    // Both within the same millisecond.
    stats.AddUnprotectRtpResult(5, 7);
    stats.AddUnprotectRtpResult(5, 7);
    EXPECT_EQ(c.signals, counter.ssrcs.size());
    // Past the silent time the same triple signals again.
    plat::VirtualClock::advance((c.silent_ms + 1) * 1000000LL);
    stats.AddUnprotectRtpResult(5, 7);
    EXPECT_EQ(c.signals + 1, counter.ssrcs.size());
    // The signal just given starts a new silent time, so this repeat is swallowed.
    stats.AddUnprotectRtpResult(5, 7);
    EXPECT_EQ(c.signals + 1, counter.ssrcs.size());
    // Another error or mode of the same SSRC is its own triple.
    stats.AddUnprotectRtpResult(5, 9);
    stats.AddProtectRtpResult(5, 7);
    stats.AddProtectRtpResult(5, 0);
    // Counting on from signals + 1: code 9 adds one, code 7 in the protect direction adds another,
    // and result 0 adds none, which makes signals + 3.
    EXPECT_EQ(c.signals + 3, counter.ssrcs.size());
  }
}

TEST(SrtpErrorStatsTest, ForgedSsrcsDoNotGrowTheTable) {
  plat::ScopedVirtualClock clock;
  SrtpErrorStats stats;
  ErrorCounter counter;
  stats.SignalSrtpError.connect(&counter, &ErrorCounter::OnError);
  stats.AddUnprotectRtpResult(42, 7);
  // Ten thousand different SSRCs, each with a single failure, so none is a repeat that throttling
  // could hide.
  for (uint32_t ssrc = 1000; ssrc < 11000; ++ssrc) stats.AddUnprotectRtpResult(ssrc, 7);
  EXPECT_LE(stats.entry_count(), SrtpErrorStats::kMaxEntries);
  // The bound limits what is remembered, not what is reported: SSRC 42 and the 10000 others each
  // signal once.
  EXPECT_EQ(10001u, counter.ssrcs.size());
}

}  // namespace
}  // namespace corvid
