// Two media session clients call each other over real sessions, ICE on
// loopback and voice channels on synthetic sound devices. Every packet that
// crosses the wire, each way, is captured where the transport hands it up
// and must carry a tag and open with the key the sender offered; an answer
// without keys ends the session before a single packet leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "libdrellmobile/base/timeutils.h"
#include "libdrellmobile/media/ostravoiceengine.h"
#include "libdrellmobile/media/voicechannel.h"
#include "tests/libdrellmobile/media/VoiceEngineFixture.h"
#include "tests/libdrellmobile/media/callfixture.h"
#include "tests/libdrellmobile/media/srtpopener.h"
#include "tests/libdrellmobile/media/voiceonlyengine.h"

namespace calltest {
namespace {

using corvid::BaseSession;
using corvid::Session;

class SecureCallTest : public ::testing::Test {
 protected:
  SecureCallTest() {
    voice_ = std::make_unique<corvid::OstraVoiceEngine>();
    alice_ = std::make_unique<Party>(kAlice, "127.0.0.1", &thread_, new VoiceOnlyEngine(voice_.get()));
    bob_ = std::make_unique<Party>(kBob, "127.0.0.1", &thread_, new VoiceOnlyEngine(voice_.get()));
    hop_.Join(alice_->manager.get(), kAlice);
    hop_.Join(bob_->manager.get(), kBob);
    alice_->client->session_description_factory()->set_secure(corvid::SEC_ENABLED);
    bob_->client->session_description_factory()->set_secure(corvid::SEC_ENABLED);
  }
  ~SecureCallTest() override {
    alice_.reset();
    bob_.reset();
    voice_->Terminate();
  }

  // Pumps the signaling thread and the hop in real time.
  void Run(int ms) {
    const uint32_t end = drell_base::TimeAfter(ms);
    do {
      thread_.ProcessMessages(10);
      hop_.Deliver();
    } while (drell_base::TimeUntil(end) > 0);
  }
  template <class Done>
  bool RunUntil(Done done, int ms) {
    const uint32_t end = drell_base::TimeAfter(ms);
    while (!done() && drell_base::TimeUntil(end) > 0) {
      thread_.ProcessMessages(10);
      hop_.Deliver();
    }
    return done();
  }

  // Alice calls Bob; both sides' RTP channels are tapped before anything can
  // flow. Returns Bob's session.
  Session* Offer() {
    call_ = alice_->client->CreateCall();
    alice_->client->SetFocus(call_);
    corvid::CallOptions options;
    options.is_muc = true;
    session_ = call_->InitiateSession(vesk::Jid(kBob), vesk::Jid(kAlice), options);
    if (session_ == nullptr) return nullptr;
    alice_tap_.Attach(session_->GetChannel(corvid::CN_AUDIO, 1));
    if (!RunUntil([this] { return !bob_->created.empty() && !bob_->created[0]->sessions().empty(); }, 5000)) {
      return nullptr;
    }
    Session* theirs = bob_->created[0]->sessions()[0];
    bob_tap_.Attach(theirs->GetChannel(corvid::CN_AUDIO, 1));
    return theirs;
  }

  corvid::test::SyntheticDevices devices_;
  std::unique_ptr<corvid::OstraVoiceEngine> voice_;
  RunningThread thread_;
  rellix::test::ScopedCurrentThread current_{&thread_};
  std::unique_ptr<Party> alice_;
  std::unique_ptr<Party> bob_;
  rellix::test::SessionHop hop_;
  corvid::Call* call_ = nullptr;
  Session* session_ = nullptr;
  Tap alice_tap_;  // what reached Alice: Bob's packets
  Tap bob_tap_;    // what reached Bob: Alice's packets
};

TEST_F(SecureCallTest, EveryPacketOnTheWireIsSrtpUnderTheOfferedKeys) {
  ASSERT_TRUE(voice_->Init());
  Session* theirs = Offer();
  ASSERT_NE(theirs, nullptr);
  bob_->client->SetFocus(bob_->created[0]);
  sessiontest::SessionAnswerer answerer(voice_->codecs());
  answerer.media_factory()->set_secure(corvid::SEC_ENABLED);
  ASSERT_TRUE(answerer.AcceptAndApply(theirs, bob_->client.get()));
  ASSERT_TRUE(RunUntil([this] { return session_->state() == BaseSession::STATE_IN_PROGRESS; }, 5000));
  ASSERT_TRUE(RunUntil([this] { return alice_tap_.packets.size() >= 50 && bob_tap_.packets.size() >= 50; }, 10000))
      << alice_tap_.packets.size() << " and " << bob_tap_.packets.size() << " packets";

  // Bob answered one of Alice's suites with his own key under the same tag.
  const corvid::CryptoParams* answered = FindCrypto(theirs->local_description(), -1);
  ASSERT_NE(answered, nullptr);
  const corvid::CryptoParams* offered = FindCrypto(session_->local_description(), answered->tag);
  ASSERT_NE(offered, nullptr);
  EXPECT_EQ(offered->cipher_suite, answered->cipher_suite);
  EXPECT_NE(offered->key_params, answered->key_params);

  struct Direction {
    const char* name;
    const corvid::CryptoParams* key;
    const Tap* tap;
  };
  for (const Direction& d : {Direction{"Alice to Bob", offered, &bob_tap_}, Direction{"Bob to Alice", answered, &alice_tap_}}) {
    SCOPED_TRACE(d.name);
    Opener opener(*d.key);
    int closed = 0;
    for (const std::vector<uint8_t>& packet : d.tap->packets) {
      if (!opener.Open(packet)) ++closed;
    }
    EXPECT_EQ(closed, 0) << "of " << d.tap->packets.size();
    EXPECT_GT(opener.rtp, 0);
  }
  // And the keys are not interchangeable: Bob's key does not open Alice's.
  Opener wrong(*answered);
  EXPECT_FALSE(wrong.Open(bob_tap_.packets.back()));
}

TEST_F(SecureCallTest, AnAnswerWithoutKeysEndsTheSessionBeforeAnyPacket) {
  ASSERT_TRUE(voice_->Init());
  Session* theirs = Offer();
  ASSERT_NE(theirs, nullptr);
  std::vector<BaseSession::State> states;
  struct States : public sigslot::has_slots<> {
    explicit States(std::vector<BaseSession::State>* s) : states(s) {}
    void On(corvid::Call*, Session*, BaseSession::State state) { states->push_back(state); }
    std::vector<BaseSession::State>* states;
  } recorder(&states);
  call_->SignalSessionState.connect(&recorder, &States::On);
  // Bob's side is a plain answerer that offers no keys.
  sessiontest::SessionAnswerer answerer(voice_->codecs());
  answerer.media_factory()->set_secure(corvid::SEC_DISABLED);
  ASSERT_TRUE(answerer.Accept(theirs, bob_->client.get()));
  ASSERT_EQ(FindCrypto(answerer.last_answer(), -1), nullptr);
  ASSERT_TRUE(RunUntil([&states] {
    return std::find(states.begin(), states.end(), BaseSession::STATE_SENT_TERMINATE) != states.end();
  }, 5000));
  Run(1500);
  EXPECT_TRUE(bob_tap_.packets.empty()) << bob_tap_.packets.size() << " packets reached Bob";
  EXPECT_FALSE(hop_.Sent(kAlice, "session-terminate").empty());
}

}  // namespace
}  // namespace calltest
