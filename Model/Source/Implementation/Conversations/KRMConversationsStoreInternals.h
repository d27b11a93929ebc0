// What the files of KRMConversationsStore share: the result codes, the
// prepared statements and the savepoint runner.
// Included by those files only.
//
// Queue: the sync queue (thread affinity 3) only, as the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"
#include "Model/Source/Implementation/Persistence/KRMDeleteSqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMInsertOrUpdatePartiallyBoundSqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMInsertOrUpdateSqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMInsertSqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMQuerySqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMSqlStatementUsage.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteDatabase.h"
#include "Model/Source/Implementation/Persistence/KRMUpdateSqliteStatement.h"
#include "Platform/Foundation/Data.h"

namespace krm_conversations_store {

inline constexpr int32_t kOk = 0;
inline constexpr int32_t kFail = KRMConversationsStoreFailure;
inline constexpr int64_t kFlagBitsMask = (int64_t{1} << 62) - 1;  // clears bits 62 and 63

inline std::span<const uint8_t> span(const std::optional<plat::Data>& data) {
  if (!data) return {};
  return {data->data(), data->size()};
}

}  // namespace krm_conversations_store

struct KRMConversationsStore::Statements {
  std::shared_ptr<KRMInsertSqliteStatement> insertLocalConversation;
  std::shared_ptr<KRMInsertOrUpdateSqliteStatement> insertMarkerConversation;
  std::shared_ptr<KRMInsertOrUpdatePartiallyBoundSqliteStatement> insertOrUpdateConversationById;
  std::shared_ptr<KRMUpdateSqliteStatement> updateEventSyncState, updateName, updateState, updateGroup, updateOtr,
      updateNotificationLevel, updateSelfWatermark, resetSelfWatermark, updateLocalInvitees;
  std::shared_ptr<KRMDeleteSqliteStatement> deleteConversationByRowId, deleteEventsOfConversation;
  std::shared_ptr<KRMQuerySqliteStatement> conversationsBackward, conversationsForward, conversationByRowId,
      conversationById, conversationRowIdById, oneToOne, emptyConversations, unread, pendingWatermarks;
  std::shared_ptr<KRMInsertSqliteStatement> insertMarkerEvent, insertLocalEvent;
  std::shared_ptr<KRMInsertOrUpdateSqliteStatement> insertOrUpdateEvent;
  std::shared_ptr<KRMUpdateSqliteStatement> updateSyncedEvent, updateLocalEventState, moveEvents;
  std::shared_ptr<KRMQuerySqliteStatement> eventsBackward, eventsForward, highestSortIdEvent, previewEvent,
      eventByRowId, expiredEvents, localEvents;
  std::shared_ptr<KRMDeleteSqliteStatement> deleteEventsBefore, deleteExpiredEvents, deleteEventByRowId,
      deleteMarkerEvents;
  std::shared_ptr<KRMDeleteSqliteStatement> wipeEvents, wipeConversations, wipeOrphanEvents;
};

template <class Body>
int32_t KRMConversationsStore::inSavepoint(Body&& body) {
  using namespace krm_conversations_store;
  // Inside a level whose every failure ends it (an import), a level takes
  // no savepoint of its own: that level's rollback undoes it all, and each
  // nested savepoint would journal the pages it changes again, a journal
  // SQLite spills to a temporary file past 64 KB.
  const bool joined = joinedFromDepth_ > 0 && savepointDepth_ >= joinedFromDepth_;
  if (!joined && !sqliteDatabase_->execSqlStatement("SAVEPOINT krm_conversations_store;")) return kFail;
  // Each level collects its own changes: they reach the observer when the
  // outermost level commits, and vanish with a level that rolls back.
  const size_t changesMark = pendingChanges_.size();
  const size_t reloadsMark = reloadedInSavepoint_.size();
  ++savepointDepth_;
  int32_t code = body();
  bool released = true;
  if (!joined) {
    if (code != kOk) sqliteDatabase_->execSqlStatement("ROLLBACK TO krm_conversations_store;");
    released = sqliteDatabase_->execSqlStatement("RELEASE krm_conversations_store;");
  }
  if (!released) {
    // The commit did not happen; nothing of the body is kept.
    sqliteDatabase_->execSqlStatement("ROLLBACK;");
    code = kFail;
  }
  --savepointDepth_;
  // A joined level's failure is undone, rows and records, by the level it
  // joined, which fails with it.
  if (code != kOk && !joined) {
    pendingChanges_.resize(changesMark);
    // Records read back inside the undone part hold values the file no
    // longer has: read them again.
    std::vector<ConversationRef> undone(reloadedInSavepoint_.begin() + static_cast<std::ptrdiff_t>(reloadsMark),
                                        reloadedInSavepoint_.end());
    reloadedInSavepoint_.resize(reloadsMark);
    for (const auto& record : undone) {
      if (recordCache_.recordForRowId(record->rowId) == record) reloadConversation(record);
    }
  }
  if (savepointDepth_ == 0) {
    reloadedInSavepoint_.clear();
    auto changes = std::move(pendingChanges_);
    pendingChanges_.clear();
    if (auto observer = storeObserver_.lock()) {
      for (auto& change : changes) change(*observer);
    }
  }
  return code;
}
