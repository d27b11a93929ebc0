// What the user client does with pushed updates and batches, and its
// do-not-disturb state: requests, pushed self presence, the state told
// again when it ends; lost and cancelled replies, and the operations asked
// for while the stores still start.
#include "Model/Source/Implementation/KRMUserClient.h"

#include <gtest/gtest.h>

#include <optional>
#include <sqlite3.h>

#include <cmath>
#include <limits>

#include "Common/Source/KRCAsyncQueues.h"
#include "Platform/Clock/VirtualWallClock.h"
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
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "tests/Model/Source/Implementation/UserClientTestSupport.h"
#include "tests/Support/FailingSqliteIo.h"
#include "tests/Support/TemporaryHome.h"

namespace {

using namespace user_client_test;

// Builds an update with the given fields set, each to an empty message except 15, which needs a
// conversation id the test can find again. A number without a case is skipped, and an empty list
// gives an update with no field at all.
std::shared_ptr<CPBClientStateUpdate> updateWith(const std::vector<int>& fields) {
  auto update = CPBClientStateUpdate::message();
  for (int field : fields) {
    switch (field) {
      case 3: update->setEventNotification(CPBClientEventNotification::message()); break;
      case 4: update->setFocusNotification(CPBClientSetFocusNotification::message()); break;
      case 8: update->setWatermarkNotification(CPBClientWatermarkNotification::message()); break;
      case 10: update->setSettingsNotification(CPBClientSettingsNotification::message()); break;
      case 11: update->setViewModification(CPBClientConversationViewModification::message()); break;
      case 14: update->setSelfPresenceNotification(CPBClientSelfPresenceNotification::message()); break;
      case 15: {
        auto notification = CPBClientDeleteActionNotification::message();
        auto id = CPBClientConversationId::message();
        id->setId_p("deleted-conv");
        notification->setConversationId(id);
        update->setDeleteNotification(notification);
        auto other = CPBClientConversation::message();
        // Field 15 brings a second field along, so the {15} case also shows that a delete is
        // applied alone and the conversation sent with it is not.
        update->setClientConversation(other);
        break;
      }
      case 16: update->setPresenceNotification(CPBClientPresenceNotification::message()); break;
    }
  }
  return update;
}

TEST_F(KRMUserClientTest, OnlyTheFirstFieldOfAnUpdateIsApplied) {
  startClient();
  struct Case {
    std::vector<int> fields;
    // Fields 10, 14 and 16 are never expected at the syncer. {10, 11} is the telling case: 11
    // alone is applied, but behind 10 it is not, so the client takes the first field that is set,
    // not the first one the syncer could use.
    int applied;  // 0: nothing reaches the conversations syncer
  } cases[] = {
      {{3, 4}, 3}, {{10, 11}, 0}, {{8, 14}, 8}, {{15}, 15}, {{16}, 0}, {{11}, 11}, {{}, 0},
  };
  auto& syncers = *parts().syncers;
  for (const Case& c : cases) {
    syncers.applied.clear();
    // The update is processed on the sync queue and the call returns when that is done, so the
    // list can be read right after it without waiting.
    KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] { client->processStateUpdate(updateWith(c.fields)); });
    if (c.applied == 0) {
      EXPECT_TRUE(syncers.applied.empty()) << c.fields.size();
    } else {
      // Stops the test before the element is read if nothing was applied, and also catches a
      // second field applied from the same update.
      ASSERT_EQ(syncers.applied.size(), 1u);
      EXPECT_EQ(syncers.applied[0].field, c.applied);
      if (c.applied == 15) {
        EXPECT_EQ(syncers.applied[0].deleteId, "deleted-conv");
      }
    }
  }
}

TEST_F(KRMUserClientTest, BatchesApplyInOrderAndAFailedPrimingIsRetried) {
  startClient();
  // A base delay of 10 ms lets the two retries happen well within the polling time below.
  client->setBatchRetryBaseDelayForTesting(0.01);
  auto& syncers = *parts().syncers;
  // One code is used up for each priming: the first batch takes 5, 5 and 0, the second takes the
  // last 0. That makes the four primings expected at the end.
  syncers.primingCodes = {5, 5, 0, 0};  // the first batch fails twice
  auto first = CPBClientBatchUpdate::message();
  first->stateUpdateArray()->addObject(updateWith({3}));
  first->stateUpdateArray()->addObject(updateWith({8}));
  auto second = CPBClientBatchUpdate::message();
  second->stateUpdateArray()->addObject(updateWith({11}));
  // Both batches are handed over in one block, so the second arrives while the first is still
  // unfinished. The check in the same block shows that nothing is applied before a priming has
  // succeeded.
  KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] {
    client->receiveBatchUpdate(first);
    client->receiveBatchUpdate(second);  // must wait for the first
    EXPECT_TRUE(syncers.applied.empty());
  });
  bool done = false;
  // Polls up to 1000 times with 5 ms between, about five seconds at the least. The list is read on
  // the sync queue because the syncer fills it there.
  for (int i = 0; i < 1000 && !done; ++i) {
    KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] { done = syncers.applied.size() == 3; });
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(done);
  KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] {
    EXPECT_EQ(syncers.primings, 4);
    // The two updates of the first batch keep their order and both come before 11, although the
    // first batch had to be retried twice while the second was waiting.
    EXPECT_EQ(syncers.applied[0].field, 3);
    EXPECT_EQ(syncers.applied[1].field, 8);
    EXPECT_EQ(syncers.applied[2].field, 11);
  });
  // Observers hear of each batch once; the failed primings add nothing to the count.
  EXPECT_TRUE(pumpMainQueueUntil([&] { return recorder->batches == 2; }));
}

TEST_F(KRMUserClientTest, ObserversReadTheirOwnCopyOfAPushedBatch) {
  // The syncer works on the pushed batch on its queue while observers read
  // theirs on the main thread, where an array getter creates the array.
  startClient();
  auto batch = CPBClientBatchUpdate::message();
  batch->stateUpdateArray()->addObject(updateWith({3}));
  // Serialised before the batch is handed over, so the later comparison need not touch an object
  // the sync queue may be working on.
  const auto bytes = batch->data();
  KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] { client->receiveBatchUpdate(batch); });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return recorder->batches == 1; }));
  ASSERT_TRUE(recorder->lastBatch);
  EXPECT_EQ(recorder->lastBatch->data(), bytes);
  KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] {
    auto theirs = recorder->lastBatch->stateUpdateArray();
    auto ours = batch->stateUpdateArray();
    ASSERT_EQ(theirs->count(), 1u);
    // Compares the pointers, not the contents: the bytes are equal, as checked above, but the
    // updates inside must be separate objects too, so a copy of the outer message alone would fail
    // here.
    EXPECT_NE(theirs->objectAtIndexAs<CPBClientStateUpdate>(0), ours->objectAtIndexAs<CPBClientStateUpdate>(0));
  });
}

TEST_F(KRMUserClientTest, DoNotDisturbRequestsAndTheStateTest) {
  client = KRMUserClient::initWithRoot_partsFactory_userAccount(root, factory, account);
  int32_t answer = -1;
  client->doNotDisturbForDuration_completionHandler(60, [&](int32_t code) { answer = code; });  // still initializing
  EXPECT_TRUE(pumpMainQueueUntil([&] { return answer != -1; }));
  EXPECT_EQ(answer, 10);  // internal 11
  // The request was refused before the chat client was given any setting.
  EXPECT_FALSE(parts().chat->lastDndSetting);
  client->addObserver(recorder);
  ASSERT_TRUE(pumpMainQueueUntil([&] { return client->state() == KRMUserClient::kStateInitialized; }));
  struct Case {
    double duration;
    bool on;
    uint64_t seconds;
  } cases[] = {{0, false, 0}, {90.9, true, 90}, {-5, false, 0}, {std::nan(""), false, 0}, {1e30, true, UINT64_MAX}};
  for (const Case& c : cases) {
    answer = -1;
    client->doNotDisturbForDuration_completionHandler(c.duration, [&](int32_t code) { answer = code; });
    ASSERT_TRUE(pumpMainQueueUntil([&] { return answer != -1; }));
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(parts().chat->lastDndSetting->doNotDisturb(), c.on) << c.duration;
    EXPECT_EQ(parts().chat->lastDndSetting->timeoutSecs(), c.seconds) << c.duration;
  }
  // At least one report for each of the five accepted requests; more are allowed, since the count
  // is not taken relative to a start value.
  EXPECT_GE(recorder->dndChanges, 5);
}

// A reply lost below the user client (the chat client let go of it without
// answering) still reaches the screen, as a generic failure; a request the
// screen cancelled hears nothing, whether its answer comes or is lost.
TEST_F(KRMUserClientTest, ALostReplyAnswersAFailureAndACancelledOneStaysSilent) {
  startClient();
  auto& chat = *parts().chat;
  KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] { chat.holdDnd = true; });
  // Waits until the chat double has the reply handler in its hands. Without this a case could
  // cancel or drop before the request got that far, and would then test something else. The flag
  // is read on the sync queue, where the double is also changed.
  auto held = [&] {
    bool holding = false;
    EXPECT_TRUE(pumpMainQueueUntil([&] {
      KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] { holding = static_cast<bool>(chat.heldDnd); });
      return holding;
    }));
  };
  struct Case {
    const char* name;
    bool cancel;
    bool answer;  // else dropped
    int32_t heard;
  } cases[] = {{"dropped", false, false, 4}, {"cancelled, answered", true, true, -1}, {"cancelled, dropped", true, false, -1}};
  for (const Case& c : cases) {
    int32_t heard = -1;
    int calls = 0;
    auto request = client->doNotDisturbForDuration_completionHandler(60, [&](int32_t code) {
      heard = code;
      ++calls;
    });
    held();
    // Cancelled only once the request is with the chat client, so the silence has to hold for an
    // answer that is already on its way.
    if (c.cancel) request->cancel();
    KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] {
      // The handler is moved into a local, so when it is not called it is destroyed at the end of
      // this block, and that is what loses the reply. Clearing the member keeps held() in the next
      // round from taking the old handler for the new one.
      auto handler = std::move(chat.heldDnd);
      chat.heldDnd = nullptr;
      if (c.answer) handler(0);
    });
    // Silence gives nothing to wait for, so the model queues are drained first and the main queue
    // after them: a stray answer would have arrived by the time the counts are checked.
    if (c.heard == -1) {
      drainModelQueues();
      pumpMainQueue();
    } else {
      EXPECT_TRUE(pumpMainQueueUntil([&] { return calls > 0; })) << c.name;
    }
    EXPECT_EQ(heard, c.heard) << c.name;
    // The count catches a handler that is called twice with the same code, which the value alone
    // would not show.
    EXPECT_EQ(calls, c.heard == -1 ? 0 : 1) << c.name;
  }
}

// The user's own presence pushed by the server sets the account's
// do-not-disturb expiry (the server's expiry taken relative to the header's
// server time, 0 without a header), saves the account, and tells the
// observers only when the expiry changed.
TEST_F(KRMUserClientTest, APushedSelfPresenceSetsDoNotDisturb) {
  startClient();
  // Times are in microseconds and the expiration is absolute. Without a value for "on" the
  // notification carries no state, and the other arguments may still be set; without a server time
  // the update has no header.
  auto selfPresence = [](std::optional<bool> on, int64_t expiration, std::optional<uint64_t> serverTime) {
    auto update = CPBClientStateUpdate::message();
    auto notification = CPBClientSelfPresenceNotification::message();
    if (on) {
      auto state = CPBClientDndState::message();
      state->setDoNotDisturb(*on);
      state->setExpirationTimestamp(expiration);
      notification->setDndState(state);
    }
    update->setSelfPresenceNotification(notification);
    if (serverTime) {
      auto header = CPBClientStateUpdateHeader::message();
      header->setCurrentServerTime(*serverTime);
      update->setStateUpdateHeader(header);
    }
    return update;
  };
  auto apply = [&](const std::shared_ptr<CPBClientStateUpdate>& update) {
    KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] { client->processStateUpdate(update); });
    pumpMainQueue();
  };
  auto secondsLeft = [&] { return account->doNotDisturbLocalExpirationTimestamp().timeIntervalSinceNow(); };
  auto storedSecondsLeft = [&] {
    // Loads the account anew by its key, so this sees what was saved and not the object in memory.
    // If nothing is stored, -1e9 fails every comparison below.
    auto stored = KRMUserAccount::initPersistedWithKey_root(account->persistenceKey(), root);
    return stored ? stored->doNotDisturbLocalExpirationTimestamp().timeIntervalSinceNow() : -1e9;
  };
  ASSERT_LE(secondsLeft(), 0) << "off at the start";
  // The start itself may have told the observers something, so all later counts are relative to
  // this one.
  const int told = recorder->dndChanges;

  const uint64_t serverNow = 1700000000000000ull;
  // The expiration less the server time is 3,600,000,000 microseconds, so 3600 seconds are left by
  // the local clock, whatever date the server time stands for.
  apply(selfPresence(true, static_cast<int64_t>(serverNow) + 3600000000ll, serverNow));
  ASSERT_TRUE(pumpMainQueueUntil([&] { return recorder->dndChanges == told + 1; }));
  EXPECT_NEAR(secondsLeft(), 3600, 5);
  EXPECT_NEAR(storedSecondsLeft(), 3600, 5) << "the account was saved";

  // Without a header the server's time counts as 0.
  apply(selfPresence(true, 1800000000ll, std::nullopt));
  // 1,800,000,000 microseconds less 0 gives 1800 seconds.
  ASSERT_TRUE(pumpMainQueueUntil([&] { return recorder->dndChanges == told + 2; }));
  EXPECT_NEAR(secondsLeft(), 1800, 5);

  // Off while on ends it now; off again, or a presence without a state,
  // changes nothing and tells no one (the next change is told as one).
  apply(selfPresence(false, 0, serverNow));
  ASSERT_TRUE(pumpMainQueueUntil([&] { return recorder->dndChanges == told + 3; }));
  // Near 0, not far in the past: switching off moves the expiry to the present moment.
  EXPECT_NEAR(secondsLeft(), 0, 5);
  EXPECT_NEAR(storedSecondsLeft(), 0, 5);
  apply(selfPresence(false, 0, serverNow));
  apply(selfPresence(std::nullopt, 0, serverNow));
  apply(selfPresence(true, static_cast<int64_t>(serverNow) + 60000000ll, serverNow));
  // The two presences before this one must be silent. Had either told the observers, the count
  // would end at told + 5, so the queue is pumped once more and the exact count checked after it.
  ASSERT_TRUE(pumpMainQueueUntil([&] { return recorder->dndChanges >= told + 4; }));
  pumpMainQueue();
  EXPECT_EQ(recorder->dndChanges, told + 4);
  EXPECT_NEAR(secondsLeft(), 60, 5);

  // The same through a pushed batch, as the push channel hands it over.
  auto batch = CPBClientBatchUpdate::message();
  // 7200 seconds differ from the 60 that are left, so this counts as a change and is told.
  batch->stateUpdateArray()->addObject(selfPresence(true, static_cast<int64_t>(serverNow) + 7200000000ll, serverNow));
  KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] { client->receiveBatchUpdate(batch); });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return recorder->dndChanges == told + 5; }));
  EXPECT_NEAR(secondsLeft(), 7200, 5);
}

TEST_F(KRMUserClientTest, DoNotDisturbIsToldAgainJustAfterItEnds) {
  startClient();
  plat::ScopedVirtualClock clock;
  // Delivers what the start has left on the main queue, so that it does not fall into the counts
  // taken from here on.
  pumpMainQueue();
  const int before = recorder->dndChanges;
  account->setDoNotDisturbLocalExpirationTimestamp(plat::Date::dateWithTimeIntervalSinceNow(10.7));
  // The expiry was set on the account directly, so the test raises the change itself; this is also
  // what schedules the second report at the end.
  client->raiseObservationChangedDoNotDisturbState();
  pumpMainQueue();
  EXPECT_EQ(recorder->dndChanges, before + 1);
  // 10.7 seconds are cut to 10 and one is added, so the report is due at 11. At 10.9 the state has
  // already ended but is not yet told; the next step, to 11.1, passes the mark.
  plat::VirtualClock::advanceSeconds(10.9);  // whole seconds plus one: 11 s
  pumpMainQueue();
  EXPECT_EQ(recorder->dndChanges, before + 1);
  plat::VirtualClock::advanceSeconds(0.2);
  ASSERT_TRUE(pumpMainQueueUntil([&] { return recorder->dndChanges == before + 2; }));
  // Past the end: told once, nothing scheduled.
  plat::VirtualClock::advanceSeconds(30);
  pumpMainQueue();
  EXPECT_EQ(recorder->dndChanges, before + 2);
}

TEST_F(KRMUserClientTest, DoNotDisturbEndsByTheWallClockWhenItMovesOnItsOwn) {
  startClient();
  plat::ScopedVirtualClock clock;
  pumpMainQueue();
  const int before = recorder->dndChanges;
  account->setDoNotDisturbLocalExpirationTimestamp(plat::Date::dateWithTimeIntervalSinceNow(3600));
  client->raiseObservationChangedDoNotDisturbState();
  pumpMainQueue();
  ASSERT_EQ(recorder->dndChanges, before + 1);
  // The machine slept through the end: the wall clock is past it while
  // hardly any monotonic time went by. Told within the next minute.
  plat::VirtualClockMoveWallClock(3700LL * 1000000);
  // The wall clock is now about 3761 seconds on and past the end at 3600, while a timer that
  // counted monotonic time alone would have nearly an hour to go. 61 seconds are enough for the
  // client to look at the wall clock again.
  plat::VirtualClock::advanceSeconds(61);
  ASSERT_TRUE(pumpMainQueueUntil([&] { return recorder->dndChanges == before + 2; }));
  // A clock set back before the end is not told as an end.
  account->setDoNotDisturbLocalExpirationTimestamp(plat::Date::dateWithTimeIntervalSinceNow(120));
  client->raiseObservationChangedDoNotDisturbState();
  pumpMainQueue();
  ASSERT_EQ(recorder->dndChanges, before + 3);
  plat::VirtualClockMoveWallClock(-600LL * 1000000);
  // With the clock set back by 600 seconds the end is 720 away instead of 120. After 121 seconds a
  // plain timer would have fired, but 599 are still left.
  plat::VirtualClock::advanceSeconds(121);
  pumpMainQueue();
  EXPECT_EQ(recorder->dndChanges, before + 3) << "the end is still ten minutes away by the wall clock";
  // 121 and 600 make 721 seconds, just past the 720, so now the end is real and is told.
  plat::VirtualClock::advanceSeconds(600);
  ASSERT_TRUE(pumpMainQueueUntil([&] { return recorder->dndChanges == before + 4; }));
  // An hour more would bring out any check that was left running after the report.
  plat::VirtualClock::advanceSeconds(3600);
  pumpMainQueue();
  EXPECT_EQ(recorder->dndChanges, before + 4) << "told once, nothing left scheduled";
}

// Right after construction the stores are still starting (state 1): every
// operation with a state test answers "not connected" (public 10) without
// asking anyone.
TEST_F(KRMUserClientTest, OperationsAnswerNotConnectedWhileTheStoresStart) {
  factory->partsForUserClient(nullptr, account);
  client = KRMUserClient::initWithRoot_partsFactory_userAccount(root, factory, account);
  // An exact test, since the calls below must be made before the main queue is pumped and the
  // client can move on to the initialized state.
  ASSERT_EQ(client->state(), KRMUserClient::kStateInitializing);
  std::vector<int32_t> codes;
  // Every handler ends up here; those that also get a result drop it, since just the code matters.
  // All codes are expected to be equal, so the order of the answers plays no part.
  auto code = [&](int32_t c) { codes.push_back(c); };
  client->doNotDisturbForDuration_completionHandler(10, code);
  client->enableChatWithCirclesWithCompletionHandler(code);
  client->verifyPhoneNumber_completionHandler("+15550100", [&](int32_t c, auto) { code(c); });
  client->confirmPhoneNumber_phoneNumberVerificationContext_confirmationCode_completionHandler("+15550100", nullptr, "1",
                                                                                               code);
  client->createConversationWithInvitedEntities_forceCreate_completionHandler({}, false, [&](int32_t c, auto) { code(c); });
  client->setTavloNotificationStatus_tavlo_completionHandler(0, std::make_shared<FakeTavlo>("t"), code);
  client->tavloWithInvitedEntities_completionHandler({}, [&](int32_t c, auto) { code(c); });
  client->tavloForExternalId_externalService_isVideoEnabled_completionHandler("e", "s", false, [&](int32_t c, auto) { code(c); });
  auto persons = [&](int32_t c, auto) { code(c); };
  client->suggestedPersonsForEntityContext_excludeEntitiesInOneToOneConversation_maxResults_completionHandler({}, true, 5, persons);
  client->searchPersonsForQuery_maxResults_completionHandler("q", 5, persons);
  client->resolveLocalContact_completionHandler(nullptr, persons);
  client->inviteLocalContact_completionHandler(nullptr, code);
  client->refreshPresenceForPersons({nullptr});  // no answer, and nothing asked
  // Twelve operations have a handler. The presence refresh has none, so it is covered only by the
  // check that no presence was queried.
  ASSERT_TRUE(pumpMainQueueUntil([&] { return codes.size() == 12; }));
  EXPECT_EQ(codes, std::vector<int32_t>(12, 10));
  EXPECT_TRUE(parts().syncers->personQueries.empty());
  EXPECT_TRUE(parts().chat->presenceQueries.empty());
  auto& chat = *parts().chat;
  // The doubles note what they are asked, so empty records show that the refusals came from the
  // user client itself and not from a part below it.
  EXPECT_TRUE(chat.verifiedNumbers.empty() && chat.confirmedNumbers.empty() && !chat.lastDndSetting);
  EXPECT_TRUE(parts().syncers->created.empty());
  EXPECT_TRUE(parts().tavlos->inviteeIds.empty());
}

}  // namespace
