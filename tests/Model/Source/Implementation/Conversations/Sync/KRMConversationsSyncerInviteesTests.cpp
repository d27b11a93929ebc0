// The conversations syncer's invitees, against the stand-in: invitees the
// server refused come back as a failed event, and no invitee stays pending
// once the server answered; circles are invited with the persons; pages of
// conversations ask the server only when the store may be short.
#include "tests/Model/Source/Implementation/Conversations/Sync/ConversationsSyncerPeopleFixture.h"

namespace {

using namespace syncer_people_test;

TEST_F(ConversationsSyncerPeople, RefusedInviteesBecomeAFailedEventAndNoneStayPending) {
  goOnlineAndCatchUp();
  // Someone the stand-in does not know is refused; Bob is added.
  int32_t created = -1;
  KRMConversation::Ref local =
      createConversation(syncer, {persons->person(bobId), persons->person("nobody-here")}, true, &created);
  ASSERT_EQ(created, 0);
  ASSERT_TRUE(local);
  auto heard = observe(local);
  // Made on the server, the conversation takes the server's id.
  std::string id;
  ASSERT_TRUE(pumpMainQueueUntil([&] {
    onSync([&] { id = local->currentConversation()->syncConversationId().value(); });
    return id.rfind("c:", 0) != 0;
  }));
  settle();

  auto failedInvitees = [&](const KRMConversation::Ref& conversation) {
    std::vector<std::string> out;
    onSync([&] {
      std::vector<KRMEventRecord> events;
      syncer->conversationsStore()->queryEventsForConversationRowId_forwards_fromSortId_maxResults_outEvents(
          conversation->syncRowId(), false, INT64_MAX, 100, &events);
      for (const auto& e : events) {
        if (e.state != KRMEventStateFailedBeforeSend || e.eventType != 2 || !e.eventData) continue;
        auto ids = KRPBLocalEvent::parseFromData(*e.eventData)->addUsers()->inviteeIds()->inviteeIdArray();
        for (uint32_t i = 0; i < ids->count(); ++i) out.push_back(ids->objectAtIndexAs<CPBClientInviteeId>(i)->chatId());
      }
    });
    return out;
  };
  auto pendingInvitees = [&](const KRMConversation::Ref& conversation) {
    size_t count = 0;
    onSync([&] {
      KRMConversationsStore::ConversationRef record;
      syncer->conversationsStore()->conversationForRowId_cacheOnlyLookup_outConversation(conversation->syncRowId(),
                                                                                        false, &record);
      if (record && record->localInviteeIds) {
        count = KRPBClientInviteeIds::parseFromData(*record->localInviteeIds)->inviteeIdArray()->count();
      }
    });
    return count;
  };
  EXPECT_EQ(failedInvitees(local), std::vector<std::string>{"nobody-here"});
  EXPECT_EQ(pendingInvitees(local), 0u);
  EXPECT_FALSE(heard->newEvents().empty());

  // Inviting people to a server conversation shows them as pending at
  // once; the server's answer settles them, the refused one as a failed
  // event again.
  const std::string carolId = servers->addAccount("carol@example.com");
  auto server = conversationNamed(conversationId);
  ASSERT_TRUE(server);
  auto serverHeard = observe(server);
  const int32_t code = await([&](std::function<void(int32_t)> done) {
    syncer->inviteEntities_toConversation_expectedOTRStatus_completionHandler(
        {persons->person(carolId), persons->person("someone-else")}, server, 2, done);
  });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(pendingInvitees(server), 2u);
  EXPECT_TRUE(pumpMainQueueUntil([&] { return failedInvitees(server) == std::vector<std::string>{"someone-else"}; }));
  EXPECT_EQ(pendingInvitees(server), 0u);
  settle();
  EXPECT_FALSE(serverHeard->newEvents().empty());
}

// "chat:<id>" or "circle:<focus id>" for each invitee of a recorded request.
std::vector<std::string> recordedInvitees(const plat::Value* invitees) {
  std::vector<std::string> out;
  if (!invitees || !invitees->arrayIf()) return out;
  for (const auto& invitee : *invitees->arrayIf()) {
    if (const auto* circle = invitee.find("circleId")) {
      out.push_back("circle:" + circle->stringValue());
    } else if (const auto* chat = invitee.find("chatId")) {
      out.push_back("chat:" + chat->stringValue());
    } else {
      out.push_back("(empty)");
    }
  }
  return out;
}

// A conversation with a person and a circle is a group at both ends: the
// server is asked for (and creates) it with the circle among the invitees,
// and the circle's members join it; a circle alone makes a group as well.
TEST_F(ConversationsSyncerPeople, CirclesAreInvitedWithThePersonsAndMakeAGroup) {
  const std::string carolId = servers->addAccount("carol@example.com");
  servers->control("/people/ann@example.com/circles", "POST",
                   R"({"name":"Hikers","members":["carol@example.com"],"focusId":"hikers-1"})");
  auto hikers = vexo->addCircle("hikers-1", "Hikers");
  goOnlineAndCatchUp();
  servers->control("/requests", "DELETE");

  struct Case {
    const char* what;
    std::vector<KRMEntityRef> entities;
    std::vector<std::string> invitees;
    std::vector<std::string> members;  // besides Ann
  } cases[] = {
      {"a person and a circle", {persons->person(bobId), hikers}, {"chat:" + bobId, "circle:hikers-1"},
       {bobId, carolId}},
      {"a circle alone", {hikers}, {"circle:hikers-1"}, {carolId}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    servers->control("/requests", "DELETE");
    int32_t created = -1;
    KRMConversation::Ref local = createConversation(syncer, c.entities, false, &created);
    ASSERT_EQ(created, 0);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->conversationType(), KRMConversationTypeGroup);
    std::vector<KRMEntityRef> invited;
    onSync([&] { invited = local->syncInvitedEntities(); });
    ASSERT_EQ(invited.size(), c.entities.size()) << "the circle is among the invited entities";
    EXPECT_TRUE(std::dynamic_pointer_cast<KRMConversationsCircle>(invited.back()));

    std::string id;
    ASSERT_TRUE(pumpMainQueueUntil([&] {
      onSync([&] { id = local->currentConversation()->syncConversationId().value(); });
      return id.rfind("c:", 0) != 0;
    }));
    settle();
    auto lookups = recorded("conversations/getconversation");
    ASSERT_FALSE(lookups.empty());
    EXPECT_EQ(recordedInvitees(lookups.front().find("request")->find("conversationSpec")->find("inviteeIdArray")),
              c.invitees);
    auto creates = recorded("conversations/createconversation");
    ASSERT_EQ(creates.size(), 1u);
    const plat::Value* request = creates[0].find("request");
    ASSERT_TRUE(request);
    EXPECT_EQ(recordedInvitees(request->find("inviteeIdArray")), c.invitees);
    EXPECT_EQ(request->find("type")->stringValue(), "CPBClientConversationType_Group");

    auto server = servers->control("/conversations/" + id);
    const plat::Value* members = server.find("members");
    ASSERT_TRUE(members);
    for (const auto& member : c.members) EXPECT_TRUE(members->find(member)) << member << " joined";
  }
}

TEST_F(ConversationsSyncerPeople, ConversationPagesAskTheServerOnlyWhenTheStoreMayBeShort) {
  goOnlineAndCatchUp();
  // No backward page on its way either, so every request counted below is
  // the query's.
  ASSERT_TRUE(pumpMainQueueUntil([&] {
    bool complete = true;
    onSync([&] {
      for (int32_t group : {0, 1, 2}) {
        complete = complete && syncer->historySync()->conversationSyncInfo()->isBackwardSyncCompleteForGroup(group);
      }
    });
    return complete;
  }));
  settle();
  // Begun at the server after the sync caught up, and not pushed here.
  auto later = servers->control("/conversations", "POST",
                                R"({"creator":"bob@example.com","participants":["ann@example.com"],"type":2,"status":"active"})");
  const std::string laterId = later.find("id")->stringValue();
  struct Answer {
    int32_t code;
    std::vector<std::string> ids;
  };
  auto page = [&](int32_t queryType, uint32_t maxResults, size_t answers) {
    auto heard = std::make_shared<std::vector<Answer>>();
    auto mutex = std::make_shared<std::mutex>();
    KRCSharedAsyncQueues()->dispatchOnSyncQueue([&, heard, mutex, queryType, maxResults] {
      syncer->queryConversationsWithSortId_fromGroup_queryType_maxResults_completionHandler(
          std::nullopt, 0, queryType, maxResults, [heard, mutex](int32_t code, std::vector<KRMConversation::Ref> cs) {
            Answer answer{code, {}};
            for (const auto& c : cs) answer.ids.push_back(c->syncConversationId().value());
            std::lock_guard<std::mutex> lock(*mutex);
            heard->push_back(answer);
          });
    });
    EXPECT_TRUE(pumpMainQueueUntil([&] {
      std::lock_guard<std::mutex> lock(*mutex);
      return heard->size() >= answers;
    }));
    settle();
    std::lock_guard<std::mutex> lock(*mutex);
    return *heard;
  };
  auto contains = [&](const Answer& answer, const std::string& id) {
    return std::find(answer.ids.begin(), answer.ids.end(), id) != answer.ids.end();
  };

  // The store's page alone: asked for so (type 1), or a page that is full.
  servers->control("/requests", "DELETE");
  for (auto [type, max] : {std::pair<int32_t, uint32_t>{1, 50}, {0, 1}}) {
    auto answers = page(type, max, 1);
    ASSERT_EQ(answers.size(), 1u) << type;
    EXPECT_EQ(answers[0].code, 0) << type;
    EXPECT_FALSE(contains(answers[0], laterId)) << type;
  }
  EXPECT_TRUE(recorded("conversations/syncrecentconversations").empty());
  // Always asked (type 2): the stored page first, then the page with what
  // the server added.
  auto answers = page(2, 50, 2);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].code, 1);
  EXPECT_FALSE(contains(answers[0], laterId));
  EXPECT_EQ(answers[1].code, 0);
  EXPECT_TRUE(contains(answers[1], laterId));
  EXPECT_TRUE(contains(answers[1], conversationId));
  EXPECT_EQ(recorded("conversations/syncrecentconversations").size(), 1u);

  // Offline, only the store answers.
  syncer->goOfflineWithShutdown(false);
  answers = page(2, 50, 1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].code, 0);
  EXPECT_TRUE(contains(answers[0], laterId));
  EXPECT_EQ(recorded("conversations/syncrecentconversations").size(), 1u);
}

}  // namespace
