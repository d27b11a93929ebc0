#include "Model/Source/Implementation/KVexo/KRMDorvanKVexoClient.h"

#include <mutex>

#include "ApiClient/KTLUploadParameters.h"
#include "ApiClient/VexoApi/KTLQueryVexoi.h"
#include "ApiClient/VexoApi/KTLServiceVexoi.h"
#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCLogLine.h"
#include "Common/Source/KRMDiagnosticsSettings.h"
#include "Common/Source/KRMResultCodes.h"
#include "Model/Source/Implementation/KRMAsyncReply.h"
#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Platform/Foundation/RunLoop.h"
#include "RellixBuildSettings.h"
#include "Toolbox/KTMHTTPFetcherLogRedaction.h"
#include "Toolbox/KTMOAuth2Authentication.h"

namespace {

constexpr int32_t kAuthenticationFailure = 7;
constexpr int32_t kRefused = 8;

std::mutex& settingsMutex() {
  static std::mutex mutex;
  return mutex;
}

KRMDorvanKVexoSettings& settingsStore() {
  static KRMDorvanKVexoSettings settings{kRellixAPIFrontEndHost, kRellixAPIFrontEndHost};
  return settings;
}

template <class R>
std::shared_ptr<R> as(const std::shared_ptr<KTLObject>& object) {
  return std::dynamic_pointer_cast<R>(object);
}

}  // namespace

void KRMDorvanKVexoSetSettings(const KRMDorvanKVexoSettings& settings) {
  std::lock_guard<std::mutex> lock(settingsMutex());
  settingsStore() = settings;
}

KRMDorvanKVexoSettings KRMDorvanKVexoGetSettings() {
  std::lock_guard<std::mutex> lock(settingsMutex());
  return settingsStore();
}

std::shared_ptr<KRMDorvanKVexoClient> KRMDorvanKVexoClient::initWithNetworkApiDelegate(
    std::shared_ptr<KRMUserAccount> account) {
  return std::shared_ptr<KRMDorvanKVexoClient>(new KRMDorvanKVexoClient(std::move(account)));
}

KRMDorvanKVexoClient::KRMDorvanKVexoClient(std::shared_ptr<KRMUserAccount> account)
    : ktlService_(KTLServiceVexoi::init()), networkApiDelegate_(std::move(account)) {
  ktlService_->setUrlQueryParameters(KTLStringMap{{"prettyPrint", "false"}});
  ktlService_->setRunLoopModes({plat::RunLoop::kCommonModes});
}

KRMDorvanKVexoClient::~KRMDorvanKVexoClient() = default;

bool KRMDorvanKVexoClient::configureServiceForServerType(int32_t serverType) {
  const auto settings = KRMDorvanKVexoGetSettings();
  std::string host, version;
  switch (serverType) {
    case 2:
      host = settings.productionHost;
      version = "v2";
      break;
    case 1:
      host = settings.sandboxStagingHost;
      version = "prodtt2";
      break;
    case 0:
      host = settings.sandboxStagingHost;
      version = "autopushfull2";
      break;
    default:
      return false;
  }
  ktlService_->setRpcURL(plat::URL::URLWithString("https://" + host + "/rpc"));
  ktlService_->setRpcUploadURL(plat::URL::URLWithString("https://" + host + "/upload/rpc"));
  ktlService_->setApiVersion(version);
  return true;
}

void KRMDorvanKVexoClient::issueKTLQuery_completionHandler(
    std::shared_ptr<KTLQueryVexoi> query, Handler<KTLObject> handler) {
  auto self = shared_from_this();
  KRCSharedAsyncQueues()->dispatchOnMainQueue([self, query, handler = std::move(handler)]() mutable {
    const std::string refreshToken = self->networkApiDelegate_->refreshToken();
    // The service holds its callback as a copyable function.
    auto answer = [handler = KRMSharedCompletion<std::shared_ptr<KTLObject>>(std::move(handler))](
                      int32_t code, std::shared_ptr<KTLObject> object) {
      KRCSharedAsyncQueues()->dispatchOnSyncKVexoQueue([handler, code, object] { handler(code, object); });
    };
    if (!self->configureServiceForServerType(KRMDorvanKVexoServerType())) {
      KRCLogFailure("KVexoDorvanRequest: [%s] no server for social-network server type %d",
                    query->methodName().c_str(), KRMDorvanKVexoServerType());
      answer(kRefused, nullptr);
      return;
    }
    self->ktlService_->setAuthorizer(self->networkApiDelegate_->authorization());
    self->ktlService_->executeQuery_completionHandler(
        query, [self, query, refreshToken, answer](const std::shared_ptr<KTLServiceTicket>&,
                                                   const std::shared_ptr<KTLObject>& object,
                                                   const std::optional<plat::Error>& error) {
          if (!error) {
            answer(0, object);
            return;
          }
          // Only the method and the error's kind go to the log: the request's
          // parameters and the answer name people (e-mail addresses, names,
          // phone numbers), and the error text may carry tokens.
          KRCLogFailure("KVexoDorvanRequest: [%s] %s\n", query->methodName().c_str(), "(parameters not logged)");
          KRCLogFailure("KVexoDorvanResponse: [%s] %s\nObject:\n%s\n", query->methodName().c_str(),
                        (error->domain() + " " + std::to_string(error->code())).c_str(),
                        object ? "(answer not logged)" : "(none)");
          int32_t code = KRMResultCodeForError(*error);
          if (code == kAuthenticationFailure) self->networkApiDelegate_->invalidateAuthenticationWithRefreshToken(refreshToken);
          // A failure whose mapping gave 0 is still a failure.
          if (code == 0) code = kRefused;
          answer(code, object);
        });
  });
}

void KRMDorvanKVexoClient::fetchPersonsWithDataCircleMemberIds_completionHandler(
    const std::vector<std::shared_ptr<KTLVexoiDataCircleMemberId>>& memberIds,
    Handler<KTLVexoiLoadPeopleResponse> handler) {
  auto query = KTLQueryVexoi::queryForNiminternalLoadpeople();
  query->setCircleMemberId(memberIds);
  query->setIncludeMemberships(true);
  issueKTLQuery_completionHandler(query, [handler = std::move(handler)](int32_t code, std::shared_ptr<KTLObject> object) mutable {
    handler(code, as<KTLVexoiLoadPeopleResponse>(object));
  });
}

void KRMDorvanKVexoClient::fetchPersonsListWithSyncStateToken_fetchCircles_maxPersons_completionHandler(
    const std::shared_ptr<KTLVexoiDataSyncStateToken>& syncStateToken, bool fetchCircles, uint32_t maxPersons,
    Handler<KTLVexoiLoadSocialNetworkResponse> handler) {
  auto query = KTLQueryVexoi::queryForNiminternalLoadsocialnetwork();
  auto options = KTLVexoiLoadSocialNetworkRequestPersonListOptions::object();
  if (maxPersons != 0) {
    options->setMaxPeople(KTLNumber(maxPersons));
    options->setIncludePeople(KTLNumber(true));
  }
  if (syncStateToken) options->setSyncStateToken(syncStateToken);
  query->setPersonListOptions(options);
  if (fetchCircles) {
    auto circles = KTLVexoiLoadSocialNetworkRequestViewerCirclesOptions::object();
    circles->setIncludeCircles(KTLNumber(true));
    query->setCirclesOptions(circles);
    auto groups = KTLVexoiLoadSocialNetworkRequestSystemGroupsOptions::object();
    groups->setIncludeSystemGroups(KTLNumber(true));
    query->setSystemGroupsOptions(groups);
  }
  issueKTLQuery_completionHandler(query, [handler = std::move(handler)](int32_t code, std::shared_ptr<KTLObject> object) mutable {
    handler(code, as<KTLVexoiLoadSocialNetworkResponse>(object));
  });
}

void KRMDorvanKVexoClient::fetchProfileForObfuscatedTerrelId_completionHandler(
    const std::string& obfuscatedTerrelId, Handler<KTLVexoiGetSimpleProfileResponse> handler) {
  auto query = KTLQueryVexoi::queryForNiminternalGetsimpleprofile();
  query->setOwnerId(obfuscatedTerrelId);
  query->setUseCachedDataForCircles(false);
  issueKTLQuery_completionHandler(query, [handler = std::move(handler)](int32_t code, std::shared_ptr<KTLObject> object) mutable {
    handler(code, as<KTLVexoiGetSimpleProfileResponse>(object));
  });
}

void KRMDorvanKVexoClient::modifyCircleMembershipsForDataCircleMemberIds_focusIdsToAdd_focusIdsToRemove_completionHandler(
    const std::vector<std::shared_ptr<KTLVexoiDataCircleMemberId>>& memberIds,
    const std::vector<std::string>& focusIdsToAdd, const std::vector<std::string>& focusIdsToRemove,
    Handler<KTLVexoiModifyMembershipsResponse> handler) {
  auto query = KTLQueryVexoi::queryForNiminternalModifymemberships();
  auto params = KTLVexoiDataCircleMembershipModificationParams::object();
  std::vector<std::shared_ptr<KTLVexoiDataCircleMemberToAdd>> people;
  for (const auto& memberId : memberIds) {
    auto member = KTLVexoiDataCircleMemberToAdd::object();
    member->setMemberId(memberId);
    people.push_back(member);
  }
  params->setPerson(people);
  query->setCircleMembershipModificationParams(params);
  auto circleIds = [](const std::vector<std::string>& focusIds) {
    std::vector<std::shared_ptr<KTLVexoiDataCircleId>> ids;
    for (const auto& focusId : focusIds) {
      auto id = KTLVexoiDataCircleId::object();
      id->setFocusId(focusId);
      ids.push_back(id);
    }
    return ids;
  };
  query->setCircleToAdd(circleIds(focusIdsToAdd));
  query->setCircleToRemove(circleIds(focusIdsToRemove));
  issueKTLQuery_completionHandler(query, [handler = std::move(handler)](int32_t code, std::shared_ptr<KTLObject> object) mutable {
    handler(code, as<KTLVexoiModifyMembershipsResponse>(object));
  });
}

void KRMDorvanKVexoClient::fetchBlockedPersonsWithCompletionHandler(Handler<KTLVexoiLoadBlockedPeopleResponse> handler) {
  issueKTLQuery_completionHandler(KTLQueryVexoi::queryForNiminternalLoadblockedpeople(),
                                  [handler = std::move(handler)](int32_t code, std::shared_ptr<KTLObject> object) mutable {
                                    handler(code, code == 0 ? as<KTLVexoiLoadBlockedPeopleResponse>(object) : nullptr);
                                  });
}

void KRMDorvanKVexoClient::block_dataCircleMembersToBlock_completionHandler(
    bool block, const std::vector<std::shared_ptr<KTLVexoiDataMemberToBlock>>& members, CodeHandler handler) {
  auto query = KTLQueryVexoi::queryForNiminternalBlockuser();
  auto toBlock = KTLVexoiDataMembersToBlock::object();
  toBlock->setMembers(members);
  toBlock->setBlock(KTLNumber(block));
  query->setMembersToBlock(toBlock);
  issueKTLQuery_completionHandler(query, [handler = std::move(handler)](int32_t code, std::shared_ptr<KTLObject>) mutable { handler(code); });
}

void KRMDorvanKVexoClient::fetchChatAclsWithCompletionHandler(Handler<KTLVexoiGetChatAclsResponse> handler) {
  issueKTLQuery_completionHandler(KTLQueryVexoi::queryForNiminternalGetchatacls(),
                                  [handler = std::move(handler)](int32_t code, std::shared_ptr<KTLObject> object) mutable {
                                    handler(code, code == 0 ? as<KTLVexoiGetChatAclsResponse>(object) : nullptr);
                                  });
}

void KRMDorvanKVexoClient::updateChatAcls_completionHandler(const std::shared_ptr<KTLVexoiChatAclSettings>& settings,
                                                            CodeHandler handler) {
  auto query = KTLQueryVexoi::queryForNiminternalSetchatacls();
  if (settings) query->setSettings(KTLValue(std::static_pointer_cast<KTLObject>(settings)));
  issueKTLQuery_completionHandler(query, [handler = std::move(handler)](int32_t code, std::shared_ptr<KTLObject>) mutable { handler(code); });
}

void KRMDorvanKVexoClient::uploadProfilePhoto_forTerrelId_completionHandler(const std::vector<uint8_t>& jpegData,
                                                                            const std::string& terrelId,
                                                                            CodeHandler handler) {
  auto self = shared_from_this();
  KRCSharedAsyncQueues()->dispatchOnSyncKVexoQueue([self, jpegData, terrelId, handler = std::move(handler)]() mutable {
    auto upload = KTLUploadParameters::uploadParametersWithData_MIMEType(jpegData, "image/jpeg");
    auto query = KTLQueryVexoi::queryForNiminternalUploadmediaWithUploadParameters(upload);
    query->setUrlQueryParameters(KTLStringMap{{"uploadType", "resumable"}, {"prettyPrint", "false"}});
    query->setOwnerId(terrelId);
    query->setAlbumId(KTLValue("profile"));
    query->setSetProfilePhoto(true);
    query->setAutoResize(true);
    self->issueKTLQuery_completionHandler(query, [handler = std::move(handler)](int32_t code, std::shared_ptr<KTLObject> object) mutable {
      if (code != 0) return handler(code);
      auto response = as<KTLVexoiUploadMediaResponse>(object);
      const bool succeeded = response && !response->JSONValueForKey("setProfilePhotoSucceeded").isNone();
      handler(succeeded ? 0 : 5);
    });
  });
}
