// The work behind every operation of a conversation, as the conversation
// asks for it; the conversations syncer implements it, the tests fake it.
// And what a conversation passes on to its account's user client.
//
// Threads: the conversation calls the syncer on the sync queue (affinity 3).
// Every completion is called exactly once, on the sync queue, with an
// internal result code: 1 means "stored answer now, the server's later"
// (the completion is then called a second time), anything else is final.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Model/Source/Implementation/Conversations/KRMConversationEntities.h"
#include "Model/Source/Implementation/KRMQueryCompletion.h"
#include "Platform/Dispatch/Completion.h"

class KRMChatEventContent;
class KRMConversation;
class KRMConversationEvent;

class KRMConversationsSyncerProtocol {
 public:
  using ConversationRef = std::shared_ptr<KRMConversation>;
  using EventRef = std::shared_ptr<KRMConversationEvent>;
  // A lost completion answers its drop code. The events query may answer
  // twice (1, then the final code), so its completion passes the first on.
  using CodeHandler = plat::Completion<>;
  using EventsHandler = KRMQueryCompletion<std::vector<EventRef>>;
  using EventHandler = plat::Completion<EventRef>;

  virtual ~KRMConversationsSyncerProtocol() = default;

  // While false no conversation raises observations (a database of the
  // account failed for good).
  virtual bool canFireObservers() const = 0;

  virtual void openConversation_completionHandler(const ConversationRef& conversation, CodeHandler handler) = 0;
  virtual void closeConversation_completionHandler(const ConversationRef& conversation, CodeHandler handler) = 0;
  virtual void setArchivedGroup_forConversation_completionHandler(int32_t group, const ConversationRef& conversation,
                                                                  CodeHandler handler) = 0;
  virtual void setOtrStatus_forConversation_expectedOTRStatus_completionHandler(int32_t otrStatus,
                                                                                const ConversationRef& conversation,
                                                                                int32_t expectedOtrStatus,
                                                                                CodeHandler handler) = 0;
  virtual void setNotificationLevel_forConversation_completionHandler(int32_t level,
                                                                      const ConversationRef& conversation,
                                                                      CodeHandler handler) = 0;
  virtual void replyToInvite_forConversation_completionHandler(int32_t reply, const ConversationRef& conversation,
                                                               CodeHandler handler) = 0;
  virtual void renameConversation_toName_expectedOTRStatus_completionHandler(const ConversationRef& conversation,
                                                                             const std::string& name,
                                                                             int32_t expectedOtrStatus,
                                                                             CodeHandler handler) = 0;
  virtual void deleteConversation_completionHandler(const ConversationRef& conversation, CodeHandler handler) = 0;
  virtual void leaveConversation_expectedOTRStatus_completionHandler(const ConversationRef& conversation,
                                                                     int32_t expectedOtrStatus,
                                                                     CodeHandler handler) = 0;
  virtual void inviteEntities_toConversation_expectedOTRStatus_completionHandler(
      const std::vector<KRMEntityRef>& entities, const ConversationRef& conversation, int32_t expectedOtrStatus,
      CodeHandler handler) = 0;
  virtual void block_conversation_completionHandler(bool block, const ConversationRef& conversation,
                                                    CodeHandler handler) = 0;
  // Newest first, markers included; may answer 1 with the stored events and
  // then the final code with the server's.
  virtual void queryEventsForConversation_withAnchorEvent_queryType_maxResults_completionHandler(
      const ConversationRef& conversation, const EventRef& anchorEvent, int32_t queryType, uint32_t maxResults,
      EventsHandler handler) = 0;
  virtual void sendChatContent_forConversation_expectedOTRStatus_completionHandler(
      const std::shared_ptr<KRMChatEventContent>& content, const ConversationRef& conversation,
      int32_t expectedOtrStatus, EventHandler handler) = 0;
  virtual void resendErroredEvent_forConversation_completionHandler(const EventRef& event,
                                                                    const ConversationRef& conversation,
                                                                    CodeHandler handler) = 0;
  virtual void removeLocalEvent_forConversation_completionHandler(const EventRef& event,
                                                                  const ConversationRef& conversation,
                                                                  CodeHandler handler) = 0;
  virtual void updateSelfWatermarkForConversation_completionHandler(const ConversationRef& conversation,
                                                                    CodeHandler handler) = 0;
  // Fire and forget: the conversation passes a completion that does nothing.
  virtual void sendFocusState_forConversation_timeoutSeconds_queryOthersFocus_completionHandler(
      int32_t focusState, const ConversationRef& conversation, double timeoutSeconds, bool queryOthersFocus,
      CodeHandler handler) = 0;
  virtual void sendTypingState_forConversation_completionHandler(int32_t typingState,
                                                                 const ConversationRef& conversation,
                                                                 CodeHandler handler) = 0;
};

// The user client as its conversations see it. Observations are passed on
// from the sync queue, right after the conversation's own observers were
// queued; the analytics timing is asked on the main queue.
class KRMConversationsUserClientProtocol {
 public:
  using ConversationRef = std::shared_ptr<KRMConversation>;
  using EventRef = std::shared_ptr<KRMConversationEvent>;

  virtual ~KRMConversationsUserClientProtocol() = default;
  // 0 once the user client has shut down: no new timers then.
  virtual int32_t state() const = 0;

  // A conversation the account did not hold before: made here, or first
  // heard of from the server.
  virtual void raiseObservationReceivedNewConversation(const ConversationRef&) {}
  virtual void raiseObservationLeftConversation(const ConversationRef&) {}
  virtual void raiseObservationPrunedConversation(const ConversationRef&) {}
  virtual void raiseObservationConversationChangedMetadata(const ConversationRef&) {}
  virtual void raiseObservationMergedConversation(const ConversationRef&) {}
  virtual void raiseObservationReceivedNewEvent(const EventRef&) {}
  virtual void raiseObservationEventChanged(const EventRef&) {}
  virtual void raiseObservationEventWasPruned(const EventRef&) {}

  // Timing of the event queries (operation 4); 0 is "no token".
  virtual int64_t recordStartOfTimedPerformanceOperation(int32_t /*operation*/) { return 0; }
  virtual void recordEndOfTimedPerformanceOperation_recordToken(int32_t /*operation*/, int64_t /*token*/) {}
};
