// The account's chat access settings as last read: who may ring the user
// directly and who only invites. A snapshot for one screen (main queue),
// changed locally and committed whole.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Platform/Dispatch/Completion.h"

class KRCAsyncRequest;
class KRMKVexoCircle;
class KRMKVexoSyncer;
class KTLVexoiChatAclSettings;

class KRMChatAclSettings {
 public:
  static std::shared_ptr<KRMChatAclSettings> initWithVexoSyncer_ktlChatAclSettings(
      std::shared_ptr<KRMKVexoSyncer> vexoSyncer, std::shared_ptr<KTLVexoiChatAclSettings> settings);

  // A circle without an entry of its own rings.
  int32_t notificationLevelForCircle(const KRMKVexoCircle& circle) const;
  // Changes the circle's entry, adding one when the settings have none.
  void setNotificationLevel_circle(int32_t level, const KRMKVexoCircle& circle);
  std::shared_ptr<KRCAsyncRequest> commitWithCompletionHandler(plat::Completion<> handler);
  int32_t publicNotificationLevel() const;
  void setPublicNotificationLevel(int32_t level);
  int32_t extendedCirclesNotificationLevel() const;
  void setExtendedCirclesNotificationLevel(int32_t level);
  const std::shared_ptr<KTLVexoiChatAclSettings>& ktlChatAclSettings() const { return ktlChatAclSettings_; }
  std::string description() const;

 private:
  KRMChatAclSettings() = default;
  std::shared_ptr<KRMKVexoSyncer> vexoSyncer_;
  std::shared_ptr<KTLVexoiChatAclSettings> ktlChatAclSettings_;
};
