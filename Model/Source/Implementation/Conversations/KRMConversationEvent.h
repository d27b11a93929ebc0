// The events of a conversation as the screens see them: one class per kind
// (chat message, join, leave, rename, call start and end, off-the-record
// change, the user's unsent replies and changes, the two end markers, and
// the unknown), each made from one event row of the store and the message
// stored in it.
//
// Events are made only by KRMConversationEventFromEventRecord, on the sync
// queue (affinity 3), which owns the sync* fields; state, time and
// off-the-record changes post their public copy to the main queue. The
// kind's own properties are fixed at creation and may be read anywhere.
// The conversation's caches hold its events weakly, so one row is one
// object while anyone holds it. An event reaches its conversation weakly:
// the conversation holds its preview and newest events, and both holding
// each other would keep both forever.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Model/Source/Implementation/Conversations/KRMConversationEntities.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"
#include "Platform/Foundation/Date.h"

class CPBClientEvent;
class KRMChatEventContent;
class KRMConversation;
class KRPBLocalEvent;

enum : int32_t {
  KRMConversationEventTypeUnknown = 0,
  KRMConversationEventTypeChat = 1,
  KRMConversationEventTypeMembershipJoin = 2,
  KRMConversationEventTypeMembershipLeave = 3,
  KRMConversationEventTypeRename = 4,
  KRMConversationEventTypeTavloStart = 5,
  KRMConversationEventTypeTavlo = 6,
  KRMConversationEventTypeOtrModification = 7,
  KRMConversationEventTypeMarkerNewest = 1001,
  KRMConversationEventTypeMarkerOldest = 1002,
  KRMConversationEventTypeReplyToInvite = 2001,
  KRMConversationEventTypeNotificationLevelChange = 2002,
  KRMConversationEventTypeViewChange = 2003,
  KRMConversationEventTypeDelete = 2004,
};
enum : int32_t { KRMEventSourceUnknown = 0, KRMEventSourceThisClient = 1, KRMEventSourceMobile = 2 };
enum : int32_t { KRMInviteReplyAccept = 0, KRMInviteReplyDecline = 1 };

class KRMConversationEvent : public std::enable_shared_from_this<KRMConversationEvent> {
 public:
  virtual ~KRMConversationEvent() = default;
  KRMConversationEvent(const KRMConversationEvent&) = delete;
  KRMConversationEvent& operator=(const KRMConversationEvent&) = delete;

  // Set at creation.
  std::shared_ptr<KRMConversation> conversation() const { return conversation_.lock(); }
  int32_t eventType() const { return eventType_; }
  const KRMPersonRef& sender() const { return sender_; }
  int32_t eventSource() const { return eventSource_; }

  // Main queue.
  const plat::Date& timestamp() const { return timestamp_; }
  bool isEventOffTheRecord() const { return offTheRecordStatus_ == 1; }
  int32_t eventState() const { return eventState_; }

  // Sync queue.
  KRMEventRowId syncRowId() const { return syncRowId_; }
  const std::string& syncEventId() const { return syncEventId_; }
  int32_t syncEventState() const { return syncEventState_; }
  int64_t syncTimestamp() const { return syncTimestamp_; }
  int64_t syncSortId() const { return syncSortId_; }
  void updateEventState_timestamp_sortId(int32_t eventState, int64_t timestampMicros, int64_t sortId);
  // The server's id replacing the local "e:" one.
  void updateEventId_offTheRecordStatus(const std::string& eventId, int32_t offTheRecordStatus);

  void raiseObservationEventWasCreated();
  void raiseObservationEventChanged();
  void raiseObservationEventWasPruned();

  virtual std::string className() const { return "KRMConversationEvent"; }
  virtual std::string description() const;
  virtual std::string debugDescription() const { return description(); }

 protected:
  struct Init {
    std::shared_ptr<KRMConversation> conversation;
    const KRMEventRecord* record = nullptr;
    int32_t eventType = 0;
    std::shared_ptr<CPBClientEvent> eventProto;       // state 201
    std::shared_ptr<KRPBLocalEvent> localEventProto;  // the other non-marker states
    KRMConversationsPersonsClient* personsClient = nullptr;
  };
  explicit KRMConversationEvent(const Init& init);
  friend std::shared_ptr<KRMConversationEvent> KRMConversationEventFromEventRecord(
      const KRMEventRecord&, const std::shared_ptr<KRMConversation>&, KRMConversationsPersonsClient*,
      KRMConversationsVexoClient*);

 private:
  std::weak_ptr<KRMConversation> conversation_;
  const int32_t eventType_;
  KRMPersonRef sender_;
  int32_t eventSource_ = KRMEventSourceUnknown;
  int32_t eventState_ = 0;  // main
  int32_t syncEventState_ = 0;
  plat::Date timestamp_;  // main
  int64_t syncTimestamp_ = 0;
  int32_t offTheRecordStatus_ = 0;  // main
  KRMEventRowId syncRowId_;
  std::string syncEventId_;
  int64_t syncSortId_ = 0;
};

using KRMEventRef = std::shared_ptr<KRMConversationEvent>;

class KRMConversationChatEvent : public KRMConversationEvent {
 public:
  const std::shared_ptr<KRMChatEventContent>& chatEventContent() const { return chatEventContent_; }
  std::string className() const override { return "KRMConversationChatEvent"; }
  std::string description() const override;
  std::string debugDescription() const override;

 private:
  friend std::shared_ptr<KRMConversationEvent> KRMConversationEventFromEventRecord(
      const KRMEventRecord&, const std::shared_ptr<KRMConversation>&, KRMConversationsPersonsClient*,
      KRMConversationsVexoClient*);
  using KRMConversationEvent::KRMConversationEvent;
  std::shared_ptr<KRMChatEventContent> chatEventContent_;
};

class KRMConversationMembershipJoinEvent : public KRMConversationEvent {
 public:
  // Persons joined (server) or invited (this user): no set order for the
  // server's, persons before circles for the user's.
  const std::vector<KRMEntityRef>& joinEntities() const { return joinEntities_; }
  std::string className() const override { return "KRMConversationMembershipJoinEvent"; }

 private:
  friend std::shared_ptr<KRMConversationEvent> KRMConversationEventFromEventRecord(
      const KRMEventRecord&, const std::shared_ptr<KRMConversation>&, KRMConversationsPersonsClient*,
      KRMConversationsVexoClient*);
  using KRMConversationEvent::KRMConversationEvent;
  std::vector<KRMEntityRef> joinEntities_;
};

class KRMConversationMembershipLeaveEvent : public KRMConversationEvent {
 public:
  const KRMPersonRef& leavePerson() const { return leavePerson_; }
  std::string className() const override { return "KRMConversationMembershipLeaveEvent"; }

 private:
  friend std::shared_ptr<KRMConversationEvent> KRMConversationEventFromEventRecord(
      const KRMEventRecord&, const std::shared_ptr<KRMConversation>&, KRMConversationsPersonsClient*,
      KRMConversationsVexoClient*);
  using KRMConversationEvent::KRMConversationEvent;
  KRMPersonRef leavePerson_;
};

class KRMConversationRenameEvent : public KRMConversationEvent {
 public:
  const std::string& changedName() const { return changedName_; }
  // None for the user's own rename until the server's event replaces it.
  const std::optional<std::string>& oldName() const { return oldName_; }
  std::string className() const override { return "KRMConversationRenameEvent"; }
  std::string debugDescription() const override;

 private:
  friend std::shared_ptr<KRMConversationEvent> KRMConversationEventFromEventRecord(
      const KRMEventRecord&, const std::shared_ptr<KRMConversation>&, KRMConversationsPersonsClient*,
      KRMConversationsVexoClient*);
  using KRMConversationEvent::KRMConversationEvent;
  std::string changedName_;
  std::optional<std::string> oldName_;
};

class KRMConversationTavloStartEvent : public KRMConversationEvent {
 public:
  std::string className() const override { return "KRMConversationTavloStartEvent"; }

 private:
  friend std::shared_ptr<KRMConversationEvent> KRMConversationEventFromEventRecord(
      const KRMEventRecord&, const std::shared_ptr<KRMConversation>&, KRMConversationsPersonsClient*,
      KRMConversationsVexoClient*);
  using KRMConversationEvent::KRMConversationEvent;
};

class KRMConversationTavloEvent : public KRMConversationEvent {
 public:
  const std::vector<KRMPersonRef>& tavloParticipantPersons() const { return tavloParticipantPersons_; }
  double tavloDuration() const { return tavloDuration_; }
  bool isMissedTavlo() const { return isMissedTavlo_; }
  std::string className() const override { return "KRMConversationTavloEvent"; }
  std::string debugDescription() const override;

 private:
  friend std::shared_ptr<KRMConversationEvent> KRMConversationEventFromEventRecord(
      const KRMEventRecord&, const std::shared_ptr<KRMConversation>&, KRMConversationsPersonsClient*,
      KRMConversationsVexoClient*);
  using KRMConversationEvent::KRMConversationEvent;
  std::vector<KRMPersonRef> tavloParticipantPersons_;
  double tavloDuration_ = 0;
  bool isMissedTavlo_ = true;
};

class KRMConversationOtrModificationEvent : public KRMConversationEvent {
 public:
  int32_t changedStatus() const { return changedStatus_; }
  int32_t oldStatus() const { return oldStatus_; }
  std::string className() const override { return "KRMConversationOtrModificationEvent"; }
  std::string debugDescription() const override;

 private:
  friend std::shared_ptr<KRMConversationEvent> KRMConversationEventFromEventRecord(
      const KRMEventRecord&, const std::shared_ptr<KRMConversation>&, KRMConversationsPersonsClient*,
      KRMConversationsVexoClient*);
  using KRMConversationEvent::KRMConversationEvent;
  int32_t changedStatus_ = 0;
  int32_t oldStatus_ = 0;
};

class KRMConversationReplyToInviteLocalEvent : public KRMConversationEvent {
 public:
  int32_t inviteReplyType() const { return inviteReplyType_; }
  std::string className() const override { return "KRMConversationReplyToInviteLocalEvent"; }

 private:
  friend std::shared_ptr<KRMConversationEvent> KRMConversationEventFromEventRecord(
      const KRMEventRecord&, const std::shared_ptr<KRMConversation>&, KRMConversationsPersonsClient*,
      KRMConversationsVexoClient*);
  using KRMConversationEvent::KRMConversationEvent;
  int32_t inviteReplyType_ = KRMInviteReplyAccept;
};

class KRMConversationNotificationLevelChangeLocalEvent : public KRMConversationEvent {
 public:
  int32_t changedNotificationLevel() const { return changedNotificationLevel_; }
  std::string className() const override { return "KRMConversationNotificationLevelChangeLocalEvent"; }

 private:
  friend std::shared_ptr<KRMConversationEvent> KRMConversationEventFromEventRecord(
      const KRMEventRecord&, const std::shared_ptr<KRMConversation>&, KRMConversationsPersonsClient*,
      KRMConversationsVexoClient*);
  using KRMConversationEvent::KRMConversationEvent;
  int32_t changedNotificationLevel_ = 1;
};

class KRMConversationViewChangeLocalEvent : public KRMConversationEvent {
 public:
  bool isArchiveAction() const { return isArchiveAction_; }
  std::string className() const override { return "KRMConversationViewChangeLocalEvent"; }

 private:
  friend std::shared_ptr<KRMConversationEvent> KRMConversationEventFromEventRecord(
      const KRMEventRecord&, const std::shared_ptr<KRMConversation>&, KRMConversationsPersonsClient*,
      KRMConversationsVexoClient*);
  using KRMConversationEvent::KRMConversationEvent;
  bool isArchiveAction_ = false;
};

class KRMConversationDeleteLocalEvent : public KRMConversationEvent {
 public:
  std::string className() const override { return "KRMConversationDeleteLocalEvent"; }

 private:
  friend std::shared_ptr<KRMConversationEvent> KRMConversationEventFromEventRecord(
      const KRMEventRecord&, const std::shared_ptr<KRMConversation>&, KRMConversationsPersonsClient*,
      KRMConversationsVexoClient*);
  using KRMConversationEvent::KRMConversationEvent;
};

// Type 1001 (newest end) or 1002 (oldest end).
class KRMConversationMarkerLocalEvent : public KRMConversationEvent {
 public:
  std::string className() const override { return "KRMConversationMarkerLocalEvent"; }

 private:
  friend std::shared_ptr<KRMConversationEvent> KRMConversationEventFromEventRecord(
      const KRMEventRecord&, const std::shared_ptr<KRMConversation>&, KRMConversationsPersonsClient*,
      KRMConversationsVexoClient*);
  using KRMConversationEvent::KRMConversationEvent;
};

class KRMConversationUnknownEvent : public KRMConversationEvent {
 public:
  std::string className() const override { return "KRMConversationUnknownEvent"; }

 private:
  friend std::shared_ptr<KRMConversationEvent> KRMConversationEventFromEventRecord(
      const KRMEventRecord&, const std::shared_ptr<KRMConversation>&, KRMConversationsPersonsClient*,
      KRMConversationsVexoClient*);
  using KRMConversationEvent::KRMConversationEvent;
};

// The stored message of an event row: none for a marker (state 200), the
// server's event for state 201, the outgoing event otherwise. Undecodable
// bytes give no message (the event then shows as its kind with no content).
void KRMParseEventRowData(const KRMEventRecord& record, std::shared_ptr<CPBClientEvent>* outEventProto,
                          std::shared_ptr<KRPBLocalEvent>* outLocalEventProto);

// The event object of a row, filed in the conversation's event caches. The
// caller looks in those caches first. Sync queue.
std::shared_ptr<KRMConversationEvent> KRMConversationEventFromEventRecord(
    const KRMEventRecord& record, const std::shared_ptr<KRMConversation>& conversation,
    KRMConversationsPersonsClient* personsClient, KRMConversationsVexoClient* vexoClient);

std::vector<plat::Date> KRMTimestampsForEvents(const std::vector<KRMEventRef>& events);
