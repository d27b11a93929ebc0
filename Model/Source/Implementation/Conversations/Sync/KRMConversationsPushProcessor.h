// Applies the chat updates pushed to one account (the batches of the push
// channel, one state update at a time) to its conversations store: new and
// changed conversations, new events, deletions of history, archive moves,
// notification levels and answers to invitations given on another device.
// What this client is sending itself (a conversation being created, an
// event on its way) is left to the operation that sends it.
//
// Queue: the sync queue only, like the store.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"

class CPBClientConversation;
class CPBClientConversationViewModification;
class CPBClientDeleteActionNotification;
class CPBClientEventNotification;
class CPBClientReplyToInviteNotification;
class CPBClientSetConversationNotificationLevelNotification;
class CPBClientStateUpdate;
class CPBClientTavloEvent;

// Who hears what a pushed update changed (the syncer, over its live objects).
class KRMConversationsPushObserver {
 public:
  virtual ~KRMConversationsPushObserver() = default;
  virtual void pushedConversation(KRMConversationRowId /*conversationRowId*/, bool /*isNew*/) {}
  virtual void pushedEvent(KRMConversationRowId /*conversationRowId*/, KRMEventRowId /*eventRowId*/,
                           bool /*isNew*/) {}
  // Before a conversation this user left is deleted: whoever holds its
  // live object must find it still to tell its observers.
  virtual void pushedConversationLeaving(const KRMConversationId& /*conversationId*/) {}
  virtual void pushedConversationLeft(const KRMConversationsStore::ConversationRef& /*conversation*/) {}
  // A call event that changes the conversation's live call (start, join,
  // leave, ongoing), after the conversation was written.
  virtual void pushedTavloEvent(const KRMConversationId& /*conversationId*/,
                                const std::shared_ptr<CPBClientTavloEvent>& /*tavloEvent*/) {}
  // Its history up to some time was deleted on another device: it may be
  // empty now.
  virtual void pushedHistoryDeleted(KRMConversationRowId /*conversationRowId*/) {}
};

class KRMConversationsPushProcessor {
 public:
  struct Pending {
    // "c:<hex>" ids being created and "e:<hex>" ids being sent by this client.
    std::function<bool(const KRMConversationId& localConversationId)> isPendingConversation;
    std::function<bool(const std::string& localEventId)> isPendingEvent;
  };

  KRMConversationsPushProcessor(std::weak_ptr<KRMConversationsStore> store, KRMPersonId selfPersonId,
                                std::weak_ptr<KRMConversationsPushObserver> observer, Pending pending);

  // One notification of a state update, picked by its field number (2
  // conversation, 3 event, 6 notification level, 7 reply to invite, 11
  // view, 15 history deleted); the others are not the store's.
  void processStateUpdateField(int fieldNumber, const std::shared_ptr<CPBClientStateUpdate>& update,
                               const KRMConversationId& deleteConversationId);

  void processConversationNotification_forConversation(const std::shared_ptr<CPBClientConversation>& conversation);
  void processEventNotification_forConversation(const std::shared_ptr<CPBClientEventNotification>& notification,
                                                const std::shared_ptr<CPBClientConversation>& conversation);
  void processConversationDeleteNotification_forConversationId(
      const std::shared_ptr<CPBClientDeleteActionNotification>& notification,
      const KRMConversationId& conversationId);
  void processConversationViewModification(const std::shared_ptr<CPBClientConversationViewModification>& modification);
  void processSetNotificationLevelNotification(
      const std::shared_ptr<CPBClientSetConversationNotificationLevelNotification>& notification);
  void processReplyToInviteNotification_forConversation(
      const std::shared_ptr<CPBClientReplyToInviteNotification>& notification,
      const std::shared_ptr<CPBClientConversation>& conversation);
  void processSelfConversationLeaveEventForConversationId(const KRMConversationId& conversationId);

 private:
  // Writes a conversation by its id; the row id, or -1.
  KRMConversationRowId writeConversation(const std::shared_ptr<CPBClientConversation>& conversation, bool* outIsNew);
  KRMConversationRowId rowIdOf(const KRMConversationId& conversationId);

  std::weak_ptr<KRMConversationsStore> store_;
  KRMPersonId selfPersonId_;
  std::weak_ptr<KRMConversationsPushObserver> observer_;
  Pending pending_;
};
