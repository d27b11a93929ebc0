/*
 * Builds the network and sync parts of a user client and wires them to each other. Host settings
 * are applied first, when the factory is made; partsForUserClient then creates one chat client and
 * shares it between the chat adapter, the persons syncer and the conversations maker. The
 * conversations part is only a deferred shell, whose maker runs at the store start. Adapters
 * narrow the concrete persons and call clients to the interfaces the user client holds, and the
 * lookups near the end cast back to reach the concrete objects.
 */
#include "Model/Source/Implementation/KRMLiveUserClientPartsFactory.h"

#include <set>

#include "Model/Source/Implementation/Analytics/KRMAnalytics.h"
#include "Model/Source/Implementation/Analytics/KRMAnalyticsSettings.h"
#include "Common/Source/KRCDateUtilities.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationSyncInfo.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationsSyncer.h"
#include "Model/Source/Implementation/Dorvan/KRMDorvanChatApiAdapter.h"
#include "Model/Source/Implementation/Dorvan/KRMDorvanChatClient.h"
#include "Model/Source/Implementation/Dorvan/KRMDorvanTavloClient.h"
#include "Model/Source/Implementation/KRMAsyncReply.h"
#include "Model/Source/Implementation/KRMDeferredConversationsClient.h"
#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "Model/Source/Implementation/Persons/KRMPersonsSyncInfo.h"
#include "Model/Source/Implementation/Persons/KRMPersonsSyncer.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/TAPBTavloClient.rpb.h"
#include "Model/Source/Implementation/Xmpp/KRMXmppConnection.h"

namespace {

// The persons syncer as the user client and the root hold it.
class KRMPersonsClientAdapter : public KRMPersonsClient {
 public:
  // The forwarding methods use the syncer unchecked, so it must not be null; partsForUserClient
  // makes the adapter only when it has a syncer.
  explicit KRMPersonsClientAdapter(std::shared_ptr<KRMPersonsSyncer> syncer) : syncer_(std::move(syncer)) {}
  const std::shared_ptr<KRMPersonsSyncer>& syncer() const { return syncer_; }
  bool initializeSyncerWithDataStoreFromVersion(uint32_t version) override {
    return syncer_->initializeSyncerWithDataStoreFromVersion(version);
  }
  void goOnline() override { syncer_->goOnline(); }
  void goOfflineWithShutdown(bool shutdown) override { syncer_->goOfflineWithShutdown(shutdown); }
  KRMPersonRef selfPerson() const override { return syncer_->selfPerson(); }
  void personFromPersonId_partialIfNotFound_cacheOnlyLookup_completionHandler(
      const KRMPersonId& personId, bool partialIfNotFound, bool cacheOnly,
      plat::Completion<KRMPersonRef> completion) override {
    // The syncer takes a copyable callback, so the completion is shared among the copies. If the
    // syncer releases them all without calling, the completion still answers its drop.
    KRMSharedCompletion handler(std::move(completion));
    syncer_->personFromPersonId_partialIfNotFound_cacheOnlyLookup_completionHandler(
        personId, partialIfNotFound, cacheOnly, [handler](int32_t code, std::shared_ptr<KRMPerson> person) {
          // False once answered, so a repeated callback stops here.
          if (handler) handler(code, person);
        });
  }
  void suggestedPersonsForEntityContext_maxResults_completionHandler(const std::vector<KRMEntityRef>& entityContext,
                                                                     int32_t maxResults, PersonsHandler handler) override {
    syncer_->suggestedPersonsForEntityContext_maxResults_completionHandler(entityContext, maxResults, std::move(handler));
  }
  void searchPersonsForQuery_maxResults_completionHandler(const std::string& query, int32_t maxResults,
                                                          PersonsHandler handler) override {
    syncer_->searchPersonsForQuery_maxResults_completionHandler(query, maxResults, std::move(handler));
  }
  void personsFromLocalContact_completionHandler(const std::shared_ptr<KRMLocalContact>& localContact,
                                                 PersonsHandler handler) override {
    syncer_->personsFromLocalContact_completionHandler(localContact, std::move(handler));
  }
  void inviteLocalContact_completionHandler(const std::shared_ptr<KRMLocalContact>& localContact,
                                            plat::Completion<> completion) override {
    KRMSharedCompletion handler(std::move(completion));
    // The shared completion takes just a code here, so it serves as the callback itself, without a
    // lambda around it.
    syncer_->inviteLocalContact_completionHandler(localContact, std::move(handler));
  }
  // In the order asked, without the ones not found.
  void personsFromPersonIds_addPartialsIfNotFound_completionHandler(
      const std::vector<KRMPersonId>& personIds, bool addPartials,
      plat::Completion<KRMEntityList> completion) override {
    KRMSharedCompletion handler(std::move(completion));
    // The set removes repeated ids before the lookup, and loses the caller's order with them. The
    // callback therefore captures the original vector to restore both.
    syncer_->personsFromPersonIds_addPartialsIfNotFound_completionHandler(
        std::set<KRMPersonId>(personIds.begin(), personIds.end()), addPartials,
        [personIds, handler](int32_t code, KRMPersonsSyncer::PersonsById persons) {
          KRMEntityList ordered;
          // Walks the ids as asked, not the result map. Asked for B, A, B with both found, the
          // list is B, A, B; with A missing or null it is B, B. Positions therefore need not match
          // the ids passed in.
          for (const auto& personId : personIds) {
            auto it = persons.find(personId);
            if (it != persons.end() && it->second) ordered.push_back(it->second);
          }
          if (handler) handler(code, ordered);
        });
  }

 private:
  std::shared_ptr<KRMPersonsSyncer> syncer_;
};

// The call API client as the user client and the root read it: the call's
// id, and whether the details carry a call and its conversation.
class KRMDorvanTavloApiAdapter : public KRMDorvanTavloApi {
 public:
  // The client is used unchecked and must not be null; partsForUserClient leaves the part unset
  // when no client could be made.
  explicit KRMDorvanTavloApiAdapter(std::shared_ptr<KRMDorvanTavloClient> client) : client_(std::move(client)) {}
  const std::shared_ptr<KRMDorvanTavloClient>& client() const { return client_; }
  void fetchTavloDetailsForTavloId_completionHandler(
      const std::string& tavloId,
      plat::Completion<bool, const std::string&> completion) override {
    KRMSharedCompletion handler(std::move(completion));
    client_->fetchTavloDetailsForTavloId_completionHandler(
        tavloId, [handler](int32_t code, std::shared_ptr<TAPBTavloQueryResponse> response) {
          // The code is passed on unchanged beside this flag, so success alone does not mean a
          // call was found: code 0 with a response lacking one answers 0, false and an empty id.
          const bool hasTavlo = code == 0 && response && response->hasTavlo();
          std::string conversationId;
          // A call without a conversation answers true with an empty id, so the two values must be
          // read separately.
          if (hasTavlo && response->tavlo()->hasConversationId()) {
            conversationId = response->tavlo()->conversationId()->id_p();
          }
          handler(code, hasTavlo, conversationId);
        });
  }
  void resolveTavloForExternalId_externalService_completionHandler(
      const std::string& externalId, const std::string& externalService,
      plat::Completion<const std::string&> completion) override {
    KRMSharedCompletion handler(std::move(completion));
    // Wrapping the completion in answer's std::function needs a copyable callable, which the
    // shared completion is and its plain form need not be.
    client_->resolveTavloForExternalId_externalService_completionHandler(externalId, externalService, answer(handler));
  }
  void resolveTavloForInviteeIds_completionHandler(
      const std::vector<std::shared_ptr<CPBClientInviteeId>>& inviteeIds,
      plat::Completion<const std::string&> completion) override {
    KRMSharedCompletion handler(std::move(completion));
    client_->resolveTavloForInviteeIds_completionHandler(inviteeIds, answer(handler));
  }

 private:
  // Reduces a resolve response to the call's id. The id is empty for a nonzero code, even if a
  // response came with it, and also for code 0 with a null response; callers should check the id
  // as well as the code.
  static KRMDorvanTavloClient::Handler<TAPBTavloResolveResponse> answer(
      std::function<void(int32_t code, const std::string& tavloId)> handler) {
    return [handler](int32_t code, std::shared_ptr<TAPBTavloResolveResponse> response) {
      handler(code, code == 0 && response ? response->tavloId() : std::string());
    };
  }
  std::shared_ptr<KRMDorvanTavloClient> client_;
};

}  // namespace

// Hosts are stored through free functions, not in the factory, so they apply beyond this one
// instance. An empty host in the settings leaves the value already in force.
std::shared_ptr<KRMLiveUserClientPartsFactory> KRMLiveUserClientPartsFactory::factoryWithSettings(
    const KRMRootServiceSettings& settings) {
  KRMXmppSetSettings(settings.xmppSettings());
  if (!settings.apiFrontEndHost.empty()) {
    KRMDorvanChatSetHosts({settings.apiFrontEndHost, settings.apiFrontEndHost});
    // The one front end host fills both the production and the sandbox staging slot, so requests
    // to either go to the same place.
    KRMDorvanTavloSetHosts({settings.apiFrontEndHost, settings.apiFrontEndHost});
  }
  if (!settings.webHost.empty()) {
    KRMXmppSetCallNamespaceHost(settings.webHost);
  }
  if (!settings.analyticsHost.empty() || !settings.feedbackHost.empty()) {
    // Starts from the current settings, so giving only a feedback host keeps the collection host,
    // and the reverse.
    KRMAnalyticsSettings analytics = KRMAnalyticsGetSettings();
    if (!settings.analyticsHost.empty()) analytics.collectionHost = settings.analyticsHost;
    if (!settings.feedbackHost.empty()) analytics.feedbackHost = settings.feedbackHost;
    KRMAnalyticsSetSettings(analytics);
  }
  return std::shared_ptr<KRMLiveUserClientPartsFactory>(new KRMLiveUserClientPartsFactory(settings));
}

// Without a user client or an account the set comes back empty. The order below matters: the chat
// client and the vexo parts are inputs to the persons syncer, and all of them are inputs to the
// conversations maker.
KRMUserClientPartSet KRMLiveUserClientPartsFactory::partsForUserClient(const std::shared_ptr<KRMUserClient>& userClient,
                                                                       const std::shared_ptr<KRMUserAccount>& account,
                                                                       const KRMUserClientStores& stores) {
  KRMUserClientPartSet parts;
  if (!userClient || !account) return parts;
  // This single instance is also captured by the conversations maker, so it lives as long as any
  // of its holders.
  auto chat = KRMDorvanChatClient::initWithNetworkApiDelegate(account);
  parts.dorvanChatClient = std::make_shared<KRMDorvanChatApiAdapter>(chat);
  if (auto tavlos = KRMDorvanTavloClient::initWithNetworkApiDelegate(account)) {
    parts.dorvanTavloClient = std::make_shared<KRMDorvanTavloApiAdapter>(tavlos);
  }
  VexoParts vexo;
  // With no maker set, the vexo parts stay at their defaults and the syncers below receive those.
  if (vexoPartsMaker_) vexo = vexoPartsMaker_(userClient, account, stores);
  parts.vexoSyncer = vexo.vexoSyncer;
  // The persons keep their store in the chat database.
  auto persons = KRMPersonsSyncer::initWithUserClient_avatarsClient_vexoClient_userAccount_dorvanChatClient_sqliteDatabase_personsSyncInfo(
      userClient, stores.avatarsClient, vexo.personsVexoClient, account, chat, stores.chatDatabase,
      KRMPersonsSyncInfo::initWithUserDefaultsKey(account->personsSyncInfoKey()));
  if (persons) parts.personsSyncer = std::make_shared<KRMPersonsClientAdapter>(persons);
  // The conversations keep their store in the chat database too; the syncer
  // is made once that database is open and the persons have started.
  std::weak_ptr<KRMUserClient> weakClient = userClient;
  // The closures below end up inside parts the user client holds, so a strong pointer to it would
  // form a cycle and neither would be freed. The account is held weakly too, so the time source
  // does not prolong its life.
  std::weak_ptr<KRMUserAccount> weakAccount = account;
  // Copied out because stores is a reference that may be gone when the maker runs, long after this
  // method has returned.
  auto database = stores.chatDatabase;
  auto photos = stores.photosClient;
  auto vexoCircles = vexo.conversationsVexoClient;
  // Read now, so the maker does not depend on the account still being alive.
  const std::string syncInfoKey = account->conversationSyncInfoKey();
  parts.conversationsSyncer = std::make_shared<KRMDeferredConversationsClient>(
      [weakClient, weakAccount, database, chat, persons, vexoCircles, photos,
       syncInfoKey]() -> std::shared_ptr<KRMConversationsClient> {
        // Null here makes the deferred client's start return false, and its requests then answer
        // failures. Persons, circles and photos are passed on as they are, null included.
        if (!weakClient.lock() || !database || !chat) return nullptr;
        auto syncer = KRMConversationsSyncer::
            initWithUserClient_sqliteDatabase_dorvanChatClient_personsClient_vexoClient_photosClient_conversationSyncInfo(
                weakClient, database, chat, persons, vexoCircles, photos,
                KRMConversationSyncInfo::initWithUserDefaultsKey(syncInfoKey));
        if (!syncer) return nullptr;
        // Prefers the account's own server time; once the account is gone it converts the local
        // clock instead, so the syncer still gets a timestamp.
        syncer->setServerTimestampSource([weakAccount]() -> int64_t {
          auto held = weakAccount.lock();
          return held ? held->serverTimestampFromLocalClock() : KRCDateUtilities::serverTimestampInt64(plat::Date::now());
        });
        // Locks the user client for the length of the call; after it is gone, sync changes are
        // ignored.
        syncer->setSyncOngoingHandler([weakClient](bool ongoing) {
          if (auto client = weakClient.lock()) client->updateAndRaiseObservationIsConversationSyncOngoing(ongoing);
        });
        return syncer;
      });
  // The manager holds the user client weakly (it is owned through it) and
  // asks the account for every token.
  parts.xmppClient = KRMXmppConnectionCreate(userClient, account);
  return parts;
}

// Makes a new chat client on each call, separate from the one partsForUserClient shares among its
// parts. Serves callers that have an account but no user client.
std::shared_ptr<KRMDorvanChatApi> KRMLiveUserClientPartsFactory::chatClientForAccount(
    const std::shared_ptr<KRMUserAccount>& account) {
  if (!account) return nullptr;
  return std::make_shared<KRMDorvanChatApiAdapter>(KRMDorvanChatClient::initWithNetworkApiDelegate(account));
}

// Null when no call maker was provided or there is no user client, so callers must check the
// result.
std::shared_ptr<KRMTavloProtocol> KRMLiveUserClientPartsFactory::tavloForUserClient(
    const std::shared_ptr<KRMUserClient>& userClient, const std::string& tavloId, const std::string& nickId,
    int32_t ringMode, bool isVideoEnabled) {
  if (!tavloMaker_ || !userClient) return nullptr;
  return tavloMaker_(userClient, tavloId, nickId, ringMode, isVideoEnabled);
}

// The adapter type is private to this file, so this is the way from a user client to its concrete
// syncer. The cast gives null when the persons part is unset or is some other implementation.
std::shared_ptr<KRMPersonsSyncer> KRMLiveUserClientPartsFactory::personsSyncerOfUserClient(
    const std::shared_ptr<KRMUserClient>& userClient) {
  auto adapter = userClient ? std::dynamic_pointer_cast<KRMPersonsClientAdapter>(userClient->personsClient()) : nullptr;
  return adapter ? adapter->syncer() : nullptr;
}

// Unwraps the call client in the same way, with null for an unset part or a foreign
// implementation.
std::shared_ptr<KRMDorvanTavloClient> KRMLiveUserClientPartsFactory::dorvanTavloClientOfUserClient(
    const std::shared_ptr<KRMUserClient>& userClient) {
  auto adapter = userClient ? std::dynamic_pointer_cast<KRMDorvanTavloApiAdapter>(userClient->dorvanTavloClient()) : nullptr;
  return adapter ? adapter->client() : nullptr;
}

// Stores a provider rather than a client: the lookup happens each time analytics asks, so it
// follows user clients that come and go. The weak root keeps analytics from holding the root
// alive.
void KRMLiveUserClientPartsFactory::provideTavloClientsToAnalytics(const std::shared_ptr<KRMAnalytics>& analytics,
                                                                   const std::weak_ptr<KRMRoot>& root) {
  if (!analytics) return;
  analytics->setTavloClientProvider([root]() -> std::shared_ptr<KRMDorvanTavloClient> {
    auto held = root.lock();
    // The emptiness check must come before front(), which is undefined on an empty list.
    if (!held || held->userClients().empty()) return nullptr;
    // The first user client serves whichever account the log came from: with A and B signed in,
    // A's client is returned, and B's is not tried even if A has none.
    return dorvanTavloClientOfUserClient(held->userClients().front());
  });
}
