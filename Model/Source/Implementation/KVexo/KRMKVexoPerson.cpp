/*
 * Builds a social-network person from loose values or from a database row and answers the
 * questions screens put to it. The row form parses its columns and hands over to the value form,
 * so both end in the same object. Updates arrive on the sync queue, change the sync copy of the
 * name there and post the rest to the main queue. Circles, profile and block requests go through
 * the weakly held syncer, and each returns its request object even when the answer is an immediate
 * error. The text forms of a person and of a profile are put together at the end.
 */
#include "Model/Source/Implementation/KVexo/KRMKVexoPerson.h"

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCAsyncRequest.h"
#include "Model/Source/Implementation/Avatars/KRMAvatar.h"
#include "Model/Source/Implementation/KRMAsyncReply.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoCircle.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoOwner.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoSyncer.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoTypes.h"
#include "Model/Source/Implementation/KVexo/KRMPersonProfile.h"
#include "Model/Source/Implementation/Persistence/KRMQuerySqliteStatement.h"
#include "ProtocolBuffers/PBArray.h"
#include "ProtocolBuffers/PBException.h"
#include "ProtocolBuffers/PBString.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"

std::shared_ptr<KRMKVexoPerson>
KRMKVexoPerson::initWithUserClient_avatarsClient_vexoSyncer_memberId_displayName_circleFocusIds_avatarUrlSuffix(
    const std::weak_ptr<KRMKVexoOwner>& userClient, const std::weak_ptr<KRMAvatarsClient>& avatarsClient,
    const std::weak_ptr<KRMKVexoSyncer>& vexoSyncer,
    std::shared_ptr<KRPBMemberId> memberId, std::string displayName, std::vector<std::string> circleFocusIds,
    std::string avatarUrlSuffix) {
  // The constructor is private, which rules out std::make_shared; the object still has to live in
  // a shared_ptr because later methods call shared_from_this.
  auto person = std::shared_ptr<KRMKVexoPerson>(new KRMKVexoPerson());
  person->userClient_ = userClient;
  person->vexoSyncer_ = vexoSyncer;
  // A missing id becomes an empty message, so memberId_ is never null and the other methods
  // dereference it unchecked.
  person->memberId_ = memberId ? std::move(memberId) : KRPBMemberId::message();
  // Copied before the next line moves the string away; both names start out equal.
  person->syncDisplayName_ = displayName;
  person->displayName_ = std::move(displayName);
  person->circleFocusIds_ = std::move(circleFocusIds);
  auto owner = userClient.lock();
  person->avatar_ = KRMAvatar::initWithAvatarsClient_userClient_avatarUrlSuffix(
      avatarsClient.lock(), owner ? owner->userClientForAvatars() : std::weak_ptr<KRMUserClient>(), avatarUrlSuffix);
  // Moved last, because the avatar above is still built from the same string.
  person->avatarUrlSuffix_ = std::move(avatarUrlSuffix);
  return person;
}

std::shared_ptr<KRMKVexoPerson> KRMKVexoPerson::initWithUserClient_avatarsClient_vexoSyncer_query(
    const std::weak_ptr<KRMKVexoOwner>& userClient, const std::weak_ptr<KRMAvatarsClient>& avatarsClient,
    const std::weak_ptr<KRMKVexoSyncer>& vexoSyncer, const KRMQuerySqliteStatement& query) {
  // Both parses share one catch, so unreadable circle focus ids in column 4 also give no person. A
  // NULL in column 4 just leaves the list empty, and a NULL name or suffix becomes an empty
  // string.
  std::shared_ptr<KRPBMemberId> memberId;
  std::vector<std::string> focusIds;
  try {
    memberId = KRPBMemberId::parseFromData(query.blobFromColumn(0).value_or(plat::Data()));
    if (auto bytes = query.blobFromColumn(4)) {
      auto message = KRPBCircleFocusIds::parseFromData(*bytes);
      auto array = message->focusIdArray();
      for (uint32_t i = 0; i < array->count(); ++i) {
        if (auto id = array->objectAtIndexAs<PBString>(i)) focusIds.push_back(id->string());
      }
    }
  } catch (const PBException&) {
    return nullptr;
  }
  return initWithUserClient_avatarsClient_vexoSyncer_memberId_displayName_circleFocusIds_avatarUrlSuffix(
      userClient, avatarsClient, vexoSyncer, memberId, query.stringFromColumn(3).value_or(""), std::move(focusIds),
      query.stringFromColumn(5).value_or(""));
}

void KRMKVexoPerson::updateWithDisplayName_circleFocusIds_avatarUrlSuffix(const std::string& displayName,
                                                                          std::vector<std::string> circleFocusIds,
                                                                          const std::string& avatarUrlSuffix) {
  // The sync copy changes at once on the calling queue, while the screens' fields follow when the
  // main queue runs the block. Until then syncDisplayName and displayName may differ.
  syncDisplayName_ = displayName;
  auto self = shared_from_this();
  KRCSharedAsyncQueues()->dispatchOnMainQueue(
      [self, displayName, ids = std::move(circleFocusIds), avatarUrlSuffix]() mutable {
        self->displayName_ = displayName;
        self->circleFocusIds_ = std::move(ids);
        // The resolved circles came from the old focus ids; dropping them makes the next circles
        // request ask the syncer again.
        self->cachedCircles_.reset();
        self->avatarUrlSuffix_ = avatarUrlSuffix;
        if (self->avatar_) self->avatar_->updateAvatarUrlSuffix(avatarUrlSuffix);
      });
}

std::shared_ptr<KRCAsyncRequest> KRMKVexoPerson::circlesWithCompletionHandler(CirclesHandler handler) {
  auto request = KRCAsyncRequest::offlineSupportedRequest();
  // An optional holding an empty list still counts as resolved, so a person in no circle is not
  // looked up a second time.
  if (cachedCircles_) {
    KRMAnswerAsyncRequest(request, 0, std::move(handler), *cachedCircles_);
    return request;
  }
  auto syncer = vexoSyncer_.lock();
  if (!syncer) {
    KRMAnswerAsyncRequest(request, 11, std::move(handler), KRMKVexoSyncer::Circles());
    return request;
  }
  auto self = shared_from_this();
  // The reply is copied into two nested lambdas, so the completion is wrapped in a shareable form
  // first.
  KRMSharedCompletion reply(KRMReplyForAsyncRequest(request, std::move(handler)));
  syncer->vexoKVexoCirclesFromFocusIds_completionHandler(
      circleFocusIds_, [self, reply](int32_t code, KRMKVexoSyncer::Circles circles) {
        // The syncer's answer is moved to the main queue because cachedCircles_ belongs there. The
        // cache is filled before the reply, so a handler that asks again at once finds it.
        KRCSharedAsyncQueues()->dispatchOnMainQueue([self, reply, code, circles] {
          self->cachedCircles_ = circles;
          reply(code, circles);
        });
      });
  return request;
}

std::shared_ptr<KRCAsyncRequest> KRMKVexoPerson::profileWithCompletionHandler(ProfileHandler handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  auto syncer = vexoSyncer_.lock();
  if (!memberId_->hasObfuscatedTerrelId() || !syncer) {
    KRMAnswerAsyncRequest(request, 8, std::move(handler), nullptr);
    return request;
  }
  syncer->profileFromObfuscatedTerrelId_forceFetch_completionHandler(
      memberId_->obfuscatedTerrelId(), false, KRMReplyForAsyncRequest(request, std::move(handler)));
  return request;
}

// True blocks and false unblocks. Stricter than the profile request: an id that is present but
// empty is refused with code 8 too, before anything reaches the syncer.
std::shared_ptr<KRCAsyncRequest> KRMKVexoPerson::block_completionHandler(bool block, CodeHandler handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  auto syncer = vexoSyncer_.lock();
  if (!memberId_->hasObfuscatedTerrelId() || memberId_->obfuscatedTerrelId().empty() || !syncer) {
    KRMAnswerAsyncRequest(request, 8, std::move(handler));
    return request;
  }
  syncer->block_obfuscatedTerrelId_displayName_completionHandler(
      block, memberId_->obfuscatedTerrelId(), displayName_, KRMReplyForAsyncRequest(request, std::move(handler)));
  return request;
}

bool KRMKVexoPerson::isSelfVexoPerson() const {
  auto owner = userClient_.lock();
  return owner && memberId_->hasObfuscatedTerrelId() && owner->selfTerrelId() == memberId_->obfuscatedTerrelId();
}

std::string KRMKVexoPerson::description() const {
  return "KRMKVexoPerson(" + displayName_ + " " + KRMMemberIdLogDescription(*memberId_) + ")";
}

std::string KRMPersonProfile::description() const {
  // One generic lambda serves educations and employments. The text starts as a single bracket, so
  // a size above 1 means an item is already there: two items a and b give (a, b), none give ().
  auto list = [](const auto& items) {
    std::string text = "(";
    for (const auto& item : items) text += (text.size() > 1 ? ", " : "") + item->description();
    return text + ")";
  };
  return "KRMPersonProfile(" + f_.displayName + " " + f_.tagline + " " + std::to_string(f_.gender) + " " +
         std::to_string(f_.relationshipStatus) + " " + f_.occupation + " " + list(f_.educations) + " " +
         list(f_.employments) + " isBlocked: " + (f_.isBlocked ? "YES" : "NO") + ")";
}
