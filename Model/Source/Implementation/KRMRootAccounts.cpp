// The root's accounts: adding one (its self info checked first), removing
// one, and the signed-out list.
#include "Model/Source/Implementation/KRMRoot.h"

#include <algorithm>

#include "Common/Source/KRCAsyncRequest.h"
#include "Model/Source/Implementation/KRMAsyncReply.h"
#include "Model/Source/Implementation/KRMRootShared.h"
#include "Platform/Application/Application.h"
#include "Platform/Foundation/UserDefaults.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/SelfInfoAdditions.h"
#include "Toolbox/KTMOAuth2Authentication.h"

namespace {

// The model's failure for a removal of no signed-in account (a null one
// or one already removed).
constexpr int32_t kNoSuchUserClientResultCode = 3;

bool configurationBitValue(CPBClientGetSelfInfoResponse& response, int32_t type) {
  const auto bits = response.configurationBitArray();
  for (uint32_t i = 0; bits && i < bits->count(); ++i) {
    const auto bit = bits->objectAtIndexAs<CPBClientConfigurationBit>(i);
    if (bit && static_cast<int32_t>(bit->configurationBitType()) == type) return bit->value();
  }
  return false;
}

}  // namespace

using namespace krm_root;

std::shared_ptr<KRCAsyncRequest> KRMRoot::addNewUserClientWithOAuth2Authentication_completionHandler(
    const std::shared_ptr<KTMOAuth2Authentication>& authentication,
    plat::Completion<std::shared_ptr<KRMUserClient>> handler) {
  if (deviceToken_.empty()) plat::Application::sharedApplication().registerForRemoteNotificationTypes(kRemoteNotificationTypes);
  return addNewUserClientWithOAuth2Authentication_dispatchUserCreatedEvent_completionHandler(authentication, true,
                                                                                             std::move(handler));
}

std::shared_ptr<KRCAsyncRequest> KRMRoot::addNewUserClientWithOAuth2Authentication_dispatchUserCreatedEvent_completionHandler(
    const std::shared_ptr<KTMOAuth2Authentication>& authentication, bool dispatchUserCreatedEvent,
    plat::Completion<std::shared_ptr<KRMUserClient>> handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  KRMSharedCompletion reply(KRMReplyForAsyncRequest(request, std::move(handler)));
  if (authentication && userClientForEmailAddress(authentication->userEmail())) {
    reply(14, nullptr);
    return request;
  }
  auto account = KRMUserAccount::initNewWithOAuth2Authentication_root(authentication, self());
  if (!account) {
    reply(3, nullptr);
    return request;
  }
  auto chat = partsFactory_->chatClientForAccount(account);
  std::weak_ptr<KRMRoot> weak = self();
  auto refuse = [reply, account](int32_t code) {
    // The new account wrote its record and keychain item at once; a refused
    // account must not leave its refresh token behind under a key no list names.
    queues()->dispatchOnMainQueue([reply, account, code] {
      account->removeUserAccount();
      reply(code, nullptr);
    });
  };
  queues()->dispatchOnSyncQueue([weak, chat, account, dispatchUserCreatedEvent, reply, refuse] {
    if (!chat) return refuse(5);
    chat->fetchSelfInfoWithCompletionHandler([weak, account, dispatchUserCreatedEvent, reply, refuse](
                                                 int32_t code, int64_t skew, std::shared_ptr<CPBClientGetSelfInfoResponse> response) {
      if (code != 0 || !response) return refuse(5);
      if (!configurationBitValue(*response, CPBClientConfigurationBitTypeAllowedForDomain)) return refuse(12);
      if (!KRMIsKavoraVexoUser(*response)) {
        const bool isPage = response->hasSelfEntity() && response->selfEntity()->hasProperties() &&
                            response->selfEntity()->properties()->type() == CPBClientEntityProperties_ProfileTypePage;
        return refuse(isPage ? 17 : 15);
      }
      if (!configurationBitValue(*response, CPBClientConfigurationBitTypePostixChatArchiveEnabled)) return refuse(16);
      queues()->dispatchOnMainQueue([weak, account, response, skew, dispatchUserCreatedEvent, reply] {
        auto root = weak.lock();
        if (!root) {
          account->removeUserAccount();
          return reply(3, nullptr);
        }
        account->setSelfInfoWithResponse_serverTimeSkew_outDidChangeDnd(response, skew, nullptr);
        auto client = KRMUserClient::initWithRoot_partsFactory_userAccount(root, root->partsFactory_, account);
        root->userClientsPersistenceKeys_.push_back(account->persistenceKey());
        root->userClients_.push_back(client);
        auto& signedOut = root->signedOutEmailAddresses_;
        signedOut.erase(std::remove(signedOut.begin(), signedOut.end(), client->selfEmailAddress()), signedOut.end());
        auto defaults = plat::UserDefaults::standardUserDefaults();
        defaults->setArray_forKey(stringArray(root->userClientsPersistenceKeys_), kActiveListKey);
        defaults->setArray_forKey(stringArray(signedOut), kSignedOutListKey);
        defaults->synchronize();
        reply(0, client);
        if (dispatchUserCreatedEvent) {
          root->tellObservers([root, client](const std::shared_ptr<KRMRootObserver>& o) { o->root_didAddUserClient(root, client); });
        }
      });
    });
  });
  return request;
}

std::shared_ptr<KRCAsyncRequest> KRMRoot::enablePostixArchiveWithOAuth2Authentication_completionHandler(
    const std::shared_ptr<KTMOAuth2Authentication>& authentication, plat::Completion<> handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  KRMSharedCompletion reply(KRMReplyForAsyncRequest(request, std::move(handler)));
  auto account = KRMUserAccount::initNewWithOAuth2Authentication_root(authentication, self());
  if (!account) {
    reply(KRMResultCodeGenericFailure);
    return request;
  }
  auto chat = partsFactory_->chatClientForAccount(account);
  // The account is only borrowed to reach the chat API: the addition that
  // follows makes its own, so this one leaves no record or keychain item.
  auto finish = [reply, account](int32_t code) {
    queues()->dispatchOnMainQueue([reply, account, code] {
      account->removeUserAccount();
      reply(code);
    });
  };
  auto bit = CPBClientConfigurationBit::message();
  bit->setConfigurationBitType(CPBClientConfigurationBitTypePostixChatArchiveEnabled);
  bit->setValue(true);
  queues()->dispatchOnSyncQueue([chat, bit, finish] {
    if (!chat) return finish(KRMResultCodeNetworkFailure);
    chat->setConfigurationBit_completionHandler(
        bit, [finish](int32_t code, std::shared_ptr<CPBClientSetConfigurationBitResponse> response) {
          const auto errors = response ? response->configurationBitErrorArray() : nullptr;
          if (errors && errors->count() > 0) return finish(KRMResultCodeNetworkFailure);
          finish(code);
        });
  });
  return request;
}

std::shared_ptr<KRCAsyncRequest> KRMRoot::removeUserClient_completionHandler(const std::shared_ptr<KRMUserClient>& client,
                                                                              plat::Completion<> handler) {
  auto request = KRCAsyncRequest::offlineSupportedRequest();
  KRMSharedCompletion reply(KRMReplyForAsyncRequest(request, std::move(handler)));
  // An account already gone has nothing left to remove or to tell of.
  if (!client || std::find(userClients_.begin(), userClients_.end(), client) == userClients_.end()) {
    reply(kNoSuchUserClientResultCode);
    return request;
  }
  auto chat = partsFactory_->chatClientForAccount(client->userAccount());
  const plat::Data token = deviceToken_;
  std::weak_ptr<KRMRoot> weak = self();
  queues()->dispatchOnSyncQueue([weak, chat, token, client, reply] {
    auto finish = [weak, client, reply](int32_t code) {
      queues()->dispatchOnMainQueue([weak, client, reply, code] {
        auto root = weak.lock();
        // Two removals under way at once: only the first that ends removes
        // the account and tells of it.
        const bool signedIn =
            root && std::find(root->userClients_.begin(), root->userClients_.end(), client) != root->userClients_.end();
        if (code == 0 && signedIn) {
          root->clearNotifications();
          client->goOfflineWithShutdown(true);
          auto& clients = root->userClients_;
          clients.erase(std::remove(clients.begin(), clients.end(), client), clients.end());
          auto& keys = root->userClientsPersistenceKeys_;
          keys.erase(std::remove(keys.begin(), keys.end(), client->userAccount()->persistenceKey()), keys.end());
          root->writeAccountList();
          client->userAccount()->removeUserAccount();
        }
        reply(code);
        if (code == 0 && signedIn) {
          root->tellObservers([root, client](const std::shared_ptr<KRMRootObserver>& o) {
            o->root_didRemoveUserClient_withReason(root, client, 0);
          });
        }
      });
    };
    if (!chat) return finish(3);
    if (token.empty()) return finish(0);  // never registered: nothing to unregister
    chat->unregisterDeviceWithToken_completionHandler(token, finish);
  });
  return request;
}

void KRMRoot::removeUserClient_withAuthError(const std::shared_ptr<KRMUserClient>& client, bool authError) {
  if (!client) return;
  client->goOfflineWithShutdown(true);
  userClients_.erase(std::remove(userClients_.begin(), userClients_.end(), client), userClients_.end());
  if (authError) addEmailAddressToSignedOutList(client->selfEmailAddress());
  // The push token is given back too: a dropped account must not go on
  // receiving pushes for this device. Best effort; the answer is not awaited.
  if (!deviceToken_.empty()) {
    if (auto chat = partsFactory_->chatClientForAccount(client->userAccount())) {
      const plat::Data token = deviceToken_;
      queues()->dispatchOnSyncQueue([chat, token] { chat->unregisterDeviceWithToken_completionHandler(token, [chat](int32_t) {}); });
    }
  }
  removePersistentUserDataForAccount(client->userAccount());
}

void KRMRoot::removePersistentUserDataForAccount(const std::shared_ptr<KRMUserAccount>& account) {
  if (!account) return;
  auto& keys = userClientsPersistenceKeys_;
  keys.erase(std::remove(keys.begin(), keys.end(), account->persistenceKey()), keys.end());
  writeAccountList();
  account->removeUserAccount();
}

void KRMRoot::invalidateAuthenticationForUserAccount(const std::shared_ptr<KRMUserAccount>& account) {
  for (const auto& client : userClients_) {
    if (client->userAccount() != account) continue;
    auto dropped = client;
    removeUserClient_withAuthError(dropped, true);
    auto root = self();
    tellObservers([root, dropped](const std::shared_ptr<KRMRootObserver>& o) {
      o->root_didRemoveUserClient_withReason(root, dropped, 1);
    });
    return;
  }
}

void KRMRoot::resetUserClient(const std::shared_ptr<KRMUserClient>& client) {
  if (!client || client->state() == KRMUserClient::kStateShutdown) return;
  if (std::find(userClients_.begin(), userClients_.end(), client) == userClients_.end()) return;
  auto authentication = client->userAccount()->oAuth2Authentication();
  removeUserClient_withAuthError(client, false);
  std::weak_ptr<KRMRoot> weak = self();
  addNewUserClientWithOAuth2Authentication_dispatchUserCreatedEvent_completionHandler(
      authentication, false, [weak, client](int32_t, std::shared_ptr<KRMUserClient> fresh) {
        if (auto root = weak.lock()) {
          root->tellObservers([root, client, fresh](const std::shared_ptr<KRMRootObserver>& o) {
            o->root_didResetUserClient_toUserClient(root, client, fresh);
          });
        }
      });
}

void KRMRoot::addEmailAddressToSignedOutList(const std::string& email) {
  if (std::find(signedOutEmailAddresses_.begin(), signedOutEmailAddresses_.end(), email) == signedOutEmailAddresses_.end()) {
    signedOutEmailAddresses_.push_back(email);
  }
  writeSignedOutList();
}

void KRMRoot::removeEmailAddressFromSignedOutList(const std::string& email) {
  signedOutEmailAddresses_.erase(std::remove(signedOutEmailAddresses_.begin(), signedOutEmailAddresses_.end(), email),
                                 signedOutEmailAddresses_.end());
  writeSignedOutList();
}
