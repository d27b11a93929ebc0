// The persons client of one account: person look-ups for the conversations,
// the calls and the screens from the persons store; fetching through the
// chat API's contact requests what the store does not know; the suggested
// contacts, search, local contacts (resolved or invited), blocking through
// the social network, and a refresh of stale persons while online.
//
// Queues: the store, the look-ups and the operations on the sync queue
// (affinity 3; the chat API answers there too; the synchronous look-ups and
// the store's writers check it in Debug builds), except the phone
// participants (main queue). Going online and offline and the refresh task
// belong to the main queue. Each operation's handler runs on the queue its
// comment names and is called exactly once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Model/Source/Implementation/Conversations/KRMConversationEntities.h"
#include "Model/Source/Implementation/KRMUserClientParts.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Model/Source/Implementation/Persons/KRMPersonsVexoClient.h"
#include "Platform/Dispatch/Affinity.h"
#include "Platform/Dispatch/Block.h"

class CPBClientEntity;
class CPBClientEntityLookupSpec;
class KRCBackgroundTask;
class KRMAvatarsClient;
class KRMDorvanChatClientProtocol;
class KRMLocalContact;
class KRMPersonsStore;
class KRMPersonsSyncInfo;
class KRMSqliteDatabase;
class KRMUserAccount;
class KRMUserClient;

inline constexpr double kKRMPersonsInitialRefreshDelay = 2.0;
inline constexpr double kKRMPersonsRefreshAgainDelay = 5.0;
inline constexpr double kKRMPersonsRegularRefreshDelay = 60.0 * 60.0;
inline constexpr int64_t kKRMPersonsStaleAgeMicros = 12LL * 3600LL * 1000000LL;
// Seconds since the last suggestions fetch after which going online fetches
// them again (eight hours).
inline constexpr double kKRMPersonsSuggestedContactsSyncInterval = 28800.0;
inline constexpr int32_t kKRMPersonsSuggestedContactsMaxResults = 50;

class KRMPersonsSyncer : public virtual KRMSyncerLifecycle,
                         public KRMConversationsPersonsClient,
                         public KRMVexoClientDelegate,
                         public std::enable_shared_from_this<KRMPersonsSyncer> {
 public:
  using PersonRef = std::shared_ptr<KRMPerson>;
  using PersonsById = std::map<KRMPersonId, PersonRef>;
  // Each answers once; one lost on some path answers its drop code.
  using CodeHandler = plat::Completion<>;
  using PersonHandler = plat::Completion<PersonRef>;
  using PersonsByIdHandler = plat::Completion<PersonsById>;
  using PersonsHandler = plat::Completion<std::vector<PersonRef>>;
  // Code and whether anything was refreshed.
  using RefreshHandler = plat::Completion<bool>;

  // Makes itself the social-network client's delegate and the store on
  // `sqliteDatabase` (the account's chat database).
  static std::shared_ptr<KRMPersonsSyncer> initWithUserClient_avatarsClient_vexoClient_userAccount_dorvanChatClient_sqliteDatabase_personsSyncInfo(
      std::weak_ptr<KRMUserClient> userClient, std::shared_ptr<KRMAvatarsClient> avatarsClient,
      std::shared_ptr<KRMPersonsVexoClient> vexoClient, std::shared_ptr<KRMUserAccount> userAccount,
      std::shared_ptr<KRMDorvanChatClientProtocol> dorvanChatClient, std::shared_ptr<KRMSqliteDatabase> sqliteDatabase,
      std::shared_ptr<KRMPersonsSyncInfo> personsSyncInfo);
  ~KRMPersonsSyncer() override;

  // KRMSyncerLifecycle: the first on the sync queue, the others on the main queue.
  bool initializeSyncerWithDataStoreFromVersion(uint32_t version) override;
  void goOnline() override;
  void goOfflineWithShutdown(bool shutdown) override;

  // Synchronous look-ups (sync queue; the phone participant on the main queue).
  int32_t personFromPersonId_partialIfNotFound_outPerson(const KRMPersonId& personId, bool partialIfNotFound,
                                                         PersonRef* outPerson);
  int32_t personsFromPersonIds_addPartialsIfNotFound_outPersons(const std::set<KRMPersonId>& personIds,
                                                                bool addPartials, PersonsById* outPersons);
  int32_t pstnPersonWithJid_displayName_outPerson(const std::string& jid, const std::string& displayName,
                                                  PersonRef* outPerson);

  // KRMConversationsPersonsClient (sync queue).
  KRMPersonRef selfPerson() const override;
  int32_t personFromPersonId_partialIfNotFound_outPerson(const KRMPersonId& personId, bool partialIfNotFound,
                                                         KRMPersonRef* outPerson) override;
  int32_t personsFromPersonIds_addPartialsIfNotFound_outPersons(
      const std::vector<KRMPersonId>& personIds, bool addPartials,
      std::unordered_map<KRMPersonId, KRMPersonRef>* outPersons) override;
  void prunedOneToOneConversationWithPersonId(const KRMPersonId& personId) override;

  // Asynchronous operations; each may be called from any queue and starts
  // on the sync queue.
  // Handler on the callback queue.
  void personFromPersonId_partialIfNotFound_cacheOnlyLookup_completionHandler(const KRMPersonId& personId,
                                                                              bool partialIfNotFound,
                                                                              bool cacheOnlyLookup,
                                                                              PersonHandler handler);
  // Handler on the callback queue; failed requests and writes answer on the sync queue.
  void personsFromPersonIds_addPartialsIfNotFound_completionHandler(const std::set<KRMPersonId>& personIds,
                                                                    bool addPartials, PersonsByIdHandler handler);
  // Handlers on the sync queue from here on, unless noted.
  void primePersonsWithPersonIds_completionHandler(const std::set<KRMPersonId>& personIds, CodeHandler handler) override;
  // Objects that are not persons are skipped.
  void ensurePersonsPersisted_completionHandler(const std::vector<std::shared_ptr<KRMConversationsEntity>>& entities,
                                                CodeHandler handler) override;
  void fetchAndAddPersonsWithPersonIds_completionHandler(const std::set<KRMPersonId>& personIds, CodeHandler handler);
  // Handler on the callback queue.
  void forceRefreshPersonWithPersonId_completionHandler(const KRMPersonId& personId, CodeHandler handler);
  // Circles in the context are left out of the request.
  void suggestedPersonsForEntityContext_maxResults_completionHandler(
      const std::vector<std::shared_ptr<KRMConversationsEntity>>& entityContext, int32_t maxResults,
      PersonsHandler handler);
  void refreshSuggestedPersonsWithMaxResults_completionHandler(int32_t maxResults, CodeHandler handler);
  void searchPersonsForQuery_maxResults_completionHandler(const std::string& query, int32_t maxResults,
                                                          PersonsHandler handler);
  void personsFromLocalContact_completionHandler(const std::shared_ptr<KRMLocalContact>& localContact,
                                                 PersonsHandler handler);
  void inviteLocalContact_completionHandler(const std::shared_ptr<KRMLocalContact>& localContact, CodeHandler handler);
  // Handler where the social-network client answers.
  void block_person_completionHandler(bool block, const PersonRef& person, CodeHandler handler);
  // KRMVexoClientDelegate: handler on the callback queue.
  void blockChangedForObfuscatedTerrelId_isBlockedNow_completionHandler(const std::string& obfuscatedTerrelId,
                                                                       bool isBlockedNow, CodeHandler handler) override;

  // Sync queue.
  void updateHasOneToOneConversationWithPersonIds(const std::vector<KRMPersonId>& personIds) override;

  // The periodic refresh (sync queue; the rescheduling hops to the main queue).
  void performPersonsRefresh(RefreshHandler handler);
  void performAndReschedulePersonsRefresh();

  const std::shared_ptr<KRMPersonsVexoClient>& vexoClient() const { return vexoClient_; }
  PersonRef typedSelfPerson() const;
  PersonRef unknownPerson() const;
  const std::shared_ptr<KRMPersonsStore>& personsStore() const { return personsStore_; }
  const std::shared_ptr<KRMPersonsSyncInfo>& personsSyncInfo() const { return personsSyncInfo_; }
  // Main queue.
  bool isOnline() const { return isOnline_; }
  bool hasPendingRefreshTask() const;
  // "KRMPersonsSyncer(<self e-mail address>)"
  std::string debugIdentity() const;

 private:
  KRMPersonsSyncer() = default;
  // The region for phone numbers: the account's verified number's, else the default.
  std::string regionCode() const;
  void sendLookups(const std::vector<std::shared_ptr<CPBClientEntityLookupSpec>>& specs,
                   plat::Completion<std::vector<std::shared_ptr<CPBClientEntity>>> handler);
  // The entities written in one transaction; 23 when the write failed.
  int32_t writeEntities(const std::vector<std::shared_ptr<CPBClientEntity>>& entities, int32_t suggestedType,
                        std::vector<PersonRef>* outPersons);
  void scheduleRefreshAfterDelay(double delaySeconds, const char* taskName);
  void answerOnSyncQueue(CodeHandler handler, int32_t code) const;
  void answerOnCallbackQueue(plat::Block block) const;

  plat::AffinityChecker syncQueueChecker_;
  std::weak_ptr<KRMUserClient> userClient_;
  bool hasUserClient_ = false;
  std::shared_ptr<KRMDorvanChatClientProtocol> dorvanChatClient_;
  std::shared_ptr<KRMPersonsVexoClient> vexoClient_;
  std::shared_ptr<KRMPersonsStore> personsStore_;
  std::shared_ptr<KRMUserAccount> userAccount_;
  std::shared_ptr<KRMPersonsSyncInfo> personsSyncInfo_;
  bool isOnline_ = false;                                            // main queue
  std::shared_ptr<KRCBackgroundTask> personsRefreshBackgroundTask_;  // main queue
};
