/*
 * Reads and writes the persons table and hands out the live person objects that belong to its
 * rows. Reads try the object cache by person id before they build a person from a row; writes
 * change the row first and then the cached object, if there is one. initializeDataStoreFromVersion
 * has to succeed first, since it prepares the statements and enters the self person. Methods that
 * take many ids split them over statements with ten placeholders. Results are codes; out
 * parameters may be null, are emptied at the start and are filled only on success.
 */
#include "Model/Source/Implementation/Persons/KRMPersonsStore.h"

#include "Common/Source/KRCDateUtilities.h"
#include "Common/Source/KRCLogLine.h"
#include "Common/Source/KRCURLStrings.h"
#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Model/Source/Implementation/Persistence/KRMInsertOrUpdateSqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMQuerySqliteStatement.h"
#include "Model/Source/Implementation/Persistence/KRMSqlStatementUsage.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteDatabase.h"
#include "Model/Source/Implementation/Persistence/KRMUpdateSqliteStatement.h"
#include "Platform/Foundation/Date.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kFail = KRMPersonsStoreFailure;

// The person id is unique, so there is at most one row per person. The two indexes serve the stale
// query, which compares the timestamp, and the suggested query, which filters and sorts by the
// suggested index.
const char* const kSchema =
    "CREATE TABLE persons ( persons_row_id INTEGER PRIMARY KEY AUTOINCREMENT, persons_person_id TEXT, "
    "persons_person_type INT, persons_display_name TEXT, persons_first_name TEXT, persons_is_blocked INT, "
    "persons_avatar_url_suffix TEXT, persons_has_one_to_one_conversation INT DEFAULT 0, persons_suggested_index "
    "INT, persons_update_local_timestamp INT, UNIQUE(persons_person_id)ON CONFLICT REPLACE);CREATE INDEX "
    "index_persons_update_local_timestamp_asc ON persons ( persons_update_local_timestamp ASC );CREATE INDEX "
    "index_persons_suggested_index ON persons ( persons_suggested_index ASC );";

// The order is a contract with KRMPerson's query init, which reads these by position. The id must
// stay first, because the row callbacks in this store read it from column 0.
#define KRM_PERSON_COLUMNS                                                                                     \
  "persons_person_id, persons_person_type, persons_display_name, persons_first_name, persons_is_blocked, " \
  "persons_avatar_url_suffix, persons_has_one_to_one_conversation"
// KRMPersonsStoreBatchSize must not exceed the ten marks here, since the batch loops bind up to
// that many ids to one statement.
#define KRM_TEN_PLACEHOLDERS "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"

// Gives the value kept in persons_update_local_timestamp. The bound passed to
// findStalePersonIdsForTimestamp_outStalePersonIds is compared with it directly, so it must have
// the same unit and clock.
int64_t nowServerMicros() { return KRCDateUtilities::serverTimestampInt64(plat::Date::now()); }

// Keeps an absent field apart from one that is present but empty: the first is stored as NULL, the
// second as an empty string.
std::optional<std::string> presentString(bool has, const std::string& value) {
  if (!has) return std::nullopt;
  return value;
}

// The null test comes first, as the other two dereference the entity. A true result also means
// that the caller may go on to read the properties.
bool isWritableEntity(const std::shared_ptr<CPBClientEntity>& entity) {
  return entity && !entity->invalid() && entity->hasProperties();
}

}  // namespace

// Drops one leading 'g', so "g123" and "123" both give the id "123". An empty chat id gives an
// empty person id, and so does "g" alone.
KRMPersonId KRMPersonIdFromChatId(const std::string& chatId) {
  if (!chatId.empty() && chatId[0] == 'g') return KRMPersonId(chatId.substr(1));
  return KRMPersonId(chatId);
}

KRMPersonId KRMPersonIdForParticipantId(const std::shared_ptr<CPBClientParticipantId>& participantId) {
  if (!participantId) return KRMPersonId();
  return KRMPersonIdFromChatId(participantId->chatId());
}

// A missing entity, id or participant id ends in the empty person id, not in an error, so callers
// that need a real id have to test for it.
KRMPersonId KRMPersonIdForEntity(const std::shared_ptr<CPBClientEntity>& entity) {
  if (!entity || !entity->hasId_p()) return KRMPersonId();
  return KRMPersonIdForParticipantId(entity->id_p());
}

// Writes the bare id as the chat id; the 'g' that KRMPersonIdFromChatId strips is not put back.
std::shared_ptr<CPBClientParticipantId> KRMParticipantIdForPerson(const KRMPersonId& personId) {
  auto participantId = CPBClientParticipantId::message();
  participantId->setChatId(personId.value());
  return participantId;
}

// Gives null without an account or a database. The constructor relies on this, as it dereferences
// the account to make the self person.
std::shared_ptr<KRMPersonsStore>
KRMPersonsStore::initWithUserClient_personsSyncer_avatarsClient_vexoClient_userAccount_sqliteDatabase(
    const KRMPerson::Collaborators& collaborators, std::shared_ptr<KRMUserAccount> userAccount,
    std::shared_ptr<KRMSqliteDatabase> sqliteDatabase) {
  if (!userAccount || !sqliteDatabase) return nullptr;
  return std::shared_ptr<KRMPersonsStore>(
      new KRMPersonsStore(collaborators, std::move(userAccount), std::move(sqliteDatabase)));
}

KRMPersonsStore::KRMPersonsStore(const KRMPerson::Collaborators& collaborators,
                                 std::shared_ptr<KRMUserAccount> userAccount,
                                 std::shared_ptr<KRMSqliteDatabase> sqliteDatabase)
    : KRMAbstractStore(std::move(sqliteDatabase), 3),
      collaborators_(collaborators),
      userAccount_(std::move(userAccount)),
      pstnPersonsCache_(KRCWeakMutableDictionary<std::string, KRMPerson>::dictionaryWithThreadAffinity(1)) {
  // The self and unknown persons are made before any table access and held by the store. Only the
  // self person gets a row and a cache entry, later, in initializeDataStoreFromVersion.
  selfPerson_ =
      KRMPerson::initSelfPersonWithUserClient_personsSyncer_avatarsClient_vexoClient_userAccount(collaborators_, *userAccount_);
  unknownPerson_ = KRMPerson::initUnknownPersonWithUserClient_personsSyncer_avatarsClient_vexoClient(collaborators_);
}

KRMPersonsStore::~KRMPersonsStore() { shutdownStore(); }

bool KRMPersonsStore::createDataStore() {
  if (!sqliteDatabase_->execSqlStatement(kSchema)) {
    KRCLogFailure("Failed executing: %s\n", kSchema);
    return false;
  }
  return true;
}

// There is nothing to convert for any stored version, so it reports success.
bool KRMPersonsStore::migrateDataStoreFromVersion(uint32_t) { return true; }

// The order matters: the base class goes first, then the statements are prepared, and only then
// can the self person's row be written through one of them.
bool KRMPersonsStore::initializeDataStoreFromVersion(uint32_t storedVersion) {
  if (!KRMAbstractStore::initializeDataStoreFromVersion(storedVersion)) return false;
  if (!prepareStatements()) return false;
  const auto& account = *userAccount_;
  // Turns an account's empty text into an absent one, so that the column becomes NULL.
  auto nonEmpty = [](const std::string& text) -> std::optional<std::string> {
    if (text.empty()) return std::nullopt;
    return text;
  };
  if (insertOrReplacePersonWithPersonId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_suggestedType_suggestedIndex(
          KRMPersonId(account.terrelId()), account.isKavoraVexoAccount() ? KRMPersonTypeVexoUser : KRMPersonTypeOtherUser,
          nonEmpty(account.displayName()), nonEmpty(account.firstName()), false, nonEmpty(account.avatarUrlSuffix()),
          KRMSuggestedTypeNone, 0) != kOk) {
    return false;
  }
  // From here on a look-up of the account's own id finds selfPerson_. Without this entry a read of
  // the row would build a second object, and isSelfPerson, which compares pointers, would be false
  // for it.
  cacheUpdateForObjectId_object(account.terrelId(), selfPerson_);
  return true;
}

bool KRMPersonsStore::prepareStatements() {
  auto& db = *sqliteDatabase_;
  // Records each statement for shutdownStore and turns it into a bool. The && chain below
  // therefore stops at the first one that cannot be prepared, and those made before it are still
  // in the list.
  auto keep = [this](auto statement) {
    if (statement) statements_.push_back(statement);
    return statement != nullptr;
  };
  // Together with the unique column in front, this order fixes the bind positions: person id 0,
  // type 1, and so on to the timestamp at 6. The one-to-one flag is left out, so a person write
  // binds no value for it.
  const std::vector<std::string> columns = {"persons_person_type",      "persons_display_name",
                                            "persons_first_name",       "persons_is_blocked",
                                            "persons_avatar_url_suffix", "persons_update_local_timestamp"};
  // The suggested index comes last and so takes position 7, which leaves positions 0 to 6 the same
  // for both statements.
  std::vector<std::string> suggestedColumns = columns;
  suggestedColumns.push_back("persons_suggested_index");
  return keep(insertOrUpdatePerson_ =
                  db.setupPreparedInsertOrUpdateSqlStatement_rowIdColumnName_uniqueColumns_secondaryUniqueColumns_otherColumns(
                      "persons", "persons_row_id", {"persons_person_id"}, {}, columns)) &&
         keep(insertOrUpdateSuggestedPerson_ =
                  db.setupPreparedInsertOrUpdateSqlStatement_rowIdColumnName_uniqueColumns_secondaryUniqueColumns_otherColumns(
                      "persons", "persons_row_id", {"persons_person_id"}, {}, suggestedColumns)) &&
         keep(clearSuggested_ = db.setupPreparedUpdateSqlStatement("UPDATE persons SET persons_suggested_index = 0;")) &&
         keep(updateBlocked_ = db.setupPreparedUpdateSqlStatement(
                  "UPDATE persons SET persons_is_blocked = ? WHERE persons_person_id = ?;")) &&
         keep(updateOneToOne_ = db.setupPreparedUpdateSqlStatement(
                  "UPDATE persons SET persons_has_one_to_one_conversation = ?  WHERE persons_person_id IN  " KRM_TEN_PLACEHOLDERS
                  ";")) &&
         keep(personById_ = db.setupPreparedQuerySqlStatement(
                  "SELECT " KRM_PERSON_COLUMNS " FROM persons WHERE persons_person_id = ?;")) &&
         keep(personsByIds_ = db.setupPreparedQuerySqlStatement(
                  "SELECT " KRM_PERSON_COLUMNS " FROM persons WHERE persons_person_id IN  " KRM_TEN_PLACEHOLDERS ";")) &&
         keep(suggestedPersons_ = db.setupPreparedQuerySqlStatement(
                  "SELECT " KRM_PERSON_COLUMNS
                  " FROM persons WHERE persons_suggested_index > 0 AND persons_is_blocked = 0 ORDER BY "
                  "persons_suggested_index ASC;")) &&
         keep(stalePersonIds_ = db.setupPreparedQuerySqlStatement(
                  "SELECT persons_person_id FROM persons WHERE persons_update_local_timestamp <= ? LIMIT ?"));
}

// Shuts the statements down in reverse order of preparation. Clearing the list makes a second call
// harmless, as when the destructor runs after an explicit shutdown.
void KRMPersonsStore::shutdownStore() {
  for (auto it = statements_.rbegin(); it != statements_.rend(); ++it) (*it)->shutdownSqlStmt();
  statements_.clear();
}

// A cached person wins and the rest of the row is not read, which keeps one object per id.
// Otherwise the new person goes into the cache before it is returned, so the next row or look-up
// with this id gets the same object.
KRMPersonsStore::PersonRef KRMPersonsStore::personForCurrentRow(const KRMQuerySqliteStatement& query) {
  const KRMPersonId personId(query.stringFromColumn(0).value_or(""));
  if (auto cached = cacheReadForObjectIdAs<KRMPerson>(personId.value())) return cached;
  auto person = KRMPerson::initWithUserClient_personsSyncer_avatarsClient_vexoClient_query(collaborators_, query);
  cacheUpdateForObjectId_object(personId.value(), person);
  return person;
}

// Finding nobody is not a failure: the code is kOk and outPerson stays empty, so callers must test
// the person as well as the code.
int32_t KRMPersonsStore::personFromPersonId_cacheOnlyLookup_outPerson(const KRMPersonId& personId, bool cacheOnlyLookup,
                                                                      PersonRef* outPerson) {
  if (outPerson) outPerson->reset();
  if (auto cached = cacheReadForObjectIdAs<KRMPerson>(personId.value())) {
    if (outPerson) *outPerson = cached;
    return kOk;
  }
  // A look-up limited to the cache ends here, as does one made before the statements are prepared;
  // both count as not found.
  if (cacheOnlyLookup || !personById_) return kOk;
  KRMSqlStatementUsage usage(personById_);
  personById_->bindString_toColumn(personId.value(), 0);
  if (personById_->next()) {
    auto person = personForCurrentRow(*personById_);
    if (outPerson) *outPerson = person;
  }
  return kOk;
}

// Looks in the cache only, never in the table, so it always has a person to give. The new one is
// cached, and a later write for the same id fills in its names through the cached object.
int32_t KRMPersonsStore::partialPersonForPersonId_outPerson(const KRMPersonId& personId, PersonRef* outPerson) {
  if (outPerson) outPerson->reset();
  auto person = cacheReadForObjectIdAs<KRMPerson>(personId.value());
  if (!person) {
    person = KRMPerson::initPartialPersonWithUserClient_personsSyncer_avatarsClient_vexoClient_personId(collaborators_,
                                                                                                        personId);
    cacheUpdateForObjectId_object(personId.value(), person);
  }
  if (outPerson) *outPerson = person;
  return kOk;
}

// Runs the statement once per batch and calls row for each result. With ten per batch, 23 ids take
// three runs of 10, 10 and 3. An empty set runs nothing and succeeds. The callback runs while the
// statement is being stepped, so it must not use that same statement.
int32_t KRMPersonsStore::forEachBatch(const std::shared_ptr<KRMQuerySqliteStatement>& statement,
                                      const std::set<KRMPersonId>& ids,
                                      const std::function<void(const KRMQuerySqliteStatement&)>& row) {
  if (!statement) return kFail;
  auto it = ids.begin();
  while (it != ids.end()) {
    // Placeholders left unbound in the last batch are NULL and match no row.
    KRMSqlStatementUsage usage(statement);
    // The iterator moves on across batches while the column starts again at 0 for each.
    for (uint32_t column = 0; column < KRMPersonsStoreBatchSize && it != ids.end(); ++column, ++it) {
      statement->bindString_toColumn(it->value(), column);
    }
    while (statement->next()) row(*statement);
    // next() also ends the loop when a step fails, so this test is what tells an error from the
    // end of the rows.
    if (statement->lastStepFailed()) return kFail;
  }
  return kOk;
}

// Starts with every id as not found and strikes out those that have a row. For ids a, b and c with
// rows for a and c, the map holds a and c and the not-found set holds b. A person that exists only
// in the cache, such as a partial one, counts as not found, because the table decides.
int32_t KRMPersonsStore::personsForPersonIds_outNotFoundPersonIds_outPersons(
    const std::set<KRMPersonId>& personIds, std::set<KRMPersonId>* outNotFoundPersonIds,
    std::map<KRMPersonId, PersonRef>* outPersons) {
  if (outNotFoundPersonIds) outNotFoundPersonIds->clear();
  if (outPersons) outPersons->clear();
  std::set<KRMPersonId> notFound = personIds;
  std::map<KRMPersonId, PersonRef> found;
  // Results are collected in locals, so a failure in a later batch leaves the caller's containers
  // empty, not half filled.
  const int32_t code = forEachBatch(personsByIds_, personIds, [&](const KRMQuerySqliteStatement& query) {
    auto person = personForCurrentRow(query);
    const KRMPersonId personId(query.stringFromColumn(0).value_or(""));
    notFound.erase(personId);
    found[personId] = person;
  });
  if (code != kOk) return code;
  if (outNotFoundPersonIds) *outNotFoundPersonIds = std::move(notFound);
  if (outPersons) *outPersons = std::move(found);
  return kOk;
}

// Despite the name, the test is whether the id has a row in the table; the object cache is not
// consulted and no persons are built.
int32_t KRMPersonsStore::findNonCachedPersonIds_outNotFoundPersonIds(const std::set<KRMPersonId>& personIds,
                                                                     std::set<KRMPersonId>* outNotFoundPersonIds) {
  if (outNotFoundPersonIds) outNotFoundPersonIds->clear();
  std::set<KRMPersonId> notFound = personIds;
  const int32_t code = forEachBatch(personsByIds_, personIds, [&](const KRMQuerySqliteStatement& query) {
    notFound.erase(KRMPersonId(query.stringFromColumn(0).value_or("")));
  });
  if (code != kOk) return code;
  if (outNotFoundPersonIds) *outNotFoundPersonIds = std::move(notFound);
  return kOk;
}

// The bound is inclusive: a row stamped exactly timestampMicros is stale. At most
// KRMPersonsStoreStaleLimit ids come back, and as the query has no ORDER BY, nothing says which
// ones when more are due.
int32_t KRMPersonsStore::findStalePersonIdsForTimestamp_outStalePersonIds(int64_t timestampMicros,
                                                                          std::set<KRMPersonId>* outStalePersonIds) {
  if (outStalePersonIds) outStalePersonIds->clear();
  if (!stalePersonIds_) return kFail;
  std::set<KRMPersonId> ids;
  {
    KRMSqlStatementUsage usage(stalePersonIds_);
    stalePersonIds_->bindInt64_toColumn(timestampMicros, 0);
    stalePersonIds_->bindInt_toColumn(static_cast<int32_t>(KRMPersonsStoreStaleLimit), 1);
    while (stalePersonIds_->next()) {
      if (auto id = stalePersonIds_->stringFromColumn(0)) ids.insert(KRMPersonId(*id));
    }
    if (stalePersonIds_->lastStepFailed()) return kFail;
  }
  if (outStalePersonIds) *outStalePersonIds = std::move(ids);
  return kOk;
}

// The query wants an index above 0, which leaves out both rows reset to 0 and rows where it is
// NULL because it was never set. Blocked persons are left out too, and the vector follows the
// index.
int32_t KRMPersonsStore::querySuggestedPersons(std::vector<PersonRef>* outPersons) {
  if (outPersons) outPersons->clear();
  if (!suggestedPersons_) return kFail;
  std::vector<PersonRef> persons;
  {
    KRMSqlStatementUsage usage(suggestedPersons_);
    while (suggestedPersons_->next()) persons.push_back(personForCurrentRow(*suggestedPersons_));
    if (suggestedPersons_->lastStepFailed()) return kFail;
  }
  if (outPersons) *outPersons = std::move(persons);
  return kOk;
}

// Phone participants never reach the table and have a dictionary of their own, keyed by jid. It
// holds them weakly, so a person lasts only as long as someone else keeps it. The display name is
// used only when the person is made; a later call with the same jid gets the existing object.
int32_t KRMPersonsStore::pstnPersonFromJid_displayName_outPerson(const std::string& jid, const std::string& displayName,
                                                                 PersonRef* outPerson) {
  if (outPerson) outPerson->reset();
  auto person = pstnPersonsCache_->objectForKey(jid);
  if (!person) {
    person = KRMPerson::initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
        collaborators_, KRMPersonId(jid), KRMPersonTypePstn, displayName, "", false, "", false, false);
    pstnPersonsCache_->setObject_forKey(person, jid);
  }
  if (outPerson) *outPerson = person;
  return kOk;
}

// Makes a person from an entity without writing a row, so it is marked as not persisted. It is
// cached all the same, and a later insert for this id updates this very object and marks it as
// persisted.
KRMPersonsStore::PersonRef KRMPersonsStore::transientPersonForEntityProto(const std::shared_ptr<CPBClientEntity>& entity) {
  const KRMPersonId personId = KRMPersonIdForEntity(entity);
  if (auto cached = cacheReadForObjectIdAs<KRMPerson>(personId.value())) return cached;
  std::optional<std::string> displayName, firstName, avatarUrlSuffix;
  int32_t type = KRMPersonTypeOtherUser;
  if (entity && entity->hasProperties()) {
    auto properties = entity->properties();
    if (properties->type() == CPBClientEntityProperties_ProfileTypeVexoUser) type = KRMPersonTypeVexoUser;
    displayName = presentString(properties->hasDisplayName(), properties->displayName());
    firstName = presentString(properties->hasFirstName(), properties->firstName());
    if (properties->hasPhotoUrl()) avatarUrlSuffix = KRCSchemeRelativeURLString(properties->photoUrl());
  }
  auto person = KRMPerson::initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
      collaborators_, personId, type, displayName.value_or(""), firstName.value_or(""), false,
      avatarUrlSuffix.value_or(""), false, false);
  cacheUpdateForObjectId_object(personId.value(), person);
  return person;
}

// Writes one row and then brings the cached person into line. A suggested index is written only
// for KRMSuggestedTypeOwn; other types use the statement without that column.
int32_t KRMPersonsStore::insertOrReplacePersonWithPersonId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_suggestedType_suggestedIndex(
    const KRMPersonId& personId, int32_t personType, const std::optional<std::string>& displayName,
    const std::optional<std::string>& firstName, bool isBlocked, const std::optional<std::string>& avatarUrlSuffix,
    int32_t suggestedType, int32_t suggestedIndex) {
  const int64_t now = nowServerMicros();
  const auto& statement = suggestedType == KRMSuggestedTypeOwn ? insertOrUpdateSuggestedPerson_ : insertOrUpdatePerson_;
  if (!statement) return kFail;
  int64_t rowId = -1;
  {
    // The inner block ends the use of the statement before the cached person is touched.
    KRMSqlStatementUsage usage(statement);
    statement->bindString_toColumn(personId.value(), 0);
    statement->bindInt_toColumn(personType, 1);
    statement->bindString_toColumn(displayName ? std::optional<std::string_view>(*displayName) : std::nullopt, 2);
    statement->bindString_toColumn(firstName ? std::optional<std::string_view>(*firstName) : std::nullopt, 3);
    statement->bindBool_toColumn(isBlocked, 4);
    statement->bindString_toColumn(avatarUrlSuffix ? std::optional<std::string_view>(*avatarUrlSuffix) : std::nullopt, 5);
    statement->bindInt64_toColumn(now, 6);
    // An index of 0 is left unbound, so it is written as NULL; the suggested query skips either
    // value.
    if (suggestedType == KRMSuggestedTypeOwn && suggestedIndex != 0) statement->bindInt_toColumn(suggestedIndex, 7);
    rowId = statement->insertOrUpdate();
  }
  // insertOrUpdate reports failure as row id -1. The cached person is then left as it was, so it
  // does not run ahead of the table.
  if (rowId == -1) return kFail;
  if (auto cached = cacheReadForObjectIdAs<KRMPerson>(personId.value())) {
    cached->updateWithDisplayName_firstName_isBlocked_avatarUrlSuffix(displayName.value_or(""), firstName.value_or(""),
                                                                      isBlocked, avatarUrlSuffix.value_or(""));
  }
  return kOk;
}

// Without properties the row still gets the id, the blocked flag and the default type, with NULL
// for both names and the avatar suffix.
int32_t KRMPersonsStore::insertOrReplaceEntityProto_suggestedType_suggestedIndex(
    const std::shared_ptr<CPBClientEntity>& entity, int32_t suggestedType, int32_t suggestedIndex) {
  if (!entity) return kFail;
  const KRMPersonId personId = KRMPersonIdForEntity(entity);
  int32_t type = KRMPersonTypeOtherUser;
  std::optional<std::string> displayName, firstName, avatarUrlSuffix;
  if (entity->hasProperties()) {
    auto properties = entity->properties();
    if (properties->type() == CPBClientEntityProperties_ProfileTypeVexoUser) type = KRMPersonTypeVexoUser;
    displayName = presentString(properties->hasDisplayName(), properties->displayName());
    firstName = presentString(properties->hasFirstName(), properties->firstName());
    if (properties->hasPhotoUrl()) avatarUrlSuffix = KRCSchemeRelativeURLString(properties->photoUrl());
  }
  return insertOrReplacePersonWithPersonId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_suggestedType_suggestedIndex(
      personId, type, displayName, firstName, entity->blocked(), avatarUrlSuffix, suggestedType,
      suggestedType == KRMSuggestedTypeOwn ? suggestedIndex : 0);
}

// Writes first and then looks the person up. A cached person comes back already updated; otherwise
// one is built from the row just written, which also brings in its stored one-to-one flag.
int32_t KRMPersonsStore::insertOrReplaceEntityProto_suggestedType_suggestedIndex_outPerson(
    const std::shared_ptr<CPBClientEntity>& entity, int32_t suggestedType, int32_t suggestedIndex,
    PersonRef* outPerson) {
  if (outPerson) outPerson->reset();
  const int32_t code = insertOrReplaceEntityProto_suggestedType_suggestedIndex(entity, suggestedType, suggestedIndex);
  if (code != kOk) return code;
  return personFromPersonId_cacheOnlyLookup_outPerson(KRMPersonIdForEntity(entity), false, outPerson);
}

int32_t KRMPersonsStore::insertOrReplaceEntityProto_outPerson(const std::shared_ptr<CPBClientEntity>& entity,
                                                              PersonRef* outPerson) {
  return insertOrReplaceEntityProto_suggestedType_suggestedIndex_outPerson(entity, KRMSuggestedTypeNone, 0, outPerson);
}

int32_t KRMPersonsStore::insertOrReplaceEntitiesProto_suggestedType(const Entities& entities, int32_t suggestedType) {
  return insertOrReplaceEntitiesProto_suggestedType_outPersons(entities, suggestedType, nullptr);
}

// Writes the entities in list order and stops at the first failure, in which case outPersons stays
// empty. Entities that cannot be written are passed over without an error.
int32_t KRMPersonsStore::insertOrReplaceEntitiesProto_suggestedType_outPersons(const Entities& entities,
                                                                               int32_t suggestedType,
                                                                               std::vector<PersonRef>* outPersons) {
  if (outPersons) outPersons->clear();
  // The old suggestions are cleared before the new ones are written, so persons no longer in the
  // list drop out. An empty list therefore removes all suggestions.
  if (suggestedType == KRMSuggestedTypeOwn) {
    if (!clearSuggested_) return kFail;
    KRMSqlStatementUsage usage(clearSuggested_);
    if (!clearSuggested_->update()) return kFail;
  }
  std::vector<PersonRef> persons;
  int32_t index = 0;
  for (const auto& entity : entities) {
    if (!isWritableEntity(entity)) continue;
    // A suggestion without a display name is skipped; with KRMSuggestedTypeNone such an entity is
    // still stored.
    if (suggestedType != KRMSuggestedTypeNone && entity->properties()->displayName().empty()) continue;
    PersonRef person;
    const int32_t code =
        insertOrReplaceEntityProto_suggestedType_suggestedIndex_outPerson(entity, suggestedType, ++index, &person);
    if (code != kOk) return code;
    if (person) persons.push_back(person);
  }
  if (outPersons) *outPersons = std::move(persons);
  return kOk;
}

// The row is written first, so a failed update returns before the cached person is touched.
int32_t KRMPersonsStore::updateIsBlocked_forPersonId(bool isBlocked, const KRMPersonId& personId) {
  if (!updateBlocked_) return kFail;
  {
    KRMSqlStatementUsage usage(updateBlocked_);
    updateBlocked_->bindBool_toColumn(isBlocked, 0);
    updateBlocked_->bindString_toColumn(personId.value(), 1);
    if (!updateBlocked_->update()) return kFail;
  }
  if (auto cached = cacheReadForObjectIdAs<KRMPerson>(personId.value())) {
    cached->updateWithDisplayName_firstName_isBlocked_avatarUrlSuffix(cached->syncDisplayName(), cached->syncFirstName(),
                                                                      isBlocked, cached->syncAvatarUrlSuffix());
  }
  return kOk;
}

// Sets the flag in batches and then on the cached persons, after every batch has succeeded. With
// ten per batch, 12 ids take two runs: entries 0 to 9, then 10 and 11. No ids means no run and
// kOk.
int32_t KRMPersonsStore::setOneToOneFlag(bool flag, const std::vector<KRMPersonId>& personIds) {
  if (!updateOneToOne_) return kFail;
  for (size_t start = 0; start < personIds.size(); start += KRMPersonsStoreBatchSize) {
    KRMSqlStatementUsage usage(updateOneToOne_);
    updateOneToOne_->bindBool_toColumn(flag, 0);
    for (size_t i = start; i < personIds.size() && i < start + KRMPersonsStoreBatchSize; ++i) {
      // Position 0 holds the flag, so the ids start at 1: in the second batch, entry 10 minus
      // start 10 plus 1 gives position 1.
      updateOneToOne_->bindString_toColumn(personIds[i].value(), static_cast<uint32_t>(i - start + 1));
    }
    if (!updateOneToOne_->update()) return kFail;
  }
  // Ids that are not cached need nothing here, because a person built later reads the flag from
  // its row.
  for (const auto& personId : personIds) {
    if (auto cached = cacheReadForObjectIdAs<KRMPerson>(personId.value())) cached->updateHasOneToOneConversation(flag);
  }
  return kOk;
}

int32_t KRMPersonsStore::updateHasOneToOneConversationWithPersonIds(const std::vector<KRMPersonId>& personIds) {
  return setOneToOneFlag(true, personIds);
}

// Clears the flag for one person by way of a batch with a single id; the nine other placeholders
// stay unbound and match no row.
int32_t KRMPersonsStore::prunedOneToOneConversationWithPersonId(const KRMPersonId& personId) {
  return setOneToOneFlag(false, {personId});
}
