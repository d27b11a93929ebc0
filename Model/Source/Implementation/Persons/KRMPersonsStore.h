// The persons of one account in the table "persons" of its chat database,
// and the one live KRMPerson per person id: a person that somebody holds is
// handed out again; one that nobody holds is made anew from its row. The
// store also holds the account's self person and the unknown person for
// the account's life, and the phone participants of calls (never stored)
// weakly by jid.
//
// Every operation answers 0 or KRMPersonsStoreFailure (23); look-ups of ids
// without a row answer 0 and no person. Values are always bound.
//
// Queue: the sync queue (affinity 3), except the phone participants, which
// the call model asks for on the main queue. Callers that write several
// entities bracket them with beginTransaction()/endTransaction().
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Common/Source/KRCWeakMutableDictionary.h"
#include "Model/Source/Implementation/Persistence/KRMAbstractStore.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"

class CPBClientEntity;
class CPBClientParticipantId;
class KRMAbstractSqlStatement;
class KRMInsertOrUpdateSqliteStatement;
class KRMQuerySqliteStatement;
class KRMUpdateSqliteStatement;

inline constexpr int32_t KRMPersonsStoreFailure = 23;
inline constexpr uint32_t KRMPersonsStoreBatchSize = 10;
inline constexpr uint32_t KRMPersonsStoreStaleLimit = 100;

// Kinds of entity writes.
enum : int32_t {
  KRMSuggestedTypeNone = 0,         // an ordinary write
  KRMSuggestedTypeOwn = 1,          // the user's suggestions list: replaces the stored order
  KRMSuggestedTypeForPersons = 2,   // suggestions for given persons: ordinary, named ones only
};

// Person ids of the chat API: a chat id without its one leading "g".
KRMPersonId KRMPersonIdFromChatId(const std::string& chatId);
KRMPersonId KRMPersonIdForParticipantId(const std::shared_ptr<CPBClientParticipantId>& participantId);
KRMPersonId KRMPersonIdForEntity(const std::shared_ptr<CPBClientEntity>& entity);
std::shared_ptr<CPBClientParticipantId> KRMParticipantIdForPerson(const KRMPersonId& personId);

class KRMPersonsStore : public KRMAbstractStore {
 public:
  using PersonRef = std::shared_ptr<KRMPerson>;
  using Entities = std::vector<std::shared_ptr<CPBClientEntity>>;

  static std::shared_ptr<KRMPersonsStore> initWithUserClient_personsSyncer_avatarsClient_vexoClient_userAccount_sqliteDatabase(
      const KRMPerson::Collaborators& collaborators, std::shared_ptr<KRMUserAccount> userAccount,
      std::shared_ptr<KRMSqliteDatabase> sqliteDatabase);
  ~KRMPersonsStore() override;

  bool initializeDataStoreFromVersion(uint32_t storedVersion) override;
  bool createDataStore() override;
  bool migrateDataStoreFromVersion(uint32_t storedVersion) override;
  void shutdownStore() override;

  const std::shared_ptr<KRMPersonsVexoClient>& vexoClient() const { return collaborators_.vexoClient; }
  const PersonRef& selfPerson() const { return selfPerson_; }
  const PersonRef& unknownPerson() const { return unknownPerson_; }

  // Look-ups.
  int32_t personFromPersonId_cacheOnlyLookup_outPerson(const KRMPersonId& personId, bool cacheOnlyLookup,
                                                       PersonRef* outPerson);
  int32_t partialPersonForPersonId_outPerson(const KRMPersonId& personId, PersonRef* outPerson);
  int32_t personsForPersonIds_outNotFoundPersonIds_outPersons(const std::set<KRMPersonId>& personIds,
                                                              std::set<KRMPersonId>* outNotFoundPersonIds,
                                                              std::map<KRMPersonId, PersonRef>* outPersons);
  // The ids without a row; the memory cache is not asked.
  int32_t findNonCachedPersonIds_outNotFoundPersonIds(const std::set<KRMPersonId>& personIds,
                                                      std::set<KRMPersonId>* outNotFoundPersonIds);
  // At most KRMPersonsStoreStaleLimit ids written at or before `timestamp`.
  int32_t findStalePersonIdsForTimestamp_outStalePersonIds(int64_t timestampMicros, std::set<KRMPersonId>* outStalePersonIds);
  int32_t querySuggestedPersons(std::vector<PersonRef>* outPersons);
  // Main queue.
  int32_t pstnPersonFromJid_displayName_outPerson(const std::string& jid, const std::string& displayName,
                                                  PersonRef* outPerson);
  // The cached person of the entity, or one made from it that is cached
  // but never written.
  PersonRef transientPersonForEntityProto(const std::shared_ptr<CPBClientEntity>& entity);

  // Writes.
  int32_t insertOrReplaceEntityProto_outPerson(const std::shared_ptr<CPBClientEntity>& entity, PersonRef* outPerson);
  int32_t insertOrReplaceEntityProto_suggestedType_suggestedIndex(const std::shared_ptr<CPBClientEntity>& entity,
                                                                  int32_t suggestedType, int32_t suggestedIndex);
  int32_t insertOrReplaceEntityProto_suggestedType_suggestedIndex_outPerson(
      const std::shared_ptr<CPBClientEntity>& entity, int32_t suggestedType, int32_t suggestedIndex,
      PersonRef* outPerson);
  int32_t insertOrReplaceEntitiesProto_suggestedType(const Entities& entities, int32_t suggestedType);
  int32_t insertOrReplaceEntitiesProto_suggestedType_outPersons(const Entities& entities, int32_t suggestedType,
                                                                std::vector<PersonRef>* outPersons);
  int32_t insertOrReplacePersonWithPersonId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_suggestedType_suggestedIndex(
      const KRMPersonId& personId, int32_t personType, const std::optional<std::string>& displayName,
      const std::optional<std::string>& firstName, bool isBlocked, const std::optional<std::string>& avatarUrlSuffix,
      int32_t suggestedType, int32_t suggestedIndex);

  // Flags.
  int32_t updateIsBlocked_forPersonId(bool isBlocked, const KRMPersonId& personId);
  int32_t updateHasOneToOneConversationWithPersonIds(const std::vector<KRMPersonId>& personIds);
  int32_t prunedOneToOneConversationWithPersonId(const KRMPersonId& personId);

 private:
  KRMPersonsStore(const KRMPerson::Collaborators& collaborators, std::shared_ptr<KRMUserAccount> userAccount,
                  std::shared_ptr<KRMSqliteDatabase> sqliteDatabase);
  bool prepareStatements();
  // The cached person of the current row, or a new one from it, cached.
  PersonRef personForCurrentRow(const KRMQuerySqliteStatement& query);
  // Runs the ids through a ten-placeholder statement batch by batch.
  int32_t forEachBatch(const std::shared_ptr<KRMQuerySqliteStatement>& statement, const std::set<KRMPersonId>& ids,
                       const std::function<void(const KRMQuerySqliteStatement&)>& row);
  int32_t setOneToOneFlag(bool flag, const std::vector<KRMPersonId>& personIds);

  KRMPerson::Collaborators collaborators_;
  std::shared_ptr<KRMUserAccount> userAccount_;
  PersonRef selfPerson_;
  PersonRef unknownPerson_;
  std::shared_ptr<KRMInsertOrUpdateSqliteStatement> insertOrUpdatePerson_;
  std::shared_ptr<KRMInsertOrUpdateSqliteStatement> insertOrUpdateSuggestedPerson_;
  std::shared_ptr<KRMUpdateSqliteStatement> clearSuggested_;
  std::shared_ptr<KRMUpdateSqliteStatement> updateBlocked_;
  std::shared_ptr<KRMUpdateSqliteStatement> updateOneToOne_;
  std::shared_ptr<KRMQuerySqliteStatement> personById_;
  std::shared_ptr<KRMQuerySqliteStatement> personsByIds_;
  std::shared_ptr<KRMQuerySqliteStatement> suggestedPersons_;
  std::shared_ptr<KRMQuerySqliteStatement> stalePersonIds_;
  std::vector<std::shared_ptr<KRMAbstractSqlStatement>> statements_;
  std::shared_ptr<KRCWeakMutableDictionary<std::string, KRMPerson>> pstnPersonsCache_;
};
