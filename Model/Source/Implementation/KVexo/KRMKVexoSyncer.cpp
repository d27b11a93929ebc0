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
#include "Model/Source/Implementation/KVexo/KRMKVexoSyncInfo.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoTypes.h"
#include "Model/Source/Implementation/KVexo/KRMPersonProfile.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kStoreFailure = 23;
constexpr uint32_t kPageSize = 50;
constexpr double kCompleteSyncDelaySeconds = 900;

std::shared_ptr<KRCAsyncQueues> queues() { return KRCSharedAsyncQueues(); }

template <class T>
std::vector<std::shared_ptr<T>> listOf(const std::optional<std::vector<std::shared_ptr<T>>>& list) {
  return list ? *list : std::vector<std::shared_ptr<T>>();
}

std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

KRMProfileDateComponents dateOf(const std::shared_ptr<KTLVexoiCoarseDate>& date) {
  KRMProfileDateComponents components;
  if (!date) return components;
  if (auto month = date->month()) components.month = month->intValue();
  if (auto year = date->year()) components.year = year->intValue();
  return components;
}

}  // namespace

std::shared_ptr<KRMKVexoSyncer>
KRMKVexoSyncer::initWithUserClient_avatarsClient_sqliteKVexoDatabase_dorvanKVexoClient_vexoSyncInfo(
    const std::shared_ptr<KRMKVexoOwner>& userClient, const std::shared_ptr<KRMAvatarsClient>& avatarsClient,
    std::shared_ptr<KRMSqliteDatabase> database,
    std::shared_ptr<KRMDorvanKVexoApi> dorvanKVexoClient, std::shared_ptr<KRMKVexoSyncInfo> vexoSyncInfo) {
  auto syncer = std::shared_ptr<KRMKVexoSyncer>(new KRMKVexoSyncer());
  syncer->userClient_ = userClient;
  syncer->avatarsClient_ = avatarsClient;
  syncer->emailAddress_ = userClient ? userClient->selfEmailAddress() : std::string();
  syncer->dorvanKVexoClient_ = std::move(dorvanKVexoClient);
  syncer->vexoSyncInfo_ = std::move(vexoSyncInfo);
  syncer->vexoStore_ = KRMKVexoStore::initWithUserClient_avatarsClient_vexoSyncer_sqliteDatabase(
      userClient, avatarsClient, syncer, std::move(database));
  syncer->personProfilesCache_ =
      KRCLRUCache<std::string, std::shared_ptr<KRMPersonProfile>>::initForThread_capacity(KRCThreadAffinitySyncKVexo,
                                                                                           100);
  return syncer;
}

KRMKVexoSyncer::~KRMKVexoSyncer() {
  std::lock_guard<std::mutex> lock(taskMutex_);
  if (syncPersonsBackgroundTask_) syncPersonsBackgroundTask_->cancel();
}

std::string KRMKVexoSyncer::debugIdentity() const { return "KRMKVexoSyncer(" + emailAddress_ + ")"; }

std::shared_ptr<KRMVexoClientDelegate> KRMKVexoSyncer::delegate() const {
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
  if (!vexoStore_->initializeDataStoreFromVersion(version)) return false;
  Circles circles;
  if (vexoStore_->loadAllCircles(&circles) != kOk) return false;
  CirclesMap map;
  for (const auto& circle : circles) map[circle->focusId()] = circle;
  updateCirclesMap(std::move(map));
  return true;
}

void KRMKVexoSyncer::goOnline() {
  isOnline_ = true;
  auto self = shared_from_this();
  queues()->dispatchOnSyncKVexoQueue([self] {
    self->vexoSyncInfo_->startNewSync();
    self->scheduleSync();
  });
}

void KRMKVexoSyncer::goOfflineWithShutdown(bool shutdown) {
  isOnline_ = false;
  {
    std::lock_guard<std::mutex> lock(taskMutex_);
    if (syncPersonsBackgroundTask_) syncPersonsBackgroundTask_->cancel();
    syncPersonsBackgroundTask_.reset();
  }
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
        self->vexoSyncInfo_->updateSyncInfo(next);
        double delay = 0;
        if (self->vexoSyncInfo_->isSyncCompete()) {
          delay = kCompleteSyncDelaySeconds;
          self->vexoSyncInfo_->startNewSync();
        }
        self->scheduleNextSyncAfterDelay(delay);
      });
}

void KRMKVexoSyncer::scheduleNextSyncAfterDelay(double seconds) {
  std::weak_ptr<KRMKVexoSyncer> weak = weak_from_this();
  queues()->dispatchOnMainQueue([weak, seconds] {
    auto self = weak.lock();
    if (!self) return;
    std::lock_guard<std::mutex> lock(self->taskMutex_);
    if (self->syncPersonsBackgroundTask_) self->syncPersonsBackgroundTask_->cancel();
    self->syncPersonsBackgroundTask_.reset();
    auto owner = self->userClient_.lock();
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
  const bool isNewSync = vexoSyncInfo_->isNewSync();
  auto self = shared_from_this();
  dorvanKVexoClient_->fetchPersonsListWithSyncStateToken_fetchCircles_maxPersons_completionHandler(
      token, isNewSync, kPageSize,
      [self, isNewSync, handler = std::move(handler)](int32_t code,
                                                      std::shared_ptr<KTLVexoiLoadSocialNetworkResponse> response) mutable {
        if (code != kOk || !response) {
          handler(code != kOk ? code : 8, nullptr);
          return;
        }
        bool changed = false;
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
          const int32_t storeCode = self->updateKVexoPersonsDBFromPersonsData(persons, &written);
          if (storeCode != kOk) {
            handler(storeCode, nullptr);
            return;
          }
          if (self->updateCirclesMapFromPersonsData(persons)) changed = true;
        }
        if (changed) self->writeAllCircles();
        handler(kOk, personList ? personList->syncStateToken() : nullptr);
      });
}

int32_t KRMKVexoSyncer::updateKVexoPersonsDBFromPersonsData(
    const std::vector<std::shared_ptr<KTLVexoiDataCirclePerson>>& personsData, Persons* outPersons) {
  if (!vexoStore_->beginTransaction()) return kStoreFailure;
  const int32_t code = vexoStore_->insertOrReplacePersonsWithDataCirclePersons_outVexoPersons(personsData, outPersons);
  // A page whose commit failed is not in the store: the step fails, so the
  // sync token does not move past it.
  if (!vexoStore_->endTransaction() && code == kOk) return kStoreFailure;
  return code;
}

void KRMKVexoSyncer::writeAllCircles() {
  if (!circlesMap_) return;
  Circles circles;
  for (const auto& [focusId, circle] : *circlesMap_) circles.push_back(circle);
  vexoStore_->beginTransaction();
  vexoStore_->writeAllCircles(circles);
  vexoStore_->endTransaction();
}

bool KRMKVexoSyncer::updateCirclesMapFromCirclesData_systemGroups(
    const std::vector<std::shared_ptr<KTLVexoiDataCircleData>>& circlesData,
    const std::vector<std::shared_ptr<KTLVexoiDataSystemGroup>>& systemGroups) {
  CirclesMap map = circlesMap_ ? *circlesMap_ : CirclesMap();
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
    auto& circle = map[focusId];
    if (!circle) {
      circle = KRMKVexoCircle::initWithUserClient_vexoSyncer_focusId_displayName_circleType_circlePolicies(
          userClient_, weak_from_this(), focusId, name, KRMKVexoCircleTypeUserCircle, 0);
      changed = true;
    }
    if (circle->syncKVexoDisplayName() != name) {
      circle->updateDisplayName(name);
      changed = true;
    }
  }
  for (const auto& group : systemGroups) {
    if (!group || !group->identifier()) continue;
    const std::string focusId = *group->identifier();
    stale.erase(focusId);
    if (map.count(focusId)) continue;
    auto policy = group->clientPolicy();
    map[focusId] = KRMKVexoCircle::initWithUserClient_vexoSyncer_focusId_displayName_circleType_circlePolicies(
        userClient_, weak_from_this(), focusId, group->name().value_or(""), KRMKVexoCircleTypeFromString(group->type()),
        KRMKVexoCirclePoliciesFromStrings(policy ? policy->policy() : std::nullopt));
    changed = true;
  }
  for (const auto& focusId : stale) {
    map.erase(focusId);
    changed = true;
  }
  updateCirclesMap(std::move(map));
  return changed;
}

bool KRMKVexoSyncer::updateCirclesMapFromPersonsData(
    const std::vector<std::shared_ptr<KTLVexoiDataCirclePerson>>& personsData) {
  if (!circlesMap_) return false;
  using MemberSet = std::unordered_set<std::shared_ptr<KRPBMemberId>, KRMMemberIdHash, KRMMemberIdEqual>;
  std::map<std::string, MemberSet> table;
  for (const auto& [focusId, circle] : *circlesMap_) {
    if (circle->cannotViewMembership()) continue;
    table[focusId] = MemberSet(circle->memberIds().begin(), circle->memberIds().end());
  }
  std::set<std::string> changedIds;
  for (const auto& data : personsData) {
    if (!data) continue;
    auto memberId = KRMMemberIdFromDataCircleMemberId(data->memberId());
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
      if (it->second.insert(memberId).second) changedIds.insert(focusId);
    }
    for (const auto& focusId : oldCircles) {
      table[focusId].erase(memberId);
      changedIds.insert(focusId);
    }
  }
  for (const auto& focusId : changedIds) {
    const auto& members = table[focusId];
    circlesMap_->at(focusId)->updateMemberIds(std::vector<std::shared_ptr<KRPBMemberId>>(members.begin(), members.end()));
  }
  return !changedIds.empty();
}

void KRMKVexoSyncer::updateCirclesMap(CirclesMap map) {
  circlesMap_ = std::move(map);
  auto copy = *circlesMap_;
  auto self = shared_from_this();
  queues()->dispatchOnSyncQueue([self, copy = std::move(copy)]() mutable { self->syncCirclesMap_ = std::move(copy); });
}

// ---- Persons ---------------------------------------------------------------

void KRMKVexoSyncer::vexoKVexoPersonFromObfuscatedTerrelId_cacheOnlyLookup_completionHandler(
    const std::string& obfuscatedTerrelId, bool cacheOnlyLookup,
    plat::Completion<std::shared_ptr<KRMKVexoPerson>> handler) {
  auto self = shared_from_this();
  queues()->dispatchOnSyncKVexoQueue([self, obfuscatedTerrelId, cacheOnlyLookup, handler = std::move(handler)]() mutable {
    std::shared_ptr<KRMKVexoPerson> person;
    const int32_t code =
        self->vexoStore_->personForObfuscatedTerrelId_cacheOnlyLookup_outPerson(obfuscatedTerrelId, cacheOnlyLookup, &person);
    if ((code == kOk && person) || cacheOnlyLookup) {
      queues()->dispatchOnCallbackQueue([handler = std::move(handler), person]() mutable { handler(0, person); });
      return;
    }
    auto memberId = KRPBMemberId::message();
    memberId->setObfuscatedTerrelId(obfuscatedTerrelId);
    self->fetchVexoPersonsWithMemberIds_completionHandler(
        {memberId},
        [handler = std::move(handler)](int32_t fetchCode, Persons persons) mutable {
          if (fetchCode != kOk) return handler(fetchCode, nullptr);
          handler(0, persons.size() == 1 ? persons[0] : nullptr);
        },
        false);
  });
}

void KRMKVexoSyncer::fetchVexoPersonsWithMemberIds_completionHandler(
    const std::vector<std::shared_ptr<KRPBMemberId>>& memberIds, PersonsHandler handler, bool answerOnVexoQueue) {
  auto answer = [handler = std::move(handler), answerOnVexoQueue](int32_t code, Persons persons) mutable {
    if (answerOnVexoQueue) return handler(code, std::move(persons));
    queues()->dispatchOnCallbackQueue(
        [handler = std::move(handler), code, persons = std::move(persons)]() mutable { handler(code, persons); });
  };
  auto self = shared_from_this();
  dorvanKVexoClient_->fetchPersonsWithDataCircleMemberIds_completionHandler(
      KRMDataCircleMemberIdsFromMemberIds(memberIds),
      [self, answer = std::move(answer)](int32_t code, std::shared_ptr<KTLVexoiLoadPeopleResponse> response) mutable {
        if (code != kOk) return answer(code, {});
        Persons persons;
        const int32_t storeCode = self->vexoStore_->insertOrReplacePersonsWithDataCirclePersons_outVexoPersons(
            response ? listOf(response->circlePerson()) : std::vector<std::shared_ptr<KTLVexoiDataCirclePerson>>(),
            &persons);
        if (storeCode != kOk) return answer(storeCode, {});
        answer(kOk, std::move(persons));
      });
}

void KRMKVexoSyncer::vexoPersonsFromMemberIds_completionHandler(
    const std::vector<std::shared_ptr<KRPBMemberId>>& memberIds, PersonsHandler handler) {
  Persons found;
  std::vector<std::shared_ptr<KRPBMemberId>> missing;
  for (const auto& memberId : memberIds) {
    std::shared_ptr<KRMKVexoPerson> person;
    if (vexoStore_->personForMemberId_outPerson(memberId, &person) == kOk && person) {
      found.push_back(person);
    } else {
      missing.push_back(memberId);
    }
  }
  if (missing.empty()) return handler(kOk, std::move(found));
  fetchVexoPersonsWithMemberIds_completionHandler(
      missing,
      [found, handler = std::move(handler)](int32_t code, Persons fetched) mutable {
        if (code == kOk) found.insert(found.end(), fetched.begin(), fetched.end());
        handler(code, std::move(found));
      },
      true);
}

void KRMKVexoSyncer::blockedKVexoPersonsWithCompletionHandler(PersonsHandler handler) {
  auto self = shared_from_this();
  auto answer = [handler = std::move(handler)](int32_t code, Persons persons) mutable {
    queues()->dispatchOnCallbackQueue(
        [handler = std::move(handler), code, persons = std::move(persons)]() mutable { handler(code, persons); });
  };
  queues()->dispatchOnSyncKVexoQueue([self, answer = std::move(answer)]() mutable {
    self->dorvanKVexoClient_->fetchBlockedPersonsWithCompletionHandler(
        [self, answer = std::move(answer)](int32_t code,
                                           std::shared_ptr<KTLVexoiLoadBlockedPeopleResponse> response) mutable {
          if (code != kOk || !response || !response->person()) return answer(code, {});
          Persons persons;
          const int32_t storeCode =
              self->vexoStore_->insertOrReplacePersonsWithDataCirclePersons_outVexoPersons(*response->person(), &persons);
          if (storeCode != kOk) return answer(storeCode, {});
          answer(kOk, std::move(persons));
        });
  });
}

// ---- Profiles and blocking ---------------------------------------------------

void KRMKVexoSyncer::profileFromObfuscatedTerrelId_forceFetch_completionHandler(
    const std::string& obfuscatedTerrelId, bool forceFetch,
    plat::Completion<std::shared_ptr<KRMPersonProfile>> handler) {
  auto self = shared_from_this();
  auto answer = [handler = std::move(handler)](int32_t code, std::shared_ptr<KRMPersonProfile> profile) mutable {
    queues()->dispatchOnCallbackQueue(
        [handler = std::move(handler), code, profile]() mutable { handler(code, profile); });
  };
  queues()->dispatchOnSyncKVexoQueue([self, obfuscatedTerrelId, forceFetch, answer = std::move(answer)]() mutable {
    if (!forceFetch) {
      if (auto cached = self->personProfilesCache_->objectForKeyedSubscript(obfuscatedTerrelId)) {
        return answer(kOk, *cached);
      }
    }
    self->dorvanKVexoClient_->fetchProfileForObfuscatedTerrelId_completionHandler(
        obfuscatedTerrelId,
        [self, obfuscatedTerrelId, answer = std::move(answer)](
            int32_t code, std::shared_ptr<KTLVexoiGetSimpleProfileResponse> response) mutable {
          if (code != kOk) return answer(code, nullptr);
          auto simple = response ? response->profile() : nullptr;
          if (!simple) simple = KTLVexoiSimpleProfile::object();
          KRMPersonProfileFields f;
          f.obfuscatedTerrelId = simple->obfuscatedTerrelId().value_or("");
          auto config = simple->config();
          auto graph = config ? config->socialGraphData() : nullptr;
          f.isBlocked = graph && graph->blocked() && graph->blocked()->boolValue();
          auto owner = self->userClient_.lock();
          f.isSelfProfile = owner && simple->obfuscatedTerrelId() && owner->selfTerrelId() == *simple->obfuscatedTerrelId();
          f.displayName = simple->displayName().value_or("");
          if (auto content = simple->content()) {
            f.photoUrl = content->photoUrl().value_or("");
            if (auto tagLine = content->tagLine()) f.tagline = tagLine->value().value_or("");
          }
          if (auto user = simple->user()) {
            if (auto v = user->relationshipStatus()) f.relationshipStatus = KRMRelationshipStatusFromString(v->value());
            if (auto v = user->gender()) f.gender = KRMGenderFromString(v->value());
            if (auto v = user->occupation()) f.occupation = v->value().value_or("");
            if (auto educations = user->educations()) {
              for (const auto& e : listOf(educations->education())) {
                if (!e) continue;
                auto info = e->dateInfo();
                f.educations.push_back(KRMProfileEducation::initWithSchool_majorConcentration_startDate_endDate_isCurrent(
                    e->school().value_or(""), e->majorConcentration().value_or(""),
                    dateOf(info ? info->start() : nullptr), dateOf(info ? info->end() : nullptr),
                    info && info->current() && info->current()->boolValue()));
              }
            }
            if (auto employments = user->employments()) {
              for (const auto& e : listOf(employments->employment())) {
                if (!e) continue;
                auto info = e->dateInfo();
                f.employments.push_back(KRMProfileEmployment::initWithEmployer_title_startDate_endDate_isCurrent(
                    e->employer().value_or(""), e->title().value_or(""), dateOf(info ? info->start() : nullptr),
                    dateOf(info ? info->end() : nullptr), info && info->current() && info->current()->boolValue()));
              }
            }
          }
          if (auto person = graph ? graph->circlePerson() : nullptr) {
            for (const auto& membership : listOf(person->membership())) {
              auto circleId = membership ? membership->circleId() : nullptr;
              f.circleFocusIds.push_back(circleId ? circleId->focusId().value_or("") : std::string());
            }
          }
          auto profile = KRMPersonProfile::initWithFields(std::move(f));
          self->personProfilesCache_->setObject_forKeyedSubscript(profile, obfuscatedTerrelId);
          answer(kOk, profile);
        });
  });
}

void KRMKVexoSyncer::block_obfuscatedTerrelId_displayName_completionHandler(bool block,
                                                                            const std::string& obfuscatedTerrelId,
                                                                            const std::string& displayName,
                                                                            CodeHandler handler) {
  auto self = shared_from_this();
  queues()->dispatchOnSyncKVexoQueue([self, block, obfuscatedTerrelId, displayName, handler = std::move(handler)]() mutable {
    auto member = KTLVexoiDataMemberToBlock::object();
    auto memberId = KTLVexoiDataCircleMemberId::object();
    memberId->setObfuscatedTerrelId(obfuscatedTerrelId);
    member->setMemberId(memberId);
    member->setName(displayName);
    self->dorvanKVexoClient_->block_dataCircleMembersToBlock_completionHandler(
        block, {member}, [self, block, obfuscatedTerrelId, handler = std::move(handler)](int32_t code) mutable {
          if (code != kOk) {
            queues()->dispatchOnCallbackQueue([handler = std::move(handler), code]() mutable { handler(code); });
            return;
          }
          self->personProfilesCache_->removeObjectForKey(obfuscatedTerrelId);
          queues()->dispatchOnCallbackQueue([self, block, obfuscatedTerrelId, handler = std::move(handler)]() mutable {
            auto finish = [self, obfuscatedTerrelId, handler = std::move(handler)](int32_t delegateCode) mutable {
              handler(delegateCode);
              if (auto owner = self->userClient_.lock()) {
                owner->raiseObservationLocallyChangedBlockedForObfuscatedTerrelId(obfuscatedTerrelId);
              }
            };
            if (auto delegate = self->delegate()) {
              delegate->blockChangedForObfuscatedTerrelId_isBlockedNow_completionHandler(obfuscatedTerrelId, block,
                                                                                        std::move(finish));
            } else {
              finish(kOk);
            }
          });
        });
  });
}

// ---- Circles -------------------------------------------------------------------

void KRMKVexoSyncer::vexoKVexoCirclesFromFocusIds_completionHandler(const std::vector<std::string>& focusIds,
                                                                   CirclesHandler handler) {
  auto self = shared_from_this();
  queues()->dispatchOnSyncKVexoQueue([self, focusIds, handler = std::move(handler)]() mutable {
    Circles found;
    std::vector<std::string> missing;
    for (const auto& focusId : focusIds) {
      auto it = self->circlesMap_ ? self->circlesMap_->find(focusId) : CirclesMap::iterator();
      if (self->circlesMap_ && it != self->circlesMap_->end()) {
        found.push_back(it->second);
      } else {
        missing.push_back(focusId);
      }
    }
    if (missing.empty()) {
      queues()->dispatchOnCallbackQueue([handler = std::move(handler), found]() mutable { handler(0, found); });
      return;
    }
    self->fetchCirclesDataWithCompletionHandler([self, found, missing, handler = std::move(handler)](int32_t code) mutable {
      if (code != kOk) return handler(code, found);
      for (const auto& focusId : missing) {
        auto it = self->circlesMap_->find(focusId);
        if (it != self->circlesMap_->end()) {
          found.push_back(it->second);
        } else {
          KRCLogFailure("Unknown circle with focus id %s", focusId.c_str());
        }
      }
      queues()->dispatchOnCallbackQueue([handler = std::move(handler), found]() mutable { handler(0, found); });
    });
  });
}

KRMKVexoSyncer::Circles KRMKVexoSyncer::syncLocalVexoCirclesFromFocusIds(const std::vector<std::string>& focusIds) {
  if (!syncCirclesMap_) {
    KRCLogFailure("Request for circles before circles were synced.");
    return {};
  }
  Circles circles;
  for (const auto& focusId : focusIds) {
    auto it = syncCirclesMap_->find(focusId);
    if (it != syncCirclesMap_->end()) circles.push_back(it->second);
  }
  return circles;
}

void KRMKVexoSyncer::fetchCirclesDataWithCompletionHandler(CodeHandler handler) {
  auto self = shared_from_this();
  dorvanKVexoClient_->fetchPersonsListWithSyncStateToken_fetchCircles_maxPersons_completionHandler(
      nullptr, true, 0,
      [self, handler = std::move(handler)](int32_t code,
                                           std::shared_ptr<KTLVexoiLoadSocialNetworkResponse> response) mutable {
        if (code != kOk) return handler(code);
        auto circles = response ? response->viewerCircles() : nullptr;
        auto groups = response ? response->systemGroups() : nullptr;
        if (self->updateCirclesMapFromCirclesData_systemGroups(
                circles ? listOf(circles->circle()) : std::vector<std::shared_ptr<KTLVexoiDataCircleData>>(),
                groups ? listOf(groups->systemGroup()) : std::vector<std::shared_ptr<KTLVexoiDataSystemGroup>>())) {
          self->writeAllCircles();
        }
        handler(kOk);
      });
}

KRMKVexoSyncer::Circles KRMKVexoSyncer::circlesMatching(uint32_t mask,
                                                        const std::function<bool(const KRMKVexoCircle&)>& filter) const {
  Circles circles;
  if (!circlesMap_) return circles;
  for (const auto& [focusId, circle] : *circlesMap_) {
    if ((circle->circleType() & mask) != 0 && filter(*circle)) circles.push_back(circle);
  }
  return circles;
}

void KRMKVexoSyncer::answerCirclesMatching_completionHandler(uint32_t mask,
                                                            std::function<bool(const KRMKVexoCircle&)> filter,
                                                            CirclesHandler handler) {
  auto self = shared_from_this();
  auto answer = [self, mask, filter, handler = std::move(handler)]() mutable {
    auto circles = self->circlesMatching(mask, filter);
    queues()->dispatchOnCallbackQueue([handler = std::move(handler), circles]() mutable { handler(0, circles); });
  };
  queues()->dispatchOnSyncKVexoQueue([self, answer = std::move(answer)]() mutable {
    if (self->circlesMap_) return answer();
    // Not loaded yet: fetch the circles first; whatever that answers, the
    // map as it then stands is the answer.
    self->fetchCirclesDataWithCompletionHandler([answer = std::move(answer)](int32_t) mutable { answer(); });
  });
}

void KRMKVexoSyncer::circlesWithCircleTypeMask_completionHandler(uint32_t mask, CirclesHandler handler) {
  answerCirclesMatching_completionHandler(mask, [](const KRMKVexoCircle&) { return true; }, std::move(handler));
}

void KRMKVexoSyncer::searchCircles_circleTypeMask_completionHandler(const std::string& text, uint32_t mask,
                                                                    CirclesHandler handler) {
  const std::string needle = lowercase(text);
  answerCirclesMatching_completionHandler(
      mask,
      [needle](const KRMKVexoCircle& circle) {
        if (needle.empty()) return false;
        // A circle without a name is kept in every search, as the screens
        // have always shown it.
        const std::string name = lowercase(circle.syncKVexoDisplayName());
        return name.empty() || name.find(needle) != std::string::npos;
      },
      std::move(handler));
}

// ---- Memberships and chat ACLs ---------------------------------------------------

void KRMKVexoSyncer::modifyMembershipForPersons_circlesToAdd_circlesToRemove_completionHandler(
    const Persons& persons, const Circles& circlesToAdd, const Circles& circlesToRemove, CodeHandler handler) {
  auto answer = [handler = std::move(handler)](int32_t code) mutable {
    queues()->dispatchOnCallbackQueue([handler = std::move(handler), code]() mutable { handler(code); });
  };
  if (!isOnline_) return answer(5);
  auto self = shared_from_this();
  queues()->dispatchOnSyncKVexoQueue([self, persons, circlesToAdd, circlesToRemove, answer = std::move(answer)]() mutable {
    std::vector<std::shared_ptr<KRPBMemberId>> memberIds;
    for (const auto& person : persons) memberIds.push_back(person->memberId());
    auto apiIds = KRMDataCircleMemberIdsFromMemberIds(memberIds);
    std::vector<std::string> add, remove;
    for (const auto& circle : circlesToAdd) add.push_back(circle->focusId());
    for (const auto& circle : circlesToRemove) remove.push_back(circle->focusId());
    self->dorvanKVexoClient_->modifyCircleMembershipsForDataCircleMemberIds_focusIdsToAdd_focusIdsToRemove_completionHandler(
        apiIds, add, remove,
        [self, apiIds, answer = std::move(answer)](int32_t code,
                                                   std::shared_ptr<KTLVexoiModifyMembershipsResponse>) mutable {
          if (code != kOk) return answer(code);
          self->dorvanKVexoClient_->fetchPersonsWithDataCircleMemberIds_completionHandler(
              apiIds, [self, answer = std::move(answer)](int32_t fetchCode,
                                                         std::shared_ptr<KTLVexoiLoadPeopleResponse> response) mutable {
                if (fetchCode != kOk) return answer(fetchCode);
                auto data = response ? listOf(response->circlePerson())
                                     : std::vector<std::shared_ptr<KTLVexoiDataCirclePerson>>();
                Persons written;
                const int32_t storeCode = self->updateKVexoPersonsDBFromPersonsData(data, &written);
                if (storeCode != kOk) return answer(storeCode);
                if (self->updateCirclesMapFromPersonsData(data)) self->writeAllCircles();
                answer(kOk);
              });
        });
  });
}

void KRMKVexoSyncer::chatAclsWithCompletionHandler(
    plat::Completion<std::shared_ptr<KRMChatAclSettings>, Circles> handler) {
  auto self = shared_from_this();
  queues()->dispatchOnSyncKVexoQueue([self, handler = std::move(handler)]() mutable {
    self->dorvanKVexoClient_->fetchChatAclsWithCompletionHandler(
        [self, handler = std::move(handler)](int32_t code, std::shared_ptr<KTLVexoiGetChatAclsResponse> response) mutable {
          if (code != kOk) return handler(code, nullptr, {});
          auto userCircles =
              self->circlesMatching(KRMKVexoCircleTypeUserCircle, [](const KRMKVexoCircle&) { return true; });
          auto settings = response ? response->settings() : nullptr;
          queues()->dispatchOnCallbackQueue([self, handler = std::move(handler), settings, userCircles]() mutable {
            handler(0, KRMChatAclSettings::initWithVexoSyncer_ktlChatAclSettings(self, settings), userCircles);
          });
        });
  });
}

void KRMKVexoSyncer::updateChatAcls_completionHandler(const std::shared_ptr<KRMChatAclSettings>& settings,
                                                      CodeHandler handler) {
  auto self = shared_from_this();
  auto ktl = settings ? settings->ktlChatAclSettings() : nullptr;
  queues()->dispatchOnSyncKVexoQueue([self, ktl, handler = std::move(handler)]() mutable {
    self->dorvanKVexoClient_->updateChatAcls_completionHandler(ktl, std::move(handler));
  });
}
