// The social-network syncer's circles: circles by focus id (fetched when
// unknown), by type and by name, memberships and the chat ACLs.
#include "Model/Source/Implementation/KVexo/KRMKVexoSyncer.h"

#include <algorithm>

#include "ApiClient/VexoApi/KTLVexoiObjects.h"
#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCLogLine.h"
#include "Model/Source/Implementation/KVexo/KRMChatAclSettings.h"
#include "Model/Source/Implementation/KVexo/KRMDorvanKVexoClient.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoCircle.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoPerson.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoSyncerShared.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoTypes.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"

namespace {

// Answers questions about circles from an in-memory map keyed by focus id and asks the server only
// when that map lacks something. Look-ups hop to the sync queue, read or refill the map there, and
// carry the finished list over to the callback queue. The look-up by focus id, the type filter and
// the name search share one refill step, which merges the server's circles into the map and has
// them written out when the merge reports a change. Membership changes go to the server first and
// reach the store and the map through a second read of the same people.
std::string lowercase(std::string text) {
  // The lambda takes an unsigned char because std::tolower is undefined for negative values other
  // than EOF, which a plain char above 127 can become. Folding works one byte at a time.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

using namespace krm_kvexo;

// Answers known circles first and fetched ones after them, so the order of focusIds is not kept
// once something was missing. For ids a, b, c with only b unknown, the answer is a, c, b. An id
// given twice is answered twice.
void KRMKVexoSyncer::vexoKVexoCirclesFromFocusIds_completionHandler(const std::vector<std::string>& focusIds,
                                                                   CirclesHandler handler) {
  auto self = shared_from_this();
  queues()->dispatchOnSyncKVexoQueue([self, focusIds, handler = std::move(handler)]() mutable {
    Circles found;
    std::vector<std::string> missing;
    for (const auto& focusId : focusIds) {
      // The placeholder iterator is never compared or read, since the next test checks the map
      // before it looks at the iterator. With no map loaded, each id therefore counts as missing.
      auto it = self->circlesMap_ ? self->circlesMap_->find(focusId) : CirclesMap::iterator();
      if (self->circlesMap_ && it != self->circlesMap_->end()) {
        found.push_back(it->second);
      } else {
        missing.push_back(focusId);
      }
    }
    if (missing.empty()) {
      queues()->dispatchOnCallbackQueue([handler = std::move(handler), found]() mutable { handler(0, found); });
      return;
    }
    self->fetchCirclesDataWithCompletionHandler([self, found, missing, handler = std::move(handler)](int32_t code) mutable {
      // A failed fetch still hands over the circles found locally, together with the error code,
      // so a caller may get a partial list.
      if (code != kOk) return handler(code, found);
      for (const auto& focusId : missing) {
        auto it = self->circlesMap_->find(focusId);
        if (it != self->circlesMap_->end()) {
          found.push_back(it->second);
        } else {
          // An id the server does not know either is logged and left out while the code stays 0.
          // Callers must match circles by focus id and not rely on the count or position.
          KRCLogFailure("Unknown circle with focus id %s", focusId.c_str());
        }
      }
      queues()->dispatchOnCallbackQueue([handler = std::move(handler), found]() mutable { handler(0, found); });
    });
  });
}

// Reads the sync queue's own copy of the map and never fetches, because it has to answer at once.
// Unknown ids are skipped without a log line, so the result may be shorter than focusIds, but it
// keeps their order.
KRMKVexoSyncer::Circles KRMKVexoSyncer::syncLocalVexoCirclesFromFocusIds(const std::vector<std::string>& focusIds) {
  if (!syncCirclesMap_) {
    KRCLogFailure("Request for circles before circles were synced.");
    return {};
  }
  Circles circles;
  for (const auto& focusId : focusIds) {
    auto it = syncCirclesMap_->find(focusId);
    if (it != syncCirclesMap_->end()) circles.push_back(it->second);
  }
  return circles;
}

// Refills the map with a people request that has no sync token, asks for circles and sets the
// people limit to 0, so the paged sync's token is not involved. The handler runs directly in the
// client's completion, without a hop, and callers go on to read the map there.
void KRMKVexoSyncer::fetchCirclesDataWithCompletionHandler(CodeHandler handler) {
  auto self = shared_from_this();
  dorvanKVexoClient_->fetchPersonsListWithSyncStateToken_fetchCircles_maxPersons_completionHandler(
      nullptr, true, 0,
      [self, handler = std::move(handler)](int32_t code,
                                           std::shared_ptr<KTLVexoiLoadSocialNetworkResponse> response) mutable {
        if (code != kOk) return handler(code);
        auto circles = response ? response->viewerCircles() : nullptr;
        auto groups = response ? response->systemGroups() : nullptr;
        if (self->updateCirclesMapFromCirclesData_systemGroups(
                circles ? listOf(circles->circle()) : std::vector<std::shared_ptr<KTLVexoiDataCircleData>>(),
                groups ? listOf(groups->systemGroup()) : std::vector<std::shared_ptr<KTLVexoiDataSystemGroup>>())) {
          // Written only when the merge reports a change. writeAllCircles returns nothing, so the
          // kOk below speaks for the fetch and not for the write.
          self->writeAllCircles();
        }
        handler(kOk);
      });
}

// Must run on the sync queue, as it walks circlesMap_. A circle passes when its type shares at
// least one bit with the mask: mask 6 admits types 2 and 4 but not 1, and mask 0 admits none.
// Results come in focus id order, the order of the map, and are the map's own shared objects
// rather than copies.
KRMKVexoSyncer::Circles KRMKVexoSyncer::circlesMatching(uint32_t mask,
                                                        const std::function<bool(const KRMKVexoCircle&)>& filter) const {
  Circles circles;
  if (!circlesMap_) return circles;
  for (const auto& [focusId, circle] : *circlesMap_) {
    if ((circle->circleType() & mask) != 0 && filter(*circle)) circles.push_back(circle);
  }
  return circles;
}

void KRMKVexoSyncer::answerCirclesMatching_completionHandler(uint32_t mask,
                                                            std::function<bool(const KRMKVexoCircle&)> filter,
                                                            CirclesHandler handler) {
  auto self = shared_from_this();
  // The map is read when this runs and not when it is built, so the same closure serves both the
  // loaded case and the one after a fetch. It has to run on the sync queue and moves only the
  // finished list to the callback queue. Its code is 0 in both cases, so a failed first fetch that
  // leaves no map shows up as an empty list.
  auto answer = [self, mask, filter, handler = std::move(handler)]() mutable {
    auto circles = self->circlesMatching(mask, filter);
    queues()->dispatchOnCallbackQueue([handler = std::move(handler), circles]() mutable { handler(0, circles); });
  };
  queues()->dispatchOnSyncKVexoQueue([self, answer = std::move(answer)]() mutable {
    if (self->circlesMap_) return answer();
    // Not loaded yet: fetch the circles first; whatever that answers, the
    // map as it then stands is the answer.
    self->fetchCirclesDataWithCompletionHandler([answer = std::move(answer)](int32_t) mutable { answer(); });
  });
}

void KRMKVexoSyncer::circlesWithCircleTypeMask_completionHandler(uint32_t mask, CirclesHandler handler) {
  answerCirclesMatching_completionHandler(mask, [](const KRMKVexoCircle&) { return true; }, std::move(handler));
}

void KRMKVexoSyncer::searchCircles_circleTypeMask_completionHandler(const std::string& text, uint32_t mask,
                                                                    CirclesHandler handler) {
  // Folded once here and captured, so that only the circle names need folding during the walk. A
  // search for "FAM" finds both "Family" and "Unfamiliar", as the match may start anywhere in the
  // name.
  const std::string needle = lowercase(text);
  answerCirclesMatching_completionHandler(
      mask,
      [needle](const KRMKVexoCircle& circle) {
        // An empty search finds nothing, not even circles without a name. Without this test find
        // would return 0 for the empty text and every circle of the wanted types would match.
        if (needle.empty()) return false;
        // A circle without a name is kept in every search, as the screens
        // have always shown it.
        const std::string name = lowercase(circle.syncKVexoDisplayName());
        return name.empty() || name.find(needle) != std::string::npos;
      },
      std::move(handler));
}

// ---- Memberships and chat ACLs ---------------------------------------------------

void KRMKVexoSyncer::modifyMembershipForPersons_circlesToAdd_circlesToRemove_completionHandler(
    const Persons& persons, const Circles& circlesToAdd, const Circles& circlesToRemove, CodeHandler handler) {
  auto answer = [handler = std::move(handler)](int32_t code) mutable {
    queues()->dispatchOnCallbackQueue([handler = std::move(handler), code]() mutable { handler(code); });
  };
  // Checked on the caller's thread before anything is queued, so going offline later does not stop
  // a change already under way. The refusal also travels through the callback queue, like the
  // other answers here.
  if (!isOnline_) return answer(5);
  auto self = shared_from_this();
  queues()->dispatchOnSyncKVexoQueue([self, persons, circlesToAdd, circlesToRemove, answer = std::move(answer)]() mutable {
    std::vector<std::shared_ptr<KRPBMemberId>> memberIds;
    for (const auto& person : persons) memberIds.push_back(person->memberId());
    auto apiIds = KRMDataCircleMemberIdsFromMemberIds(memberIds);
    std::vector<std::string> add, remove;
    for (const auto& circle : circlesToAdd) add.push_back(circle->focusId());
    for (const auto& circle : circlesToRemove) remove.push_back(circle->focusId());
    self->dorvanKVexoClient_->modifyCircleMembershipsForDataCircleMemberIds_focusIdsToAdd_focusIdsToRemove_completionHandler(
        apiIds, add, remove,
        [self, apiIds, answer = std::move(answer)](int32_t code,
                                                   std::shared_ptr<KTLVexoiModifyMembershipsResponse>) mutable {
          if (code != kOk) return answer(code);
          // Reads the same members back so that the local memberships come from the server's data
          // and not from the lists passed in. If this read fails, the caller gets its error
          // although the server has already accepted the change.
          self->dorvanKVexoClient_->fetchPersonsWithDataCircleMemberIds_completionHandler(
              apiIds, [self, answer = std::move(answer)](int32_t fetchCode,
                                                         std::shared_ptr<KTLVexoiLoadPeopleResponse> response) mutable {
                if (fetchCode != kOk) return answer(fetchCode);
                auto data = response ? listOf(response->circlePerson())
                                     : std::vector<std::shared_ptr<KTLVexoiDataCirclePerson>>();
                Persons written;
                // The people go into the store before the circles map is touched; a store failure
                // ends the operation with the map unchanged.
                const int32_t storeCode = self->updateKVexoPersonsDBFromPersonsData(data, &written);
                if (storeCode != kOk) return answer(storeCode);
                if (self->updateCirclesMapFromPersonsData(data)) self->writeAllCircles();
                answer(kOk);
              });
        });
  });
}

void KRMKVexoSyncer::chatAclsWithCompletionHandler(
    plat::Completion<std::shared_ptr<KRMChatAclSettings>, Circles> handler) {
  auto self = shared_from_this();
  queues()->dispatchOnSyncKVexoQueue([self, handler = std::move(handler)]() mutable {
    self->dorvanKVexoClient_->fetchChatAclsWithCompletionHandler(
        [self, handler = std::move(handler)](int32_t code, std::shared_ptr<KTLVexoiGetChatAclsResponse> response) mutable {
          if (code != kOk) return handler(code, nullptr, {});
          // Gathered before the hop because circlesMap_ belongs to the sync queue. Circles are not
          // fetched for this, so the list is empty while no map has been loaded.
          auto userCircles =
              self->circlesMatching(KRMKVexoCircleTypeUserCircle, [](const KRMKVexoCircle&) { return true; });
          auto settings = response ? response->settings() : nullptr;
          queues()->dispatchOnCallbackQueue([self, handler = std::move(handler), settings, userCircles]() mutable {
            handler(0, KRMChatAclSettings::initWithVexoSyncer_ktlChatAclSettings(self, settings), userCircles);
          });
        });
  });
}

void KRMKVexoSyncer::updateChatAcls_completionHandler(const std::shared_ptr<KRMChatAclSettings>& settings,
                                                      CodeHandler handler) {
  auto self = shared_from_this();
  auto ktl = settings ? settings->ktlChatAclSettings() : nullptr;
  queues()->dispatchOnSyncKVexoQueue([self, ktl, handler = std::move(handler)]() mutable {
    // The handler goes straight to the client with no hop to the callback queue, which is why this
    // answer arrives on queue 4.
    self->dorvanKVexoClient_->updateChatAcls_completionHandler(ktl, std::move(handler));
  });
}
