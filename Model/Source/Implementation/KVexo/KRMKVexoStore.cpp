/*
 * Keeps people and circles in two SQLite tables and turns rows back into live objects. A person
 * from the server is written first; then the cached object is updated, or the row is read back and
 * the new object cached, so callers keep sharing one object per person. Lookups try the cache
 * before the table and report a missing person as success with a null result. Circles are loaded
 * and replaced as a whole. The statements must be prepared by initializeDataStoreFromVersion
 * before rows can be read or written, and shutdownStore finalizes them.
 */
#include "Model/Source/Implementation/KVexo/KRMKVexoStore.h"

#include <optional>

#include "Common/Source/KRCAsyncQueues.h"

#include "ApiClient/VexoApi/KTLVexoiObjects.h"
#include "Common/Source/KRCLogLine.h"
#include "Common/Source/KRCURLStrings.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoCircle.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoPerson.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoTypes.h"
#include "Model/Source/Implementation/Persistence/KRMDeleteSqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMInsertSqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMQuerySqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMSqlStatementUsage.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteDatabase.h"
#include "ProtocolBuffers/PBArray.h"
#include "ProtocolBuffers/PBString.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"
#include "ProtocolBuffers/Schema/MemberIdAdditions.h"

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kStoreFailure = 23;

const char* const kPersonsSchema =
    "CREATE TABLE kvexo_persons ( kvexo_person_member_id BLOB, kvexo_person_email TEXT, "
    "kvexo_person_obfuscated_terrel_id TEXT, kvexo_person_display_name TEXT, kvexo_person_circle_focus_ids BLOB, "
    "kvexo_person_avatar_url_suffix TEXT, UNIQUE(kvexo_person_member_id)  ON CONFLICT REPLACE);"
    "CREATE INDEX index_kvexo_person_email ON kvexo_persons (kvexo_person_email);"
    "CREATE INDEX index_kvexo_person_obfuscated_terrel_id ON kvexo_persons (kvexo_person_obfuscated_terrel_id);";
const char* const kCirclesSchema =
    "CREATE TABLE kvexo_circles ( kvexo_circle_focus_id TEXT, kvexo_circle_display_name TEXT, "
    "kvexo_circle_member_ids BLOB, kvexo_circle_type INTEGER, kvexo_circle_policies INTEGER, "
    "UNIQUE(kvexo_circle_focus_id) ON CONFLICT REPLACE);";

// Shared by the insert and both person queries, so bind positions 0 to 5 and the column numbers
// read by the person's row initializer agree. Changing the order here means changing both of
// those.
#define KRM_KVEXO_PERSON_COLUMNS                                                                                   \
  "kvexo_person_member_id, kvexo_person_email, kvexo_person_obfuscated_terrel_id, kvexo_person_display_name, " \
  "kvexo_person_circle_focus_ids, kvexo_person_avatar_url_suffix"

// Only a view: the vector has to outlive the use of the span.
std::span<const uint8_t> span(const std::vector<uint8_t>& bytes) { return {bytes.data(), bytes.size()}; }

// Keeps one entry for each membership, with an empty string where the circle or its focus id is
// missing: memberships A, null, C give "A", "", "C". No membership list gives an empty result.
std::vector<std::string> focusIdsOfMemberships(const KTLVexoiDataCirclePerson& data) {
  std::vector<std::string> ids;
  if (auto memberships = data.membership()) {
    for (const auto& membership : *memberships) {
      auto circleId = membership ? membership->circleId() : nullptr;
      ids.push_back(circleId ? circleId->focusId().value_or("") : std::string());
    }
  }
  return ids;
}

}  // namespace

std::shared_ptr<KRMKVexoStore> KRMKVexoStore::initWithUserClient_avatarsClient_vexoSyncer_sqliteDatabase(
    const std::weak_ptr<KRMKVexoOwner>& userClient, const std::weak_ptr<KRMAvatarsClient>& avatarsClient,
    const std::weak_ptr<KRMKVexoSyncer>& vexoSyncer, std::shared_ptr<KRMSqliteDatabase> database) {
  return std::shared_ptr<KRMKVexoStore>(new KRMKVexoStore(userClient, avatarsClient, vexoSyncer, std::move(database)));
}

KRMKVexoStore::KRMKVexoStore(const std::weak_ptr<KRMKVexoOwner>& userClient,
                             const std::weak_ptr<KRMAvatarsClient>& avatarsClient,
                             const std::weak_ptr<KRMKVexoSyncer>& vexoSyncer,
                             std::shared_ptr<KRMSqliteDatabase> database)
    : KRMAbstractStore(std::move(database), 4),
      userClient_(userClient),
      avatarsClient_(avatarsClient),
      vexoSyncer_(vexoSyncer) {}

KRMKVexoStore::~KRMKVexoStore() = default;

// The persons text holds three statements, the table and its two indexes, run in one call. The
// first failure ends the loop, so the circles table is not tried after a failed persons table.
bool KRMKVexoStore::createDataStore() {
  for (const char* text : {kPersonsSchema, kCirclesSchema}) {
    if (!sqliteDatabase_->execSqlStatement(text)) {
      KRCLogFailure("Failed executing: %s", text);
      return false;
    }
  }
  return true;
}

bool KRMKVexoStore::migrateDataStoreFromVersion(uint32_t) { return true; }

// The base step has to come first, because SQLite cannot prepare a statement against a table that
// does not exist. The chain stops at the first statement that cannot be prepared and returns
// false; the later members then stay as they were.
bool KRMKVexoStore::initializeDataStoreFromVersion(uint32_t storedVersion) {
  if (!KRMAbstractStore::initializeDataStoreFromVersion(storedVersion)) return false;
  auto& db = *sqliteDatabase_;
  return (insertOrReplacePersonsByMemberIdSqlStmt_ = db.setupPreparedInsertSqlStatement(
              "INSERT INTO kvexo_persons(" KRM_KVEXO_PERSON_COLUMNS ") VALUES (?, ?, ?, ?, ?, ?);")) &&
         (queryPersonByMemberIdSqlStmt_ = db.setupPreparedQuerySqlStatement(
              "SELECT " KRM_KVEXO_PERSON_COLUMNS " FROM kvexo_persons WHERE kvexo_person_member_id = ?;")) &&
         (queryPersonByObfuscatedTerrelIdSqlStmt_ = db.setupPreparedQuerySqlStatement(
              "SELECT " KRM_KVEXO_PERSON_COLUMNS " FROM kvexo_persons WHERE kvexo_person_obfuscated_terrel_id = ?;")) &&
         (deleteAllCirclesSqlStmt_ = db.setupPreparedDeleteSqlStatement("DELETE FROM kvexo_circles;")) &&
         (insertOrReplaceCircleByFocusIdSqlStmt_ = db.setupPreparedInsertSqlStatement(
              "INSERT INTO kvexo_circles(kvexo_circle_focus_id, kvexo_circle_display_name, kvexo_circle_member_ids, "
              "kvexo_circle_type, kvexo_circle_policies) VALUES (?, ?, ?, ?, ?);")) &&
         (queryAllCirclesSqlStmt_ = db.setupPreparedQuerySqlStatement(
              "SELECT kvexo_circle_focus_id, kvexo_circle_display_name, kvexo_circle_member_ids, kvexo_circle_type, "
              "kvexo_circle_policies FROM kvexo_circles;"));
}

void KRMKVexoStore::shutdownStore() {
  // The statements go with their last user; finalizing them on queue 4 keeps
  // them off any other thread.
  std::vector<std::shared_ptr<KRMAbstractSqlStatement>> statements = {
      insertOrReplacePersonsByMemberIdSqlStmt_, queryPersonByMemberIdSqlStmt_,
      queryPersonByObfuscatedTerrelIdSqlStmt_,  deleteAllCirclesSqlStmt_,
      insertOrReplaceCircleByFocusIdSqlStmt_,   queryAllCirclesSqlStmt_};
  // The lambda copies the shared pointers and not the store, so the finalizing still works if the
  // store is destroyed before the queue gets to it. Statements that were never prepared are null
  // and are skipped.
  KRCSharedAsyncQueues()->dispatchOnSyncKVexoQueue([statements] {
    for (const auto& statement : statements) {
      if (statement) statement->shutdownSqlStmt();
    }
  });
}

// Writes one person's row and returns the live object for it. Absent data or an unprepared
// statement gives 23 with a null person; the result is also null when the insert fails.
int32_t KRMKVexoStore::insertOrReplacePersonWithDataCirclePerson_outVexoPerson(
    const std::shared_ptr<KTLVexoiDataCirclePerson>& data, std::shared_ptr<KRMKVexoPerson>* outPerson) {
  RELLIX_CHECK_AFFINITY(sqliteDatabase_->affinityChecker());
  *outPerson = nullptr;
  if (!data || !insertOrReplacePersonsByMemberIdSqlStmt_) return kStoreFailure;
  auto apiMemberId = data->memberId();
  auto memberId = KRMMemberIdFromDataCircleMemberId(apiMemberId);
  auto properties = data->memberProperties();
  std::optional<std::string> displayName = properties ? properties->displayName() : std::nullopt;
  std::optional<std::string> photoUrl = properties ? properties->photoUrl() : std::nullopt;
  std::optional<std::string> suffix;
  // Only the scheme-relative form of the photo address is kept, as the avatar suffix; without a
  // photo there is no suffix.
  if (photoUrl) suffix = KRCSchemeRelativeURLString(*photoUrl);
  const auto focusIds = focusIdsOfMemberships(*data);
  {
    auto* stmt = insertOrReplacePersonsByMemberIdSqlStmt_.get();
    // The enclosing block ends this use of the insert statement before the row is read back below.
    // It also keeps memberBytes and focusBytes alive until insert has run, since the spans only
    // point into them.
    KRMSqlStatementUsage usage(stmt);
    const auto memberBytes = memberId->data();
    stmt->bindBlob_toColumn(span(memberBytes), 0);
    if (apiMemberId) {
      if (auto email = apiMemberId->email()) stmt->bindString_toColumn(*email, 1);
      if (auto oid = apiMemberId->obfuscatedTerrelId()) stmt->bindString_toColumn(*oid, 2);
    }
    if (displayName) stmt->bindString_toColumn(*displayName, 3);
    std::vector<uint8_t> focusBytes;
    // Column 4 is bound only when the server sent a membership list at all.
    if (data->membership()) {
      auto message = KRPBCircleFocusIds::message();
      for (const auto& id : focusIds) message->focusIdArray()->addObject(PBString::stringWithString(id));
      focusBytes = message->data();
      // (an empty list has no bytes and is stored as NULL; both read as no circles)
      stmt->bindBlob_toColumn(span(focusBytes), 4);
    }
    if (suffix) stmt->bindString_toColumn(*suffix, 5);
    if (stmt->insert() == -1) return kStoreFailure;
  }
  const std::string cacheId = KRPBMemberIdCacheId(*memberId);
  // Someone may already hold this person, so the existing object is updated in place. Missing
  // values become empty strings, the same as the row initializer makes of NULL columns.
  if (auto cached = cacheReadForObjectIdAs<KRMKVexoPerson>(cacheId)) {
    cached->updateWithDisplayName_circleFocusIds_avatarUrlSuffix(displayName.value_or(""), focusIds,
                                                                 suffix.value_or(""));
    *outPerson = cached;
    return kOk;
  }
  std::shared_ptr<KRMKVexoPerson> person;
  // Not cached yet: reading back the row just written builds the person the same way as a later
  // lookup does, and puts it in the cache.
  const int32_t code = personForMemberId_outPerson(memberId, &person);
  if (code != kOk) return code;
  *outPerson = person;
  return kOk;
}

int32_t KRMKVexoStore::insertOrReplacePersonsWithDataCirclePersons_outVexoPersons(
    const std::vector<std::shared_ptr<KTLVexoiDataCirclePerson>>& personsData,
    std::vector<std::shared_ptr<KRMKVexoPerson>>* outPersons) {
  // Cleared first and filled only at the end, so a failure at the third of five people returns an
  // empty list although two rows were already written. The method opens no transaction; the caller
  // has to bracket the batch.
  outPersons->clear();
  std::vector<std::shared_ptr<KRMKVexoPerson>> persons;
  for (const auto& data : personsData) {
    std::shared_ptr<KRMKVexoPerson> person;
    const int32_t code = insertOrReplacePersonWithDataCirclePerson_outVexoPerson(data, &person);
    if (code != kOk) return code;
    // Success can come with a null person when the row read back does not parse; such a person is
    // left out of the result.
    if (person) persons.push_back(person);
  }
  *outPersons = std::move(persons);
  return kOk;
}

// The cache key comes from the id parsed out of the row, not from what the caller searched by, so
// both lookups file a person under the same key. A row that does not parse is not cached and still
// gives code 0 with a null person.
int32_t KRMKVexoStore::createKVexoPersonForQuery_outPerson(const KRMQuerySqliteStatement& query,
                                                           std::shared_ptr<KRMKVexoPerson>* outPerson) {
  auto person = KRMKVexoPerson::initWithUserClient_avatarsClient_vexoSyncer_query(userClient_, avatarsClient_, vexoSyncer_, query);
  if (person) cacheUpdateForObjectId_object(KRPBMemberIdCacheId(*person->memberId()), person);
  *outPerson = person;
  return kOk;
}

// A null id, a missing statement and an unknown person all return 0 with a null result, so callers
// must test the pointer and not just the code.
int32_t KRMKVexoStore::personForMemberId_outPerson(const std::shared_ptr<KRPBMemberId>& memberId,
                                                   std::shared_ptr<KRMKVexoPerson>* outPerson) {
  RELLIX_CHECK_AFFINITY(sqliteDatabase_->affinityChecker());
  *outPerson = nullptr;
  if (!memberId) return kOk;
  if (auto cached = cacheReadForObjectIdAs<KRMKVexoPerson>(KRPBMemberIdCacheId(*memberId))) {
    *outPerson = cached;
    return kOk;
  }
  if (!queryPersonByMemberIdSqlStmt_) return kOk;
  auto* stmt = queryPersonByMemberIdSqlStmt_.get();
  KRMSqlStatementUsage usage(stmt);
  const auto bytes = memberId->data();
  stmt->bindBlob_toColumn(span(bytes), 0);
  if (stmt->next()) return createKVexoPersonForQuery_outPerson(*stmt, outPerson);
  return kOk;
}

int32_t KRMKVexoStore::personForObfuscatedTerrelId_cacheOnlyLookup_outPerson(const std::string& obfuscatedTerrelId,
                                                                             bool cacheOnlyLookup,
                                                                             std::shared_ptr<KRMKVexoPerson>* outPerson) {
  RELLIX_CHECK_AFFINITY(sqliteDatabase_->affinityChecker());
  *outPerson = cacheReadForObjectIdAs<KRMKVexoPerson>("obfuscatedTerrelId:" + obfuscatedTerrelId);
  if (*outPerson || cacheOnlyLookup || !queryPersonByObfuscatedTerrelIdSqlStmt_) return kOk;
  auto* stmt = queryPersonByObfuscatedTerrelIdSqlStmt_.get();
  KRMSqlStatementUsage usage(stmt);
  stmt->bindString_toColumn(obfuscatedTerrelId, 0);
  // The column is not unique; the first matching row is taken.
  if (stmt->next()) return createKVexoPersonForQuery_outPerson(*stmt, outPerson);
  return kOk;
}

int32_t KRMKVexoStore::loadAllCircles(std::vector<std::shared_ptr<KRMKVexoCircle>>* outCircles) {
  RELLIX_CHECK_AFFINITY(sqliteDatabase_->affinityChecker());
  outCircles->clear();
  // Without a prepared query the result is an empty list and still 0, which looks the same as an
  // empty table.
  if (!queryAllCirclesSqlStmt_) return kOk;
  auto* stmt = queryAllCirclesSqlStmt_.get();
  KRMSqlStatementUsage usage(stmt);
  while (stmt->next()) {
    // A row that yields no circle is skipped and the rest are still loaded.
    if (auto circle = KRMKVexoCircle::initWithUserClient_vexoSyncer_query(userClient_, vexoSyncer_, *stmt)) {
      outCircles->push_back(circle);
    }
  }
  return kOk;
}

// Replaces the whole table, so circles must be the full set: any circle left out loses its row. No
// transaction is opened here; the syncer puts one around the call.
int32_t KRMKVexoStore::writeAllCircles(const std::vector<std::shared_ptr<KRMKVexoCircle>>& circles) {
  RELLIX_CHECK_AFFINITY(sqliteDatabase_->affinityChecker());
  // Both statements are checked before the delete, so the table is not emptied when nothing could
  // be inserted afterwards.
  if (!deleteAllCirclesSqlStmt_ || !insertOrReplaceCircleByFocusIdSqlStmt_) return kStoreFailure;
  {
    KRMSqlStatementUsage usage(deleteAllCirclesSqlStmt_.get());
    if (!deleteAllCirclesSqlStmt_->delete_()) {
      KRCLogFailure("Failed to delete circles database");
      return kStoreFailure;
    }
  }
  for (const auto& circle : circles) {
    auto* stmt = insertOrReplaceCircleByFocusIdSqlStmt_.get();
    KRMSqlStatementUsage usage(stmt);
    stmt->bindString_toColumn(circle->focusId(), 0);
    stmt->bindString_toColumn(circle->syncKVexoDisplayName(), 1);
    auto members = KRPBMemberIds::message();
    // A circle whose membership cannot be viewed is stored with an empty member list.
    if (!circle->cannotViewMembership()) {
      for (const auto& id : circle->memberIds()) members->memberIdArray()->addObject(id);
    }
    const auto bytes = members->data();
    stmt->bindBlob_toColumn(span(bytes), 2);
    stmt->bindInt64_toColumn(circle->circleType(), 3);
    stmt->bindInt_toColumn(circle->circlePolicies(), 4);
    if (stmt->insert() == -1) return kStoreFailure;
  }
  return kOk;
}
