// The conversations store: its making, the ids it hands out, the shared
// write helper and the observer's queue of committed changes.
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"

#include <utility>

#include "Model/Source/Implementation/Conversations/KRMConversationsStoreInternals.h"
#include "Model/Source/Implementation/Conversations/KRMLocalIds.h"

using namespace krm_conversations_store;

bool KRMIsPreviewEventType(int32_t eventType) {
  // 0x57 is 1010111 in binary, so types 0, 1, 2, 4 and 6 pass while 3 and 5 do not. The range test
  // comes first because shifting by a negative count is undefined.
  return eventType >= 0 && eventType < 7 && ((0x57 >> eventType) & 1) != 0;
}

bool KRMIsVisibleEvent(int32_t eventState, int32_t eventType) {
  if (eventState == KRMEventStateMarker) return true;
  if (eventState < 100) return true;  // a failed local event always shows, to be resent or removed
  // Reached only by states of 100 and up other than the marker's: an event of type 5 is hidden
  // while pending (101) but shown once failed (1).
  return eventType < 2000 && eventType != 5;
}

int32_t KRMEventsSyncStateForSortId(int64_t sortId) {
  // The top four bits are compared as a whole: the failed bits (3 << 61) read as 6 and the pending
  // bit (1 << 62) as 4. The newest marker's INT64_MAX reads as 7 and so gives 0.
  const uint64_t topBits = static_cast<uint64_t>(sortId) >> 60;
  if (topBits == 0x6) return 2;
  if (topBits == 0x4) return 1;
  return 0;
}

std::shared_ptr<KRMConversationsStore> KRMConversationsStore::initWithSqliteDatabase(
    std::shared_ptr<KRMSqliteDatabase> database) {
  return std::shared_ptr<KRMConversationsStore>(new KRMConversationsStore(std::move(database)));
}

KRMConversationsStore::KRMConversationsStore(std::shared_ptr<KRMSqliteDatabase> database)
    : KRMAbstractStore(std::move(database), 3), random_(std::random_device{}()), sql_(new Statements()) {}

// Called here, while the statements are still alive; the base destructor could no longer reach
// this class's override.
KRMConversationsStore::~KRMConversationsStore() { shutdownStore(); }

void KRMConversationsStore::notifyObserver(std::function<void(KRMConversationsStoreObserver&)> change) {
  if (savepointDepth_ > 0) {
    pendingChanges_.push_back(std::move(change));
    return;
  }
  // The lock keeps the observer alive during the call; if it is unset or gone, the change is
  // dropped.
  if (auto observer = storeObserver_.lock()) change(*observer);
}

void KRMConversationsStore::noteReloaded(const ConversationRef& conversation) {
  if (savepointDepth_ > 0) reloadedInSavepoint_.push_back(conversation);
  notifyObserver([conversation](KRMConversationsStoreObserver& o) { o.conversationsStore_reloadedConversation(conversation); });
}

std::string KRMConversationsStore::freshHexId() { return KRMLocalIdHex(random_()); }

// `rowId` serves only the cache look-up, so `bind` must bind the row's id itself. With `reload`, a
// live cached record is read again and that result becomes the answer; without one, the update
// alone decides.
int32_t KRMConversationsStore::updateByRowId(const std::shared_ptr<KRMUpdateSqliteStatement>& statement, int64_t rowId,
                                             const std::function<void(KRMUpdateSqliteStatement&)>& bind, bool reload) {
  if (!statement) return kFail;
  {
    KRMSqlStatementUsage usage(statement);
    bind(*statement);
    if (!statement->update()) return kFail;
    (void)rowId;
  }
  if (reload) {
    // Only conversation rows are reloaded.
    if (auto cached = recordCache_.recordForRowId(KRMConversationRowId(rowId))) return reloadConversation(cached);
  }
  return kOk;
}
