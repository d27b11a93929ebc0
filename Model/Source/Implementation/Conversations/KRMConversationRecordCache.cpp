/*
 * Finds records through two tables of weak references and keeps the latest ones alive through a
 * doubly linked list laid over a vector. Filing a record enters it in the tables and moves it to
 * the newest end; when the set is full, the oldest member gives up its slot. A look-up alone does
 * not renew a record's place. The list, the pointer index and the kept count describe the same
 * members and must change together.
 */
#include "Model/Source/Implementation/Conversations/KRMConversationRecordCache.h"

#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"

namespace {
// Whether `weak` refers to the object `object` owns, told from the owners
// alone (the object may be gone).
bool sameOwner(const std::weak_ptr<KRMConversationRecord>& weak, const KRMConversationRecordCache::Ref& object) {
  // Neither owner ordering before the other means one shared control block. This still works for
  // an expired reference, where lock() would give only null.
  return !weak.owner_before(object) && !object.owner_before(weak);
}
}  // namespace

KRMConversationRecordCache::KRMConversationRecordCache(size_t keepAliveCapacity) : capacity_(keepAliveCapacity) {
  members_.reserve(capacity_);
}

KRMConversationRecordCache::~KRMConversationRecordCache() = default;

KRMConversationRecordCache::Ref KRMConversationRecordCache::recordForRowId(KRMConversationRowId rowId) const {
  RELLIX_CHECK_AFFINITY(affinityChecker_);
  const auto* weak = byRowId_.find(rowId);
  // An entry whose record has died stays in the table and answers null, just like a missing one.
  return weak ? weak->lock() : nullptr;
}

KRMConversationRecordCache::Ref KRMConversationRecordCache::recordForConversationId(
    const KRMConversationId& conversationId) const {
  RELLIX_CHECK_AFFINITY(affinityChecker_);
  const auto* weak = byConversationId_.find(conversationId);
  return weak ? weak->lock() : nullptr;
}

void KRMConversationRecordCache::fileRecord(const Ref& record) {
  RELLIX_CHECK_AFFINITY(affinityChecker_);
  byRowId_[record->rowId] = record;
  keepRecord(record);
}

void KRMConversationRecordCache::keepRecord(const Ref& record) {
  RELLIX_CHECK_AFFINITY(affinityChecker_);
  // Markers are found by row id only and never kept.
  if (record->isMarker()) return;
  byConversationId_[record->conversationId] = record;
  keep(record);
}

void KRMConversationRecordCache::keep(const Ref& record) {
  // Without this, a capacity of 0 would reach the eviction below with oldest_ at -1 and index
  // members_ with it.
  if (capacity_ == 0) return;
  if (const int32_t* found = memberIndex_.find(record.get())) {
    const int32_t member = *found;
    if (member != newest_) {
      unlink(member);
      linkNewest(member);
    }
    return;
  }
  if (keptCount_ < capacity_) {
    int32_t member;
    if (!freeMembers_.empty()) {
      member = freeMembers_.back();
      freeMembers_.pop_back();
    } else {
      member = static_cast<int32_t>(members_.size());
      members_.emplace_back();
    }
    members_[static_cast<size_t>(member)].record = record;
    linkNewest(member);
    memberIndex_[record.get()] = member;
    ++keptCount_;
    return;
  }
  // Full: the oldest member's slot carries the newcomer.
  const int32_t member = oldest_;
  // The old reference is moved out, not overwritten, so the evicted record is still alive while
  // its address and ids serve as keys below.
  Ref evicted = std::exchange(members_[static_cast<size_t>(member)].record, record);
  memberIndex_.erase(evicted.get());
  memberIndex_[record.get()] = member;
  unlink(member);
  linkNewest(member);
  // Held by nobody else, the record dies here: its entries would only ever
  // read as gone, and left in place every row ever paged would keep one.
  if (evicted.use_count() == 1) {
    // Weak references do not count in use_count(), so 1 means only `evicted` is left. The owner
    // check spares an entry that has since been refiled for another record under the same id.
    const auto wraps = [&evicted](const std::weak_ptr<KRMConversationRecord>& weak) {
      return sameOwner(weak, evicted);
    };
    byRowId_.eraseIf(evicted->rowId, wraps);
    byConversationId_.eraseIf(evicted->conversationId, wraps);
  }
}

void KRMConversationRecordCache::dropRecord(const Ref& record) {
  RELLIX_CHECK_AFFINITY(affinityChecker_);
  byRowId_.erase(record->rowId);
  byConversationId_.erase(record->conversationId);
  if (const int32_t* found = memberIndex_.find(record.get())) {
    // Copied before the erase, which clears or refills the table slot `found` points into.
    const int32_t member = *found;
    memberIndex_.erase(record.get());
    unlink(member);
    members_[static_cast<size_t>(member)].record.reset();
    // keep() takes freed slots before adding new ones, so members_ never outgrows the capacity.
    freeMembers_.push_back(member);
    --keptCount_;
  }
}

void KRMConversationRecordCache::removeConversationId(const KRMConversationId& conversationId) {
  RELLIX_CHECK_AFFINITY(affinityChecker_);
  byConversationId_.erase(conversationId);
}

void KRMConversationRecordCache::clearLookups() {
  RELLIX_CHECK_AFFINITY(affinityChecker_);
  byRowId_.clear();
  byConversationId_.clear();
}

// The member must be in the list; a link of -1 marks an end. With 4, 7, 2 from oldest to newest,
// unlinking 4 makes 7 the oldest and sets its older link to -1.
void KRMConversationRecordCache::unlink(int32_t member) {
  Member& m = members_[static_cast<size_t>(member)];
  if (m.older >= 0) {
    members_[static_cast<size_t>(m.older)].newer = m.newer;
  } else {
    oldest_ = m.newer;
  }
  if (m.newer >= 0) {
    members_[static_cast<size_t>(m.newer)].older = m.older;
  } else {
    newest_ = m.older;
  }
  m.older = m.newer = -1;
}

// Expects a member that is not linked. In an empty list it becomes both oldest and newest.
void KRMConversationRecordCache::linkNewest(int32_t member) {
  Member& m = members_[static_cast<size_t>(member)];
  m.older = newest_;
  m.newer = -1;
  if (newest_ >= 0) {
    members_[static_cast<size_t>(newest_)].newer = member;
  } else {
    oldest_ = member;
  }
  newest_ = member;
}
