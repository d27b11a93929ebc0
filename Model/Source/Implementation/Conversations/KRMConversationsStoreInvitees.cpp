// The conversations store's pending invitees of local conversations and
// the settling of the server's answer to an invitation.
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"

#include <algorithm>

#include "Model/Source/Implementation/Conversations/KRMConversationsStoreInternals.h"
#include "ProtocolBuffers/PBArray.h"
#include "ProtocolBuffers/PBException.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/InviteeIdAdditions.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"

using namespace krm_conversations_store;

// Invitees.

namespace {

// Keeps the invitees still pending for a conversation as one serialized list in its row, and
// settles them once the server has answered. Adding and removing both read the whole list from the
// conversation's record, edit it in memory and write the whole list back through
// writeLocalInviteeIds. The answer either just removes the invitees or, when some errors name an
// invitee, also files a failed add-users event, both in one savepoint. Ids are compared by
// CPBClientInviteeIdIsEqual, not by pointer.
std::vector<std::shared_ptr<CPBClientInviteeId>> storedInviteeIds(const std::optional<plat::Data>& blob) {
  std::vector<std::shared_ptr<CPBClientInviteeId>> out;
  if (!blob || blob->empty()) return out;
  std::shared_ptr<KRPBClientInviteeIds> stored;
  try {
    stored = KRPBClientInviteeIds::parseFromData(*blob);
  } catch (const PBException&) {
    return out;  // a damaged list reads as an empty one
  }
  auto array = stored->inviteeIdArray();
  for (uint32_t i = 0; i < array->count(); ++i) {
    // Null entries are dropped here, which lets removeLocalInviteesIds_conversationRowId
    // dereference each id without a check.
    if (auto id = array->objectAtIndexAs<CPBClientInviteeId>(i)) out.push_back(id);
  }
  return out;
}

bool containsInvitee(const std::vector<std::shared_ptr<CPBClientInviteeId>>& ids, const CPBClientInviteeId& id) {
  // The list searched may come straight from a caller and hold null entries; they match nothing.
  return std::any_of(ids.begin(), ids.end(),
                     [&](const std::shared_ptr<CPBClientInviteeId>& other) { return other && CPBClientInviteeIdIsEqual(*other, id); });
}

}  // namespace

// Replaces the stored list as a whole, so callers pass the complete new list, not a change to it.
// An empty vector is written as an empty message, which storedInviteeIds reads back as no
// invitees.
int32_t KRMConversationsStore::writeLocalInviteeIds(KRMConversationRowId rowId,
                                                    const std::vector<std::shared_ptr<CPBClientInviteeId>>& inviteeIds) {
  auto list = KRPBClientInviteeIds::message();
  for (const auto& id : inviteeIds) list->inviteeIdArray()->addObject(id);
  const plat::Data bytes = list->data();
  return updateByRowId(sql_->updateLocalInvitees, rowId.value(), [&](KRMUpdateSqliteStatement& s) {
    s.bindBlob_toColumn(bytes, 0);
    s.bindInt64_toColumn(rowId.value(), 1);
  }, true);
}

// Keeps the stored order and appends ids not there yet. Each id is checked against the growing
// list, so repeats within the input are dropped too: stored A with A, B, B added gives A, B.
int32_t KRMConversationsStore::addLocalInviteeIds_conversationRowId(
    const std::vector<std::shared_ptr<CPBClientInviteeId>>& inviteeIds, KRMConversationRowId rowId) {
  ConversationRef conversation;
  const int32_t code = conversationForRowId_cacheOnlyLookup_outConversation(rowId, false, &conversation);
  if (code != kOk) return code;
  if (!conversation) return kFail;
  auto ids = storedInviteeIds(conversation->localInviteeIds);
  for (const auto& id : inviteeIds) {
    if (id && !containsInvitee(ids, *id)) ids.push_back(id);
  }
  return writeLocalInviteeIds(rowId, ids);
}

// Ids that are not stored are ignored: stored A, B, C with B, D removed leaves A, C. The list is
// written back even when nothing was removed.
int32_t KRMConversationsStore::removeLocalInviteesIds_conversationRowId(
    const std::vector<std::shared_ptr<CPBClientInviteeId>>& inviteeIds, KRMConversationRowId rowId) {
  ConversationRef conversation;
  const int32_t code = conversationForRowId_cacheOnlyLookup_outConversation(rowId, false, &conversation);
  if (code != kOk) return code;
  if (!conversation) return kFail;
  std::vector<std::shared_ptr<CPBClientInviteeId>> kept;
  for (const auto& id : storedInviteeIds(conversation->localInviteeIds)) {
    if (!containsInvitee(inviteeIds, *id)) kept.push_back(id);
  }
  return writeLocalInviteeIds(rowId, kept);
}

int32_t KRMConversationsStore::
    processConversationInviteWithInviteeIds_inviteeErrors_conversationRowId_eventTimestamp_isOffTheRecord_outCreatedErrorEventRowId(
        const std::vector<std::shared_ptr<CPBClientInviteeId>>& inviteeIds,
        const std::vector<std::shared_ptr<CPBClientInviteeError>>& inviteeErrors, KRMConversationRowId rowId,
        int64_t eventTimestamp, bool isOffTheRecord, KRMEventRowId* outErrorEventRowId) {
  *outErrorEventRowId = KRMEventRowId();
  // An error that names nobody cannot be shown or retried.
  auto failed = KRPBClientInviteeIds::message();
  for (const auto& error : inviteeErrors) {
    if (!error || !error->hasInviteeId()) continue;
    auto id = error->inviteeId();
    // One non-empty id of the three is enough to name the invitee.
    if (!id->chatId().empty() || !id->terrelId().empty() || !id->circleId().empty()) {
      failed->inviteeIdArray()->addObject(id);
    }
  }
  // With no error worth showing there is one write to make, so no savepoint is taken and the out
  // row id stays at its default.
  if (failed->inviteeIdArray()->count() == 0) return removeLocalInviteesIds_conversationRowId(inviteeIds, rowId);
  auto event = KRPBLocalEvent::message();
  auto header = KRPBLocalEventHeader::message();
  header->setExpectedOtr(static_cast<CPBClientOffTheRecordStatus>(isOffTheRecord ? 1 : 2));
  event->setLocalEventHeader(header);
  auto addUsers = KRPBLocalAddUsers::message();
  addUsers->setInviteeIds(failed);
  event->setAddUsers(addUsers);
  KRMEventRowId eventRowId;
  // The error event and the removal must stand or fall together: an event kept after a failed
  // removal would report invitees who are still listed as pending.
  const int32_t code = inSavepoint([&]() -> int32_t {
    // The sort id is the event's timestamp with the failed bits set in it, so it is not a plain
    // time, while the timestamp column is.
    int32_t rc =
        insertLocalConversationEventWithData_forConversationRowId_eventState_eventType_eventTimestamp_eventSortId_outRowId(
            event->data(), rowId, KRMEventStateFailedBeforeSend, 2, eventTimestamp,
            eventTimestamp | KRMEventSortIdFailedBits, &eventRowId);
    if (rc != kOk) return rc;
    return removeLocalInviteesIds_conversationRowId(inviteeIds, rowId);
  });
  // After a rollback the inserted row is gone, so its id is handed out only on success.
  if (code == kOk) *outErrorEventRowId = eventRowId;
  return code;
}
