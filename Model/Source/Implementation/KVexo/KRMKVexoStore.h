// The account's social-network database: the people rows (keyed by the
// bytes of their member id) and the circles rows, their prepared statements,
// and the one live object per person made from the rows.
//
// Bound to the social-network sync queue (affinity 4): every operation,
// the object cache and the statements belong there. Codes: 0, or 23 for a
// failed write.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Model/Source/Implementation/Persistence/KRMAbstractStore.h"

class KRMAvatarsClient;
class KRMDeleteSqliteStatement;
class KRMInsertSqliteStatement;
class KRMKVexoCircle;
class KRMKVexoOwner;
class KRMKVexoPerson;
class KRMKVexoSyncer;
class KRMQuerySqliteStatement;
class KRPBMemberId;
class KTLVexoiDataCirclePerson;

// The owner, avatars client and syncer are held weakly, as the syncer owns this store and a strong
// pointer back would keep both alive for ever.
class KRMKVexoStore : public KRMAbstractStore {
 public:
  static std::shared_ptr<KRMKVexoStore> initWithUserClient_avatarsClient_vexoSyncer_sqliteDatabase(
      const std::weak_ptr<KRMKVexoOwner>& userClient, const std::weak_ptr<KRMAvatarsClient>& avatarsClient,
      const std::weak_ptr<KRMKVexoSyncer>& vexoSyncer, std::shared_ptr<KRMSqliteDatabase> database);
  ~KRMKVexoStore() override;

  // Must succeed before the row operations are of use: it prepares the statements they check for.
  bool initializeDataStoreFromVersion(uint32_t storedVersion) override;
  bool createDataStore() override;
  bool migrateDataStoreFromVersion(uint32_t storedVersion) override;
  // Returns before the statements are finalized; that work is posted to the sync queue.
  void shutdownStore() override;

  // All or nothing for the returned list, though not for rows already written; run it inside a
  // transaction.
  int32_t insertOrReplacePersonsWithDataCirclePersons_outVexoPersons(
      const std::vector<std::shared_ptr<KTLVexoiDataCirclePerson>>& personsData,
      std::vector<std::shared_ptr<KRMKVexoPerson>>* outPersons);
  int32_t insertOrReplacePersonWithDataCirclePerson_outVexoPerson(const std::shared_ptr<KTLVexoiDataCirclePerson>& data,
                                                                  std::shared_ptr<KRMKVexoPerson>* outPerson);
  // A person not found is code 0 with a null pointer, here and in the lookup below.
  int32_t personForMemberId_outPerson(const std::shared_ptr<KRPBMemberId>& memberId,
                                      std::shared_ptr<KRMKVexoPerson>* outPerson);
  // The cache-only form runs no query, so it finds just the people who have a live cached object.
  int32_t personForObfuscatedTerrelId_cacheOnlyLookup_outPerson(const std::string& obfuscatedTerrelId,
                                                                bool cacheOnlyLookup,
                                                                std::shared_ptr<KRMKVexoPerson>* outPerson);
  int32_t loadAllCircles(std::vector<std::shared_ptr<KRMKVexoCircle>>* outCircles);
  // Takes the complete set of circles, since the old rows are deleted first.
  int32_t writeAllCircles(const std::vector<std::shared_ptr<KRMKVexoCircle>>& circles);

 private:
  KRMKVexoStore(const std::weak_ptr<KRMKVexoOwner>& userClient, const std::weak_ptr<KRMAvatarsClient>& avatarsClient,
                const std::weak_ptr<KRMKVexoSyncer>& vexoSyncer, std::shared_ptr<KRMSqliteDatabase> database);
  // Expects a query already standing on a row, and adds the new person to the cache.
  int32_t createKVexoPersonForQuery_outPerson(const KRMQuerySqliteStatement& query,
                                              std::shared_ptr<KRMKVexoPerson>* outPerson);

  // Passed on to the people this store creates; circles get the owner and the syncer.
  std::weak_ptr<KRMKVexoOwner> userClient_;
  std::weak_ptr<KRMAvatarsClient> avatarsClient_;
  std::weak_ptr<KRMKVexoSyncer> vexoSyncer_;
  // The six statements stay null until initialization prepares them, which is why the operations
  // test them before use.
  std::shared_ptr<KRMInsertSqliteStatement> insertOrReplacePersonsByMemberIdSqlStmt_;
  std::shared_ptr<KRMQuerySqliteStatement> queryPersonByMemberIdSqlStmt_;
  std::shared_ptr<KRMQuerySqliteStatement> queryPersonByObfuscatedTerrelIdSqlStmt_;
  std::shared_ptr<KRMDeleteSqliteStatement> deleteAllCirclesSqlStmt_;
  std::shared_ptr<KRMInsertSqliteStatement> insertOrReplaceCircleByFocusIdSqlStmt_;
  std::shared_ptr<KRMQuerySqliteStatement> queryAllCirclesSqlStmt_;
};
