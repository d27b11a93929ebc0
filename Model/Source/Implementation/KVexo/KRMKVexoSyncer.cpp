/*
 * Pulls the account's people and circles from the server page by page and keeps the store and the
 * in-memory circles in step. goOnline starts a round; each step fetches a page, writes the people,
 * merges the circles and only then passes on the server's next token. Saving that token and timing
 * the next step is left to scheduleSync, which goes straight on while pages remain and pauses
 * after a full round. The working circle map belongs to the social-network sync queue, and a copy
 * is posted to the general sync queue after each rebuild. The background task and the delegate are
 * shared between threads under their own mutexes.
 */
#include "Model/Source/Implementation/KVexo/KRMKVexoSyncer.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "ApiClient/VexoApi/KTLVexoiObjects.h"
#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCBackgroundTask.h"
#include "Common/Source/KRCLogLine.h"
#include "Model/Source/Implementation/KVexo/KRMChatAclSettings.h"
#include "Model/Source/Implementation/KVexo/KRMDorvanKVexoClient.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoCircle.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoOwner.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoPerson.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoStore.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoSyncerShared.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoSyncInfo.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoTypes.h"
#include "Model/Source/Implementation/KVexo/KRMPersonProfile.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"

namespace {

constexpr uint32_t kPageSize = 50;
// Fifteen minutes between the end of one full round and the start of the next.
constexpr double kCompleteSyncDelaySeconds = 900;

}  // namespace

using namespace krm_kvexo;

std::shared_ptr<KRMKVexoSyncer>
KRMKVexoSyncer::initWithUserClient_avatarsClient_sqliteKVexoDatabase_dorvanKVexoClient_vexoSyncInfo(
    const std::shared_ptr<KRMKVexoOwner>& userClient, const std::shared_ptr<KRMAvatarsClient>& avatarsClient,
    std::shared_ptr<KRMSqliteDatabase> database,
    std::shared_ptr<KRMDorvanKVexoApi> dorvanKVexoClient, std::shared_ptr<KRMKVexoSyncInfo> vexoSyncInfo) {
  auto syncer = std::shared_ptr<KRMKVexoSyncer>(new KRMKVexoSyncer());
  syncer->userClient_ = userClient;
  syncer->avatarsClient_ = avatarsClient;
  // Copied once, so debugIdentity needs no live owner later.
  syncer->emailAddress_ = userClient ? userClient->selfEmailAddress() : std::string();
  syncer->dorvanKVexoClient_ = std::move(dorvanKVexoClient);
  syncer->vexoSyncInfo_ = std::move(vexoSyncInfo);
  // The store takes the syncer as a weak pointer, so owning the store creates no cycle.
  syncer->vexoStore_ = KRMKVexoStore::initWithUserClient_avatarsClient_vexoSyncer_sqliteDatabase(
      userClient, avatarsClient, syncer, std::move(database));
  // Keeps up to 100 profiles and is tied to the social-network sync queue, so it must be used only
  // there.
  syncer->personProfilesCache_ =
      KRCLRUCache<std::string, std::shared_ptr<KRMPersonProfile>>::initForThread_capacity(KRCThreadAffinitySyncKVexo,
                                                                                           100);
  return syncer;
}

// A task that is still waiting is cancelled, so no timer is left behind for a syncer that no
// longer exists.
KRMKVexoSyncer::~KRMKVexoSyncer() {
  std::lock_guard<std::mutex> lock(taskMutex_);
  if (syncPersonsBackgroundTask_) syncPersonsBackgroundTask_->cancel();
}

std::string KRMKVexoSyncer::debugIdentity() const { return "KRMKVexoSyncer(" + emailAddress_ + ")"; }

std::shared_ptr<KRMVexoClientDelegate> KRMKVexoSyncer::delegate() const {
  // The lock covers only turning the weak pointer into a strong one; the caller then uses the
  // delegate outside it.
  std::lock_guard<std::mutex> lock(delegateMutex_);
  return delegate_.lock();
}

void KRMKVexoSyncer::setDelegate(const std::shared_ptr<KRMVexoClientDelegate>& delegate) {
  std::lock_guard<std::mutex> lock(delegateMutex_);
  delegate_ = delegate;
}

bool KRMKVexoSyncer::hasPendingSyncTask() const {
  std::lock_guard<std::mutex> lock(taskMutex_);
  return syncPersonsBackgroundTask_ && !syncPersonsBackgroundTask_->isDone();
}

// ---- Loading, online and offline -------------------------------------------

bool KRMKVexoSyncer::initializeSyncerWithDataStoreFromVersion(uint32_t version) {
  RELLIX_CHECK_AFFINITY(socialSyncQueueChecker_);
  // The store has to be ready before the circles are loaded: without its statements loadAllCircles
  // would report success with an empty list.
  if (!vexoStore_->initializeDataStoreFromVersion(version)) return false;
  Circles circles;
  if (vexoStore_->loadAllCircles(&circles) != kOk) return false;
  CirclesMap map;
  for (const auto& circle : circles) map[circle->focusId()] = circle;
  // Also posts the loaded circles to the sync queue, so they are available there before any server
  // answer.
  updateCirclesMap(std::move(map));
  return true;
}

void KRMKVexoSyncer::goOnline() {
  isOnline_ = true;
  auto self = shared_from_this();
  // The sync info belongs to this queue, so the flag is set there, and before scheduleSync, which
  // makes the first step ask for circles as well as people.
  queues()->dispatchOnSyncKVexoQueue([self] {
    self->vexoSyncInfo_->startNewSync();
    self->scheduleSync();
  });
}

void KRMKVexoSyncer::goOfflineWithShutdown(bool shutdown) {
  isOnline_ = false;
  {
    // The task pointer is also changed on the main queue and read by hasPendingSyncTask, hence the
    // lock.
    std::lock_guard<std::mutex> lock(taskMutex_);
    if (syncPersonsBackgroundTask_) syncPersonsBackgroundTask_->cancel();
    syncPersonsBackgroundTask_.reset();
  }
  // Going offline alone leaves the store usable; its statements are finalized only for a shutdown.
  if (shutdown) vexoStore_->shutdownStore();
}

// ---- The sync loop -----------------------------------------------------------

void KRMKVexoSyncer::scheduleSync() {
  auto self = shared_from_this();
  performSyncStepWithSyncStateToken_completionHandler(
      vexoSyncInfo_->syncStateToken(), [self](int32_t code, std::shared_ptr<KTLVexoiDataSyncStateToken> next) {
        // A failed step stops the loop; the next goOnline starts again from
        // the saved token.
        if (code != kOk) return;
        // Must come before the completeness test: it stores the new token and clears the new-round
        // flag, and with that flag set the round would never count as complete.
        self->vexoSyncInfo_->updateSyncInfo(next);
        double delay = 0;
        // If the server fills its pages, 120 people arrive as 50, 50 and 20. The first two answers
        // carry a continuation and lead on with delay 0; the third has none, so a new round is
        // marked and waits 900 seconds.
        if (self->vexoSyncInfo_->isSyncCompete()) {
          delay = kCompleteSyncDelaySeconds;
          self->vexoSyncInfo_->startNewSync();
        }
        self->scheduleNextSyncAfterDelay(delay);
      });
}

void KRMKVexoSyncer::scheduleNextSyncAfterDelay(double seconds) {
  // Held weakly here and in the task, so a wait of fifteen minutes does not keep the syncer alive.
  std::weak_ptr<KRMKVexoSyncer> weak = weak_from_this();
  queues()->dispatchOnMainQueue([weak, seconds] {
    auto self = weak.lock();
    if (!self) return;
    std::lock_guard<std::mutex> lock(self->taskMutex_);
    // Replacing the earlier task keeps at most one step scheduled.
    if (self->syncPersonsBackgroundTask_) self->syncPersonsBackgroundTask_->cancel();
    self->syncPersonsBackgroundTask_.reset();
    auto owner = self->userClient_.lock();
    // The loop ends here when the owner is gone or shut down: the old task is already dropped and
    // no new one is made.
    if (!owner || owner->state() == 0) return;
    self->syncPersonsBackgroundTask_ =
        queues()->backgroundTaskWithThreadAffinity_afterDelay_debugContainerName_debugTaskName_taskBlock(
            KRCThreadAffinitySyncKVexo, seconds, self->debugIdentity(), "KVexoSyncTask", [weak] {
              if (auto syncer = weak.lock()) syncer->scheduleSync();
            });
  });
}

void KRMKVexoSyncer::performSyncStepWithSyncStateToken_completionHandler(
    const std::shared_ptr<KTLVexoiDataSyncStateToken>& token,
    plat::Completion<std::shared_ptr<KTLVexoiDataSyncStateToken>> handler) {
  // Read before the request goes out and captured, so the answer is handled by what was asked even
  // if the flag changes in the meantime.
  const bool isNewSync = vexoSyncInfo_->isNewSync();
  auto self = shared_from_this();
  dorvanKVexoClient_->fetchPersonsListWithSyncStateToken_fetchCircles_maxPersons_completionHandler(
      token, isNewSync, kPageSize,
      [self, isNewSync, handler = std::move(handler)](int32_t code,
                                                      std::shared_ptr<KTLVexoiLoadSocialNetworkResponse> response) mutable {
        if (code != kOk || !response) {
          // A reply without a body but with code 0 is turned into code 8, so the handler never
          // sees success for it.
          handler(code != kOk ? code : 8, nullptr);
          return;
        }
        bool changed = false;
        // Circles are merged only in the first step of a round, the one that asked for them.
        // Running the merge on a later page with no circle lists would treat every known circle as
        // stale and remove it.
        if (isNewSync) {
          auto circles = response->viewerCircles();
          auto groups = response->systemGroups();
          changed = self->updateCirclesMapFromCirclesData_systemGroups(
              circles ? listOf(circles->circle()) : std::vector<std::shared_ptr<KTLVexoiDataCircleData>>(),
              groups ? listOf(groups->systemGroup()) : std::vector<std::shared_ptr<KTLVexoiDataSystemGroup>>());
        }
        auto personList = response->personList();
        auto persons = personList ? listOf(personList->person()) : std::vector<std::shared_ptr<KTLVexoiDataCirclePerson>>();
        if (!persons.empty()) {
          Persons written;
          // People go to the store before their memberships are merged; if the write fails, the
          // step ends with the circles' member lists untouched and no new token.
          const int32_t storeCode = self->updateKVexoPersonsDBFromPersonsData(persons, &written);
          if (storeCode != kOk) {
            handler(storeCode, nullptr);
            return;
          }
          // Set only to true, so a change found in the circle merge above is not lost when the
          // memberships stay the same.
          if (self->updateCirclesMapFromPersonsData(persons)) changed = true;
        }
        // The circles table is rewritten in full, so this is done only after a real change.
        if (changed) self->writeAllCircles();
        handler(kOk, personList ? personList->syncStateToken() : nullptr);
      });
}

int32_t KRMKVexoSyncer::updateKVexoPersonsDBFromPersonsData(
    const std::vector<std::shared_ptr<KTLVexoiDataCirclePerson>>& personsData, Persons* outPersons) {
  RELLIX_CHECK_AFFINITY(socialSyncQueueChecker_);
  // One transaction covers the whole page. It is also closed after a failed insert, and then the
  // insert's code is returned, not the commit's.
  if (!vexoStore_->beginTransaction()) return kStoreFailure;
  const int32_t code = vexoStore_->insertOrReplacePersonsWithDataCirclePersons_outVexoPersons(personsData, outPersons);
  // A page whose commit failed is not in the store: the step fails, so the
  // sync token does not move past it.
  if (!vexoStore_->endTransaction() && code == kOk) return kStoreFailure;
  return code;
}

void KRMKVexoSyncer::writeAllCircles() {
  RELLIX_CHECK_AFFINITY(socialSyncQueueChecker_);
  // Before the first map exists there is nothing to write, and going on would empty the table,
  // since the store deletes all rows first.
  if (!circlesMap_) return;
  Circles circles;
  for (const auto& [focusId, circle] : *circlesMap_) circles.push_back(circle);
  vexoStore_->beginTransaction();
  vexoStore_->writeAllCircles(circles);
  vexoStore_->endTransaction();
}

// Brings the map in line with the server's two lists and tells whether anything changed. With A
// and B known and A and C received, C is created, B is removed and A keeps its object, so holders
// of A stay up to date.
bool KRMKVexoSyncer::updateCirclesMapFromCirclesData_systemGroups(
    const std::vector<std::shared_ptr<KTLVexoiDataCircleData>>& circlesData,
    const std::vector<std::shared_ptr<KTLVexoiDataSystemGroup>>& systemGroups) {
  CirclesMap map = circlesMap_ ? *circlesMap_ : CirclesMap();
  // Starts with every known id; each one the server mentions is taken out, and what remains has
  // disappeared from the server.
  std::set<std::string> stale;
  for (const auto& [focusId, circle] : map) stale.insert(focusId);
  bool changed = false;
  for (const auto& data : circlesData) {
    if (!data) continue;
    auto circleId = data->circleId();
    const std::string focusId = circleId ? circleId->focusId().value_or("") : std::string();
    auto properties = data->circleProperties();
    const std::string name = properties ? properties->name().value_or("") : std::string();
    stale.erase(focusId);
    // Indexing adds a null entry for an unknown id, which the next test recognizes as a new
    // circle.
    auto& circle = map[focusId];
    if (!circle) {
      circle = KRMKVexoCircle::initWithUserClient_vexoSyncer_focusId_displayName_circleType_circlePolicies(
          userClient_, weak_from_this(), focusId, name, KRMKVexoCircleTypeUserCircle, 0);
      changed = true;
    }
    // A circle created just above already has this name, so this concerns only circles known
    // before.
    if (circle->syncKVexoDisplayName() != name) {
      circle->updateDisplayName(name);
      changed = true;
    }
  }
  for (const auto& group : systemGroups) {
    // A group without an identifier has no key for the map and is passed over.
    if (!group || !group->identifier()) continue;
    const std::string focusId = *group->identifier();
    stale.erase(focusId);
    // A group already known keeps its object, name and policies; only its presence is noted.
    if (map.count(focusId)) continue;
    auto policy = group->clientPolicy();
    map[focusId] = KRMKVexoCircle::initWithUserClient_vexoSyncer_focusId_displayName_circleType_circlePolicies(
        userClient_, weak_from_this(), focusId, group->name().value_or(""), KRMKVexoCircleTypeFromString(group->type()),
        KRMKVexoCirclePoliciesFromStrings(policy ? policy->policy() : std::nullopt));
    changed = true;
  }
  // Has to wait until both lists are through, because user circles and system groups share one map
  // and either list alone would leave the other's ids stale.
  for (const auto& focusId : stale) {
    map.erase(focusId);
    changed = true;
  }
  updateCirclesMap(std::move(map));
  return changed;
}

// Moves the people of one page between circles. Only people in personsData are compared, so
// members who come on other pages keep their places. Returns true when at least one circle's
// members changed.
bool KRMKVexoSyncer::updateCirclesMapFromPersonsData(
    const std::vector<std::shared_ptr<KTLVexoiDataCirclePerson>>& personsData) {
  if (!circlesMap_) return false;
  using MemberSet = std::unordered_set<std::shared_ptr<KRPBMemberId>, KRMMemberIdHash, KRMMemberIdEqual>;
  // Working copies of the member sets, compared by member id and not by pointer. Circles whose
  // membership cannot be viewed are left out, so their members are not touched.
  std::map<std::string, MemberSet> table;
  for (const auto& [focusId, circle] : *circlesMap_) {
    if (circle->cannotViewMembership()) continue;
    table[focusId] = MemberSet(circle->memberIds().begin(), circle->memberIds().end());
  }
  std::set<std::string> changedIds;
  for (const auto& data : personsData) {
    if (!data) continue;
    auto memberId = KRMMemberIdFromDataCircleMemberId(data->memberId());
    // First the circles that hold the person now; the loop below strikes out those the server
    // still lists. Someone in A and B who is now listed in B and C ends with A left over, is added
    // to C and removed from A, and only A and C count as changed.
    std::set<std::string> oldCircles;
    for (const auto& [focusId, members] : table) {
      if (members.count(memberId)) oldCircles.insert(focusId);
    }
    for (const auto& membership : listOf(data->membership())) {
      auto circleId = membership ? membership->circleId() : nullptr;
      const std::string focusId = circleId ? circleId->focusId().value_or("") : std::string();
      auto it = table.find(focusId);
      if (it == table.end()) {
        // The log is read outside the device: the member's e-mail address
        // stays out of it, the obfuscated id is enough to find the person.
        KRCLogFailure("Ignoring stale circle information: Person %s: %s belongs to unknown circle %s",
                      memberId->obfuscatedTerrelId().c_str(), memberId->email().empty() ? "" : "(e-mail withheld)",
                      focusId.c_str());
        continue;
      }
      oldCircles.erase(focusId);
      // The insert reports true only for a new member, so a repeated membership does not mark the
      // circle as changed.
      if (it->second.insert(memberId).second) changedIds.insert(focusId);
    }
    for (const auto& focusId : oldCircles) {
      table[focusId].erase(memberId);
      changedIds.insert(focusId);
    }
  }
  for (const auto& focusId : changedIds) {
    const auto& members = table[focusId];
    // Lookup with at cannot miss: the changed ids come from the table, which was filled from this
    // same map.
    circlesMap_->at(focusId)->updateMemberIds(std::vector<std::shared_ptr<KRPBMemberId>>(members.begin(), members.end()));
  }
  return !changedIds.empty();
}

void KRMKVexoSyncer::updateCirclesMap(CirclesMap map) {
  circlesMap_ = std::move(map);
  // The map is copied but the circles in it are shared, so both queues see the same circle objects
  // while neither touches the other's map.
  auto copy = *circlesMap_;
  auto self = shared_from_this();
  queues()->dispatchOnSyncQueue([self, copy = std::move(copy)]() mutable { self->syncCirclesMap_ = std::move(copy); });
}
