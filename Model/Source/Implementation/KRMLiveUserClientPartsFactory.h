// The parts of a user client as the application runs them, as opposed to
// the fakes of the tests: the XMPP connection manager of the account, and
// every API client and syncer this build has. A part that is not built yet
// stays null; the user client and the root work around a missing part
// (nothing to start, nothing to ask, an answer that says it failed).
//
// Made once on the main queue before the root; its settings are the
// model's (the build's, or the stand-ins' addresses file at run time).
#pragma once

#include <functional>
#include <memory>

#include "Model/Source/Implementation/KRMRoot.h"
#include "Model/Source/Implementation/KRMUserClientParts.h"

class KRMAnalytics;
class KRMConversationsVexoClient;
class KRMDorvanTavloClient;
class KRMPersonsSyncer;
class KRMPersonsVexoClient;

class KRMLiveUserClientPartsFactory : public KRMUserClientPartsFactory {
 public:
  // Also hands the connection manager its servers and the call rooms their
  // namespace host: process-wide, so before any user client signs in.
  static std::shared_ptr<KRMLiveUserClientPartsFactory> factoryWithSettings(const KRMRootServiceSettings& settings);

  KRMUserClientPartSet partsForUserClient(const std::shared_ptr<KRMUserClient>& userClient,
                                          const std::shared_ptr<KRMUserAccount>& account,
                                          const KRMUserClientStores& stores) override;
  std::shared_ptr<KRMDorvanChatApi> chatClientForAccount(const std::shared_ptr<KRMUserAccount>& account) override;
  // The call model's, when one was set (none otherwise).
  std::shared_ptr<KRMTavloProtocol> tavloForUserClient(const std::shared_ptr<KRMUserClient>& userClient,
                                                       const std::string& tavloId, const std::string& nickId,
                                                       int32_t ringMode, bool isVideoEnabled) override;

  const KRMRootServiceSettings& settings() const { return settings_; }

  // The call API client behind a user client this factory made (none for
  // parts of another factory).
  static std::shared_ptr<KRMDorvanTavloClient> dorvanTavloClientOfUserClient(
      const std::shared_ptr<KRMUserClient>& userClient);
  // The call statistics go out through the first account's call API
  // client, whichever account that is when they are sent.
  static void provideTavloClientsToAnalytics(const std::shared_ptr<KRMAnalytics>& analytics,
                                             const std::weak_ptr<KRMRoot>& root);

  // The social network's syncer lives in a library above the model, so the
  // shell that links it says how to make one for an account: as the user
  // client holds it, and as the account's persons ask it (made before the
  // persons, which take it). Main queue, before the first user client.
  struct VexoParts {
    std::shared_ptr<KRMKVexoClient> vexoSyncer;
    std::shared_ptr<KRMPersonsVexoClient> personsVexoClient;
    // And as the conversations read its circles (sync queue).
    std::shared_ptr<KRMConversationsVexoClient> conversationsVexoClient;
  };
  using VexoPartsMaker = std::function<VexoParts(const std::shared_ptr<KRMUserClient>& userClient,
                                                 const std::shared_ptr<KRMUserAccount>& account,
                                                 const KRMUserClientStores& stores)>;
  void setVexoPartsMaker(VexoPartsMaker maker) { vexoPartsMaker_ = std::move(maker); }

  // The call model lives in a library above the model too: it says how to
  // make a call for a user client (main queue, before the first call).
  using TavloMaker = std::function<std::shared_ptr<KRMTavloProtocol>(
      const std::shared_ptr<KRMUserClient>& userClient, const std::string& tavloId, const std::string& nickId,
      int32_t ringMode, bool isVideoEnabled)>;
  void setTavloMaker(TavloMaker maker) { tavloMaker_ = std::move(maker); }
  // And its one-time media set-up, which the root runs as it starts.
  void setMediaEngineInitializer(std::function<void()> initializer) {
    mediaEngineInitializer_ = std::move(initializer);
  }
  void initializeMediaEngine() override {
    if (mediaEngineInitializer_) mediaEngineInitializer_();
  }
  // The persons syncer behind a user client this factory made (none for
  // parts of another factory).
  static std::shared_ptr<KRMPersonsSyncer> personsSyncerOfUserClient(const std::shared_ptr<KRMUserClient>& userClient);

 private:
  explicit KRMLiveUserClientPartsFactory(const KRMRootServiceSettings& settings) : settings_(settings) {}
  KRMRootServiceSettings settings_;
  VexoPartsMaker vexoPartsMaker_;
  TavloMaker tavloMaker_;
  std::function<void()> mediaEngineInitializer_;
};
