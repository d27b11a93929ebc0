// The session tasks on a scripted XMPP client: incoming session stanzas reach
// the manager and its replies go out, a request without an id takes the send
// task's, its reply is matched on id and recipient, and an unanswered request
// fails the session after 15 s of virtual time.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/session/mediadescriptionparser.h"
#include "libdrellmobile/session/sessionmanager.h"
#include "libdrellmobile/session/sessionmanagertask.h"
#include "Model/Source/Implementation/Xmpp/KRMXmppHelperObjects.h"
#include "libdrellmobile/xmpp/constants.h"
#include "libdrellmobile/xmpp/xmppclient.h"
#include "tests/Support/VirtualNetwork.h"
#include "tests/libdrellmobile/session/sessiontestutil.h"
#include "tests/libdrellmobile/xmpp/XmppTestUtil.h"

namespace corvid {
namespace {

using namespace vesk::test;

class MediaClient : public sessiontest::ParsingSessionClient {
 public:
  void OnSessionCreate(Session*, bool) override {}
  void OnSessionDestroy(Session*) override {}
};

struct ErrorLog : public sigslot::has_slots<> {
  void On(BaseSession*, BaseSession::Error e) { errors.push_back(e); }
  std::vector<BaseSession::Error> errors;
};

struct DoneLog : public sigslot::has_slots<> {
  void On(SessionSendTask*) { ++done; }
  int done = 0;
};

class SessionTaskTest : public ::testing::Test {
 protected:
  SessionTaskTest() : runner_(&thread_) {}

  void SetUp() override {
    client_ = new vesk::XmppClient(&runner_);
    socket_ = new ScriptedSocket;
    vesk::XmppClientSettings settings;
    settings.set_user("alice");
    settings.set_host("rellix.test");
    settings.set_auth_mechanism("PLAIN");
    settings.set_auth_token("token");
    settings.set_resource("phone");
    settings.set_use_tls(vesk::TLS_ENABLED);
    settings.set_server(drell_base::SocketAddress("127.0.0.1", 5222));
    ASSERT_EQ(client_->Connect(settings, "", socket_, new KRMXmppAuth(true, "chat")), vesk::XMPP_RETURN_OK);
    client_->Start();
    Drain(&thread_);
    socket_->ConnectNow();
    DeliverLogin(socket_);
    Drain(&thread_);
    ASSERT_EQ(client_->GetState(), vesk::XmppEngine::STATE_OPEN);
    manager_ = std::make_unique<SessionManager>(nullptr, nullptr);
    manager_->AddClient(NS_JINGLE_RTP, &media_);
    task_ = new SessionManagerTask(client_, manager_.get());
    manager_->SignalOutgoingMessage.connect(task_, &SessionManagerTask::OnOutgoingMessage);
    task_->Start();
    socket_->written.clear();
  }

  void TearDown() override {
    manager_->TerminateAll();
    Drain(&thread_);
    // The runner deletes the client and its tasks; the manager goes first so
    // the send tasks still waiting forget it.
    manager_.reset();
  }

  // The id of the last `<iq` of the given type the client wrote.
  std::string LastIqId(const std::string& type) {
    std::string written = socket_->written;
    std::string last;
    std::regex re("<iq[^>]*>");
    std::regex id_re(" id=\"([^\"]+)\"");
    for (auto it = std::sregex_iterator(written.begin(), written.end(), re); it != std::sregex_iterator(); ++it) {
      std::string tag = (*it)[0];
      if (tag.find("type=\"" + type + "\"") == std::string::npos) continue;
      std::smatch m;
      if (std::regex_search(tag, m, id_re)) last = m[1];
    }
    return last;
  }

  plat::ScopedVirtualClock clock_;
  drell_base::AutoThread thread_;
  rellix::test::ScopedCurrentThread current_{&thread_};
  ThreadTaskRunner runner_;
  vesk::XmppClient* client_ = nullptr;
  ScriptedSocket* socket_ = nullptr;
  MediaClient media_;
  std::unique_ptr<SessionManager> manager_;
  SessionManagerTask* task_ = nullptr;
};

TEST_F(SessionTaskTest, SessionStanzasReachTheManagerAndOthersPassBy) {
  // A session-info for a session nobody has: the manager's error reply goes
  // out with the request's id.
  socket_->Deliver(
      "<iq type='set' id='in1' from='bob@rellix.test/phone' to='alice@rellix.test/phone'>"
      "<jingle xmlns='urn:xmpp:jingle:1' action='session-info' sid='77'/></iq>");
  Drain(&thread_);
  EXPECT_EQ(LastIqId("error"), "in1");
  EXPECT_NE(socket_->written.find("unknown session"), std::string::npos);

  // A Jingle element without a sid is not a session stanza: not claimed.
  socket_->written.clear();
  socket_->Deliver(
      "<iq type='set' id='in2' from='bob@rellix.test/phone' to='alice@rellix.test/phone'>"
      "<jingle xmlns='urn:xmpp:jingle:1' action='session-info'/></iq>");
  Drain(&thread_);
  EXPECT_EQ(socket_->written.find("unknown session"), std::string::npos);
}

TEST_F(SessionTaskTest, RequestTakesTheTaskIdAndItsReplyIsMatchedOnRecipient) {
  auto* sender = new SessionSendTask(client_, manager_.get());
  DoneLog done;
  sender->SignalDone.connect(&done, &DoneLog::On);
  vesk::XmlElement request(vesk::QN_IQ);
  request.SetAttr(vesk::QN_TO, "bob@rellix.test/phone");
  request.SetAttr(vesk::QN_TYPE, "set");
  sender->Send(&request);
  sender->Start();
  Drain(&thread_);
  std::string id = LastIqId("set");
  ASSERT_FALSE(id.empty());
  socket_->Deliver("<iq type='result' id='" + id + "' from='eve@rellix.test/phone'/>");
  Drain(&thread_);
  EXPECT_EQ(done.done, 0);
  socket_->Deliver("<iq type='result' id='" + id + "' from='bob@rellix.test/phone'/>");
  Drain(&thread_);
  EXPECT_EQ(done.done, 1);

  // A result the manager sends keeps its id and its task ends at once.
  auto* answer = new SessionSendTask(client_, manager_.get());
  DoneLog answered;
  answer->SignalDone.connect(&answered, &DoneLog::On);
  vesk::XmlElement result(vesk::QN_IQ);
  result.SetAttr(vesk::QN_TO, "bob@rellix.test/phone");
  result.SetAttr(vesk::QN_TYPE, "result");
  result.SetAttr(vesk::QN_ID, "theirs");
  answer->Send(&result);
  answer->Start();
  Drain(&thread_);
  EXPECT_EQ(LastIqId("result"), "theirs");
  EXPECT_EQ(answered.done, 1);
}

TEST_F(SessionTaskTest, UnansweredOfferFailsTheSessionAfterFifteenSeconds) {
  Session* session = manager_->CreateSession("alice@rellix.test/phone", NS_JINGLE_RTP);
  session->set_current_protocol(PROTOCOL_JINGLE);
  ErrorLog errors;
  session->SignalError.connect(&errors, &ErrorLog::On);
  auto* offer = new SessionDescription();
  offer->AddContent(CN_AUDIO, NS_JINGLE_RTP, sessiontest::MakeAudio(false, 1));
  ASSERT_TRUE(session->Initiate("bob@rellix.test/phone", offer));
  Drain(&thread_);
  EXPECT_NE(socket_->written.find("session-initiate"), std::string::npos);
  plat::VirtualClock::advanceSeconds(14.9);
  Drain(&thread_);
  EXPECT_TRUE(errors.errors.empty());
  plat::VirtualClock::advanceSeconds(0.2);
  Drain(&thread_);
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.errors[0], BaseSession::ERROR_PEER_RESPONSE);
  // The terminate follows one queue round later, then its own send task runs.
  for (int i = 0; i < 5; ++i) Drain(&thread_);
  EXPECT_NE(socket_->written.find("session-terminate"), std::string::npos)
      << socket_->written;
}

}  // namespace
}  // namespace corvid
