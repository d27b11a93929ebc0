// The social-network syncer's people: look-ups by id, fetching the people
// the store lacks, the blocked people, profiles and blocking.
#include "Model/Source/Implementation/KVexo/KRMKVexoSyncer.h"

#include "ApiClient/VexoApi/KTLVexoiObjects.h"
#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCLRUCache.h"
#include "Model/Source/Implementation/KVexo/KRMDorvanKVexoClient.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoOwner.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoPerson.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoStore.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoSyncerShared.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoTypes.h"
#include "Model/Source/Implementation/KVexo/KRMPersonProfile.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"

namespace {

// Finds people in the local store first and asks the server for those it lacks, writing what comes
// back to the store before answering with it. Blocked people are requested from the server on each
// call and stored the same way. Profiles take another path: they are assembled from the server's
// nested answer and kept in an in-memory cache under the requested id. Blocking drops the cached
// entry, and a photo upload forces a fresh read that replaces it. The store and the cache are
// touched only on the sync queue, so work that starts elsewhere hops there first and usually hops
// to the callback queue to answer.
KRMProfileDateComponents dateOf(const std::shared_ptr<KTLVexoiCoarseDate>& date) {
  KRMProfileDateComponents components;
  // A missing date, month or year leaves the default component in place. A date with only the year
  // 2010 thus sets year and does not touch month.
  if (!date) return components;
  if (auto month = date->month()) components.month = month->intValue();
  if (auto year = date->year()) components.year = year->intValue();
  return components;
}

}  // namespace

using namespace krm_kvexo;

void KRMKVexoSyncer::vexoKVexoPersonFromObfuscatedTerrelId_cacheOnlyLookup_completionHandler(
    const std::string& obfuscatedTerrelId, bool cacheOnlyLookup,
    plat::Completion<std::shared_ptr<KRMKVexoPerson>> handler) {
  auto self = shared_from_this();
  queues()->dispatchOnSyncKVexoQueue([self, obfuscatedTerrelId, cacheOnlyLookup, handler = std::move(handler)]() mutable {
    std::shared_ptr<KRMKVexoPerson> person;
    const int32_t code =
        self->vexoStore_->personForObfuscatedTerrelId_cacheOnlyLookup_outPerson(obfuscatedTerrelId, cacheOnlyLookup, &person);
    // A cache-only look-up ends here whatever the store said: a miss and a store error both come
    // out as code 0 with a null person. In the other mode both lead to a fetch, so a store error
    // is not reported from this point.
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
          // Only exactly one person counts as the answer. None, or more than one, gives null with
          // code 0, so callers must test the person as well as the code.
          handler(0, persons.size() == 1 ? persons[0] : nullptr);
        },
        false);
  });
}

// Must start on the sync queue when called from the look-ups here, and its completion writes to
// the store. Only a request or store error fails the whole call; an id for which the server sends
// nobody just yields a shorter list.
void KRMKVexoSyncer::fetchVexoPersonsWithMemberIds_completionHandler(
    const std::vector<std::shared_ptr<KRPBMemberId>>& memberIds, PersonsHandler handler, bool answerOnVexoQueue) {
  // With answerOnVexoQueue the handler runs directly inside the client's completion, letting a
  // caller on the sync queue carry on there. Otherwise the list is moved to the callback queue
  // first.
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
        // What is answered is the store's own list of person objects, not the raw server data, so
        // fetched people have the same type as people found locally. When storing fails, the
        // answer is an empty list with the store's code.
        const int32_t storeCode = self->vexoStore_->insertOrReplacePersonsWithDataCirclePersons_outVexoPersons(
            response ? listOf(response->circlePerson()) : std::vector<std::shared_ptr<KTLVexoiDataCirclePerson>>(),
            &persons);
        if (storeCode != kOk) return answer(storeCode, {});
        answer(kOk, std::move(persons));
      });
}

// Splits the ids into people the store has and people to fetch, treating a store error as a miss.
// The fetched ones are appended, so for A, B, C with B missing the order is A, C, B. Callers must
// not pair results with memberIds by position.
void KRMKVexoSyncer::vexoPersonsFromMemberIds_completionHandler(
    const std::vector<std::shared_ptr<KRPBMemberId>>& memberIds, PersonsHandler handler) {
  RELLIX_CHECK_AFFINITY(socialSyncQueueChecker_);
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
  // With nothing to fetch, the handler runs before this method returns, so a caller must be ready
  // for its answer by the time it makes the call.
  if (missing.empty()) return handler(kOk, std::move(found));
  fetchVexoPersonsWithMemberIds_completionHandler(
      missing,
      [found, handler = std::move(handler)](int32_t code, Persons fetched) mutable {
        // On an error the people found locally are still passed on with the code, unlike the fetch
        // itself, whose errors come with an empty list.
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
          // A successful reply without a person list answers kOk with no people, which is how
          // nobody being blocked can look. The test also guards the dereference of the list below.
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
    // forceFetch skips only the reading of the cache. The fetched profile is still stored at the
    // end, so later calls without force get the newer one.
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
          // Counts as blocked only when the graph data and its flag are both present and the flag
          // is true; anything absent reads as not blocked.
          f.isBlocked = graph && graph->blocked() && graph->blocked()->boolValue();
          auto owner = self->userClient_.lock();
          // The owner is held weakly and may be gone by the time the reply arrives. In that case,
          // or when the reply has no id, the profile is not marked as the user's own.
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
                // An entry without date info is kept, with default start and end dates and not
                // marked as current. Only null entries are skipped, and the employments below
                // follow the same rule.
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
              // A membership without a circle id adds an empty string, so the list keeps one entry
              // per membership and readers must expect empty ids.
              f.circleFocusIds.push_back(circleId ? circleId->focusId().value_or("") : std::string());
            }
          }
          auto profile = KRMPersonProfile::initWithFields(std::move(f));
          // Stored under the id that was asked for, not the one in the reply, because look-ups and
          // the removal after blocking use the requested id. It is stored before answering, so a
          // call made from the handler can already find it.
          self->personProfilesCache_->setObject_forKeyedSubscript(profile, obfuscatedTerrelId);
          answer(kOk, profile);
        });
  });
}

// Works in a fixed order: the server, the profile cache, the delegate if there is one, the
// caller's handler and last the owner's notification. A server error stops it at the first step,
// leaving the cache, delegate and owner untouched.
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
          // The cached profile carries isBlocked from before the change. If it stayed, a call
          // without forceFetch after blocking someone would still read false. This happens on the
          // sync queue, before the hop, since the cache belongs there.
          self->personProfilesCache_->removeObjectForKey(obfuscatedTerrelId);
          queues()->dispatchOnCallbackQueue([self, block, obfuscatedTerrelId, handler = std::move(handler)]() mutable {
            // The caller gets the delegate's code, but the owner is notified whatever that code
            // is, because the server has already made the change by then. The handler runs first,
            // so observers hear of the change after the caller does.
            auto finish = [self, obfuscatedTerrelId, handler = std::move(handler)](int32_t delegateCode) mutable {
              handler(delegateCode);
              if (auto owner = self->userClient_.lock()) {
                owner->raiseObservationLocallyChangedBlockedForObfuscatedTerrelId(obfuscatedTerrelId);
              }
            };
            if (auto delegate = self->delegate()) {
              // Handing finish over makes the rest depend on the delegate: the handler and the
              // owner's notification wait until it calls back. Without a delegate finish runs at
              // once with kOk.
              delegate->blockChangedForObfuscatedTerrelId_isBlockedNow_completionHandler(obfuscatedTerrelId, block,
                                                                                        std::move(finish));
            } else {
              finish(kOk);
            }
          });
        });
  });
}

void KRMKVexoSyncer::uploadProfilePhoto_forTerrelId_completionHandler(const std::vector<uint8_t>& jpegData,
                                                                      const std::string& terrelId,
                                                                      plat::Completion<std::string> handler) {
  auto self = shared_from_this();
  // Kept behind a shared pointer so that the nested lambdas can each copy it and call it without
  // being mutable. One of the two paths below uses it, either the failed upload or the profile
  // read.
  auto answer = std::make_shared<plat::Completion<std::string>>(std::move(handler));
  // Called on the caller's own thread, as no queue-bound state is touched here; the profile read
  // afterwards makes its own hop to the sync queue.
  dorvanKVexoClient_->uploadProfilePhoto_forTerrelId_completionHandler(
      jpegData, terrelId, [self, terrelId, answer](int32_t code) {
        if (code != kOk) {
          queues()->dispatchOnCallbackQueue([answer, code] { (*answer)(code, std::string()); });
          return;
        }
        // The upload's answer has no address; the profile read anew has.
        self->profileFromObfuscatedTerrelId_forceFetch_completionHandler(
            terrelId, true, [answer](int32_t fetchCode, std::shared_ptr<KRMPersonProfile> profile) {
              (*answer)(fetchCode, profile ? profile->photoUrl() : std::string());
            });
      });
}
