// Which persons chat data names: every place a person can appear in a
// conversation, an event and a pushed batch, and which one-to-one
// conversations count as existing.
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationsPersonPriming.h"

#include <gtest/gtest.h>

#include "ProtocolBuffers/PBArray.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"

namespace {

using Ids = std::set<KRMPersonId>;

// Person ids are written here without the leading "g" that the chat ids below carry, since "gbob"
// is expected to come out as "bob". The set drops repeats and ignores order, so the comparisons
// check only who is named.
Ids idsOf(std::initializer_list<const char*> texts) {
  Ids ids;
  for (const char* text : texts) ids.insert(KRMPersonId(text));
  return ids;
}

// Sets the chat id and nothing else. A participant that carries only an account id has to be built
// by hand, as the first test does.
std::shared_ptr<CPBClientParticipantId> participant(const std::string& chatId) {
  auto id = CPBClientParticipantId::message();
  id->setChatId(chatId);
  return id;
}

// An empty sender leaves the field unset instead of storing a participant with an empty chat id.
// That lets a test name people through other parts of the event alone.
std::shared_ptr<CPBClientEvent> event(const std::string& sender) {
  auto e = CPBClientEvent::message();
  if (!sender.empty()) e->setSenderId(participant(sender));
  e->setTimestamp(1000);
  return e;
}

// Type and status are plain integers so that the case table can hold them, and are cast to the
// enums here. Participants are added in the order given, which the case with the other person
// listed first relies on.
std::shared_ptr<CPBClientConversation> conversation(int32_t type, int32_t status,
                                                    const std::vector<std::string>& participants,
                                                    const std::string& inviter = "") {
  auto c = CPBClientConversation::message();
  auto id = CPBClientConversationId::message();
  id->setId_p("conv");
  c->setId_p(id);
  c->setType(static_cast<CPBClientConversationType>(type));
  auto self = CPBClientConversation_ClientUserConversationState::message();
  self->setStatus(static_cast<CPBClientConversationStatus>(status));
  if (!inviter.empty()) self->setInviterId(participant(inviter));
  // Attached even without an inviter, because the conversation's status is held in this self
  // state.
  c->setSelfConversationState(self);
  for (const auto& p : participants) c->currentParticipantArray()->addObject(participant(p));
  return c;
}

// A null conversation is left unset, which gives a state that carries only events.
std::shared_ptr<CPBClientConversationState> state(std::shared_ptr<CPBClientConversation> c,
                                                  const std::vector<std::shared_ptr<CPBClientEvent>>& events) {
  auto s = CPBClientConversationState::message();
  if (c) s->setConversation(c);
  for (const auto& e : events) s->eventArray()->addObject(e);
  return s;
}

// Each place uses a name found nowhere else, so a place that is skipped shows up as one missing
// id: without the membership change, "joiner" would be absent. Comparing whole sets also catches
// an id that should not be there.
TEST(PersonPriming, EveryPlaceAConversationStateNamesAPerson) {
  auto joined = event("gsender");
  auto change = CPBClientMembershipChange::message();
  change->participantIdArray()->addObject(participant("gjoiner"));
  joined->setMembershipChange(change);
  // No sender, so "caller" can come only from the participant list of the event attached below.
  auto call = event("");
  auto tavlo = CPBClientTavloEvent::message();
  tavlo->participantIdArray()->addObject(participant("gcaller"));
  call->setTavloEvent(tavlo);
  // A participant known by its account id only names no person.
  auto accountOnly = CPBClientEvent::message();
  auto terrel = CPBClientParticipantId::message();
  terrel->setTerrelId("123");
  accountOnly->setSenderId(terrel);

  Ids ids;
  KRMAddPersonIdsToPrimeOfConversationState(
      state(conversation(2, 1, {"gself", "gmember"}, "ginviter"), {joined, call, accountOnly}), &ids);
  EXPECT_EQ(ids, idsOf({"self", "member", "inviter", "sender", "joiner", "caller"}));

  // A fresh set, so ids gathered by the first call cannot hide a miss in this one.
  Ids eventsOnly;
  KRMAddPersonIdsToPrimeOfConversationState(state(nullptr, {event("gsender")}), &eventsOnly);
  EXPECT_EQ(eventsOnly, idsOf({"sender"}));
}

TEST(PersonPriming, OnlyActiveOneToOneConversationsWithEventsCount) {
  struct Case {
    const char* name;
    int32_t type, status;
    std::vector<std::string> participants;
    bool withEvent;
    std::vector<std::string> expected;
  };
  // The first row is the accepted shape: type 1, status 2, two participants and an event. The
  // second only swaps the participants, and each later row changes one thing, so a failure points
  // at a single condition.
  const Case cases[] = {
      {"active one-to-one with a message", 1, 2, {"gself", "gbob"}, true, {"bob"}},
      {"the other person listed first", 1, 2, {"gbob", "gself"}, true, {"bob"}},
      {"no events yet", 1, 2, {"gself", "gbob"}, false, {}},
      {"only invited", 1, 1, {"gself", "gbob"}, true, {}},
      {"a group", 2, 2, {"gself", "gbob"}, true, {}},
      {"three participants", 1, 2, {"gself", "gbob", "gcarol"}, true, {}},
  };
  for (const auto& c : cases) {
    auto answer = CPBClientSyncAllNewEventsResponse::message();
    std::vector<std::shared_ptr<CPBClientEvent>> events;
    if (c.withEvent) events.push_back(event("gbob"));
    answer->conversationStateArray()->addObject(state(conversation(c.type, c.status, c.participants), events));
    // The own id is passed in so that "gself" can be told from the other participant; the accepted
    // rows expect just "bob".
    const auto priming = KRMPersonPrimingForConversationStates(answer->conversationStateArray(), KRMPersonId("self"));
    std::vector<std::string> oneToOne;
    for (const auto& id : priming.oneToOnePersonIds) oneToOne.push_back(id.value());
    EXPECT_EQ(oneToOne, c.expected) << c.name;
    // Failing the one-to-one test does not remove anybody from the wider set. With no events,
    // "bob" is still found through the participant list alone.
    EXPECT_TRUE(priming.personIds.count(KRMPersonId("bob"))) << c.name;
  }
  EXPECT_TRUE(KRMPersonPrimingForConversationStates(nullptr, KRMPersonId("self")).personIds.empty());
}

// The first update carries both an event and a conversation and must yield "writer" and "member"
// together, so finding one must not end the search. The other updates carry one notification each.
TEST(PersonPriming, BatchNamesEventFocusTypingReadPositionAndConversationPeople) {
  auto batch = CPBClientBatchUpdate::message();
  auto withEvent = CPBClientStateUpdate::message();
  auto notification = CPBClientEventNotification::message();
  notification->setEvent(event("gwriter"));
  withEvent->setEventNotification(notification);
  withEvent->setClientConversation(conversation(2, 2, {"gmember"}));
  auto focus = CPBClientStateUpdate::message();
  auto setFocus = CPBClientSetFocusNotification::message();
  setFocus->setSenderId(participant("gfocused"));
  focus->setFocusNotification(setFocus);
  auto typing = CPBClientStateUpdate::message();
  auto setTyping = CPBClientSetTypingNotification::message();
  setTyping->setSenderId(participant("gtyper"));
  typing->setTypingNotification(setTyping);
  auto watermark = CPBClientStateUpdate::message();
  auto read = CPBClientWatermarkNotification::message();
  read->setParticipantId(participant("greader"));
  watermark->setWatermarkNotification(read);
  // A focus notice without a sender names nobody.
  auto anonymous = CPBClientStateUpdate::message();
  anonymous->setFocusNotification(CPBClientSetFocusNotification::message());
  for (const auto& update : {withEvent, focus, typing, watermark, anonymous}) batch->stateUpdateArray()->addObject(update);

  // Exact equality also shows that the notice without a sender adds no empty id.
  EXPECT_EQ(KRMPersonIdsToPrimeForBatchUpdate(batch), idsOf({"writer", "member", "focused", "typer", "reader"}));
  EXPECT_TRUE(KRMPersonIdsToPrimeForBatchUpdate(CPBClientBatchUpdate::message()).empty());
  EXPECT_TRUE(KRMPersonIdsToPrimeForBatchUpdate(nullptr).empty());
}

}  // namespace
