/*
 * Keeps the participants and start time of a conversation's live call and tells observers when
 * they change. A registry finds the call that already belongs to a conversation, so repeated
 * fetches share one object. A new call posts two requests to the main queue; both first resolve
 * the conversation's id to a tavlo id, then ask the API for the start time or the participants'
 * user ids, which the persons client turns into persons. Changes given as person ids take that
 * same lookup. Answers return to the main queue before they touch the object, and callbacks hold
 * it weakly, so a pending request does not keep it alive.
 */
#include "Model/Source/Implementation/Tavlos/KRMLiveTavlo.h"

#include <algorithm>
#include <map>

#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Dorvan/KRMDorvanTavloClient.h"
#include "Model/Source/Implementation/KRMLiveUserClientPartsFactory.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosPersonsClient.h"
#include "ProtocolBuffers/Schema/TAPBTavloClient.rpb.h"

namespace {

std::shared_ptr<KRCAsyncQueues> queues() { return KRCSharedAsyncQueues(); }

// Persons are compared by id, so two objects for one person are equal. A null matches nothing, not
// even another null.
bool samePerson(const std::shared_ptr<KRMPerson>& a, const std::shared_ptr<KRMPerson>& b) {
  return a && b && a->personId() == b->personId();
}

bool contains(const KRMLiveTavlo::Persons& persons, const std::shared_ptr<KRMPerson>& person) {
  return std::any_of(persons.begin(), persons.end(), [&](const auto& p) { return samePerson(p, person); });
}

// Turns the client's protocol buffer responses into plain values, so that the call itself does not
// depend on the response types. The code is passed through unchanged; on a failure the value
// beside it is empty.
class KRMLiveTavloDorvanApi : public KRMLiveTavloApi {
 public:
  explicit KRMLiveTavloDorvanApi(std::shared_ptr<KRMDorvanTavloClient> client) : client_(std::move(client)) {}
  void resolveTavloForExternalId_externalService_completionHandler(
      const std::string& externalId, const std::string& externalService,
      std::function<void(int32_t code, const std::string& tavloId)> handler) override {
    client_->resolveTavloForExternalId_externalService_completionHandler(
        externalId, externalService, [handler](int32_t code, std::shared_ptr<TAPBTavloResolveResponse> response) {
          // A code of 0 without a response yields an empty id, which is why users of the id test
          // it for emptiness as well as testing the code.
          handler(code, code == 0 && response ? response->tavloId() : "");
        });
  }
  void fetchTavloParticipantUserIdsForTavloId_completionHandler(
      const std::string& tavloId, std::function<void(int32_t code, std::vector<std::string> userIds)> handler) override {
    client_->fetchTavloParticipantsForTavloId_completionHandler(
        tavloId, [handler](int32_t code, std::shared_ptr<TAPBTavloParticipantSearchResponse> response) {
          std::vector<std::string> userIds;
          // The list stays null after a failure or without a response; the loop is then skipped
          // and the handler gets no ids.
          const auto list = code == 0 && response ? response->participantArray() : nullptr;
          for (uint32_t i = 0; list && i < list->count(); ++i) {
            auto participant = list->objectAtIndexAs<TAPBTavloParticipant>(i);
            // Participants without a user id are left out, so there can be fewer ids than
            // participants.
            if (participant && participant->hasUserId()) userIds.push_back(participant->userId());
          }
          handler(code, std::move(userIds));
        });
  }
  void fetchTavloStartTimeForTavloId_completionHandler(
      const std::string& tavloId, std::function<void(int32_t code, std::optional<int64_t> startMs)> handler) override {
    client_->fetchTavloDetailsForTavloId_completionHandler(
        tavloId, [handler](int32_t code, std::shared_ptr<TAPBTavloQueryResponse> response) {
          auto tavlo = code == 0 && response && response->hasTavlo() ? response->tavlo() : nullptr;
          handler(code, KRMLiveTavloStartMsOfTavlo(tavlo));
        });
  }

 private:
  std::shared_ptr<KRMDorvanTavloClient> client_;
};

}  // namespace

// Prefers a positive start time and falls back to the creation time. A start of 0 with a creation
// time of 5000 gives 5000; with neither there is no value, and the call's start time stays unset.
std::optional<int64_t> KRMLiveTavloStartMsOfTavlo(const std::shared_ptr<TAPBTavlo>& tavlo) {
  if (!tavlo) return std::nullopt;
  if (tavlo->hasStartTimeMs() && tavlo->startTimeMs() > 0) return tavlo->startTimeMs();
  if (tavlo->hasCreatedMs()) return tavlo->createdMs();
  return std::nullopt;
}

// A null client gives a null API, which the call accepts: resolving the id then ends with code 3.
std::shared_ptr<KRMLiveTavloApi> KRMLiveTavloApiForClient(const std::shared_ptr<KRMDorvanTavloClient>& client) {
  return client ? std::make_shared<KRMLiveTavloDorvanApi>(client) : nullptr;
}

namespace {

// Conversation to its live call, both weak (main queue).
std::map<const KRMConversation*, std::pair<std::weak_ptr<KRMConversation>, std::weak_ptr<KRMLiveTavlo>>>&
liveTavlosByConversation() {
  // The raw pointer serves as a key for lookup and is not dereferenced. The weak pointer stored
  // beside it proves that the address still belongs to the same conversation.
  static std::map<const KRMConversation*, std::pair<std::weak_ptr<KRMConversation>, std::weak_ptr<KRMLiveTavlo>>> map;
  return map;
}

}  // namespace

// Finds the registered call without creating one. Null means no conversation, no entry, or an
// entry that has just been dropped as stale.
std::shared_ptr<KRMLiveTavlo> KRMLiveTavlo::liveTavloForConversation(const std::shared_ptr<KRMConversation>& conversation) {
  auto& map = liveTavlosByConversation();
  auto it = conversation ? map.find(conversation.get()) : map.end();
  if (it == map.end()) return nullptr;
  auto live = it->second.second.lock();
  // An entry of a conversation or call that is gone (an address may come
  // back for another conversation) is dropped.
  if (!live || it->second.first.lock() != conversation) {
    map.erase(it);
    return nullptr;
  }
  return live;
}

// Returns the registered call, or creates and registers one if the conversation has an active
// tavlo. A call that is already registered is returned without asking for an active tavlo again.
std::shared_ptr<KRMLiveTavlo> KRMLiveTavlo::fetchLiveTavloForConversation_userClient_personsClient_tavloApi(
    const std::shared_ptr<KRMConversation>& conversation, const std::shared_ptr<KRMUserClient>& userClient,
    const std::shared_ptr<KRMTavlosPersonsClient>& personsClient, const std::shared_ptr<KRMLiveTavloApi>& tavloApi) {
  if (!conversation) return nullptr;
  if (auto live = liveTavloForConversation(conversation)) return live;
  if (!conversation->hasActiveTavlo()) return nullptr;
  auto live = initWithUserClient_conversation_personsClient_tavloApi(userClient, conversation, personsClient, tavloApi);
  // The lookup above has erased any stale entry for this address. The registry holds the new call
  // weakly, so being listed here does not keep it alive.
  liveTavlosByConversation()[conversation.get()] = {conversation, live};
  // The conversations syncer finds it there to feed it the call events.
  conversation->setLiveTavlo(live);
  return live;
}

std::shared_ptr<KRMLiveTavlo> KRMLiveTavlo::fetchLiveTavloForConversation_userClient(
    const std::shared_ptr<KRMConversation>& conversation, const std::shared_ptr<KRMUserClient>& userClient) {
  // Looked up first so that no persons client or API adapter is built when the call already
  // exists.
  if (auto live = liveTavloForConversation(conversation)) return live;
  return fetchLiveTavloForConversation_userClient_personsClient_tavloApi(
      conversation, userClient,
      KRMTavlosPersonsClientForSyncer(KRMLiveUserClientPartsFactory::personsSyncerOfUserClient(userClient)),
      KRMLiveTavloApiForClient(KRMLiveUserClientPartsFactory::dorvanTavloClientOfUserClient(userClient)));
}

// Creates a call without registering it: liveTavloForConversation does not find it, and the
// conversation is not told of it.
std::shared_ptr<KRMLiveTavlo> KRMLiveTavlo::initWithUserClient_conversation(
    const std::shared_ptr<KRMUserClient>& userClient, const std::shared_ptr<KRMConversation>& conversation) {
  return initWithUserClient_conversation_personsClient_tavloApi(
      userClient, conversation,
      KRMTavlosPersonsClientForSyncer(KRMLiveUserClientPartsFactory::personsSyncerOfUserClient(userClient)),
      KRMLiveTavloApiForClient(KRMLiveUserClientPartsFactory::dorvanTavloClientOfUserClient(userClient)));
}

std::shared_ptr<KRMLiveTavlo> KRMLiveTavlo::initWithUserClient_conversation_personsClient_tavloApi(
    const std::shared_ptr<KRMUserClient>& userClient, const std::shared_ptr<KRMConversation>& conversation,
    const std::shared_ptr<KRMTavlosPersonsClient>& personsClient, const std::shared_ptr<KRMLiveTavloApi>& tavloApi) {
  std::shared_ptr<KRMLiveTavlo> live(new KRMLiveTavlo());
  live->userClient_ = userClient;
  live->conversation_ = conversation;
  live->personsClient_ = personsClient;
  live->tavloApi_ = tavloApi;
  // The first requests are posted once the object is owned by a shared pointer, which self()
  // depends on. If the caller lets go of the call before the task runs, nothing is fetched.
  std::weak_ptr<KRMLiveTavlo> weak = live;
  queues()->dispatchOnMainQueue([weak] {
    if (auto held = weak.lock()) {
      held->fetchTavloStartTime();
      held->fetchTavloParticipants();
    }
  });
  return live;
}

// Valid only while a shared pointer owns the object, so it must not be used from the constructor.
std::shared_ptr<KRMLiveTavlo> KRMLiveTavlo::self() { return std::static_pointer_cast<KRMLiveTavlo>(shared_from_this()); }

void KRMLiveTavlo::tellObservers() {
  // A notice that reaches an observer after the call is gone is skipped and does not extend the
  // call's life.
  std::weak_ptr<KRMLiveTavlo> weak = self();
  dispatchToObserversWithProtocol<KRMLiveTavloObserver>([weak](const std::shared_ptr<KRMLiveTavloObserver>& observer) {
    if (auto live = weak.lock()) observer->liveTavloDidChange(live);
  });
}

void KRMLiveTavlo::setStartTime(plat::Date startTime) {
  // The first start time wins; later ones neither replace it nor notify observers.
  if (isStartTimeInitialized_) return;
  isStartTimeInitialized_ = true;
  startTime_ = startTime;
  tellObservers();
}

// Appends the persons not yet listed and notifies once for the whole batch. Because the list is
// checked as it grows, adding B, B and null to a list of A gives A, B.
void KRMLiveTavlo::addPersons(const Persons& persons) {
  bool grew = false;
  for (const auto& person : persons) {
    if (!person || contains(tavloParticipantPersons_, person)) continue;
    tavloParticipantPersons_.push_back(person);
    grew = true;
  }
  if (grew) tellObservers();
}

void KRMLiveTavlo::removePersons(const Persons& persons) {
  auto& list = tavloParticipantPersons_;
  const size_t before = list.size();
  // Matches by person id, so the objects passed in need not be the ones in the list. Those who
  // remain keep their order.
  list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& p) { return contains(persons, p); }), list.end());
  if (list.size() != before) tellObservers();
}

// Replaces the whole set while disturbing the order as little as possible. From A, B, C to a
// wanted D, C, A the result is A, C, D: B leaves, A and C keep their places and D is appended.
void KRMLiveTavlo::updateAllPersons(const Persons& persons) {
  Persons wanted;
  for (const auto& person : persons) {
    if (person && !contains(wanted, person)) wanted.push_back(person);
  }
  // Neither list holds duplicates, so equal sizes and every wanted person being present mean the
  // same set. A mere change of order does not notify observers.
  const bool same = wanted.size() == tavloParticipantPersons_.size() &&
                    std::all_of(wanted.begin(), wanted.end(),
                                [&](const auto& p) { return contains(tavloParticipantPersons_, p); });
  if (same) return;
  Persons next;
  for (const auto& person : tavloParticipantPersons_) {
    if (contains(wanted, person)) next.push_back(person);  // those who stay keep their order
  }
  for (const auto& person : wanted) {
    if (!contains(next, person)) next.push_back(person);
  }
  tavloParticipantPersons_ = std::move(next);
  isParticipantsInitialized_ = true;
  tellObservers();
}

// Runs "then" on the main queue once the persons are found. Without a persons client, with no ids,
// or after a failed lookup it is not called, and the participants stay as they are.
void KRMLiveTavlo::lookUpPersonIds(const std::vector<KRMPersonId>& personIds, std::function<void(const Persons&)> then) {
  if (!personsClient_ || personIds.empty()) return;
  std::weak_ptr<KRMLiveTavlo> weak = self();
  personsClient_->personsFromPersonIds_addPartialsIfNotFound_completionHandler(
      personIds, true, [weak, then](int32_t code, Persons persons) {
        if (code != 0) return;
        queues()->dispatchOnMainQueue([weak, then, persons] {
          // This check does not hold the call, so "then" locks its own weak pointer again.
          if (weak.lock()) then(persons);
        });
      });
}

// The change takes effect when the lookup answers, not when this returns; the same holds for the
// two methods below.
void KRMLiveTavlo::addParticipantPersonIds(const std::vector<KRMPersonId>& personIds) {
  std::weak_ptr<KRMLiveTavlo> weak = self();
  lookUpPersonIds(personIds, [weak](const Persons& persons) {
    if (auto live = weak.lock()) live->addPersons(persons);
  });
}

void KRMLiveTavlo::removeParticipantPersonIds(const std::vector<KRMPersonId>& personIds) {
  std::weak_ptr<KRMLiveTavlo> weak = self();
  lookUpPersonIds(personIds, [weak](const Persons& persons) {
    if (auto live = weak.lock()) live->removePersons(persons);
  });
}

void KRMLiveTavlo::updateParticipantPersonIds(const std::vector<KRMPersonId>& personIds) {
  std::weak_ptr<KRMLiveTavlo> weak = self();
  lookUpPersonIds(personIds, [weak](const Persons& persons) {
    if (auto live = weak.lock()) live->updateAllPersons(persons);
  });
}

// Runs the handler with 0 once tavloId_ is known. A known id, or a missing API or conversation
// (code 3), calls it before this method returns; otherwise it runs later on the main queue. If the
// call is gone by then, the handler is not run at all.
void KRMLiveTavlo::resolveTavloIdWithCompletionHandler(std::function<void(int32_t code)> handler) {
  if (!tavloId_.empty()) return handler(0);
  auto conversation = conversation_.lock();
  if (!tavloApi_ || !conversation) return handler(3);
  std::weak_ptr<KRMLiveTavlo> weak = self();
  tavloApi_->resolveTavloForExternalId_externalService_completionHandler(
      conversation->conversationId().value(), "CONVERSATION",
      [weak, handler](int32_t code, const std::string& tavloId) {
        queues()->dispatchOnMainQueue([weak, handler, code, tavloId] {
          auto live = weak.lock();
          if (!live) return;
          // Kept for later requests, which then skip the round trip. A failure leaves the id
          // empty, so the next request tries again.
          if (code == 0) live->tavloId_ = tavloId;
          handler(code);
        });
      });
}

// Goes from tavlo id to user ids to persons, and any step that fails or comes back empty ends the
// chain without a change. The weak pointer is locked anew at each step, since the call may go away
// between them.
void KRMLiveTavlo::fetchTavloParticipants() {
  if (isParticipantsInitialized_) return;
  std::weak_ptr<KRMLiveTavlo> weak = self();
  resolveTavloIdWithCompletionHandler([weak](int32_t code) {
    auto live = weak.lock();
    if (!live || code != 0 || live->tavloId_.empty() || !live->tavloApi_) return;
    live->tavloApi_->fetchTavloParticipantUserIdsForTavloId_completionHandler(
        live->tavloId_, [weak](int32_t code, std::vector<std::string> userIds) {
          if (code != 0 || userIds.empty()) return;
          // The members are left alone until this hop, because the API may answer on another
          // queue.
          queues()->dispatchOnMainQueue([weak, userIds] {
            auto held = weak.lock();
            if (!held) return;
            std::vector<KRMPersonId> ids;
            for (const auto& id : userIds) ids.emplace_back(id);
            held->lookUpPersonIds(ids, [weak](const Persons& persons) {
              auto again = weak.lock();
              // A full update from the conversation's events in the meantime wins.
              if (!again || persons.empty() || again->isParticipantsInitialized_) return;
              again->updateAllPersons(persons);
            });
          });
        });
  });
}

// Takes the same route as the participants but needs no persons lookup. If a start time is set
// while the request is under way, setStartTime ignores the fetched one.
void KRMLiveTavlo::fetchTavloStartTime() {
  if (isStartTimeInitialized_) return;
  std::weak_ptr<KRMLiveTavlo> weak = self();
  resolveTavloIdWithCompletionHandler([weak](int32_t code) {
    auto live = weak.lock();
    if (!live || code != 0 || live->tavloId_.empty() || !live->tavloApi_) return;
    live->tavloApi_->fetchTavloStartTimeForTavloId_completionHandler(
        live->tavloId_, [weak](int32_t code, std::optional<int64_t> startMs) {
          if (code != 0 || !startMs) return;
          // For example, 61999 ms becomes 61 s.
          const int64_t seconds = *startMs / 1000;  // whole seconds; the remainder is dropped
          queues()->dispatchOnMainQueue([weak, seconds] {
            if (auto held = weak.lock()) held->setStartTime(plat::Date(static_cast<double>(seconds)));
          });
        });
  });
}
