/*
 * Forwards the account model's social-network calls to one syncer and hands the answers back in
 * the types the caller's interface asks for. Most calls pass their arguments and completion
 * straight through, so queues, error codes and timing are the syncer's. The person and circle
 * look-ups wrap the completion to convert the result, and the id getter answers on the spot
 * without the syncer. The syncer pointer is used without a check, so the adapter must be built
 * with a real one.
 */
#include "Model/Source/Implementation/KVexo/KRMKVexoClientAdapter.h"

#include "Model/Source/Implementation/KRMAsyncReply.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoCircle.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoPerson.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoSyncer.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"

bool KRMKVexoClientAdapter::initializeSyncerWithDataStoreFromVersion(uint32_t version) {
  return syncer_->initializeSyncerWithDataStoreFromVersion(version);
}

void KRMKVexoClientAdapter::goOnline() { syncer_->goOnline(); }

void KRMKVexoClientAdapter::goOfflineWithShutdown(bool shutdown) { syncer_->goOfflineWithShutdown(shutdown); }

void KRMKVexoClientAdapter::vexoPersonFromObfuscatedTerrelId_cacheOnlyLookup_completionHandler(
    const std::string& obfuscatedTerrelId, bool cacheOnly, plat::Completion<std::shared_ptr<void>> completion) {
  // The completion is moved into a shared holder that the lambda captures by value, so it stays
  // alive until the syncer answers.
  KRMSharedCompletion handler(std::move(completion));
  syncer_->vexoKVexoPersonFromObfuscatedTerrelId_cacheOnlyLookup_completionHandler(
      obfuscatedTerrelId, cacheOnly, [handler](int32_t code, std::shared_ptr<KRMKVexoPerson> person) {
        // The person converts to shared_ptr<void> here, which keeps shared ownership but drops the
        // static type; a receiver has to cast back to exactly KRMKVexoPerson. The code goes
        // through unchanged, and an empty completion is skipped.
        if (handler) handler(code, person);
      });
}

void KRMKVexoClientAdapter::vexoCirclesFromFocusIds_completionHandler(
    const std::vector<std::string>& focusIds, plat::Completion<KRMEntityList> completion) {
  KRMSharedCompletion handler(std::move(completion));
  syncer_->vexoKVexoCirclesFromFocusIds_completionHandler(focusIds, [handler](int32_t code, KRMKVexoSyncer::Circles circles) {
    // Builds the untyped list from the whole circle range, one entry per circle in the order the
    // syncer gave them; no circles makes an empty list. The code is passed along whatever the list
    // holds.
    if (handler) handler(code, KRMEntityList(circles.begin(), circles.end()));
  });
}

void KRMKVexoClientAdapter::uploadProfilePhoto_forTerrelId_completionHandler(const std::vector<uint8_t>& jpegData,
                                                                             const std::string& terrelId,
                                                                             plat::Completion<std::string> handler) {
  syncer_->uploadProfilePhoto_forTerrelId_completionHandler(jpegData, terrelId, std::move(handler));
}

void KRMKVexoClientAdapter::chatAclsWithCompletionHandler(
    plat::Completion<std::shared_ptr<KRMChatAclSettings>, Circles> handler) {
  syncer_->chatAclsWithCompletionHandler(std::move(handler));
}

void KRMKVexoClientAdapter::blockedKVexoPersonsWithCompletionHandler(plat::Completion<Persons> handler) {
  syncer_->blockedKVexoPersonsWithCompletionHandler(std::move(handler));
}

void KRMKVexoClientAdapter::circlesWithCircleTypeMask_completionHandler(uint32_t mask, plat::Completion<Circles> handler) {
  syncer_->circlesWithCircleTypeMask_completionHandler(mask, std::move(handler));
}

void KRMKVexoClientAdapter::modifyMembershipForPersons_circlesToAdd_circlesToRemove_completionHandler(
    const Persons& persons, const Circles& circlesToAdd, const Circles& circlesToRemove, plat::Completion<> handler) {
  // Both circle lists have the same type, so swapping them would still compile and would turn
  // additions into removals; keep add before remove.
  syncer_->modifyMembershipForPersons_circlesToAdd_circlesToRemove_completionHandler(persons, circlesToAdd,
                                                                                      circlesToRemove, std::move(handler));
}

std::string KRMKVexoClientAdapter::obfuscatedTerrelIdForVexoPerson(const std::shared_ptr<KRMKVexoPerson>& person) const {
  // The conditional yields a shared_ptr by value, and binding it to a const reference extends its
  // life to the end of the method, so the member id stays valid for the reads below.
  const auto& memberId = person ? person->memberId() : nullptr;
  // An empty string stands for a null person, a person without a member id, and a member id that
  // carries no such id; callers cannot tell these apart.
  if (!memberId || !memberId->hasObfuscatedTerrelId()) return {};
  return memberId->obfuscatedTerrelId();
}

void KRMKVexoClientAdapter::searchCircles_circleTypeMask_completionHandler(const std::string& text, uint32_t mask,
                                                                          plat::Completion<Circles> handler) {
  // Text and mask go on as given; matching and type filtering are left to the syncer.
  syncer_->searchCircles_circleTypeMask_completionHandler(text, mask, std::move(handler));
}
