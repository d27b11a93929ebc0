/*
 * Answers questions about persons from the local store where it can and from the chat client where
 * it can't, writing what the service returns back into the store. Requests hop to the sync queue,
 * look in the store, send lookups for what is missing, and pass the answer to a completion
 * handler, in several cases through the callback queue. While online, a background task also
 * refetches rows that have grown old and schedules itself again. The syncer owns the store, while
 * each stored person gets the syncer as a collaborator.
 */
#include "Model/Source/Implementation/Persons/KRMPersonsSyncer.h"

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCBackgroundTask.h"
#include "Common/Source/KRCDateUtilities.h"
#include "Common/Source/PlatformKit/KRCPhoneNumberUtilities.h"
#include "Model/Source/Implementation/Dorvan/KRMDorvanChatClientProtocol.h"
#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "Model/Source/Implementation/Persons/KRMLocalContact.h"
#include "Model/Source/Implementation/Persons/KRMPersonsStore.h"
#include "Model/Source/Implementation/Persons/KRMPersonsSyncInfo.h"
#include "Platform/Foundation/Date.h"
#include "ProtocolBuffers/PBArray.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"

namespace {

constexpr int32_t kOk = 0;
// Reported when a request needs a client that was never supplied, or when blocking is asked for
// without a person.
constexpr int32_t kGenericFailure = 3;
// Replaces a success code when the writes went through but their transaction could not be ended.
constexpr int32_t kStoreFailure = KRMPersonsStoreFailure;

using Entities = std::vector<std::shared_ptr<CPBClientEntity>>;

// Turns the different response types into one plain list. A null response or a missing array gives
// an empty list, and an element that yields no entity is skipped, so the result can be shorter
// than the array.
template <class Response>
Entities entitiesOf(const std::shared_ptr<Response>& response) {
  Entities entities;
  if (!response) return entities;
  auto array = response->entityArray();
  for (uint32_t i = 0; array && i < array->count(); ++i) {
    if (auto entity = array->template objectAtIndexAs<CPBClientEntity>(i)) entities.push_back(entity);
  }
  return entities;
}

// Used for search results, which are filtered here before they are matched with the store or
// shown.
bool isValidEntity(const std::shared_ptr<CPBClientEntity>& entity) {
  return entity && !entity->invalid() && entity->hasProperties();
}

// The id goes into the spec as it is. Person ids are already chat ids without their leading "g",
// so nothing is added or stripped here.
std::shared_ptr<CPBClientEntityLookupSpec> chatIdSpec(const KRMPersonId& personId) {
  auto spec = CPBClientEntityLookupSpec::message();
  spec->setChatId(personId.value());
  return spec;
}

std::shared_ptr<KRCAsyncQueues> queues() { return KRCSharedAsyncQueues(); }

}  // namespace

// Builds the syncer and its store together, and answers null without an account, a database or a
// sync info. The other collaborators may be missing; requests that need the chat client or the
// block client then answer with the generic failure.
std::shared_ptr<KRMPersonsSyncer>
KRMPersonsSyncer::initWithUserClient_avatarsClient_vexoClient_userAccount_dorvanChatClient_sqliteDatabase_personsSyncInfo(
    std::weak_ptr<KRMUserClient> userClient, std::shared_ptr<KRMAvatarsClient> avatarsClient,
    std::shared_ptr<KRMPersonsVexoClient> vexoClient, std::shared_ptr<KRMUserAccount> userAccount,
    std::shared_ptr<KRMDorvanChatClientProtocol> dorvanChatClient, std::shared_ptr<KRMSqliteDatabase> sqliteDatabase,
    std::shared_ptr<KRMPersonsSyncInfo> personsSyncInfo) {
  if (!userAccount || !sqliteDatabase || !personsSyncInfo) return nullptr;
  std::shared_ptr<KRMPersonsSyncer> syncer(new KRMPersonsSyncer());
  // Must be read before the pointer is moved away. A weak pointer alone can't tell a client that
  // never existed from one that has gone, and the refresh cycle treats the two differently.
  syncer->hasUserClient_ = !userClient.expired();
  syncer->userClient_ = std::move(userClient);
  syncer->dorvanChatClient_ = std::move(dorvanChatClient);
  syncer->vexoClient_ = std::move(vexoClient);
  // Copied, not moved, because the store takes the same account further down.
  syncer->userAccount_ = userAccount;
  syncer->personsSyncInfo_ = std::move(personsSyncInfo);
  if (syncer->vexoClient_) syncer->vexoClient_->setDelegate(syncer);
  // The collaborators need a finished shared pointer to the syncer, so the store can only be
  // created after it. The avatars client is moved because the syncer keeps no copy of its own,
  // while the block client stays here for later block requests.
  KRMPerson::Collaborators collaborators{syncer->userClient_, syncer, std::move(avatarsClient), syncer->vexoClient_};
  syncer->personsStore_ =
      KRMPersonsStore::initWithUserClient_personsSyncer_avatarsClient_vexoClient_userAccount_sqliteDatabase(
          collaborators, std::move(userAccount), std::move(sqliteDatabase));
  return syncer;
}

// Stops a refresh that is still waiting for its delay. The task's block holds the syncer weakly,
// so a waiting task never keeps it from being destroyed.
KRMPersonsSyncer::~KRMPersonsSyncer() {
  if (personsRefreshBackgroundTask_) personsRefreshBackgroundTask_->cancel();
}

bool KRMPersonsSyncer::initializeSyncerWithDataStoreFromVersion(uint32_t version) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  return personsStore_->initializeDataStoreFromVersion(version);
}

// Prefers the address of the live client and falls back to the account's. The result names the
// owner of the background task in debug output.
std::string KRMPersonsSyncer::debugIdentity() const {
  std::string email;
  if (auto userClient = userClient_.lock()) {
    email = userClient->selfEmailAddress();
  } else if (userAccount_) {
    email = userAccount_->emailAddress();
  }
  return "KRMPersonsSyncer(" + email + ")";
}

// Lets a method that already knows its result answer through the same queue as one that had to
// fetch. A null handler is accepted, since it is tested inside the block.
void KRMPersonsSyncer::answerOnSyncQueue(CodeHandler handler, int32_t code) const {
  queues()->dispatchOnSyncQueue([handler = std::move(handler), code]() mutable {
    if (handler) handler(code);
  });
}

void KRMPersonsSyncer::answerOnCallbackQueue(plat::Block block) const {
  queues()->dispatchOnCallbackQueue(std::move(block));
}

// ---- Life cycle and the periodic refresh -----------------------------------

void KRMPersonsSyncer::goOnline() {
  std::weak_ptr<KRMPersonsSyncer> weak = weak_from_this();
  // The sync info belongs to the sync queue, so its age is tested there. Only weak references are
  // held while the block waits, so going online doesn't prolong the syncer's life by itself.
  queues()->dispatchOnSyncQueue([weak] {
    auto self = weak.lock();
    if (!self) return;
    // A recent enough fetch is not repeated, so going on and offline several times within the
    // interval costs one fetch at most once that fetch has succeeded.
    if (self->personsSyncInfo_->timeIntervalSinceLastSuggestedContactsSync() <
        kKRMPersonsSuggestedContactsSyncInterval) {
      return;
    }
    self->refreshSuggestedPersonsWithMaxResults_completionHandler(kKRMPersonsSuggestedContactsMaxResults,
                                                                  [weak](int32_t code) {
                                                                    auto again = weak.lock();
                                                                    // The stamp moves only on success. After a failed
                                                                    // fetch the old stamp stays, and the next going
                                                                    // online tries again instead of waiting out the
                                                                    // interval.
                                                                    if (again && code == kOk) {
                                                                      again->personsSyncInfo_->didSyncSuggestedContacts();
                                                                    }
                                                                  });
  });
  // Set before a refresh can finish, because the rescheduling step reads this flag and ends the
  // cycle when it is false.
  isOnline_ = true;
  scheduleRefreshAfterDelay(kKRMPersonsInitialRefreshDelay, "InitialPersonsRefreshTask");
}

// Clears the flag first and then drops the waiting task. The flag covers the case that cancelling
// can't: a refresh that is already under way and would otherwise schedule the next one when it
// completes.
void KRMPersonsSyncer::goOfflineWithShutdown(bool shutdown) {
  isOnline_ = false;
  if (personsRefreshBackgroundTask_) personsRefreshBackgroundTask_->cancel();
  personsRefreshBackgroundTask_.reset();
  if (shutdown) {
    // The block holds the store itself and not the syncer, so the shutdown still runs if the
    // syncer is destroyed before the sync queue gets to it.
    auto store = personsStore_;
    queues()->dispatchOnSyncQueue([store] { store->shutdownStore(); });
  }
}

// A task that has already run counts as not pending, even while the pointer to it is still held.
bool KRMPersonsSyncer::hasPendingRefreshTask() const {
  return personsRefreshBackgroundTask_ && !personsRefreshBackgroundTask_->isDone();
}

void KRMPersonsSyncer::scheduleRefreshAfterDelay(double delaySeconds, const char* taskName) {
  // At most one refresh is waiting at a time. Without this cancel, a second going online would
  // start another cycle beside the first.
  if (personsRefreshBackgroundTask_) personsRefreshBackgroundTask_->cancel();
  std::weak_ptr<KRMPersonsSyncer> weak = weak_from_this();
  personsRefreshBackgroundTask_ =
      queues()->backgroundTaskWithThreadAffinity_afterDelay_debugContainerName_debugTaskName_taskBlock(
          KRCThreadAffinitySync, delaySeconds, debugIdentity(), taskName, [weak] {
            if (auto self = weak.lock()) self->performAndReschedulePersonsRefresh();
          });
}

// Refetches one batch of old persons and tells the handler both the code and whether anything was
// fetched. The second value is true only after a successful fetch, which lets the caller choose
// its next delay.
void KRMPersonsSyncer::performPersonsRefresh(RefreshHandler handler) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  // Works in microseconds of the server clock. Rows written at or before this moment count as old,
  // and the store hands out no more than 100 of their ids per call.
  const int64_t cutoff = KRCDateUtilities::serverTimestampInt64(plat::Date::now()) - kKRMPersonsStaleAgeMicros;
  std::set<KRMPersonId> stale;
  const int32_t code = personsStore_->findStalePersonIdsForTimestamp_outStalePersonIds(cutoff, &stale);
  // Nothing stale is a success with no refresh, code 0 and false, and no request is sent.
  if (code != kOk || stale.empty()) {
    if (handler) handler(code, false);
    return;
  }
  fetchAndAddPersonsWithPersonIds_completionHandler(stale, [handler = std::move(handler)](int32_t fetchCode) mutable {
    if (handler) handler(fetchCode, fetchCode == kOk);
  });
}

// Runs one refresh and plans the next. Because a pass covers at most 100 persons, 250 old rows
// need three passes of 100, 100 and 50, provided each fetch rewrites its rows; a fourth pass finds
// none, and the cycle returns to its regular delay.
void KRMPersonsSyncer::performAndReschedulePersonsRefresh() {
  std::weak_ptr<KRMPersonsSyncer> weak = weak_from_this();
  performPersonsRefresh([weak](int32_t code, bool didRefresh) {
    // A failed refresh ends the cycle until the next going online.
    if (code != kOk) return;
    // The refresh answers from sync work, so this hops to the main queue before it touches the
    // task pointer and the online flag.
    queues()->dispatchOnMainQueue([weak, didRefresh] {
      auto self = weak.lock();
      if (!self) return;
      if (self->personsRefreshBackgroundTask_) self->personsRefreshBackgroundTask_->cancel();
      self->personsRefreshBackgroundTask_.reset();
      // A refresh still running when the account went offline must not
      // start the cycle again.
      if (!self->isOnline_) return;
      // A syncer created with a user client stops its cycle once that client is gone or shut down.
      // One created without a client goes on as long as it is online.
      if (self->hasUserClient_) {
        auto userClient = self->userClient_.lock();
        if (!userClient || userClient->state() == KRMUserClient::kStateShutdown) return;
      }
      // A pass that fetched something is followed after the "again" delay, since more old rows may
      // remain; one that found nothing waits for the regular delay.
      self->scheduleRefreshAfterDelay(didRefresh ? kKRMPersonsRefreshAgainDelay : kKRMPersonsRegularRefreshDelay,
                                      "RegularPersonsRefreshTask");
    });
  });
}

// ---- Synchronous look-ups ----------------------------------------------------

int32_t KRMPersonsSyncer::personFromPersonId_partialIfNotFound_outPerson(const KRMPersonId& personId,
                                                                         bool partialIfNotFound, PersonRef* outPerson) {
  // Code 0 doesn't promise a person: without a row and without the wish for a partial, the result
  // is null. Callers must test the pointer as well as the code.
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  // Cleared first, so that an early return on a store failure leaves no person from an earlier
  // call in the caller's variable.
  if (outPerson) outPerson->reset();
  PersonRef person;
  // The false allows the store to read the row when the person isn't in memory. No request goes to
  // the service from this method.
  const int32_t code = personsStore_->personFromPersonId_cacheOnlyLookup_outPerson(personId, false, &person);
  if (code != kOk) return code;
  if (!person && partialIfNotFound) personsStore_->partialPersonForPersonId_outPerson(personId, &person);
  if (outPerson) *outPerson = person;
  return kOk;
}

int32_t KRMPersonsSyncer::personsFromPersonIds_addPartialsIfNotFound_outPersons(const std::set<KRMPersonId>& personIds,
                                                                                bool addPartials,
                                                                                PersonsById* outPersons) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  if (outPersons) outPersons->clear();
  // The store splits the ids into those it found and those without a row; the second set is what
  // the partials are made for.
  std::set<KRMPersonId> notFound;
  PersonsById persons;
  const int32_t code = personsStore_->personsForPersonIds_outNotFoundPersonIds_outPersons(personIds, &notFound, &persons);
  if (code != kOk) return code;
  if (addPartials) {
    // Indexing the map creates the entry, and the store then fills it in place.
    for (const auto& personId : notFound) personsStore_->partialPersonForPersonId_outPerson(personId, &persons[personId]);
  }
  // Handed over only on success; after a failure the caller's map stays empty from the clear
  // above.
  if (outPersons) *outPersons = std::move(persons);
  return kOk;
}

// Has no sync queue check, unlike the other look-ups, because phone participants are asked for on
// the main queue.
int32_t KRMPersonsSyncer::pstnPersonWithJid_displayName_outPerson(const std::string& jid, const std::string& displayName,
                                                                  PersonRef* outPerson) {
  return personsStore_->pstnPersonFromJid_displayName_outPerson(jid, displayName, outPerson);
}

KRMPersonRef KRMPersonsSyncer::selfPerson() const { return personsStore_->selfPerson(); }
KRMPersonsSyncer::PersonRef KRMPersonsSyncer::typedSelfPerson() const { return personsStore_->selfPerson(); }
KRMPersonsSyncer::PersonRef KRMPersonsSyncer::unknownPerson() const { return personsStore_->unknownPerson(); }

// The same look-up for callers that know persons only by the general reference type. It needs a
// local of the concrete type, and that local's type is what selects the other overload below;
// passing the caller's pointer on would call this method again without end.
int32_t KRMPersonsSyncer::personFromPersonId_partialIfNotFound_outPerson(const KRMPersonId& personId,
                                                                         bool partialIfNotFound,
                                                                         KRMPersonRef* outPerson) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  PersonRef person;
  const int32_t code = personFromPersonId_partialIfNotFound_outPerson(personId, partialIfNotFound, &person);
  if (outPerson) *outPerson = person;
  return code;
}

int32_t KRMPersonsSyncer::personsFromPersonIds_addPartialsIfNotFound_outPersons(
    const std::vector<KRMPersonId>& personIds, bool addPartials,
    std::unordered_map<KRMPersonId, KRMPersonRef>* outPersons) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  if (outPersons) outPersons->clear();
  PersonsById persons;
  // Going through a set removes duplicates, so the ids a, b, a are looked up as two and give at
  // most two entries.
  const int32_t code = personsFromPersonIds_addPartialsIfNotFound_outPersons(
      std::set<KRMPersonId>(personIds.begin(), personIds.end()), addPartials, &persons);
  // After a failure the inner call leaves its map empty, so the copy adds nothing and only the
  // code matters.
  if (outPersons) {
    for (auto& [personId, person] : persons) (*outPersons)[personId] = person;
  }
  return code;
}

void KRMPersonsSyncer::prunedOneToOneConversationWithPersonId(const KRMPersonId& personId) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  personsStore_->prunedOneToOneConversationWithPersonId(personId);
}

void KRMPersonsSyncer::updateHasOneToOneConversationWithPersonIds(const std::vector<KRMPersonId>& personIds) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  personsStore_->updateHasOneToOneConversationWithPersonIds(personIds);
}

// ---- Requests ------------------------------------------------------------------

std::string KRMPersonsSyncer::regionCode() const {
  // The region of the account's verified number comes first. The default region is used when there
  // is no such number or no region can be derived from it.
  const std::string& verified = userAccount_->syncVerifiedE164PhoneNumber();
  if (!verified.empty()) {
    const std::string region = KRCRegionCodeForPhoneNumber(verified);
    if (!region.empty()) return region;
  }
  return KRCDefaultPhoneRegionCode();
}

// The common way to the service for look-ups by spec. The handler must not be null, because it is
// called without a test, and it gets an empty list with any failure code. Callers write to the
// store from it, which requires the sync queue.
void KRMPersonsSyncer::sendLookups(const std::vector<std::shared_ptr<CPBClientEntityLookupSpec>>& specs,
                                   plat::Completion<Entities> handler) {
  if (!dorvanChatClient_) {
    // Even without a client the handler is run through the sync queue, so callers may use the
    // store in both cases.
    queues()->dispatchOnSyncQueue([handler = std::move(handler)]() mutable { handler(kGenericFailure, {}); });
    return;
  }
  dorvanChatClient_->fetchPersonsBySpec_completionHandler(
      specs, [handler = std::move(handler)](int32_t code, std::shared_ptr<CPBClientGetEntityByIdResponse> response) mutable {
        handler(code, code == kOk ? entitiesOf(response) : Entities{});
      });
}

// Writes a whole answer as one bracketed group, so that many entities cost one transaction. The
// suggested type decides whether the stored suggestion order is replaced or left as it is.
int32_t KRMPersonsSyncer::writeEntities(const Entities& entities, int32_t suggestedType,
                                        std::vector<PersonRef>* outPersons) {
  RELLIX_CHECK_AFFINITY(syncQueueChecker_);
  if (outPersons) outPersons->clear();
  // Transactions do not nest: one that could not begin is not ended here,
  // so a caller's open transaction is never committed behind its back.
  const bool began = personsStore_->beginTransaction();
  std::vector<PersonRef> persons;
  int32_t code = personsStore_->insertOrReplaceEntitiesProto_suggestedType_outPersons(entities, suggestedType, &persons);
  // A failed end turns success into a store failure, but an error from the writes themselves is
  // kept, since it came first. The bracket is closed after failed writes too, or later writes
  // would land in a transaction left open.
  if (began && !personsStore_->endTransaction() && code == kOk) code = kStoreFailure;
  // Persons are given out only when the writes and the end of the transaction both succeeded.
  if (code == kOk && outPersons) *outPersons = std::move(persons);
  return code;
}

void KRMPersonsSyncer::fetchAndAddPersonsWithPersonIds_completionHandler(const std::set<KRMPersonId>& personIds,
                                                                         CodeHandler handler) {
  // The strong reference keeps the syncer, and with it the store, alive until the service has
  // answered. An empty set would still send a request, so callers that may have no ids test for
  // that first.
  auto self = shared_from_this();
  queues()->dispatchOnSyncQueue([self, personIds, handler = std::move(handler)]() mutable {
    std::vector<std::shared_ptr<CPBClientEntityLookupSpec>> specs;
    for (const auto& personId : personIds) specs.push_back(chatIdSpec(personId));
    self->sendLookups(specs, [self, handler = std::move(handler)](int32_t code, Entities entities) mutable {
      // The handler hears the code of the write, not just of the fetch, so 0 means that the
      // returned entities are in the store. Ids the service left out don't cause an error.
      if (code == kOk) code = self->writeEntities(entities, KRMSuggestedTypeNone, nullptr);
      if (handler) handler(code);
    });
  });
}

// Asks the service even when the person is already stored, and answers on the callback queue,
// unlike the plain fetch it is built on.
void KRMPersonsSyncer::forceRefreshPersonWithPersonId_completionHandler(const KRMPersonId& personId,
                                                                        CodeHandler handler) {
  auto self = shared_from_this();
  fetchAndAddPersonsWithPersonIds_completionHandler({personId}, [self, handler = std::move(handler)](int32_t code) mutable {
    self->answerOnCallbackQueue([handler = std::move(handler), code]() mutable {
      if (handler) handler(code);
    });
  });
}

// Fetches only the persons without a row, so repeated calls for the same ids cost no further
// request once they are stored.
void KRMPersonsSyncer::primePersonsWithPersonIds_completionHandler(const std::set<KRMPersonId>& personIds,
                                                                   CodeHandler handler) {
  auto self = shared_from_this();
  queues()->dispatchOnSyncQueue([self, personIds, handler = std::move(handler)]() mutable {
    std::set<KRMPersonId> missing;
    // Asks the table, not the memory cache. A person that is only held in memory, such as one
    // shown in search results, therefore counts as missing and is fetched.
    const int32_t code = self->personsStore_->findNonCachedPersonIds_outNotFoundPersonIds(personIds, &missing);
    if (code != kOk || missing.empty()) {
      self->answerOnSyncQueue(std::move(handler), code);
      return;
    }
    self->fetchAndAddPersonsWithPersonIds_completionHandler(missing, std::move(handler));
  });
}

void KRMPersonsSyncer::ensurePersonsPersisted_completionHandler(
    const std::vector<std::shared_ptr<KRMConversationsEntity>>& entities, CodeHandler handler) {
  auto self = shared_from_this();
  queues()->dispatchOnSyncQueue([self, entities, handler = std::move(handler)]() mutable {
    std::set<KRMPersonId> personIds;
    for (const auto& entity : entities) {
      auto person = std::dynamic_pointer_cast<KRMPerson>(entity);
      // Picks out the persons that have an id but aren't stored yet; other kinds of entities are
      // skipped. The set joins several objects for the same person into one id.
      if (person && !person->syncIsPersisted() && !person->personId().empty()) personIds.insert(person->personId());
    }
    if (personIds.empty()) {
      self->answerOnSyncQueue(std::move(handler), kOk);
      return;
    }
    // The table is asked once more there, so a person that was stored in the meantime isn't
    // fetched again.
    self->primePersonsWithPersonIds_completionHandler(personIds, std::move(handler));
  });
}

void KRMPersonsSyncer::personFromPersonId_partialIfNotFound_cacheOnlyLookup_completionHandler(
    const KRMPersonId& personId, bool partialIfNotFound, bool cacheOnlyLookup, PersonHandler handler) {
  auto self = shared_from_this();
  // Wraps the handler so that each outcome of this method, whether from the store, the service or
  // a failure, reaches the caller on the callback queue.
  auto answer = [self, handler = std::move(handler)](int32_t code, PersonRef person) mutable {
    self->answerOnCallbackQueue([handler = std::move(handler), code, person]() mutable {
      if (handler) handler(code, person);
    });
  };
  queues()->dispatchOnSyncQueue([self, personId, partialIfNotFound, cacheOnlyLookup, answer = std::move(answer)]() mutable {
    PersonRef person;
    const int32_t code =
        self->personsStore_->personFromPersonId_cacheOnlyLookup_outPerson(personId, cacheOnlyLookup, &person);
    // A cache-only look-up ends here in any case and may answer 0 with no person; it never sends a
    // request.
    if (code != kOk || person || cacheOnlyLookup) {
      answer(code, person);
      return;
    }
    self->sendLookups({chatIdSpec(personId)}, [self, personId, partialIfNotFound, answer = std::move(answer)](int32_t code,
                                                                                         Entities entities) mutable {
      if (code != kOk) {
        answer(code, nullptr);
        return;
      }
      // An answer without any entity is taken as one without properties.
      auto entity = entities.empty() ? nullptr : entities.front();
      // An entity with properties is written and the stored person is answered. One without them
      // tells nothing about the person, so it isn't written and the caller gets a partial or null.
      if (entity && entity->hasProperties()) {
        PersonRef written;
        const int32_t writeCode = self->personsStore_->insertOrReplaceEntityProto_outPerson(entity, &written);
        answer(writeCode, writeCode == kOk ? written : nullptr);
        return;
      }
      PersonRef partial;
      if (partialIfNotFound) self->personsStore_->partialPersonForPersonId_outPerson(personId, &partial);
      // A person unknown to the service is no error: the code is 0, and the person is null unless
      // a partial was wanted.
      answer(kOk, partial);
    });
  });
}

// Answers from the store alone when all ids have rows, and otherwise asks the service for just the
// missing ones. For ids a, b and c with a row for a, one request goes out with two specs, and the
// answer joins both sources.
void KRMPersonsSyncer::personsFromPersonIds_addPartialsIfNotFound_completionHandler(
    const std::set<KRMPersonId>& personIds, bool addPartials, PersonsByIdHandler handler) {
  auto self = shared_from_this();
  queues()->dispatchOnSyncQueue([self, personIds, addPartials, handler = std::move(handler)]() mutable {
    std::set<KRMPersonId> notFound;
    PersonsById found;
    const int32_t code =
        self->personsStore_->personsForPersonIds_outNotFoundPersonIds_outPersons(personIds, &notFound, &found);
    if (code != kOk || notFound.empty()) {
      self->answerOnCallbackQueue([handler = std::move(handler), code, found]() mutable {
        if (handler) handler(code, found);
      });
      return;
    }
    std::vector<std::shared_ptr<CPBClientEntityLookupSpec>> specs;
    for (const auto& personId : notFound) specs.push_back(chatIdSpec(personId));
    self->sendLookups(specs, [self, notFound, found, addPartials, handler = std::move(handler)](int32_t code, Entities entities) mutable {
      std::vector<PersonRef> written;
      if (code == kOk) code = self->writeEntities(entities, KRMSuggestedTypeNone, &written);
      // A failed fetch or write gives an empty result, even for persons that were found in the
      // store before.
      if (code != kOk) {
        if (handler) handler(code, {});
        return;
      }
      // Keyed by the id of the written person, not by the position of its spec, so the service may
      // answer in another order or leave some out.
      for (const auto& person : written) found[person->personId()] = person;
      if (addPartials) {
        // Only ids that neither the store nor the service could supply get a partial. This has to
        // come after the written persons are merged, or partials would be made for persons just
        // fetched.
        for (const auto& personId : notFound) {
          if (found.count(personId) == 0) self->personsStore_->partialPersonForPersonId_outPerson(personId, &found[personId]);
        }
      }
      self->answerOnCallbackQueue([handler = std::move(handler), found]() mutable {
        if (handler) handler(kOk, found);
      });
    });
  });
}

void KRMPersonsSyncer::suggestedPersonsForEntityContext_maxResults_completionHandler(
    const std::vector<std::shared_ptr<KRMConversationsEntity>>& entityContext, int32_t maxResults,
    PersonsHandler handler) {
  auto self = shared_from_this();
  queues()->dispatchOnSyncQueue([self, entityContext, maxResults, handler = std::move(handler)]() mutable {
    // Without context the request is for the user's own list, and the stored one is used if it has
    // entries. With context the store isn't asked, because it holds only the own list.
    if (entityContext.empty()) {
      std::vector<PersonRef> stored;
      const int32_t code = self->personsStore_->querySuggestedPersons(&stored);
      // A store failure ends the request here as well; only a successful but empty query goes on
      // to the service.
      if (code != kOk || !stored.empty()) {
        queues()->dispatchOnSyncQueue([handler = std::move(handler), code, stored]() mutable {
          if (handler) handler(code, code == kOk ? stored : std::vector<PersonRef>{});
        });
        return;
      }
    }
    std::vector<std::shared_ptr<CPBClientParticipantId>> participantIds;
    // Entities that aren't persons contribute no participant id and are left out of the request.
    for (const auto& entity : entityContext) {
      if (auto person = std::dynamic_pointer_cast<KRMPerson>(entity)) {
        participantIds.push_back(KRMParticipantIdForPerson(person->personId()));
      }
    }
    if (!self->dorvanChatClient_) {
      if (handler) handler(kGenericFailure, {});
      return;
    }
    // Decided by the context and not by the ids collected from it. A context without a single
    // person thus still counts as suggestions for others and can't replace the user's own stored
    // list.
    const int32_t suggestedType = entityContext.empty() ? KRMSuggestedTypeOwn : KRMSuggestedTypeForPersons;
    self->dorvanChatClient_->fetchSuggestedEntitiesForGivenParticipantIds_maxResults_completionHandler(
        participantIds, maxResults,
        [self, suggestedType, handler = std::move(handler)](int32_t code, std::shared_ptr<CPBClientGetSuggestedEntitiesResponse> response) mutable {
          std::vector<PersonRef> persons;
          if (code == kOk) code = self->writeEntities(entitiesOf(response), suggestedType, &persons);
          if (handler) handler(code, persons);
        });
  });
}

// Always goes to the service, even when a list is stored; this is what brings the stored list up
// to date, both on going online and after a block change.
void KRMPersonsSyncer::refreshSuggestedPersonsWithMaxResults_completionHandler(int32_t maxResults,
                                                                               CodeHandler handler) {
  auto self = shared_from_this();
  queues()->dispatchOnSyncQueue([self, maxResults, handler = std::move(handler)]() mutable {
    if (!self->dorvanChatClient_) {
      if (handler) handler(kGenericFailure);
      return;
    }
    self->dorvanChatClient_->fetchSuggestedEntitiesForGivenParticipantIds_maxResults_completionHandler(
        {}, maxResults, [self, handler = std::move(handler)](int32_t code, std::shared_ptr<CPBClientGetSuggestedEntitiesResponse> response) mutable {
          if (code == kOk) code = self->writeEntities(entitiesOf(response), KRMSuggestedTypeOwn, nullptr);
          if (handler) handler(code);
        });
  });
}

void KRMPersonsSyncer::searchPersonsForQuery_maxResults_completionHandler(const std::string& query, int32_t maxResults,
                                                                          PersonsHandler handler) {
  auto self = shared_from_this();
  queues()->dispatchOnSyncQueue([self, query, maxResults, handler = std::move(handler)]() mutable {
    if (!self->dorvanChatClient_) {
      if (handler) handler(kGenericFailure, {});
      return;
    }
    self->dorvanChatClient_->searchEntitiesWithQuery_maxResults_completionHandler(
        query, maxResults, [self, handler = std::move(handler)](int32_t code, std::shared_ptr<CPBClientSearchEntitiesResponse> response) mutable {
          if (code != kOk) {
            if (handler) handler(code, {});
            return;
          }
          // Entities marked invalid or without properties are dropped before the look-up, so they
          // show up neither as stored nor as transient persons.
          Entities valid;
          std::set<KRMPersonId> personIds;
          for (const auto& entity : entitiesOf(response)) {
            if (!isValidEntity(entity)) continue;
            valid.push_back(entity);
            personIds.insert(KRMPersonIdForEntity(entity));
          }
          std::set<KRMPersonId> notFound;
          PersonsById stored;
          // One look-up for all results instead of one per entity. The ids without a row need no
          // handling of their own, since the loop below sees that they are absent from the map.
          code = self->personsStore_->personsForPersonIds_outNotFoundPersonIds_outPersons(personIds, &notFound, &stored);
          if (code != kOk) {
            if (handler) handler(code, {});
            return;
          }
          // Search results are shown, never stored.
          std::vector<PersonRef> persons;
          // Walks the entities, not the map, to keep the order of the service. If it answers b, a,
          // c and only a has a row, the result is a transient b, the stored a and a transient c.
          for (const auto& entity : valid) {
            auto it = stored.find(KRMPersonIdForEntity(entity));
            persons.push_back(it != stored.end() ? it->second : self->personsStore_->transientPersonForEntityProto(entity));
          }
          if (handler) handler(kOk, persons);
        });
  });
}

void KRMPersonsSyncer::personsFromLocalContact_completionHandler(const std::shared_ptr<KRMLocalContact>& localContact,
                                                                 PersonsHandler handler) {
  auto self = shared_from_this();
  queues()->dispatchOnSyncQueue([self, localContact, handler = std::move(handler)]() mutable {
    // Without a contact there is nothing to look up, which is answered as an empty success.
    if (!localContact) {
      if (handler) handler(kOk, {});
      return;
    }
    const std::string region = self->regionCode();
    // The type must be resolved before it is read, and resolving needs the region. The same region
    // is used below to format the number, so both steps read it the same way.
    localContact->resolveContactTypeForRegionCode(region);
    const int32_t type = localContact->contactType();
    const std::string& info = localContact->displayContactInfo();
    std::vector<std::shared_ptr<CPBClientEntityLookupSpec>> specs;
    // A contact of unknown type is tried both ways: it passes this test and the next and sends two
    // specs, while a plain e-mail or phone contact sends one.
    if (type == KRMLocalContactTypeEmail || type == KRMLocalContactTypeUnknown) {
      auto spec = CPBClientEntityLookupSpec::message();
      spec->setEmail(info);
      specs.push_back(spec);
    }
    if (type == KRMLocalContactTypePhone || type == KRMLocalContactTypeUnknown) {
      auto spec = CPBClientEntityLookupSpec::message();
      // Formatted as E.164, the international form with a leading plus sign, so a number typed in
      // local form can be matched.
      spec->setPhone(KRCFormatPhoneNumberE164(info, region));
      specs.push_back(spec);
    }
    // The contact text is copied into the handler, since the reference to it belongs to the
    // contact and the answer comes later.
    self->sendLookups(specs, [self, info, handler = std::move(handler)](int32_t code, Entities entities) mutable {
      // No match is not a failure: the handler gets code 0 and an empty list.
      if (code != kOk || entities.empty()) {
        if (handler) handler(code, {});
        return;
      }
      std::vector<PersonRef> persons;
      code = self->writeEntities(entities, KRMSuggestedTypeNone, &persons);
      if (code != kOk) {
        if (handler) handler(code, {});
        return;
      }
      // Gives the persons the text the user knows them by, for use where they have no name of
      // their own. It is set on the live objects after the write.
      for (const auto& person : persons) person->updateFallbackName(info);
      if (handler) handler(kOk, persons);
    });
  });
}

void KRMPersonsSyncer::inviteLocalContact_completionHandler(const std::shared_ptr<KRMLocalContact>& localContact,
                                                            CodeHandler handler) {
  auto self = shared_from_this();
  queues()->dispatchOnSyncQueue([self, localContact, handler = std::move(handler)]() mutable {
    // Takes the contact's type as it stands, without resolving it for a region first. A null
    // contact is treated like one of unknown type.
    const int32_t type = localContact ? localContact->contactType() : KRMLocalContactTypeUnknown;
    // An invite needs either an e-mail address or a phone number. For other types nothing is sent
    // and the code is still 0, so 0 alone doesn't prove that an invite went out.
    if (type != KRMLocalContactTypeEmail && type != KRMLocalContactTypePhone) {
      if (handler) handler(kOk);
      return;
    }
    auto address = CPBClientOffnetworkAddress::message();
    if (type == KRMLocalContactTypeEmail) {
      address->setType(CPBClientOffnetworkAddress_TypeEmail);
      address->setEmail(localContact->displayContactInfo());
    } else {
      address->setType(CPBClientOffnetworkAddress_TypePhone);
      address->setPhone(KRCFormatPhoneNumberE164(localContact->displayContactInfo(), self->regionCode()));
    }
    if (!self->dorvanChatClient_) {
      if (handler) handler(kGenericFailure);
      return;
    }
    // Only the code is passed on; the content of the response isn't used, and nothing is written
    // to the store.
    self->dorvanChatClient_->sendOffNetworkInviteWithAddress_completionHandler(
        address, [handler = std::move(handler)](int32_t code, std::shared_ptr<CPBClientSendOffnetworkInvitationResponse>) mutable {
          if (handler) handler(code);
        });
  });
}

// Sends the request and leaves the stored flag alone. The flag is written by the method below,
// when the change is reported.
void KRMPersonsSyncer::block_person_completionHandler(bool block, const PersonRef& person, CodeHandler handler) {
  if (!vexoClient_ || !person) {
    answerOnSyncQueue(std::move(handler), kGenericFailure);
    return;
  }
  vexoClient_->block_obfuscatedTerrelId_displayName_completionHandler(block, person->personId().value(), person->displayName(),
                                                                      std::move(handler));
}

void KRMPersonsSyncer::blockChangedForObfuscatedTerrelId_isBlockedNow_completionHandler(
    const std::string& obfuscatedTerrelId, bool isBlockedNow, CodeHandler handler) {
  auto self = shared_from_this();
  queues()->dispatchOnSyncQueue([self, obfuscatedTerrelId, isBlockedNow, handler = std::move(handler)]() mutable {
    // The reported id is used directly as the person id, the counterpart of the block request,
    // which sends the person id's value. The flag is written before the suggestions are fetched
    // anew.
    self->personsStore_->updateIsBlocked_forPersonId(isBlockedNow, KRMPersonId(obfuscatedTerrelId));
    // The result of the refresh is dropped: the block change itself is already done, so the
    // handler gets 0 even if the suggestions could not be fetched.
    self->refreshSuggestedPersonsWithMaxResults_completionHandler(
        kKRMPersonsSuggestedContactsMaxResults, [self, handler = std::move(handler)](int32_t) mutable {
          self->answerOnCallbackQueue([handler = std::move(handler)]() mutable { handler(kOk); });
        });
  });
}
