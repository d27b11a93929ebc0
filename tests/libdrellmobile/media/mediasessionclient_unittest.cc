// The media session client: descriptions written and read back through it
// under each protocol and secure policy, the calls it makes and maps to
// sessions, incoming sessions it refuses, and the focus.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "libdrellmobile/session/sessionmessages.h"
#include "tests/libdrellmobile/media/callfixture.h"
#include "tests/libdrellmobile/session/sessiontestutil.h"

namespace calltest {
namespace {

using corvid::Call;
using corvid::MediaSessionClient;
using corvid::Session;

class ClientTest : public TwoPartyTest {};

TEST_F(ClientTest, DescriptionsRoundTripThroughTheClient) {
  MediaSessionClient* client = alice_->client.get();
  struct Case {
    const char* name;
    corvid::SignalingProtocol protocol;
    corvid::MediaContentDescription* description;
  };
  auto* data = new corvid::DataContentDescription();
  data->AddCodec(corvid::DataCodec(101, "kavora-data", 0));
  data->AddLegacyStream(77);
  data->bandwidth = 30000;
  const Case cases[] = {
      {"jingle audio with keys", corvid::PROTOCOL_JINGLE, sessiontest::MakeAudio(true, 1234)},
      {"jingle audio, multistream", corvid::PROTOCOL_JINGLE,
       [] {
         auto* a = sessiontest::MakeAudio(false, 0);
         a->multistream = true;
         a->AddLegacyStream(99);
         return a;
       }()},
      {"jingle video, streams", corvid::PROTOCOL_JINGLE, sessiontest::MakeVideo(true, true)},
      {"jingle data", corvid::PROTOCOL_JINGLE, data},
      {"parlux video", corvid::PROTOCOL_PARLUX, sessiontest::MakeVideo(false, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<corvid::MediaContentDescription> in(c.description);
    ASSERT_TRUE(client->IsWritable(c.protocol, in.get()));
    vesk::XmlElement* raw = nullptr;
    corvid::WriteError werror;
    ASSERT_TRUE(client->WriteContent(c.protocol, in.get(), &raw, &werror)) << werror.text;
    std::unique_ptr<vesk::XmlElement> elem(raw);
    corvid::ContentDescription* parsed = nullptr;
    corvid::ParseError perror;
    ASSERT_TRUE(client->ParseContent(c.protocol, elem.get(), &parsed, &perror)) << perror.text << elem->Str();
    std::unique_ptr<corvid::ContentDescription> out(parsed);
    sessiontest::ExpectSameMedia(static_cast<corvid::MediaContentDescription*>(out.get()), in.get());
  }
}

TEST_F(ClientTest, WrittenEncryptionFollowsTheFactorysPolicyNotTheDescription) {
  MediaSessionClient* client = alice_->client.get();
  struct Case {
    corvid::SecurePolicy policy;
    bool description_required;
    bool written_required;
  };
  const Case cases[] = {
      {corvid::SEC_ENABLED, true, false},
      {corvid::SEC_REQUIRED, false, true},
      {corvid::SEC_DISABLED, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.policy);
    client->session_description_factory()->set_secure(c.policy);
    std::unique_ptr<corvid::AudioContentDescription> audio(sessiontest::MakeAudio(true, 5));
    audio->crypto_required = c.description_required;
    for (corvid::SignalingProtocol protocol : {corvid::PROTOCOL_JINGLE, corvid::PROTOCOL_PARLUX}) {
      vesk::XmlElement* raw = nullptr;
      ASSERT_TRUE(client->WriteContent(protocol, audio.get(), &raw, nullptr));
      std::unique_ptr<vesk::XmlElement> elem(raw);
      corvid::ContentDescription* parsed = nullptr;
      ASSERT_TRUE(client->ParseContent(protocol, elem.get(), &parsed, nullptr));
      std::unique_ptr<corvid::ContentDescription> out(parsed);
      EXPECT_EQ(static_cast<corvid::MediaContentDescription*>(out.get())->crypto_required, c.written_required)
          << elem->Str();
    }
  }
}

TEST_F(ClientTest, ParseAndWriteFailuresCarryTheirTexts) {
  MediaSessionClient* client = alice_->client.get();
  corvid::DataContentDescription data;
  EXPECT_FALSE(client->IsWritable(corvid::PROTOCOL_PARLUX, &data));
  vesk::XmlElement* raw = nullptr;
  corvid::WriteError werror;
  EXPECT_FALSE(client->WriteContent(corvid::PROTOCOL_PARLUX, &data, &raw, &werror));
  EXPECT_EQ(werror.text, "Data channel not supported with Parlux.");
  EXPECT_EQ(raw, nullptr);

  vesk::XmlElement elem(vesk::QName(corvid::NS_JINGLE_RTP, "description"));
  elem.SetAttr(vesk::QName("", "media"), "text");
  corvid::ContentDescription* parsed = nullptr;
  corvid::ParseError perror;
  EXPECT_FALSE(client->ParseContent(corvid::PROTOCOL_JINGLE, &elem, &parsed, &perror));
  EXPECT_EQ(perror.text, "Unknown media: text");
  EXPECT_EQ(parsed, nullptr);
}

TEST_F(ClientTest, SessionsMapToTheirCallsUntilDestroyed) {
  MediaSessionClient* client = alice_->client.get();
  Call* call = client->CreateCall();
  ASSERT_EQ(alice_->created, std::vector<Call*>{call});
  Session* session = client->CreateSession(call);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->local_name(), kAlice);
  EXPECT_EQ(session->content_type(), corvid::NS_JINGLE_RTP);

  // A session destroyed that was never the client's is ignored; the
  // client's own is handed to its call (which did not know it either).
  Session* stranger = bob_->manager->CreateSession(kBob, corvid::NS_JINGLE_RTP);
  client->OnSessionDestroy(stranger);
  alice_->manager->DestroySession(session);
  Run(10);
  EXPECT_TRUE(alice_->destroyed.empty());
  bob_->manager->DestroySession(stranger);
}

TEST_F(ClientTest, AnOfferWithoutUsableAudioIsRefusedButStillGetsACall) {
  // Bob's side speaks a codec Alice never offers.
  bob_->client->session_description_factory()->set_audio_codecs({corvid::AudioCodec(9, "G722", 16000, 64000, 1, 0)});
  Call* call = alice_->client->CreateCall();
  corvid::CallOptions options;
  ASSERT_NE(call->InitiateSession(vesk::Jid(kBob), vesk::Jid(kAlice), options), nullptr);
  Run(200);
  ASSERT_EQ(bob_->created.size(), 1u);
  std::vector<const vesk::XmlElement*> rejects = hop_.Sent(kBob, "session-reject");
  if (rejects.empty()) rejects = hop_.Sent(kBob, "session-terminate");
  ASSERT_EQ(rejects.size(), 1u);
  EXPECT_NE(rejects[0]->Str().find("incompatible-parameters"), std::string::npos) << rejects[0]->Str();
  // The refused session went, and its call with it.
  EXPECT_EQ(bob_->destroyed, bob_->created);
}

class FocusEvents : public sigslot::has_slots<> {
 public:
  void OnFocus(Call* now, Call* before) { log.push_back({now, before}); }
  std::vector<std::pair<Call*, Call*>> log;
};

TEST_F(ClientTest, FocusMovesBetweenCallsAndLeavesWithADestroyedOne) {
  MediaSessionClient* client = alice_->client.get();
  FocusEvents focus;
  client->SignalFocus.connect(&focus, &FocusEvents::OnFocus);
  std::vector<std::string> order;
  struct Order : public sigslot::has_slots<> {
    explicit Order(std::vector<std::string>* o) : order(o) {}
    void OnFocus(Call*, Call*) { order->push_back("focus"); }
    void OnDestroy(Call*) { order->push_back("destroy"); }
    std::vector<std::string>* order;
  } recorder(&order);
  client->SignalFocus.connect(&recorder, &Order::OnFocus);
  client->SignalCallDestroy.connect(&recorder, &Order::OnDestroy);

  Call* first = client->CreateCall();
  Call* second = client->CreateCall();
  client->SetFocus(first);
  client->SetFocus(first);
  client->SetFocus(second);
  EXPECT_EQ(client->GetFocus(), second);
  ASSERT_EQ(focus.log.size(), 2u);
  EXPECT_EQ(focus.log[0], std::make_pair(first, static_cast<Call*>(nullptr)));
  EXPECT_EQ(focus.log[1], std::make_pair(second, first));

  order.clear();
  client->DestroyCall(second);
  EXPECT_EQ(order, (std::vector<std::string>{"focus", "destroy"}));
  EXPECT_EQ(focus.log.back(), std::make_pair(static_cast<Call*>(nullptr), second));
  EXPECT_EQ(client->GetFocus(), nullptr);

  // The client's end takes the remaining calls with it.
  alice_->client.reset();
  EXPECT_EQ(alice_->destroyed, (std::vector<Call*>{second, first}));
}

}  // namespace
}  // namespace calltest
