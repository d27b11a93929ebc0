// A call and the user client it belongs to: the client losing its
// connection ends the call with the client's code, and the steps on the way
// (connecting, connected while the call cannot join) leave it waiting.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Common/Source/KRMResultCodes.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlos.h"
#include "tests/Model/Source/Implementation/Tavlos/KRMTavlosTestSupport.h"
#include "tests/Model/Source/Implementation/UserClientTestSupport.h"

namespace {

using namespace tavlos_test;

class KRMTavlosUserClientTest : public user_client_test::KRMUserClientTest {
 protected:
  void SetUp() override {
    user_client_test::KRMUserClientTest::SetUp();
    KRMTavlosTimings timings;
    timings.enterTimeoutSeconds = 120;  // the waiting call must not time out mid-test
    KRMTavlosSetTimings(timings);
    persons_ = std::make_shared<TablePersons>(makePerson("me", "Me"));
  }
  void TearDown() override {
    if (tavlo_) {
      auto last = std::move(tavlo_);
      onSignalingThread([&] { last->didDisconnectWithResultCode_errorMessage(0, ""); });
      settle();
    }
    KRMTavlosSetTimings(KRMTavlosTimings());
    user_client_test::KRMUserClientTest::TearDown();
  }

  std::shared_ptr<TablePersons> persons_;
  std::shared_ptr<Recorder> calls_ = std::make_shared<Recorder>();
  std::shared_ptr<KRMTavlos> tavlo_;
};

TEST_F(KRMTavlosUserClientTest, TheClientLosingItsConnectionEndsTheCallWithTheClientsCode) {
  startClient();
  // Without an XMPP connection the call waits in state 1 for the client.
  tavlo_ = KRMTavlos::initWithUserClient_xmppClient_personsClient_conversationsClient_tavloId_tavloJid_nickId_ringMode_isVideoEnabled(
      client, nullptr, persons_, nullptr, "call-1", "call-1@rooms.rellix.test", "n1", 0, false);
  tavlo_->addObserver(calls_);
  tavlo_->enterAutoStartMediaConnection(false);
  ASSERT_TRUE(waitFor([&] { return tavlo_->connectionState() == 1; }));

  // Connecting, and connected while the call's own XMPP client is not: the
  // call goes on waiting.
  client->willConnect();
  client->didConnect();
  settle();
  settle();
  int32_t sigState = -1;
  onSignalingThread([&] { sigState = tavlo_->sigConnectionState(); });
  EXPECT_EQ(sigState, 1);
  EXPECT_EQ(calls_->lines(), (std::vector<std::string>{"state 1"}));

  const int32_t kLost = 5;
  client->didDisconnectWithResultCode(kLost);
  ASSERT_TRUE(waitFor([&] { return calls_->saw("state 0"); })) << ::testing::PrintToString(calls_->lines());
  EXPECT_EQ(calls_->lines(), (std::vector<std::string>{"state 1", "error " + std::to_string(KRMPublicResultCode(kLost)),
                                                       "state 0"}));
}

}  // namespace
