// The user client's operations on the parts: phone verification, calls
// and conversations, persons and presence, the changes it raises, debug
// operations, and the waits of a failed connection.
#include "Model/Source/Implementation/KRMUserClient.h"

#include <gtest/gtest.h>

#include <optional>
#include <sqlite3.h>

#include <cmath>
#include <limits>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCLogLine.h"
#include "Common/Source/KRMResultCodes.h"
#include "Model/Source/Implementation/KRMDeferredConversationsClient.h"
#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Model/Source/Implementation/Persons/KRMLocalContact.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteDatabase.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteLibrary.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Model/Source/Implementation/Persons/KRMPersonsStore.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Graphics/Image.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "tests/Model/Source/Implementation/UserClientTestSupport.h"
#include "tests/Support/FailingSqliteIo.h"
#include "tests/Support/TemporaryHome.h"

namespace {

using namespace user_client_test;

TEST_F(KRMUserClientTest, PhoneVerification) {
  startClient();
  auto& chat = *parts().chat;
  auto sent = CPBClientPhoneNumberVerificationContext::message();
  chat.startPhoneResponse->setPhoneNumberVerificationContext(sent);
  std::shared_ptr<CPBClientPhoneNumberVerificationContext> context;
  int32_t verified = -1;
  client->verifyPhoneNumber_completionHandler("+15550100", [&](int32_t c, auto ctx) {
    verified = c;
    context = ctx;
  });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return verified != -1; }));
  EXPECT_EQ(verified, 0);
  EXPECT_EQ(context, sent);

  // A refused code leaves the number as it was; an accepted one stores it.
  chat.phoneCode = 5;
  int32_t confirmed = -1;
  client->confirmPhoneNumber_phoneNumberVerificationContext_confirmationCode_completionHandler(
      "+15550100", context, "000", [&](int32_t c) { confirmed = c; });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return confirmed != -1; }));
  EXPECT_EQ(confirmed, 6);
  EXPECT_EQ(account->verifiedE164PhoneNumber(), "");
  chat.phoneCode = 0;
  confirmed = -1;
  client->confirmPhoneNumber_phoneNumberVerificationContext_confirmationCode_completionHandler(
      "+15550100", context, "123", [&](int32_t c) { confirmed = c; });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return confirmed != -1; }));
  EXPECT_EQ(confirmed, 0);
  EXPECT_EQ(account->verifiedE164PhoneNumber(), "+15550100");
  EXPECT_EQ(chat.confirmedNumbers, (std::vector<std::string>{"+15550100 000", "+15550100 123"}));
  // A failed start still answers a context, an empty one.
  chat.phoneCode = 9;
  verified = -1;
  client->verifyPhoneNumber_completionHandler("+15550100", [&](int32_t c, auto ctx) {
    verified = c;
    context = ctx;
  });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return verified != -1; }));
  EXPECT_EQ(verified, 4);
  ASSERT_TRUE(context);
  EXPECT_NE(context, sent);
  // At the server's rate limit the start succeeds without a context: no
  // code went out, so the answer is a failure.
  chat.phoneCode = 0;
  chat.startPhoneResponse = CPBClientStartPhoneNumberVerificationResponse::message();
  chat.startPhoneResponse->setRateLimitExceeded(true);
  verified = -1;
  client->verifyPhoneNumber_completionHandler("+15550100", [&](int32_t c, auto ctx) {
    verified = c;
    context = ctx;
  });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return verified != -1; }));
  EXPECT_GE(verified, 3) << "a start that sent no code is not a success";
  ASSERT_TRUE(context);
  EXPECT_NE(context, sent);
}

TEST_F(KRMUserClientTest, ChatWithCirclesAcceptedFollowsTheAccount) {
  startClient();
  EXPECT_FALSE(client->isChatWithCirclesAccepted());
  account->setIsChatWithCirclesAccepted(true);
  EXPECT_TRUE(client->isChatWithCirclesAccepted());
}

TEST_F(KRMUserClientTest, ProfilePhotoUploadWithoutAPhotoOrSocialNetworkFails) {
  auto photo = plat::Image::imageWithPixels(4, 4, std::vector<uint32_t>(16, 0xFFFF0000u));
  startClient();
  int32_t code = -1;
  client->uploadSelfPersonProfilePhoto_completionHandler(nullptr, [&](int32_t c) { code = c; });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return code != -1; }));
  EXPECT_GE(code, 3) << "no photo";
  // The fake social network has no upload: the default answers failure.
  code = -1;
  client->uploadSelfPersonProfilePhoto_completionHandler(photo, [&](int32_t c) { code = c; });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return code != -1; }));
  EXPECT_GE(code, 3);
}

TEST_F(KRMUserClientTest, CallsAndConversationsForInvitees) {
  startClient();
  // A person and a circle become two invitee ids, in that order; the call
  // is taken with ring mode 2 and video on.
  std::vector<KRMEntityRef> entities{std::make_shared<FakePerson>("12"), std::make_shared<FakeCircle>("34")};
  std::shared_ptr<KRMTavloProtocol> call;
  int32_t code = -1;
  client->tavloWithInvitedEntities_completionHandler(entities, [&](int32_t c, auto t) {
    code = c;
    call = t;
  });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return code != -1; }));
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->tavloId(), "invited-call");
  EXPECT_FALSE(std::static_pointer_cast<FakeTavlo>(call)->conversation) << "a call of invitees has no conversation";
  EXPECT_EQ(factory->lastRingMode, 2);
  ASSERT_EQ(parts().tavlos->inviteeIds.size(), 1u);
  const auto& ids = parts().tavlos->inviteeIds[0];
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0]->terrelId(), "12");
  EXPECT_FALSE(ids[0]->hasCircleId());
  EXPECT_EQ(ids[1]->circleId(), "34");
  EXPECT_FALSE(ids[1]->hasTerrelId());
  // A failed resolution answers its code and no call.
  parts().tavlos->resolveCode = 10;
  code = -1;
  client->tavloWithInvitedEntities_completionHandler(entities, [&](int32_t c, auto t) {
    code = c;
    call = t;
  });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return code != -1; }));
  EXPECT_EQ(code, 4);
  EXPECT_FALSE(call);

  // A conversation's call: the conversation is synced first, then the call
  // resolved by the id the sync gave, with the caller's ring mode; the call
  // holds the conversation before the caller has it (its ring invites the
  // conversation's people).
  auto conversation = FakeSyncers::fakeConversation();
  parts().tavlos->resolveCode = 0;
  code = -1;
  client->tavloForConversation_ringMode_isVideoEnabled_completionHandler(conversation, 1, false, [&](int32_t c, auto t) {
    code = c;
    call = t;
  });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return code != -1; }));
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->tavloId(), "ext-call");
  EXPECT_EQ(std::static_pointer_cast<FakeTavlo>(call)->conversation, conversation);
  EXPECT_EQ(factory->lastRingMode, 1);
  EXPECT_EQ(parts().tavlos->externalKeys, std::vector<std::string>{"conv9 CONVERSATION"});
  // One that cannot be made on the server resolves nothing; none at all
  // neither.
  parts().syncers->syncConversationCode = 5;
  code = -1;
  client->tavloForConversation_ringMode_isVideoEnabled_completionHandler(conversation, 1, false,
                                                                         [&](int32_t c, auto) { code = c; });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return code != -1; }));
  EXPECT_EQ(code, 6);
  code = -1;
  client->tavloForConversation_ringMode_isVideoEnabled_completionHandler(nullptr, 1, false,
                                                                         [&](int32_t c, auto) { code = c; });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return code != -1; }));
  EXPECT_EQ(code, 4);
  EXPECT_EQ(parts().syncers->conversationSyncs, 2);
  EXPECT_EQ(parts().tavlos->externalKeys.size(), 1u);

  int32_t queried = -1;
  client->queryConversationsWithSortId_fromGroup_queryType_maxResults_completionHandler(
      std::nullopt, 1, 2, 30, [&](int32_t c, auto conversations) {
        queried = c;
        EXPECT_EQ(conversations.size(), 1u);
      });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return queried != -1; }));
  EXPECT_EQ(parts().syncers->conversationQueries, std::vector<std::string>{"-1 1 2 30"});

  int32_t created = -1, status = -1;
  client->createConversationWithInvitedEntities_forceCreate_completionHandler(entities, true,
                                                                              [&](int32_t c, auto) { created = c; });
  client->setTavloNotificationStatus_tavlo_completionHandler(1, std::make_shared<FakeTavlo>("t7"),
                                                             [&](int32_t c) { status = c; });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return created != -1 && status != -1; }));
  EXPECT_EQ(created, 0);
  EXPECT_EQ(parts().syncers->created, (std::vector<std::pair<size_t, bool>>{{2, true}}));
  EXPECT_EQ(parts().syncers->tavloNotificationStatuses, std::vector<std::string>{"1 t7"});
}

// A page of conversations is answered from the store first (code 1) and
// then again once the server answered; a conversations client that drops
// the question answers a failure instead of leaving the list waiting.
TEST_F(KRMUserClientTest, AConversationsQueryHearsTheLocalPageThenTheFinalAnswerAndADroppedOneFails) {
  startClient();
  struct Case {
    const char* name;
    std::vector<int32_t> answered;
    std::vector<int32_t> heard;
  } cases[] = {
      {"local page, then the server's", {1, 0}, {1, 0}},
      {"local page, then a failure", {1, 5}, {1, 6}},
      {"one final answer", {0}, {0}},
      {"dropped", {}, {4}},
      {"local page, then dropped", {1}, {1, 4}},
  };
  for (const Case& c : cases) {
    parts().syncers->conversationQueryCodes = c.answered;
    std::vector<int32_t> heard;
    client->queryConversationsWithSortId_fromGroup_queryType_maxResults_completionHandler(
        std::nullopt, 0, 2, 30, [&](int32_t code, std::vector<std::shared_ptr<KRMConversation>>) { heard.push_back(code); });
    EXPECT_TRUE(pumpMainQueueUntil([&] { return heard.size() >= c.heard.size(); })) << c.name;
    drainModelQueues();
    pumpMainQueue();
    EXPECT_EQ(heard, c.heard) << c.name;
  }
}

std::shared_ptr<KRMPerson> personWith(const std::string& id, bool hasOneToOneConversation) {
  return KRMPerson::initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
      {}, KRMPersonId(id), 1, "P" + id, "P", false, "", hasOneToOneConversation, true);
}

class PresenceCounter : public KRMPersonObserver {
 public:
  void personDidChangePresence(const std::shared_ptr<KRMPerson>&) override { ++changes; }
  int changes = 0;
};

TEST_F(KRMUserClientTest, PersonsOperations) {
  startClient();
  auto& syncers = *parts().syncers;
  auto alone = personWith("1", false), paired = personWith("2", true);
  syncers.suggestedPersons = {alone, paired};
  // Suggestions with the exclude flag drop whoever has a one-to-one
  // conversation; without it everyone stays.
  std::vector<std::vector<std::shared_ptr<KRMPerson>>> answers;
  auto keep = [&](int32_t code, std::vector<std::shared_ptr<KRMPerson>> persons) {
    EXPECT_EQ(code, 0);
    answers.push_back(persons);
  };
  client->suggestedPersonsForEntityContext_excludeEntitiesInOneToOneConversation_maxResults_completionHandler({}, true, 5, keep);
  client->suggestedPersonsForEntityContext_excludeEntitiesInOneToOneConversation_maxResults_completionHandler({}, false, 5, keep);
  client->searchPersonsForQuery_maxResults_completionHandler("ann", 3, keep);
  client->resolveLocalContact_completionHandler(KRMLocalContact::localContactWithText("a@b.c"), keep);
  int32_t invited = -1;
  client->inviteLocalContact_completionHandler(KRMLocalContact::localContactWithText("a@b.c"), [&](int32_t c) { invited = c; });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return answers.size() == 4 && invited != -1; }));
  EXPECT_EQ(answers[0], std::vector<std::shared_ptr<KRMPerson>>{alone});
  EXPECT_EQ(answers[1].size(), 2u);
  EXPECT_EQ(syncers.personQueries,
            (std::vector<std::string>{"suggested 5", "suggested 5", "search ann 3", "resolve", "invite"}));
  EXPECT_EQ(invited, 0);
}

TEST_F(KRMUserClientTest, PresenceRefreshTellsOnlyThePersonsWhoseChanged) {
  startClient();
  auto& chat = *parts().chat;
  auto reachable = personWith("1", false), missing = personWith("2", false), away = personWith("3", false);
  away->updatePresence(KRMPersonPresenceNotReachable);
  auto counter = std::make_shared<PresenceCounter>();
  for (const auto& person : {reachable, missing, away}) person->addObserver(counter);
  // The server answers for 1 (reachable, under its chat id with a "g") and
  // 3 (not reachable); 2 is left out and so counts as not reachable.
  for (auto [id, isReachable] : {std::pair<const char*, bool>{"g1", true}, {"3", false}}) {
    auto result = CPBClientPresenceResult::message();
    auto user = CPBClientParticipantId::message();
    user->setChatId(id);
    result->setUserId(user);
    auto presence = CPBClientPresence::message();
    presence->setReachable(isReachable);
    result->setPresence(presence);
    chat.presenceResponse->presenceResultArray()->addObject(result);
  }
  client->refreshPresenceForPersons({});  // nothing to ask
  client->refreshPresenceForPersons({reachable, missing, away});
  KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([] {});
  pumpMainQueue();
  ASSERT_EQ(chat.presenceQueries.size(), 1u);
  EXPECT_EQ(chat.presenceQueries[0], (std::vector<std::string>{"1", "2", "3"}));
  KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] {
    EXPECT_EQ(reachable->syncPresence(), KRMPersonPresenceReachable);
    EXPECT_EQ(missing->syncPresence(), KRMPersonPresenceNotReachable);
    EXPECT_EQ(away->syncPresence(), KRMPersonPresenceNotReachable);
  });
  // Only the one that changed hears of it.
  EXPECT_TRUE(pumpMainQueueUntil([&] { return counter->changes == 1; }));
  pumpMainQueue();
  EXPECT_EQ(counter->changes, 1);
}

class ChangeRecorder : public KRMUserClientObserver {
 public:
  void userClient_receivedNewConversation(const std::shared_ptr<KRMUserClient>&, const std::shared_ptr<KRMConversation>&) override {
    heard.push_back("new");
  }
  void userClient_leftConversation(const std::shared_ptr<KRMUserClient>&, const std::shared_ptr<KRMConversation>&) override {
    heard.push_back("left");
  }
  void userClient_prunedConversation(const std::shared_ptr<KRMUserClient>&, const std::shared_ptr<KRMConversation>&) override {
    heard.push_back("pruned");
  }
  void userClient_conversationChangedMetadata(const std::shared_ptr<KRMUserClient>&,
                                              const std::shared_ptr<KRMConversation>&) override {
    heard.push_back("metadata");
  }
  void userClient_mergedConversation(const std::shared_ptr<KRMUserClient>&, const std::shared_ptr<KRMConversation>&) override {
    heard.push_back("merged");
  }
  void userClient_receivedNewEvent(const std::shared_ptr<KRMUserClient>&, const std::shared_ptr<KRMConversationEvent>&) override {
    heard.push_back("event");
  }
  void userClient_eventChanged(const std::shared_ptr<KRMUserClient>&, const std::shared_ptr<KRMConversationEvent>&) override {
    heard.push_back("changed");
  }
  void userClient_eventWasPruned(const std::shared_ptr<KRMUserClient>&, const std::shared_ptr<KRMConversationEvent>&) override {
    heard.push_back("eventPruned");
  }
  void userClient_locallyChangedBlockedForEntity(const std::shared_ptr<KRMUserClient>&,
                                                 const std::shared_ptr<void>& entity) override {
    blocked.push_back(entity);
  }
  void userClient_tavlo_changedConnectionState(const std::shared_ptr<KRMUserClient>&, const std::shared_ptr<KRMTavloProtocol>&,
                                               int32_t state) override {
    heard.push_back("tavlo " + std::to_string(state));
  }
  std::vector<std::string> heard;
  std::vector<std::shared_ptr<void>> blocked;
};

TEST_F(KRMUserClientTest, RaisedChangesReachTheClientsObserversAndTheRoot) {
  startClient();
  auto changes = std::make_shared<ChangeRecorder>();
  client->addObserver(changes);
  auto conversation = FakeSyncers::fakeConversation();
  client->raiseObservationReceivedNewConversation(conversation);
  // The rest as the conversations and events raise them.
  std::shared_ptr<KRMConversationsUserClientProtocol> asTheirs = client;
  asTheirs->raiseObservationLeftConversation(conversation);
  asTheirs->raiseObservationPrunedConversation(conversation);
  asTheirs->raiseObservationConversationChangedMetadata(conversation);
  asTheirs->raiseObservationMergedConversation(conversation);
  asTheirs->raiseObservationReceivedNewEvent(nullptr);
  asTheirs->raiseObservationEventChanged(nullptr);
  asTheirs->raiseObservationEventWasPruned(nullptr);
  const std::vector<std::string> all{"new", "left", "pruned", "metadata", "merged", "event", "changed", "eventPruned"};
  ASSERT_TRUE(pumpMainQueueUntil([&] { return changes->heard.size() == all.size(); }));
  EXPECT_EQ(changes->heard, all);
  EXPECT_EQ(root->forwarded, all);

  // A call's state goes to the client's observers and to the root.
  auto call = std::make_shared<FakeTavlo>("t9");
  client->receivedTavlo_connectionStateChange(call, 2);
  ASSERT_TRUE(pumpMainQueueUntil([&] { return changes->heard.size() == all.size() + 1; }));
  EXPECT_EQ(changes->heard.back(), "tavlo 2");
  EXPECT_EQ(root->tavloStates, std::vector<int32_t>{2});

  // A block change: one message per cache that knows the person, none for
  // someone no cache knows.
  parts().syncers->vexoPersonIds = {"42"};
  client->raiseObservationLocallyChangedBlockedForObfuscatedTerrelId("42");
  ASSERT_TRUE(pumpMainQueueUntil([&] { return changes->blocked.size() == 2; }));
  EXPECT_EQ(*static_cast<std::string*>(changes->blocked[0].get()), "vexo:42");  // the social-network person first
  parts().syncers->personCode = 6;
  client->raiseObservationLocallyChangedBlockedForObfuscatedTerrelId("7");
  pumpMainQueue();
  EXPECT_EQ(changes->blocked.size(), 2u);
}

TEST_F(KRMUserClientTest, DebugOperations) {
  startClient();
  // Clearing the conversation data tells the root's observers that the
  // client was reset into itself.
  client->clearConversationData();
  ASSERT_TRUE(pumpMainQueueUntil([&] { return root->resetPairs.size() == 1; }));
  EXPECT_EQ(parts().syncers->resets, 1);
  EXPECT_EQ(root->resetPairs[0].first, client);
  EXPECT_EQ(root->resetPairs[0].second, client);

  const int signIns = parts().xmpp->signIns, signOuts = parts().xmpp->signOuts;
  client->resetXmppConnection();
  EXPECT_EQ(parts().xmpp->signOuts, signOuts + 1);
  EXPECT_EQ(parts().xmpp->signIns, signIns + 1);

  client->invalidateAuthentication();
  ASSERT_TRUE(pumpMainQueueUntil([&] { return root->invalidations == 1; }));

  // A crashed store asks for the account to be rebuilt.
  client->crashConversationDatabase();
  ASSERT_TRUE(pumpMainQueueUntil([&] { return root->resets == 1; }));
  client->crashKVexoDatabase();
  ASSERT_TRUE(pumpMainQueueUntil([&] { return root->resets == 2; }));
}

// A dropped connection that its manager gave up on: said once, tried again
// after waits that grow to the cap and start over after a success, at once
// when the network comes back, and never after a refused sign-in or a
// session taken over elsewhere.
TEST_F(KRMUserClientTest, AFailedConnectionIsTriedAgainWithGrowingWaitsAndSaidOnce) {
  startClient();
  plat::ScopedVirtualClock clock;
  pumpMainQueue();
  const int signIns = parts().xmpp->signIns;
  auto failAndWait = [&](double atLeast, double atMost) {
    const int before = parts().xmpp->signIns;
    client->didDisconnectWithResultCode(5);
    pumpMainQueue();
    ASSERT_TRUE(client->hasPendingReconnect());
    plat::VirtualClock::advanceSeconds(atLeast - 0.01);
    pumpMainQueue();
    EXPECT_EQ(parts().xmpp->signIns, before) << "tried before " << atLeast << " s";
    plat::VirtualClock::advanceSeconds(atMost - atLeast + 0.02);
    ASSERT_TRUE(pumpMainQueueUntil([&] { return parts().xmpp->signIns == before + 1; })) << "not by " << atMost << " s";
    client->willConnect();
  };
  client->willConnect();
  client->didConnect();
  failAndWait(0.5, 1.0);
  failAndWait(1.0, 2.0);
  failAndWait(2.0, 4.0);
  EXPECT_EQ(parts().xmpp->signIns, signIns + 3);
  ASSERT_TRUE(pumpMainQueueUntil([&] { return !recorder->offline.empty(); }));
  EXPECT_EQ(recorder->offline, std::vector<std::string>{"6 retry"});  // model 5, public 6; once
  EXPECT_TRUE(client->isOffline());

  // Back: said so, a sync catches up, and the waits start over.
  const int syncerOnlineCalls = parts().syncers->onlineCalls;
  client->didConnect();
  ASSERT_TRUE(pumpMainQueueUntil([&] { return recorder->backOnline == 1; }));
  EXPECT_FALSE(client->isOffline());
  EXPECT_EQ(parts().syncers->onlineCalls, syncerOnlineCalls + 3);
  failAndWait(0.5, 1.0);

  // The network comes back while a wait is pending: an attempt now, and the
  // pending one is dropped.
  client->didDisconnectWithResultCode(5);
  pumpMainQueue();
  ASSERT_TRUE(client->hasPendingReconnect());
  const int beforeNetwork = parts().xmpp->signIns;
  client->goOnline();
  EXPECT_EQ(parts().xmpp->signIns, beforeNetwork + 1);
  EXPECT_FALSE(client->hasPendingReconnect());
  plat::VirtualClock::advanceSeconds(120);
  pumpMainQueue();
  EXPECT_EQ(parts().xmpp->signIns, beforeNetwork + 1);

  // Refused, or in use elsewhere: nothing is tried again.
  for (int32_t code : std::vector<int32_t>{KRMResultCodeAuthenticationFailure, KRMXmppResultCodeSessionReplaced}) {
    client->didConnect();
    pumpMainQueueUntil([&] { return !client->isOffline(); });
    const int before = parts().xmpp->signIns;
    client->didDisconnectWithResultCode(code);
    pumpMainQueue();
    EXPECT_FALSE(client->hasPendingReconnect()) << code;
    plat::VirtualClock::advanceSeconds(120);
    pumpMainQueue();
    EXPECT_EQ(parts().xmpp->signIns, before) << code;
  }
  // A spell offline each: the one after coming back, then these two.
  ASSERT_TRUE(pumpMainQueueUntil([&] { return recorder->offline.size() == 4; }));
  EXPECT_EQ(recorder->offline, (std::vector<std::string>{"6 retry", "6 retry", "8 stop", "13 stop"}));

  // The root takes a failed account offline (its error bar) before the
  // client hears: the client goes on trying all the same.
  client->willConnect();
  client->didConnect();
  client->didDisconnectWithResultCode(5);
  client->goOfflineWithShutdown(false);
  pumpMainQueue();
  EXPECT_TRUE(client->hasPendingReconnect());

  // Offline on purpose while connected: a late failure starts no wait.
  client->willConnect();
  client->didConnect();
  client->goOfflineWithShutdown(false);
  client->didDisconnectWithResultCode(5);
  pumpMainQueue();
  EXPECT_FALSE(client->hasPendingReconnect());
}

TEST(KRMReconnectScheduleTest, WaitsDoubleToTheCapWithinTheirUpperHalfAndStartOver) {
  double unit = 0;
  KRMReconnectSchedule schedule([&] { return unit; });
  // The lowest draw: half of each step.
  const double lowest[] = {0.5, 1, 2, 4, 8, 16, 30, 30, 30};
  for (double expected : lowest) EXPECT_DOUBLE_EQ(schedule.nextDelaySecondsAfterFailure(), expected);
  schedule.reset();
  EXPECT_EQ(schedule.failures(), 0);
  // The highest: the whole step, never past the cap.
  unit = 0.999999;
  const double highest[] = {1, 2, 4, 8, 16, 32, 60, 60};
  for (double expected : highest) EXPECT_NEAR(schedule.nextDelaySecondsAfterFailure(), expected, expected * 1e-5);
  // The process's own draws keep inside the bounds, however many failures.
  KRMReconnectSchedule live;
  for (int i = 0; i < 200; ++i) {
    const double step = KRMDoublingRetryDelay(KRMReconnectSchedule::kBaseDelaySeconds, i, KRMReconnectSchedule::kMaxDelaySeconds);
    const double delay = live.nextDelaySecondsAfterFailure();
    EXPECT_GE(delay, step / 2) << i;
    EXPECT_LE(delay, step) << i;
  }
  // A draw out of range is held to the step.
  unit = 7;
  KRMReconnectSchedule wild([&] { return unit; });
  EXPECT_DOUBLE_EQ(wild.nextDelaySecondsAfterFailure(), 1);
}

TEST(KRMRetryArithmeticTest, DoublingSaturatesAndConversionsClamp) {
  EXPECT_EQ(KRMDoublingRetryDelay(1, 0, 60), 1);
  EXPECT_EQ(KRMDoublingRetryDelay(1, 3, 60), 8);
  EXPECT_EQ(KRMDoublingRetryDelay(1, 31, 60), 60);  // a 1 << 31 would have overflowed
  EXPECT_EQ(KRMDoublingRetryDelay(1, std::numeric_limits<int>::max(), 60), 60);
  EXPECT_EQ(KRMDoublingRetryDelay(-1, 2, 60), 0);
  EXPECT_EQ(KRMUnsignedSecondsFromDouble(-0.5), 0u);
  EXPECT_EQ(KRMUnsignedSecondsFromDouble(-1e300), 0u);
  EXPECT_EQ(KRMUnsignedSecondsFromDouble(4294967296.5), 4294967296u);  // past 32 bits, kept
  EXPECT_EQ(KRMUnsignedSecondsFromDouble(std::numeric_limits<double>::infinity()), UINT64_MAX);
}

}  // namespace
