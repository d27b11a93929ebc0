// What the syncer tests share: the persons of their account against the
// stand-in, and making a conversation the way the account does.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationsSyncer.h"
#include "Platform/Dispatch/MainLoop.h"
#include "tests/Model/Source/Implementation/Conversations/LiveConversationsTestSupport.h"

namespace outgoing_test {

// Ann's persons: herself and Bob by their stand-in ids, anyone else as a
// nameless partial. Records what the syncer asks of it; priming answers
// `primeCode` on the sync queue, as the persons syncer does.
class AccountPersons : public KRMConversationsPersonsClient {
 public:
  AccountPersons(const std::string& selfId, const std::string& bobId)
      : self_(std::make_shared<live_test::FakePerson>(selfId, "Ann Example", "Ann")),
        bob_(std::make_shared<live_test::FakePerson>(bobId, "Bob Example", "Bob")) {}
  KRMPersonRef selfPerson() const override { return self_; }
  int32_t personFromPersonId_partialIfNotFound_outPerson(const std::string& id, bool partial,
                                                         KRMPersonRef* out) override {
    *out = find(id, partial);
    return *out ? 0 : 6;
  }
  int32_t personsFromPersonIds_addPartialsIfNotFound_outPersons(
      const std::vector<std::string>& ids, bool partial, std::unordered_map<std::string, KRMPersonRef>* out) override {
    for (const auto& id : ids) {
      if (auto person = find(id, partial)) (*out)[id] = person;
    }
    return 0;
  }
  void primePersonsWithPersonIds_completionHandler(const std::set<std::string>& ids,
                                                   std::function<void(int32_t)> handler) override {
    int32_t code = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      primed_.push_back(ids);
      code = primeCode;
    }
    KRCSharedAsyncQueues()->dispatchOnSyncQueue([handler, code] { handler(code); });
  }
  void ensurePersonsPersisted_completionHandler(const std::vector<std::shared_ptr<KRMConversationsEntity>>& entities,
                                                std::function<void(int32_t)> handler) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      persisted_ += entities.size();
    }
    KRCSharedAsyncQueues()->dispatchOnSyncQueue([handler] { handler(0); });
  }
  void updateHasOneToOneConversationWithPersonIds(const std::vector<std::string>& ids) override {
    std::lock_guard<std::mutex> lock(mutex_);
    oneToOne_.insert(oneToOne_.end(), ids.begin(), ids.end());
  }

  KRMPersonRef person(const std::string& id) { return find(id, true); }
  KRMPersonRef bob() const { return bob_; }
  size_t primeCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return primed_.size();
  }
  // Every id primed since call number `from`.
  std::set<std::string> primedSince(size_t from) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::set<std::string> all;
    for (size_t i = from; i < primed_.size(); ++i) all.insert(primed_[i].begin(), primed_[i].end());
    return all;
  }
  std::vector<std::string> oneToOne() {
    std::lock_guard<std::mutex> lock(mutex_);
    return oneToOne_;
  }
  size_t persisted() {
    std::lock_guard<std::mutex> lock(mutex_);
    return persisted_;
  }
  std::atomic<int32_t> primeCode{0};

 private:
  KRMPersonRef find(const std::string& id, bool partial) {
    if (id == self_->personId()) return self_;
    if (id == bob_->personId()) return bob_;
    if (!partial) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    auto& known = partials_[id];
    if (!known) known = std::make_shared<live_test::FakePerson>(id, "", "");
    return known;
  }
  KRMPersonRef self_, bob_;
  std::mutex mutex_;
  std::map<std::string, KRMPersonRef> partials_;
  std::vector<std::set<std::string>> primed_;
  std::vector<std::string> oneToOne_;
  size_t persisted_ = 0;
};

// Asks the syncer, on the sync queue, for a conversation with `entities`
// and runs the main queue until it answers; the answer's code goes to
// `code`, the conversation is returned (null on a failure or no answer).
inline KRMConversation::Ref createConversation(const std::shared_ptr<KRMConversationsSyncer>& syncer,
                                               const std::vector<KRMEntityRef>& entities, bool forceCreate,
                                               int32_t* code = nullptr) {
  auto answer = std::make_shared<std::atomic<int32_t>>(-1);
  auto made = std::make_shared<KRMConversation::Ref>();
  KRCSharedAsyncQueues()->dispatchOnSyncQueue([syncer, entities, forceCreate, answer, made] {
    syncer->createConversationWithInvitedEntities_forceCreate_completionHandler(
        entities, forceCreate, [answer, made](int32_t c, KRMConversation::Ref conversation) {
          *made = std::move(conversation);
          *answer = c;
        });
  });
  const bool answered = plat::pumpMainQueueUntil([&] { return answer->load() != -1; });
  if (code) *code = answered ? answer->load() : -1;
  return answered ? *made : nullptr;
}

}  // namespace outgoing_test
