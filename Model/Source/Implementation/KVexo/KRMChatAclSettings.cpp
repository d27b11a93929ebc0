#include "Model/Source/Implementation/KVexo/KRMChatAclSettings.h"

#include "ApiClient/VexoApi/KTLVexoiObjects.h"
#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCAsyncRequest.h"
#include "Model/Source/Implementation/KRMAsyncReply.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoCircle.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoSyncer.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoTypes.h"

namespace {

std::shared_ptr<KTLVexoiCircleChatLevel> entryForCircle(const KTLVexoiChatAclSettings& settings,
                                                        const KRMKVexoCircle& circle) {
  auto levels = settings.customCircleLevel();
  if (!levels) return nullptr;
  for (const auto& entry : *levels) {
    if (entry && entry->circleId() && *entry->circleId() == circle.focusId()) return entry;
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<KRMChatAclSettings> KRMChatAclSettings::initWithVexoSyncer_ktlChatAclSettings(
    std::shared_ptr<KRMKVexoSyncer> vexoSyncer, std::shared_ptr<KTLVexoiChatAclSettings> settings) {
  auto acls = std::shared_ptr<KRMChatAclSettings>(new KRMChatAclSettings());
  acls->vexoSyncer_ = std::move(vexoSyncer);
  acls->ktlChatAclSettings_ = settings ? std::move(settings) : KTLVexoiChatAclSettings::object();
  return acls;
}

int32_t KRMChatAclSettings::notificationLevelForCircle(const KRMKVexoCircle& circle) const {
  auto entry = entryForCircle(*ktlChatAclSettings_, circle);
  if (!entry) return KRMChatAclNotificationLevelRing;
  return KRMChatAclNotificationLevelFromString(entry->level());
}

void KRMChatAclSettings::setNotificationLevel_circle(int32_t level, const KRMKVexoCircle& circle) {
  const std::string text(KRMChatAclNotificationLevelString(level));
  if (auto entry = entryForCircle(*ktlChatAclSettings_, circle)) {
    entry->setLevel(text);
    return;
  }
  // A circle the server keeps no entry for gets one, so the commit saves it.
  auto entry = KTLVexoiCircleChatLevel::object();
  entry->setCircleId(circle.focusId());
  entry->setLevel(text);
  auto levels = ktlChatAclSettings_->customCircleLevel().value_or(std::vector<std::shared_ptr<KTLVexoiCircleChatLevel>>{});
  levels.push_back(entry);
  ktlChatAclSettings_->setCustomCircleLevel(levels);
}

std::shared_ptr<KRCAsyncRequest> KRMChatAclSettings::commitWithCompletionHandler(
    plat::Completion<> handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  KRMSharedCompletion answer(KRMReplyForAsyncRequest(request, std::move(handler)));
  if (!vexoSyncer_) {
    answer(11);
    return request;
  }
  // The server gets a copy: the screen may go on changing this snapshot.
  auto copy = std::static_pointer_cast<KTLVexoiChatAclSettings>(ktlChatAclSettings_->copy());
  vexoSyncer_->updateChatAcls_completionHandler(
      KRMChatAclSettings::initWithVexoSyncer_ktlChatAclSettings(vexoSyncer_, copy), answer);
  return request;
}

int32_t KRMChatAclSettings::publicNotificationLevel() const {
  return KRMChatAclNotificationLevelFromString(ktlChatAclSettings_->publicLevel());
}

void KRMChatAclSettings::setPublicNotificationLevel(int32_t level) {
  ktlChatAclSettings_->setPublicLevel(std::string(KRMChatAclNotificationLevelString(level)));
}

int32_t KRMChatAclSettings::extendedCirclesNotificationLevel() const {
  return KRMChatAclNotificationLevelFromString(ktlChatAclSettings_->extendedCirclesLevel());
}

void KRMChatAclSettings::setExtendedCirclesNotificationLevel(int32_t level) {
  ktlChatAclSettings_->setExtendedCirclesLevel(std::string(KRMChatAclNotificationLevelString(level)));
}

std::string KRMChatAclSettings::description() const {
  return "KRMChatAclSettings(" + ktlChatAclSettings_->description() + ")";
}
