// The user client's social-network requests for the people screens: the
// blocked list, the user's circles, memberships, and the chat person of a
// social-network person.
#include "Model/Source/Implementation/KRMUserClient.h"

#include "Common/Source/KRCAsyncRequest.h"
#include "Model/Source/Implementation/KRMAsyncReply.h"
#include "Model/Source/Implementation/KRMUserClientInternals.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"

using namespace krm_user_client;

namespace {

// What a social-network person without an account id answers: nobody to chat with.
constexpr int32_t kNoTerrelIdResultCode = KRMResultCodeRequestRejected;

// Why a request of the social-network part cannot be asked yet (a client not
// yet initialised, or one without the part), or 0 when it can.
int32_t vexoRequestRefusal(int32_t state, bool hasVexoSyncer) {
  // The states are compared by order, so whatever ranks at or below kStateInitializing is refused;
  // a new state's place in the enum decides which side it falls on. State is tested before the
  // part: a client still initialising that also lacks the syncer answers kNotConnectedResultCode.
  if (state <= KRMUserClient::kStateInitializing) return kNotConnectedResultCode;
  if (!hasVexoSyncer) return kMissingPartResultCode;
  // Zero stands for "go ahead", since the callers use the result directly as their if condition.
  return 0;
}

}  // namespace

// Null has three causes: there is no persons syncer, the syncer does not know the user's own
// person yet, or what it returned is not a KRMPerson and the cast fails.
std::shared_ptr<KRMPerson> KRMUserClient::selfPerson() const {
  return parts_.personsSyncer ? std::dynamic_pointer_cast<KRMPerson>(parts_.personsSyncer->selfPerson()) : nullptr;
}

// The handler is moved into the reply at once, so refusals and real answers both have to go
// through the reply. The caller gets the request object back in either case.
std::shared_ptr<KRCAsyncRequest> KRMUserClient::blockedKVexoPersonsWithCompletionHandler(VexoPersonsHandler handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  auto reply = KRMReplyForAsyncRequest(request, std::move(handler));
  // A nonzero refusal ends the request here with an empty list. With the state past initialising
  // but no syncer, for example, the handler is given kMissingPartResultCode.
  if (const int32_t refusal = vexoRequestRefusal(state(), parts_.vexoSyncer != nullptr)) {
    reply(refusal, {});
    return request;
  }
  // Called directly on the caller's thread, with no hop to the sync queue. A syncer that keeps the
  // interface's default answers KRMResultCodeGenericFailure and an empty list.
  parts_.vexoSyncer->blockedKVexoPersonsWithCompletionHandler(std::move(reply));
  return request;
}

// Unlike the blocked list, this is made as an offline-supported request. The mask goes to the
// syncer unchecked.
std::shared_ptr<KRCAsyncRequest> KRMUserClient::circlesWithCircleTypeMask_completionHandler(uint32_t circleTypeMask,
                                                                                           VexoCirclesHandler handler) {
  auto request = KRCAsyncRequest::offlineSupportedRequest();
  auto reply = KRMReplyForAsyncRequest(request, std::move(handler));
  if (const int32_t refusal = vexoRequestRefusal(state(), parts_.vexoSyncer != nullptr)) {
    reply(refusal, {});
    return request;
  }
  parts_.vexoSyncer->circlesWithCircleTypeMask_completionHandler(circleTypeMask, std::move(reply));
  return request;
}

std::shared_ptr<KRCAsyncRequest> KRMUserClient::searchCircles_circleTypeMask_completionHandler(const std::string& text,
                                                                                              uint32_t circleTypeMask,
                                                                                              VexoCirclesHandler handler) {
  auto request = KRCAsyncRequest::offlineSupportedRequest();
  auto reply = KRMReplyForAsyncRequest(request, std::move(handler));
  if (const int32_t refusal = vexoRequestRefusal(state(), parts_.vexoSyncer != nullptr)) {
    reply(refusal, {});
    return request;
  }
  parts_.vexoSyncer->searchCircles_circleTypeMask_completionHandler(text, circleTypeMask, std::move(reply));
  return request;
}

// The three lists are passed on as given, empty ones included, and only a result code comes back,
// which is why the refusal carries no value.
std::shared_ptr<KRCAsyncRequest> KRMUserClient::modifyMembershipForPersons_circlesToAdd_circlesToRemove_completionHandler(
    const std::vector<std::shared_ptr<KRMKVexoPerson>>& persons,
    const std::vector<std::shared_ptr<KRMKVexoCircle>>& circlesToAdd,
    const std::vector<std::shared_ptr<KRMKVexoCircle>>& circlesToRemove, plat::Completion<> handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  auto reply = KRMReplyForAsyncRequest(request, std::move(handler));
  if (const int32_t refusal = vexoRequestRefusal(state(), parts_.vexoSyncer != nullptr)) {
    reply(refusal);
    return request;
  }
  parts_.vexoSyncer->modifyMembershipForPersons_circlesToAdd_circlesToRemove_completionHandler(
      persons, circlesToAdd, circlesToRemove, std::move(reply));
  return request;
}

std::shared_ptr<KRCAsyncRequest> KRMUserClient::personForVexoPerson_completionHandler(
    const std::shared_ptr<KRMKVexoPerson>& vexoPerson, plat::Completion<std::shared_ptr<KRMPerson>> handler) {
  auto request = KRCAsyncRequest::offlineSupportedRequest();
  auto reply = KRMReplyForAsyncRequest(request, std::move(handler));
  // A missing syncer gives the same empty id as a person who carries none, so both end in
  // kNoTerrelIdResultCode below rather than in the missing-part code.
  const std::string terrelId =
      parts_.vexoSyncer ? parts_.vexoSyncer->obfuscatedTerrelIdForVexoPerson(vexoPerson) : std::string();
  if (terrelId.empty()) {
    reply(kNoTerrelIdResultCode, nullptr);
    return request;
  }
  if (!parts_.personsSyncer) {
    reply(kMissingPartResultCode, nullptr);
    return request;
  }
  // The lambda holds the reply by copy and calls it as a const capture, which the shared wrapper
  // allows.
  KRMSharedCompletion shared(std::move(reply));
  // The two flags ask for a partial person when none is found, and let the look-up go beyond the
  // cache.
  parts_.personsSyncer->personFromPersonId_partialIfNotFound_cacheOnlyLookup_completionHandler(
      KRMPersonId(terrelId), true, false, [shared](int32_t code, KRMPersonRef person) {
        // The code is passed on unchanged even if the cast fails, so a handler must check the
        // person for null as well as the code.
        if (shared) shared(code, std::dynamic_pointer_cast<KRMPerson>(person));
      });
  return request;
}
