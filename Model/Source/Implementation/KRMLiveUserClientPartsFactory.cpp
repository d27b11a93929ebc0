#include "Model/Source/Implementation/KRMLiveUserClientPartsFactory.h"

#include "Model/Source/Implementation/Dorvan/KRMDorvanChatClient.h"
#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "Model/Source/Implementation/KRMXmppConnectionAdapter.h"
#include "libdrellmobile/xmpp/callroomconstants.h"

std::shared_ptr<KRMLiveUserClientPartsFactory> KRMLiveUserClientPartsFactory::factoryWithSettings(
    const KRMRootServiceSettings& settings) {
  KRMXmppSetSettings(settings.xmppSettings());
  if (!settings.apiFrontEndHost.empty()) KRMDorvanChatSetHosts({settings.apiFrontEndHost, settings.apiFrontEndHost});
  if (!settings.webHost.empty()) {
    vesk::SetParluxNamespaceHost(settings.webHost);
    vesk::SetPstnConferenceNamespaceHost(settings.webHost);
  }
  return std::shared_ptr<KRMLiveUserClientPartsFactory>(new KRMLiveUserClientPartsFactory(settings));
}

KRMUserClientPartSet KRMLiveUserClientPartsFactory::partsForUserClient(const std::shared_ptr<KRMUserClient>& userClient,
                                                                       const std::shared_ptr<KRMUserAccount>& account) {
  KRMUserClientPartSet parts;
  if (userClient && account) {
    // The manager holds the user client weakly (it is owned through it) and
    // asks the account for every token.
    parts.xmppClient = std::make_shared<KRMXmppConnectionAdapter>(userClient, account);
  }
  parts.dorvanChatClient = chatClientForAccount(account);
  return parts;
}

std::shared_ptr<KRMDorvanChatApi> KRMLiveUserClientPartsFactory::chatClientForAccount(
    const std::shared_ptr<KRMUserAccount>& account) {
  return account ? KRMDorvanChatClient::initWithNetworkApiDelegate(account) : nullptr;
}

std::shared_ptr<KRMTavloProtocol> KRMLiveUserClientPartsFactory::tavloForUserClient(
    const std::shared_ptr<KRMUserClient>&, const std::string&, const std::string&, int32_t, bool) {
  return nullptr;
}
