/*
 * Builds circles either from given values or from a stored database row, keeps their name and
 * member list current, and serves members one page at a time. Both factories go through the same
 * field-by-field setup, so a loaded circle starts out like a freshly made one, plus its members.
 * Updates write the syncer's copy first and then pass the name on to the other queues. Page
 * requests hop to the social-network sync queue, where the member ids live, and leave it to the
 * syncer to turn the ids into persons.
 */
#include "Model/Source/Implementation/KVexo/KRMKVexoCircle.h"

#include <algorithm>
#include <cstdio>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCAsyncRequest.h"
#include "Model/Source/Implementation/KRMAsyncReply.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoSyncer.h"
#include "Model/Source/Implementation/Persistence/KRMQuerySqliteStatement.h"
#include "ProtocolBuffers/PBArray.h"
#include "ProtocolBuffers/PBException.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"

std::shared_ptr<KRMKVexoCircle>
KRMKVexoCircle::initWithUserClient_vexoSyncer_focusId_displayName_circleType_circlePolicies(
    const std::weak_ptr<KRMKVexoOwner>& userClient, const std::weak_ptr<KRMKVexoSyncer>& vexoSyncer,
    std::string focusId, std::string displayName, uint32_t circleType, int32_t circlePolicies) {
  auto circle = std::shared_ptr<KRMKVexoCircle>(new KRMKVexoCircle());
  circle->userClient_ = userClient;
  circle->vexoSyncer_ = vexoSyncer;
  circle->focusId_ = std::move(focusId);
  // The three name copies start out equal; the parameter is moved only into the last one, since
  // the earlier two still read it.
  circle->syncKVexoDisplayName_ = displayName;
  circle->syncDisplayName_ = displayName;
  circle->displayName_ = std::move(displayName);
  circle->circleType_ = circleType;
  circle->circlePolicies_ = circlePolicies;
  return circle;
}

std::shared_ptr<KRMKVexoCircle> KRMKVexoCircle::initWithUserClient_vexoSyncer_query(
    const std::weak_ptr<KRMKVexoOwner>& userClient, const std::weak_ptr<KRMKVexoSyncer>& vexoSyncer,
    const KRMQuerySqliteStatement& query) {
  auto circle = initWithUserClient_vexoSyncer_focusId_displayName_circleType_circlePolicies(
      userClient, vexoSyncer, query.stringFromColumn(0).value_or(""), query.stringFromColumn(1).value_or(""),
      static_cast<uint32_t>(query.int64FromColumn(3)), query.intFromColumn(4));
  // Columns are read by position: 0 focus id, 1 name, 2 member blob, 3 type, 4 policies, so the
  // query has to keep that order. With policies 5 (binary 101) bit 0 is set, so the blob is not
  // read and the count stays 0.
  if (!circle->cannotViewMembership()) {
    if (auto bytes = query.blobFromColumn(2)) {
      try {
        auto members = KRPBMemberIds::parseFromData(*bytes);
        auto array = members->memberIdArray();
        for (uint32_t i = 0; i < array->count(); ++i) {
          if (auto id = array->objectAtIndexAs<KRPBMemberId>(i)) circle->memberIds_.push_back(id);
        }
      } catch (const PBException&) {
        // A damaged member list loads as an empty circle; the next sync refills it.
      }
    }
    circle->memberCount_.store(static_cast<uint32_t>(circle->memberIds_.size()));
  }
  return circle;
}

void KRMKVexoCircle::updateDisplayName(const std::string& displayName) {
  syncKVexoDisplayName_ = displayName;
  auto self = shared_from_this();
  // The blocks hold a strong reference, so the circle outlives both posts; until each has run,
  // that queue still sees the old name.
  KRCSharedAsyncQueues()->dispatchOnSyncQueue([self, displayName] { self->syncDisplayName_ = displayName; });
  KRCSharedAsyncQueues()->dispatchOnMainQueue([self, displayName] { self->displayName_ = displayName; });
}

void KRMKVexoCircle::updateMemberIds(std::vector<std::shared_ptr<KRPBMemberId>> memberIds) {
  memberIds_ = std::move(memberIds);
  // Counts the member field, because the parameter has already been moved from.
  memberCount_.store(static_cast<uint32_t>(memberIds_.size()));
}

std::shared_ptr<KRCAsyncRequest> KRMKVexoCircle::vexoPersonsWithStartIndex_maxResults_completionHandler(
    uint32_t startIndex, uint32_t maxResults, PersonsHandler handler) {
  auto request = KRCAsyncRequest::offlineSupportedRequest();
  auto self = shared_from_this();
  KRMSharedCompletion reply(KRMReplyForAsyncRequest(request, std::move(handler)));
  KRCSharedAsyncQueues()->dispatchOnSyncKVexoQueue([self, startIndex, maxResults, reply] {
    auto syncer = self->vexoSyncer_.lock();
    // The syncer is held weakly and may be gone by the time the block runs; that gets the same
    // answer as a hidden member list.
    if (self->cannotViewMembership() || !syncer) {
      reply(8, {});
      return;
    }
    const size_t count = self->memberIds_.size();
    // Widening before the addition keeps a huge maxResults from wrapping at 32 bits where size_t
    // is 64 bits. With 5 members, start 3 and max 10 give end 5, so indexes 3 and 4; start 7 gives
    // an empty page, which still goes to the syncer.
    const size_t end = std::min<size_t>(static_cast<size_t>(startIndex) + maxResults, count);
    std::vector<std::shared_ptr<KRPBMemberId>> page;
    for (size_t i = startIndex; i < end; ++i) page.push_back(self->memberIds_[i]);
    syncer->vexoPersonsFromMemberIds_completionHandler(page, reply);
  });
  return request;
}

std::string KRMKVexoCircle::description() const {
  char tail[64];
  // At most 30 characters, so 64 is enough; the name is joined outside the buffer and may have any
  // length.
  std::snprintf(tail, sizeof tail, " %u policy:0x%X)", circleType_, static_cast<unsigned>(circlePolicies_));
  return "KRMKVexoCircle(" + displayName_ + tail;
}
