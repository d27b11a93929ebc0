// Candidates and transport descriptions: the legacy preference conversion,
// equivalence, protocol names, generation text and the ICE dialect of a
// description.
#include <gtest/gtest.h>

#include "libdrellmobile/p2p/candidate.h"
#include "libdrellmobile/p2p/transportdescription.h"

namespace corvid {
namespace {

TEST(CandidateTest, PreferenceAndPriorityConversions) {
  // The scale is 127 steps of the top byte to a preference of 1.0, so 2.0 gives 254. 2.02 * 127 is
  // about 256.5, more than a byte can hold, and must saturate to all ones instead of wrapping into
  // a small priority; a negative preference clamps to 0.
  struct Case {
    float preference;
    uint32_t priority;
  } to_priority[] = {
      {1.0f, 127u << 24}, {2.0f, 254u << 24}, {2.02f, 0xFFFFFFFFu}, {-0.5f, 0u}, {0.0f, 0u},
  };
  for (const Case& c : to_priority) {
    Candidate cand;
    cand.set_preference(c.preference);
    EXPECT_EQ(c.priority, cand.priority()) << c.preference;
  }
  // Reading back divides the top byte by 127 and cuts to hundredths without rounding: 110 / 127 is
  // 0.866 and reads as 0.86, 100 / 127 is 0.787 and reads as 0.78.
  struct Back {
    uint32_t top;
    float preference;
  } to_preference[] = {{126, 0.99f}, {110, 0.86f}, {100, 0.78f}, {90, 0.7f}, {0, 0.0f}};
  for (const Back& b : to_preference) {
    Candidate cand;
    cand.set_priority(b.top << 24);
    EXPECT_FLOAT_EQ(b.preference, cand.preference()) << b.top;
  }
  // Every top byte's preference reads back unchanged after the written
  // preference is parsed again; the usual type preferences keep their byte.
  for (uint32_t top = 0; top < 256; ++top) {
    // The byte itself may change here, only the preference has to hold: 255 reads as 2.0, which is
    // written back as 254 and reads as 2.0 again.
    Candidate sent;
    sent.set_priority(top << 24);
    Candidate back;
    back.set_preference(sent.preference());
    EXPECT_FLOAT_EQ(sent.preference(), back.preference()) << top;
  }
  // These bytes survive only because writing rounds up: 110 reads as 0.86, and 0.86 * 127 is
  // 109.22, which must become 110 and not 109.
  for (uint32_t top : {126u, 110u, 100u, 0u}) {
    Candidate sent;
    sent.set_priority(top << 24);
    Candidate back;
    back.set_preference(sent.preference());
    EXPECT_EQ(top, back.priority() >> 24);
  }
}

TEST(CandidateTest, EquivalenceIgnoresPriorityAndNetworkName) {
  Candidate a("id", 1, "udp", drell_base::SocketAddress("1.2.3.4", 5), 10, "u", "p", "local", "eth0", 0, "42");
  Candidate b = a;
  b.set_priority(11);
  b.set_network_name("eth1");
  EXPECT_TRUE(a.IsEquivalent(b));
  // The generation does count, so the same address gathered again under a new generation is a
  // different candidate.
  b.set_generation(1);
  EXPECT_FALSE(a.IsEquivalent(b));
  EXPECT_EQ("Cand[id:1:local:udp:eth0:1.2.3.4:5:u:p]", a.ToString());
}

TEST(CandidateTest, ProtocolNamesAndGenerationText) {
  ProtocolType proto = PROTO_UDP;
  EXPECT_TRUE(StringToProto("UDP", &proto));
  EXPECT_EQ(PROTO_UDP, proto);
  EXPECT_TRUE(StringToProto("SslTcp", &proto));
  EXPECT_EQ(PROTO_SSLTCP, proto);
  // Set to a value the failing lookups could not have left by accident, to show that an unknown or
  // empty name leaves the output untouched.
  proto = PROTO_TCP;
  EXPECT_FALSE(StringToProto("sctp", &proto));
  EXPECT_FALSE(StringToProto("", &proto));
  EXPECT_EQ(PROTO_TCP, proto);
  EXPECT_STREQ("ssltcp", ProtoToString(PROTO_SSLTCP));

  Candidate c;
  // Leading digits are taken and the rest is dropped. Text with no leading digit is ignored, so
  // "x7" keeps the earlier 12 and does not reset it to 0.
  c.set_generation_str("12abc");
  EXPECT_EQ(12u, c.generation());
  c.set_generation_str("x7");
  EXPECT_EQ(12u, c.generation());
  EXPECT_EQ("12", c.generation_str());
}

TEST(TransportDescriptionTest, DialectFollowsTypeAndExactOption) {
  // The transport type decides first: the option turns the ICE-UDP type into the hybrid dialect,
  // but has no effect on the other type. The match is case-sensitive, and the option may stand
  // anywhere in the list.
  struct Case {
    const char* type;
    std::vector<std::string> options;
    IceProtocolType expected;
  } cases[] = {
      {NS_JINGLE_ICE_UDP, {"other", "kavora-ice"}, ICEPROTO_HYBRID},
      {NS_JINGLE_ICE_UDP, {"Kavora-ICE"}, ICEPROTO_RFC5245},
      {NS_JINGLE_ICE_UDP, {}, ICEPROTO_RFC5245},
      {NS_PARLUX_P2P, {"kavora-ice"}, ICEPROTO_PARLUX},
  };
  for (const Case& c : cases) {
    TransportDescription desc(c.type, c.options, "ufrag", "pwd", ICEMODE_FULL, nullptr, Candidates());
    EXPECT_EQ(c.expected, TransportProtocolFromDescription(&desc)) << c.type;
  }
  const unsigned char digest[] = {1, 2, 3};
  drell_base::SSLFingerprint fp("sha-1", digest, sizeof digest);
  TransportDescription with(NS_JINGLE_ICE_UDP, {}, "u", "p", ICEMODE_LITE, &fp, Candidates());
  TransportDescription copy = with;
  ASSERT_TRUE(copy.identity_fingerprint);
  // The copy must hold a fingerprint object of its own with equal contents, so the two
  // descriptions do not depend on each other's lifetime.
  EXPECT_NE(with.identity_fingerprint.get(), copy.identity_fingerprint.get());
  EXPECT_TRUE(*with.identity_fingerprint == *copy.identity_fingerprint);
  EXPECT_EQ(ICEMODE_LITE, copy.ice_mode);
}

}  // namespace
}  // namespace corvid
