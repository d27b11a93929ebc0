// Offers and answers of the transport description factory: the transport
// type by dialect and offer, reused or fresh credentials, and security.
#include <gtest/gtest.h>

#include <memory>

#include "libdrellmobile/session/transportdescriptionfactory.h"

namespace corvid {
namespace {

// Runs the factory without a transport or a network: the tests choose a dialect and a security
// mode, ask for an offer or an answer and inspect the description. A null result means refusal,
// and a description that is returned is the caller's to delete. The first test is a table of
// offers against dialects; the second takes one factory through reuse, restart and security modes
// in that order.
TEST(TransportDescriptionFactoryTest, AnswerTypeFollowsTheDialectAndTheOffer) {
  TransportDescription kavora(NS_JINGLE_ICE_UDP, {ICE_OPTION_KAVORA}, "u", "p", ICEMODE_FULL, nullptr, {});
  TransportDescription ice(NS_JINGLE_ICE_UDP, {}, "u", "p", ICEMODE_FULL, nullptr, {});
  TransportDescription legacy(NS_PARLUX_P2P, {}, "u", "p", ICEMODE_FULL, nullptr, {});
  TransportDescription other("urn:other", {}, "u", "p", ICEMODE_FULL, nullptr, {});
  // Without an offer the answer is the legacy type, except under RFC 5245, which gives none.
  // Hybrid follows the offer's type as long as it knows it. The other two refuse what they cannot
  // speak: a plain ICE offer gets no answer under ICEPROTO_PARLUX, but with the option added it is
  // answered with the legacy type.
  struct Case {
    const TransportDescription* offer;
    IceProtocolType dialect;
    const char* type;  // null: no answer
  } cases[] = {
      {nullptr, ICEPROTO_PARLUX, NS_PARLUX_P2P},        {nullptr, ICEPROTO_HYBRID, NS_PARLUX_P2P},
      {nullptr, ICEPROTO_RFC5245, nullptr},             {&kavora, ICEPROTO_PARLUX, NS_PARLUX_P2P},
      {&kavora, ICEPROTO_HYBRID, NS_JINGLE_ICE_UDP},    {&kavora, ICEPROTO_RFC5245, NS_JINGLE_ICE_UDP},
      {&ice, ICEPROTO_PARLUX, nullptr},                 {&ice, ICEPROTO_HYBRID, NS_JINGLE_ICE_UDP},
      {&ice, ICEPROTO_RFC5245, NS_JINGLE_ICE_UDP},      {&legacy, ICEPROTO_PARLUX, NS_PARLUX_P2P},
      {&legacy, ICEPROTO_HYBRID, NS_PARLUX_P2P},        {&legacy, ICEPROTO_RFC5245, nullptr},
      {&other, ICEPROTO_HYBRID, nullptr},
  };
  for (const Case& c : cases) {
    TransportDescriptionFactory f;
    f.set_protocol(c.dialect);
    std::unique_ptr<TransportDescription> answer(f.CreateAnswer(c.offer, TransportOptions(), nullptr));
    SCOPED_TRACE(std::string(c.offer ? c.offer->transport_type : "none") + " " + std::to_string(c.dialect));
    if (!c.type) {
      EXPECT_FALSE(answer);
      continue;
    }
    ASSERT_TRUE(answer);
    EXPECT_EQ(c.type, answer->transport_type);
    // The option is not echoed, even when the offer carried it.
    EXPECT_FALSE(answer->HasOption(ICE_OPTION_KAVORA));
  }
}

TEST(TransportDescriptionFactoryTest, OffersReuseCurrentCredentialsUnlessRestarting) {
  TransportDescriptionFactory f;
  f.set_protocol(ICEPROTO_HYBRID);
  std::unique_ptr<TransportDescription> a(f.CreateOffer(TransportOptions(), nullptr));
  std::unique_ptr<TransportDescription> b(f.CreateOffer(TransportOptions(), nullptr));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(NS_JINGLE_ICE_UDP, a->transport_type);
  EXPECT_TRUE(a->HasOption(ICE_OPTION_KAVORA));
  EXPECT_EQ(16u, a->ice_ufrag.size());
  EXPECT_EQ(24u, a->ice_pwd.size());
  EXPECT_NE(a->ice_ufrag, b->ice_ufrag);
  // Passing a as the current description keeps its credentials; the restart below passes the same
  // description and still gets new ones.
  std::unique_ptr<TransportDescription> again(f.CreateOffer(TransportOptions(), a.get()));
  EXPECT_EQ(a->ice_ufrag, again->ice_ufrag);
  TransportOptions restart;
  restart.ice_restart = true;
  std::unique_ptr<TransportDescription> fresh(f.CreateOffer(restart, a.get()));
  EXPECT_NE(a->ice_pwd, fresh->ice_pwd);
  // Security without an identity cannot make a fingerprint.
  f.set_secure(SEC_ENABLED);
  EXPECT_FALSE(f.CreateOffer(TransportOptions(), nullptr));
  f.set_secure(SEC_REQUIRED);
  // The same offer is refused here and answered once security is off, so the refusal comes from
  // the mode and not from the offer.
  EXPECT_FALSE(std::unique_ptr<TransportDescription>(f.CreateAnswer(a.get(), TransportOptions(), nullptr)));
  f.set_secure(SEC_DISABLED);
  EXPECT_TRUE(std::unique_ptr<TransportDescription>(f.CreateAnswer(a.get(), TransportOptions(), nullptr)));
}

}  // namespace
}  // namespace corvid
