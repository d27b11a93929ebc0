// What the call model's tests share: persons made without an account, a
// persons client that answers from a table, an observer that writes down
// what a call tells it, and main-queue pumping helpers.
//
// Main queue (the test's thread) unless said.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlos.h"
#include "Platform/Dispatch/MainLoop.h"

namespace tavlos_test {

// Waiting here means pumping the main queue on the test's own thread, so work posted to that queue
// can run while a test waits for it. settle() goes through the signaling thread and then the main
// queue; settleObservers() adds the callback queue, on which TablePersons delivers its answers. A
// test hands TablePersons to a call as its persons client and adds a Recorder as observer, then
// compares the recorded lines with the exact text it expects. Both classes guard their changing
// state with a mutex, because calls can reach them from more than one thread.
constexpr int64_t kSecondNanos = 1000000000LL;

inline bool waitFor(const std::function<bool()>& predicate, double seconds = 20) {
  return plat::pumpMainQueueUntil(predicate, static_cast<int64_t>(seconds * kSecondNanos));
}

// Until the signaling thread has run everything posted before this call,
// and the main queue what that posted.
inline void settle() {
  // The flag is shared rather than a local captured by reference, so a task that runs only after
  // the wait has given up still writes to live memory.
  auto done = std::make_shared<std::atomic<bool>>(false);
  KRCSharedAsyncQueues()->dispatchOnSignalingThread([done] { *done = true; });
  waitFor([done] { return done->load(); });
  plat::pumpMainQueueUntilIdle();
}

// settle(), and then until the callback queue, where the observers hear,
// has told all that was posted before: a state the caller set itself, and
// what the signaling thread and the main queue passed on.
inline void settleObservers() {
  settle();
  auto done = std::make_shared<std::atomic<bool>>(false);
  // This marker is posted only after settle(), so on a queue that runs in order it lands behind
  // whatever the signaling thread and the main queue have passed on by then.
  KRCSharedAsyncQueues()->dispatchOnCallbackQueue([done] { *done = true; });
  waitFor([done] { return done->load(); });
}

// Runs the block on the signaling thread and waits for it.
inline void onSignalingThread(std::function<void()> block) {
  // The wait pumps the main queue, so tasks there may run before this returns. A test that needs
  // that queue to stand still must block instead, as the test of an error right after a state
  // change does.
  auto done = std::make_shared<std::atomic<bool>>(false);
  KRCSharedAsyncQueues()->dispatchOnSignalingThread([block, done] {
    block();
    *done = true;
  });
  waitFor([done] { return done->load(); });
}

// The name serves as both display name and first name, and the person has no user client. Each
// call makes a new object, so two persons with the same id are still different pointers.
inline std::shared_ptr<KRMPerson> makePerson(const std::string& id, const std::string& name, int32_t type = 1) {
  return KRMPerson::initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
      {}, KRMPersonId(id), type, name, name, false, "", false, true);
}

// Persons by id; an unknown id answers a partial person named after it.
class TablePersons : public KRMTavlosPersonsClient {
 public:
  // The self person is set here and never replaced, which is why selfPerson() reads it without the
  // lock.
  explicit TablePersons(std::shared_ptr<KRMPerson> self) : self_(std::move(self)) {}
  void add(const std::shared_ptr<KRMPerson>& person) {
    std::lock_guard<std::mutex> hold(lock_);
    // Adding a second person with the same id replaces the first for later lookups.
    persons_[person->personId().value()] = person;
  }
  // Answers of personFromPersonId wait until released (false: at once).
  void holdAnswers(bool hold) {
    // Passing false only stops further holding. Answers already held stay there until
    // releaseAnswers() sends them.
    std::lock_guard<std::mutex> lock(lock_);
    holding_ = hold;
  }
  // Sends the held answers in the order their lookups came and turns holding off, so later lookups
  // are answered directly. The list is swapped out under the lock and run outside it, which keeps
  // the non-recursive mutex free while the answers are posted.
  void releaseAnswers() {
    std::vector<std::function<void()>> held;
    {
      std::lock_guard<std::mutex> lock(lock_);
      held.swap(held_);
      holding_ = false;
    }
    for (auto& answer : held) answer();
  }
  size_t lookups() {
    std::lock_guard<std::mutex> lock(lock_);
    return lookups_;
  }

  std::shared_ptr<KRMPerson> selfPerson() const override { return self_; }
  void personFromPersonId_partialIfNotFound_cacheOnlyLookup_completionHandler(const KRMPersonId& personId, bool,
                                                                              bool, PersonHandler handler) override {
    std::function<void()> answer;
    {
      std::lock_guard<std::mutex> lock(lock_);
      // Counts every single-person lookup, held and unknown ones included, but not the batch
      // lookups below. A test can wait on this number to know that a lookup has begun.
      ++lookups_;
      auto it = persons_.find(personId.value());
      // The person is chosen when the lookup arrives, not when its answer is released, so an add()
      // in between does not alter a held answer. An unknown id "u-x" gives a person named "partial
      // u-x".
      auto person = it != persons_.end() ? it->second : makePerson(personId.value(), "partial " + personId.value());
      answer = [handler, person] {
        // Even an answer that is not held is posted to the callback queue with code 0, so the
        // handler is not run from inside the lookup itself.
        KRCSharedAsyncQueues()->dispatchOnCallbackQueue([handler, person] { handler(0, person); });
      };
      if (holding_) {
        held_.push_back(answer);
        return;
      }
    }
    answer();
  }
  void personsFromPersonIds_addPartialsIfNotFound_completionHandler(const std::vector<KRMPersonId>& personIds, bool,
                                                                    PersonsHandler handler) override {
    // Gives one person per id in the order asked, repeated ids included. Holding does not apply
    // here, so these answers go out even while single lookups wait.
    std::vector<std::shared_ptr<KRMPerson>> found;
    {
      std::lock_guard<std::mutex> lock(lock_);
      for (const auto& id : personIds) {
        auto it = persons_.find(id.value());
        found.push_back(it != persons_.end() ? it->second : makePerson(id.value(), "partial " + id.value()));
      }
    }
    KRCSharedAsyncQueues()->dispatchOnCallbackQueue([handler, found] { handler(0, found); });
  }
  // Succeeds for any jid, using it as the person id and the given name as the name. The table is
  // neither read nor changed.
  int32_t pstnPersonWithJid_displayName_outPerson(const std::string& jid, const std::string& displayName,
                                                  std::shared_ptr<KRMPerson>* outPerson) override {
    *outPerson = makePerson(jid, displayName, KRMPersonTypePstn);
    return 0;
  }

 private:
  std::shared_ptr<KRMPerson> self_;
  // Guards the table, the holding flag, the held answers and the lookup count.
  mutable std::mutex lock_;
  std::map<std::string, std::shared_ptr<KRMPerson>> persons_;
  bool holding_ = false;
  std::vector<std::function<void()>> held_;
  size_t lookups_ = 0;
};

// What a call told its observers, one line each, in order.
class Recorder : public KRMTavloObserver {
 public:
  void observable_hadError(const std::shared_ptr<KRMObservable>&, int32_t code) override {
    add("error " + std::to_string(code));
  }
  void observable_hadError_errorMessage(const std::shared_ptr<KRMObservable>&, int32_t code,
                                        const std::string& message) override {
    // Code 5 with the message "gone" gives "error 5 gone". An empty message would leave a trailing
    // space, so the line would not equal the one from the variant without a message.
    add("error " + std::to_string(code) + " " + message);
  }
  void tavlo_changedConnectionState(const std::shared_ptr<KRMTavlo>&, int32_t state) override {
    add("state " + std::to_string(state));
  }
  void tavlo_participantEntered_wasLocallyInvited(const std::shared_ptr<KRMTavlo>&,
                                                  const std::shared_ptr<KRMTavloParticipant>& participant,
                                                  bool invited) override {
    // The suffix makes a different line: "entered Ann" does not match someone who entered as
    // "entered Ann invited".
    add("entered " + name(participant) + (invited ? " invited" : ""));
  }
  void tavlo_participantExited(const std::shared_ptr<KRMTavlo>&,
                               const std::shared_ptr<KRMTavloParticipant>& participant) override {
    add("exited " + name(participant));
  }
  void tavlo_invitedAdditionalEntities(const std::shared_ptr<KRMTavlo>&, const std::vector<KRMEntityRef>& e) override {
    add("invited " + names(e));
  }
  void tavlo_invitationEndedForEntities(const std::shared_ptr<KRMTavlo>&, const std::vector<KRMEntityRef>& e) override {
    add("ended " + names(e));
  }
  void tavlo_didChangeAudioMuteState_forParticipant(const std::shared_ptr<KRMTavlo>&, bool muted,
                                                    const std::shared_ptr<KRMTavloParticipant>& participant) override {
    add(std::string(muted ? "muted " : "unmuted ") + name(participant));
  }
  void tavlo_didChangeFromSubject_toSubject(const std::shared_ptr<KRMTavlo>&, const std::optional<std::string>&,
                                            const std::optional<std::string>& subject) override {
    // A removed subject reads "(none)", which keeps it apart from an empty one.
    add("subject " + subject.value_or("(none)"));
  }
  void tavloUpdatedNotifications(const std::shared_ptr<KRMTavlo>&) override { add("notices"); }
  void tavlo_willExitEmptyTavloWithReason(const std::shared_ptr<KRMTavlo>&, int32_t reason) override {
    add("will exit " + std::to_string(reason));
  }
  void tavlo_didExitEmptyTavloWithReason(const std::shared_ptr<KRMTavlo>&, int32_t reason) override {
    add("did exit " + std::to_string(reason));
  }
  void tavloCanceledPendingAutoExit(const std::shared_ptr<KRMTavlo>&) override { add("exit canceled"); }

  // Returns a copy, so a test can compare it while the call goes on adding lines.
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }
  bool saw(const std::string& line) {
    auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  size_t count(const std::string& line) {
    auto all = lines();
    return static_cast<size_t>(std::count(all.begin(), all.end(), line));
  }
  void clear() {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.clear();
  }

 private:
  static std::string name(const std::shared_ptr<KRMTavloParticipant>& participant) {
    auto person = participant ? participant->person() : nullptr;
    return person ? person->displayName() : "?";
  }
  static std::string names(const std::vector<KRMEntityRef>& entities) {
    std::string text;
    for (const auto& entity : entities) {
      auto person = std::dynamic_pointer_cast<KRMConversationsPerson>(entity);
      // The comma depends on the text gathered so far, so Ann followed by an entity that is not a
      // person gives "Ann,?".
      text += (text.empty() ? "" : ",") + (person ? person->displayName() : std::string("?"));
    }
    return text;
  }
  void add(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.push_back(line);
  }
  std::mutex lock_;
  std::vector<std::string> lines_;
};

}  // namespace tavlos_test
