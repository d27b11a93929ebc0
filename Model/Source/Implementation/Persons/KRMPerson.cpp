/*
 * Builds persons and serves their names, avatar and block state, with empty names replaced by a
 * fallback on reading. The factories all end in the one long init, which is the place to give a
 * new field its starting value. Each asynchronous operation makes a request, answers it at once
 * with a code if the client or syncer it needs is gone, and otherwise hands a reply tied to that
 * request to the collaborator. Updates capture a shared pointer to the person, which keeps it
 * alive until the posted main-queue block has run.
 */
#include "Model/Source/Implementation/Persons/KRMPerson.h"

#include <mutex>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCAsyncRequest.h"
#include "Model/Source/Implementation/Avatars/KRMAvatar.h"
#include "Model/Source/Implementation/KRMAsyncReply.h"
#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Model/Source/Implementation/Persistence/KRMQuerySqliteStatement.h"
#include "Model/Source/Implementation/Persons/KRMPersonsSyncer.h"
#include "Model/Source/Implementation/Persons/KRMPersonsVexoClient.h"

namespace {

// Written once at start-up, read from the main and sync queues.
std::mutex gUnknownNamesMutex;
// Both texts are empty until set, so until then a person with no name at all reads as an empty
// string.
std::string gUnknownFirstName;
std::string gUnknownDisplayName;

// Returns a copy made under the lock. A reference would let the caller read the string while the
// setter is changing it.
std::string unknownFirstName() {
  std::lock_guard<std::mutex> lock(gUnknownNamesMutex);
  return gUnknownFirstName;
}
std::string unknownDisplayName() {
  std::lock_guard<std::mutex> lock(gUnknownNamesMutex);
  return gUnknownDisplayName;
}

// Only the empty string counts as a missing name, and a NULL column arrives here as an empty
// string too.
bool isValid(const std::string& name) { return !name.empty(); }

const char* yesNo(bool value) { return value ? "YES" : "NO"; }

}  // namespace

void KRMPerson::setUnknownPersonFirstName_unknownPersonDisplayName(const std::string& firstName,
                                                                   const std::string& displayName) {
  std::lock_guard<std::mutex> lock(gUnknownNamesMutex);
  gUnknownFirstName = firstName;
  gUnknownDisplayName = displayName;
}

void KRMPerson::resetUnknownPersonNamesForTesting() {
  std::lock_guard<std::mutex> lock(gUnknownNamesMutex);
  gUnknownFirstName.clear();
  gUnknownDisplayName.clear();
}

std::shared_ptr<KRMPerson>
KRMPerson::initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
    const Collaborators& collaborators, const KRMPersonId& personId, int32_t personType,
    const std::string& displayName, const std::string& firstName, bool isBlocked,
    const std::string& avatarUrlSuffix, bool hasOneToOneConversation, bool isPersisted) {
  // The constructor is private, so std::make_shared could not reach it.
  std::shared_ptr<KRMPerson> person(new KRMPerson());
  person->userClient_ = collaborators.userClient;
  person->personsSyncer_ = collaborators.personsSyncer;
  person->vexoClient_ = collaborators.vexoClient;
  person->personId_ = personId;
  person->personType_ = personType;
  // Both copies start with the same value and are written directly, without a post to the main
  // queue, because nobody else holds the person yet.
  person->displayName_ = person->syncDisplayName_ = displayName;
  person->firstName_ = person->syncFirstName_ = firstName;
  person->isBlocked_ = isBlocked;
  person->syncAvatarUrlSuffix_ = avatarUrlSuffix;
  person->syncHasOneToOneConversation_ = hasOneToOneConversation;
  person->syncIsPersisted_ = isPersisted;
  // The avatar object is made even for an empty suffix, so that a later update has something to
  // put the new suffix into.
  person->avatar_ = KRMAvatar::initWithAvatarsClient_userClient_avatarUrlSuffix(
      collaborators.avatarsClient, collaborators.userClient, avatarUrlSuffix);
  return person;
}

// For an id about which nothing else is known. The empty names make the accessors fall back, and
// the person counts as not persisted until an update or didPersist.
std::shared_ptr<KRMPerson> KRMPerson::initPartialPersonWithUserClient_personsSyncer_avatarsClient_vexoClient_personId(
    const Collaborators& collaborators, const KRMPersonId& personId) {
  return initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
      collaborators, personId, KRMPersonTypeOtherUser, std::string(), std::string(), false, std::string(), false, false);
}

// The empty id sets this person apart: isSamePerson never matches it, not even against an empty
// string.
std::shared_ptr<KRMPerson> KRMPerson::initUnknownPersonWithUserClient_personsSyncer_avatarsClient_vexoClient(
    const Collaborators& collaborators) {
  return initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
      collaborators, KRMPersonId(), KRMPersonTypeOtherUser, std::string(), std::string(), false, std::string(), false,
      false);
}

// Takes names and type from the account instead of a row. It is marked as persisted from the
// start; the persons store writes the matching row while it initializes.
std::shared_ptr<KRMPerson> KRMPerson::initSelfPersonWithUserClient_personsSyncer_avatarsClient_vexoClient_userAccount(
    const Collaborators& collaborators, const KRMUserAccount& account) {
  return initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
      collaborators, KRMPersonId(account.terrelId()),
      account.isKavoraVexoAccount() ? KRMPersonTypeVexoUser : KRMPersonTypeOtherUser, account.displayName(),
      account.firstName(), false, account.avatarUrlSuffix(), false, true);
}

// Columns are read by position: 0 id, 1 type, 2 display name, 3 first name, 4 blocked, 5 avatar
// suffix, 6 one-to-one flag. A change to the store's column list must be made here as well. The
// final true says that the person came from a row.
std::shared_ptr<KRMPerson> KRMPerson::initWithUserClient_personsSyncer_avatarsClient_vexoClient_query(
    const Collaborators& collaborators, const KRMQuerySqliteStatement& query) {
  return initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
      collaborators, KRMPersonId(query.stringFromColumn(0).value_or("")), query.intFromColumn(1),
      query.stringFromColumn(2).value_or(""), query.stringFromColumn(3).value_or(""), query.boolFromColumn(4),
      query.stringFromColumn(5).value_or(""), query.boolFromColumn(6), true);
}

// Compares object identity, not ids, so another object with the same id is not the self person.
// Once the syncer is gone the answer is false.
bool KRMPerson::isSelfPerson() const {
  auto syncer = personsSyncer_.lock();
  return syncer && syncer->selfPerson().get() == this;
}

bool KRMPerson::hasValidDisplayName() const { return isValid(displayName_); }
bool KRMPerson::hasValidFirstName() const { return isValid(firstName_); }
// Falls through display name, fallback name and unknown text. With displayName_ empty and
// fallbackName_ "Ann" it gives "Ann"; with both empty it gives the application's text.
std::string KRMPerson::displayName() const { return isValid(displayName_) ? displayName_ : fallbackName(); }
// Skips the fallback name, which stands in for a display name only.
std::string KRMPerson::firstName() const { return isValid(firstName_) ? firstName_ : unknownFirstName(); }
bool KRMPerson::hasValidFallbackName() const { return isValid(fallbackName_); }
std::string KRMPerson::fallbackName() const {
  return isValid(fallbackName_) ? fallbackName_ : unknownDisplayName();
}
bool KRMPerson::hasAvatar() const { return avatar_ && avatar_->hasAvatar(); }

bool KRMPerson::syncHasValidDisplayName() const { return isValid(syncDisplayName_); }
bool KRMPerson::syncHasValidFirstName() const { return isValid(syncFirstName_); }
// The same chain as displayName, but over the sync fields alone, so that the sync queue never
// reads a string the main queue may be writing.
std::string KRMPerson::syncDisplayName() const {
  return isValid(syncDisplayName_) ? syncDisplayName_ : syncFallbackName();
}
std::string KRMPerson::syncFirstName() const {
  return isValid(syncFirstName_) ? syncFirstName_ : unknownFirstName();
}
bool KRMPerson::syncHasValidFallbackName() const { return isValid(syncFallbackName_); }
std::string KRMPerson::syncFallbackName() const {
  return isValid(syncFallbackName_) ? syncFallbackName_ : unknownDisplayName();
}

bool KRMPerson::isSamePerson(const std::string& obfuscatedTerrelId) const {
  return !personId_.empty() && personId_.value() == obfuscatedTerrelId;
}

// Answers from the kept person, with code 3 when there is no client, or by asking the client. The
// request is returned in all three cases.
std::shared_ptr<KRCAsyncRequest> KRMPerson::vexoPersonWithCompletionHandler(VexoPersonHandler handler) {
  auto request = KRCAsyncRequest::offlineSupportedRequest();
  if (cachedVexoPerson_) {
    KRMAnswerAsyncRequest(request, 0, std::move(handler), cachedVexoPerson_);
    return request;
  }
  if (!vexoClient_) {
    KRMAnswerAsyncRequest(request, 3, std::move(handler), nullptr);
    return request;
  }
  auto self = this->self();
  vexoClient_->vexoPersonFromObfuscatedTerrelId_cacheOnlyLookup_completionHandler(
      personId_.value(), false,
      [self, reply = KRMReplyForAsyncRequest(request, std::move(handler))](
          int32_t code, std::shared_ptr<KRMKVexoPerson> vexo) mutable {
        // Goes over to the main queue because cachedVexoPerson_ belongs to it. The person is
        // stored before the reply runs, so a handler that asks again finds it. The reply is moved
        // through both lambdas, hence mutable.
        KRCSharedAsyncQueues()->dispatchOnMainQueue([self, reply = std::move(reply), code, vexo]() mutable {
          // An absent answer is kept as well: a failed look-up leaves none,
          // so the next call asks again.
          self->cachedVexoPerson_ = vexo;
          reply(code, vexo);
        });
      });
  return request;
}

// Keeps no result, so every call goes to the client. No field of the person changes, so the reply
// needs no detour over the main queue.
std::shared_ptr<KRCAsyncRequest> KRMPerson::profileWithCompletionHandler(ProfileHandler handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  if (!vexoClient_) {
    KRMAnswerAsyncRequest(request, 3, std::move(handler), nullptr);
    return request;
  }
  vexoClient_->profileFromObfuscatedTerrelId_forceFetch_completionHandler(
      personId_.value(), false, KRMReplyForAsyncRequest(request, std::move(handler)));
  return request;
}

// Leaves isBlocked_ alone; that field changes only through
// updateWithDisplayName_firstName_isBlocked_avatarUrlSuffix. Without a syncer the answer is code
// 11.
std::shared_ptr<KRCAsyncRequest> KRMPerson::block_completionHandler(bool block, plat::Completion<> handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  auto syncer = personsSyncer_.lock();
  if (!syncer) {
    KRMAnswerAsyncRequest(request, 11, std::move(handler));
    return request;
  }
  syncer->block_person_completionHandler(block, self(), KRMSharedCompletion(KRMReplyForAsyncRequest(request, std::move(handler))));
  return request;
}

void KRMPerson::updateWithDisplayName_firstName_isBlocked_avatarUrlSuffix(
    const std::string& displayName, const std::string& firstName, bool isBlocked,
    const std::string& avatarUrlSuffix) {
  syncDisplayName_ = displayName;
  syncFirstName_ = firstName;
  syncAvatarUrlSuffix_ = avatarUrlSuffix;
  syncIsPersisted_ = true;
  auto self = this->self();
  // The strings are captured by value, as the caller's references may be gone when the block runs.
  // The blocked flag has no sync copy and is set only here.
  KRCSharedAsyncQueues()->dispatchOnMainQueue([self, displayName, firstName, isBlocked, avatarUrlSuffix] {
    self->displayName_ = displayName;
    self->firstName_ = firstName;
    self->isBlocked_ = isBlocked;
    if (self->avatar_) self->avatar_->updateAvatarUrlSuffix(avatarUrlSuffix);
  });
}

void KRMPerson::updateFallbackName(const std::string& fallbackName) {
  syncFallbackName_ = fallbackName;
  auto self = this->self();
  KRCSharedAsyncQueues()->dispatchOnMainQueue([self, fallbackName] { self->fallbackName_ = fallbackName; });
}

// Stores the value without telling observers; that takes a separate call to
// raiseObservationPresenceChanged.
void KRMPerson::updatePresence(int32_t presence) {
  syncPresence_ = presence;
  auto self = this->self();
  KRCSharedAsyncQueues()->dispatchOnMainQueue([self, presence] { self->presence_ = presence; });
}

void KRMPerson::raiseObservationPresenceChanged() {
  auto self = this->self();
  dispatchToObserversWithProtocol<KRMPersonObserver>(
      [self](const std::shared_ptr<KRMPersonObserver>& observer) { observer->personDidChangePresence(self); });
}

// Prints the stored names, not the accessors' results, so a missing name shows as empty instead of
// being hidden by a fallback.
std::string KRMPerson::description() const {
  return "KRMPerson(" + personId_.value() + " displayName: " + displayName_ + ", firstName: " + firstName_ +
         " avatar: " + (avatar_ ? avatar_->description() : std::string("(null)")) +
         " isPersisted: " + yesNo(syncIsPersisted_) + " isBlocked: " + yesNo(isBlocked_) + ")";
}
