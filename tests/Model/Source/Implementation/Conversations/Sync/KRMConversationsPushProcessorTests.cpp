// What the push processor asks before it writes a pushed conversation or
// event: whether this client is itself creating or sending it. It must ask
// with the very ids the store gave the local rows ("c:" or "e:" and the
// client-generated number in upper-case hexadecimal), or every echo of an
// own send is written twice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Model/Source/Implementation/Conversations/KRMLocalIds.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationsPushProcessor.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"

namespace {

TEST(ConversationsPushProcessor, AsksAboutOwnCreationsAndSendsByTheirLocalIds) {
  std::vector<std::string> asked;
  KRMConversationsPushProcessor::Pending pending{
      [&](const KRMConversationId& id) {
        asked.push_back(id.value());
        return true;
      },
      [&](const std::string& id) {
        asked.push_back(id);
        return true;
      }};
  // No store: a notification that was not recognised as pending would have
  // nowhere to go, and the test would see no question asked.
  KRMConversationsPushProcessor processor({}, KRMPersonId("self"), {}, pending);

  auto conversation = CPBClientConversation::message();
  conversation->setSelfConversationState(CPBClientConversation_ClientUserConversationState::message());
  conversation->selfConversationState()->setClientGeneratedId(0xBEEF0001u);
  processor.processConversationNotification_forConversation(conversation);

  auto notification = CPBClientEventNotification::message();
  notification->setEvent(CPBClientEvent::message());
  notification->event()->setPersisted(true);
  notification->event()->setSelfEventState(CPBClientEvent_ClientUserEventState::message());
  notification->event()->selfEventState()->setClientGeneratedId(0xC0FFEE02u);
  processor.processEventNotification_forConversation(notification, conversation);

  EXPECT_EQ(asked, (std::vector<std::string>{KRMLocalConversationIdForValue(0xBEEF0001u).value(),
                                             KRMLocalEventIdFromClientGeneratedId(0xC0FFEE02u)}));
  EXPECT_EQ(asked, (std::vector<std::string>{"c:BEEF0001", "e:C0FFEE02"}));
}

}  // namespace
