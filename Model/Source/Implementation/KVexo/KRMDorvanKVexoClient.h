// The per-account client of the social network's internal JSON-RPC API: the
// calls the people model makes, each signed with the account's OAuth 2.0
// authorization and sent to the server the social-network server type picks.
//
// Any queue may call; the service is set up and the call started on the
// main queue, and every completion runs on the social-network sync queue.
// KRMDorvanKVexoApi is the interface the syncer holds (tests put fakes
// behind it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ApiClient/VexoApi/KTLVexoiObjects.h"
#include "Platform/Dispatch/Completion.h"

class KRMUserAccount;
class KTLQueryVexoi;
class KTLServiceVexoi;
namespace plat {
class Image;
}

class KRMDorvanKVexoApi {
 public:
  // Each answers once; a reply lost on some path answers the drop code.
  template <class R>
  using Handler = plat::Completion<std::shared_ptr<R>>;
  using CodeHandler = plat::Completion<>;
  virtual ~KRMDorvanKVexoApi() = default;

  virtual void fetchPersonsWithDataCircleMemberIds_completionHandler(
      const std::vector<std::shared_ptr<KTLVexoiDataCircleMemberId>>& memberIds,
      Handler<KTLVexoiLoadPeopleResponse> handler) = 0;
  virtual void fetchPersonsListWithSyncStateToken_fetchCircles_maxPersons_completionHandler(
      const std::shared_ptr<KTLVexoiDataSyncStateToken>& syncStateToken, bool fetchCircles, uint32_t maxPersons,
      Handler<KTLVexoiLoadSocialNetworkResponse> handler) = 0;
  virtual void fetchProfileForObfuscatedTerrelId_completionHandler(const std::string& obfuscatedTerrelId,
                                                                   Handler<KTLVexoiGetSimpleProfileResponse> handler) = 0;
  virtual void modifyCircleMembershipsForDataCircleMemberIds_focusIdsToAdd_focusIdsToRemove_completionHandler(
      const std::vector<std::shared_ptr<KTLVexoiDataCircleMemberId>>& memberIds,
      const std::vector<std::string>& focusIdsToAdd, const std::vector<std::string>& focusIdsToRemove,
      Handler<KTLVexoiModifyMembershipsResponse> handler) = 0;
  virtual void fetchBlockedPersonsWithCompletionHandler(Handler<KTLVexoiLoadBlockedPeopleResponse> handler) = 0;
  virtual void block_dataCircleMembersToBlock_completionHandler(
      bool block, const std::vector<std::shared_ptr<KTLVexoiDataMemberToBlock>>& members, CodeHandler handler) = 0;
  virtual void fetchChatAclsWithCompletionHandler(Handler<KTLVexoiGetChatAclsResponse> handler) = 0;
  virtual void updateChatAcls_completionHandler(const std::shared_ptr<KTLVexoiChatAclSettings>& settings,
                                                CodeHandler handler) = 0;
  // The photo's upload bytes (JPEG); 0 only when the server says the
  // profile photo was set.
  virtual void uploadProfilePhoto_forTerrelId_completionHandler(const std::vector<uint8_t>& jpegData,
                                                                const std::string& terrelId, CodeHandler handler) = 0;
};

// The hosts of the API front end (settings; the build's values by default).
struct KRMDorvanKVexoSettings {
  std::string productionHost;
  std::string sandboxStagingHost;
};
void KRMDorvanKVexoSetSettings(const KRMDorvanKVexoSettings& settings);
KRMDorvanKVexoSettings KRMDorvanKVexoGetSettings();

class KRMDorvanKVexoClient : public KRMDorvanKVexoApi, public std::enable_shared_from_this<KRMDorvanKVexoClient> {
 public:
  static std::shared_ptr<KRMDorvanKVexoClient> initWithNetworkApiDelegate(std::shared_ptr<KRMUserAccount> account);
  ~KRMDorvanKVexoClient() override;

  void fetchPersonsWithDataCircleMemberIds_completionHandler(
      const std::vector<std::shared_ptr<KTLVexoiDataCircleMemberId>>& memberIds,
      Handler<KTLVexoiLoadPeopleResponse> handler) override;
  void fetchPersonsListWithSyncStateToken_fetchCircles_maxPersons_completionHandler(
      const std::shared_ptr<KTLVexoiDataSyncStateToken>& syncStateToken, bool fetchCircles, uint32_t maxPersons,
      Handler<KTLVexoiLoadSocialNetworkResponse> handler) override;
  void fetchProfileForObfuscatedTerrelId_completionHandler(const std::string& obfuscatedTerrelId,
                                                           Handler<KTLVexoiGetSimpleProfileResponse> handler) override;
  void modifyCircleMembershipsForDataCircleMemberIds_focusIdsToAdd_focusIdsToRemove_completionHandler(
      const std::vector<std::shared_ptr<KTLVexoiDataCircleMemberId>>& memberIds,
      const std::vector<std::string>& focusIdsToAdd, const std::vector<std::string>& focusIdsToRemove,
      Handler<KTLVexoiModifyMembershipsResponse> handler) override;
  void fetchBlockedPersonsWithCompletionHandler(Handler<KTLVexoiLoadBlockedPeopleResponse> handler) override;
  void block_dataCircleMembersToBlock_completionHandler(
      bool block, const std::vector<std::shared_ptr<KTLVexoiDataMemberToBlock>>& members,
      CodeHandler handler) override;
  void fetchChatAclsWithCompletionHandler(Handler<KTLVexoiGetChatAclsResponse> handler) override;
  void updateChatAcls_completionHandler(const std::shared_ptr<KTLVexoiChatAclSettings>& settings,
                                        CodeHandler handler) override;
  void uploadProfilePhoto_forTerrelId_completionHandler(const std::vector<uint8_t>& jpegData,
                                                        const std::string& terrelId, CodeHandler handler) override;

  // The service as the next call will use it (for tests and diagnostics).
  const std::shared_ptr<KTLServiceVexoi>& ktlService() const { return ktlService_; }
  // Points the service at the server of the social-network server type;
  // false for a type without a server (0, 1 and 2 have one).
  bool configureServiceForServerType(int32_t serverType);

 private:
  explicit KRMDorvanKVexoClient(std::shared_ptr<KRMUserAccount> account);
  // Main queue first; the answer (code, object) on the social-network sync
  // queue. A failure keeps the code it maps to.
  void issueKTLQuery_completionHandler(std::shared_ptr<KTLQueryVexoi> query,
                                       Handler<KTLObject> handler);

  std::shared_ptr<KTLServiceVexoi> ktlService_;
  std::shared_ptr<KRMUserAccount> networkApiDelegate_;
};
