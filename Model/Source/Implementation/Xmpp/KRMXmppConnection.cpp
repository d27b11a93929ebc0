#include "Model/Source/Implementation/Xmpp/KRMXmppConnection.h"

#include <cstdio>
#include <mutex>
#include <optional>

#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/Xmpp/KRMXmppClient.h"
#include "Platform/Foundation/UserDefaults.h"
#include "libdrellmobile/base/helpers.h"
#include "libdrellmobile/xmpp/callroomconstants.h"

namespace {

std::mutex& settingsLock() {
  static std::mutex lock;
  return lock;
}

KRMXmppSettings& storedSettings() {
  static KRMXmppSettings settings;
  return settings;
}

// The user client's connection over the real manager. The manager must be
// let go on the signaling thread (its tasks live there), so the adapter
// hands its reference to that thread, keeping none here.
class KRMXmppConnectionAdapter : public KRMXmppConnection {
 public:
  explicit KRMXmppConnectionAdapter(std::shared_ptr<KRMXmppClient> client) : client_(std::move(client)) {}
  ~KRMXmppConnectionAdapter() override {
    if (!client_) return;
    auto client = std::move(client_);
    client->signOut();
    KRCSharedAsyncQueues()->dispatchOnSignalingThread([client = std::move(client)] {});
  }
  void signIn() override {
    if (client_) client_->signIn();
  }
  void signOut() override {
    if (client_) client_->signOut();
  }
  std::shared_ptr<KRMXmppClient> xmppClient() const override { return client_; }

 private:
  std::shared_ptr<KRMXmppClient> client_;
};

}  // namespace

void KRMXmppSetSettings(const KRMXmppSettings& settings) {
  std::lock_guard<std::mutex> hold(settingsLock());
  storedSettings() = settings;
}

KRMXmppSettings KRMXmppGetSettings() {
  std::lock_guard<std::mutex> hold(settingsLock());
  return storedSettings();
}

void KRMXmppSetCallNamespaceHost(const std::string& webHost) {
  vesk::SetParluxNamespaceHost(webHost);
  vesk::SetPstnConferenceNamespaceHost(webHost);
}

std::shared_ptr<KRMXmppConnection> KRMXmppConnectionCreate(const std::shared_ptr<KRMXmppClientOwner>& owner,
                                                           const std::shared_ptr<KRMNetworkApiDelegate>& delegate) {
  return std::make_shared<KRMXmppConnectionAdapter>(KRMXmppClientCreate(owner, delegate));
}

std::string KRMXmppInstallationResource(const std::string& resourcePrefix) {
  static std::mutex lock;  // two accounts starting at once make one suffix
  std::lock_guard<std::mutex> hold(lock);
  auto defaults = plat::UserDefaults::standardUserDefaults();
  std::optional<std::string> suffix = defaults->stringForKey(kKRMXmppInstallationResourceKey);
  if (!suffix || suffix->empty()) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(drell_base::CreateRandomId64()));
    suffix = std::string(text);
    // When the home cannot keep it (read-only), this run still binds a
    // resource of its own; the next run makes another.
    defaults->setString_forKey(*suffix, kKRMXmppInstallationResourceKey);
  }
  return resourcePrefix + *suffix;
}
