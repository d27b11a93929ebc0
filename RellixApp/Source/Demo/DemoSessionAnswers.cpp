/*
 * Gets the two others' answers into the group and waits until this device's own store holds them.
 * answerAsOthers() posts them through the control endpoint, off the main thread, or leaves the
 * others to write for themselves; both ways end in Step::Receiving with answeredAtNanos_ set.
 * checkAnswers() then looks for the event ids the posts returned, while checkOwnAnswers() takes
 * what the others wrote after this run's message. Store events are read on the sync queue and
 * session members changed on the main queue; a round that finds too little returns without moving
 * the step on.
 */
#include "RellixApp/Source/Demo/DemoSession.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationsSyncer.h"
#include "Model/Source/Implementation/KRMDeferredConversationsClient.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Platform/Foundation/Base64.h"
#include "Platform/Graphics/Image.h"
#include "RellixApp/Source/Demo/ConversationText.h"
#include "RellixApp/Source/Demo/DemoPicture.h"
#include "RellixApp/Source/Demo/DemoSessionInternal.h"

using namespace demo_session;

namespace {

// How an answer came, in a user's words: the server told this device as
// it happened, or the device found it when it next asked.
constexpr const char* kPushedWay = "at once (the server sent it over the chat connection)";
constexpr const char* kSyncedWay = "only when it asked the server for what is new (it was not sent at once)";

}  // namespace

// The others' answers: written through the control endpoint (or awaited
// from them), and found again in the account's store.
// The two others answer through the stand-ins' control endpoint, acting
// as themselves: a message, a photo, and a new name for the group.
void DemoSession::answerAsOthers() {
  if (!hasControl_) {
    say("rellix: nothing here can answer as " + people_[1].name + " and " + people_[2].name +
        " without the control endpoint; waiting up to " + std::to_string(options_.answerWaitSeconds) +
        " s for their own answers");
    step_ = Step::Receiving;
    answeredAtNanos_ = nowNanos();
    return poll();
  }
  step_ = Step::Answering;
  // people_[0] is the account itself, so both others must already be in people_ here. They are
  // copied, like the group id, for the work off the main thread.
  const Person first = people_[1];
  const Person second = people_[2];
  const std::string id = groupId_;
  std::weak_ptr<int> alive = alive_;
  const auto jpeg = DemoPicture(40, 30, 0xffe0a020u)->jpegData(0.8f);
  // A group from the last run has its name already.
  const bool rename = group_->name() != kGroupName;
  const std::string works = ofThisRun("Saturday works for me!");
  const std::string way = ofThisRun("Here is the way there");
  offMain([this, alive, first, second, id, jpeg, rename, works, way] {
    std::vector<Answer> answers;
    std::string error;
    // Finds the event id at the top of a reply when where is null, or one level down under that
    // key: {"response": {"eventId": "x"}} with where "response" gives "x". A failed post or a
    // missing key gives an empty string, which later marks that answer as failed.
    auto eventIdOf = [](const std::optional<plat::Value>& answer, const char* where) {
      const plat::Value* holder = answer ? (where ? answer->find(where) : &*answer) : nullptr;
      const plat::Value* eventId = holder ? holder->find("eventId") : nullptr;
      return eventId ? eventId->stringValue() : std::string();
    };
    auto message = control_.post("/conversations/" + id + "/messages",
                                 plat::Value::dictionary({{"sender", first.email}, {"text", works}}),
                                 &error);
    // Pushed even when the post failed, so the check on the main queue can name who could not
    // answer, and answers.back() below has an entry to look at.
    answers.push_back({first.name, "a message", eventIdOf(message, nullptr)});
    if (message && jpeg) {
      auto photo = control_.post(
          "/conversations/" + id + "/messages",
          plat::Value::dictionary({{"sender", second.email},
                                   {"text", way},
                                   {"photos", plat::Value::array({plat::base64Encode(*jpeg)})}}),
          &error);
      answers.push_back({second.name, "a photo", eventIdOf(photo, nullptr)});
    }
    // The last entry is the photo's, or the message's if no photo was posted; an empty id there
    // means a failure, and no new name is tried after one.
    if (rename && answers.back().eventId.size()) {
      auto rename = control_.post(
          "/act",
          plat::Value::dictionary(
              {{"as", second.email},
               {"method", "conversations/renameconversation"},
               {"request", plat::Value::dictionary({{"eventRequestHeader",
                                                     plat::Value::dictionary({{"conversationId",
                                                                               plat::Value::dictionary({{"id_p", id}})}})},
                                                    {"newName", kGroupName}})}}),
          &error);
      answers.push_back({second.name, "a new name", eventIdOf(rename, "response")});
    }
    queues_->dispatchOnMainQueue([this, alive, answers, error, rename] {
      if (!alive.lock()) return;
      for (const auto& answer : answers) {
        if (answer.eventId.empty()) return didFail(answer.who + " could not answer: " + error);
      }
      // Catches a post that was left out while the others succeeded: without a JPEG the list holds
      // 2 entries instead of 3, or 1 instead of 2 when the group has its name already.
      if (answers.size() != (rename ? 3u : 2u)) return didFail("the others could not answer: " + error);
      // Stored before the step turns to Receiving: checkAnswers() run on an empty answers_ would
      // find nothing missing and go on to showing at once.
      answers_ = answers;
      for (const auto& answer : answers_) {
        say("rellix: " + answer.who + " answered with " + answer.what + " (played by the stand-in servers)");
      }
      step_ = Step::Receiving;
      answeredAtNanos_ = nowNanos();
      poll();
    });
  });
}

void DemoSession::askForForwardSync() {
  // Set before the syncer is looked up, so the request counts as made even if there is no syncer.
  forwardSyncAsked_ = true;
  auto syncer = conversationsSyncer();
  if (!syncer) return say("rellix: the answers were not pushed and there is no syncer to ask");
  say("rellix: the answers were not pushed within " + std::to_string(kPushWait / kSecond) +
      " s; asking for a forward sync");
  queues_->dispatchOnSyncQueue([syncer] { syncer->historySync()->scheduleForwardSync(); });
}

// Sync queue round: are the answers in the account's store yet?
void DemoSession::checkAnswers() {
  // One query at a time: the flag is cleared on the main queue when the round's result arrives,
  // even a failed one, so a later call can try again.
  if (checking_) return;
  checking_ = true;
  std::weak_ptr<int> alive = alive_;
  group_->queryEventsWithAnchorEvent_queryType_maxResults_completionHandler(
      nullptr, KRMEventQueryTypeOlderStoreOnly, 50,
      [this, alive, queues = queues_](int32_t code, std::vector<std::shared_ptr<KRMConversationEvent>> events) {
        queues->dispatchOnSyncQueue([this, alive, queues = queues, code, events] {
          std::set<std::string> ids;
          for (const auto& event : events) ids.insert(event->syncEventId());
          queues->dispatchOnMainQueue([this, alive, code, ids] {
            if (!alive.lock()) return;
            checking_ = false;
            // The step may have changed while the query was under way; a stale result must not
            // report the answers a second time.
            if (code != 0 || step_ != Step::Receiving) return;
            for (const auto& answer : answers_) {
              // One missing answer ends the round before anything is printed, so answerPaths_ gets
              // an entry for each answer or none. Only the 50 events asked for are searched.
              if (!ids.count(answer.eventId)) return;
            }
            for (const auto& answer : answers_) {
              const bool pushed = pushedEventIds_.count(answer.eventId) > 0;
              answerPaths_.push_back(pushed ? "push" : "sync");
              // Drops the article: in "a new name" the first space is at 1, so substr(2) leaves
              // "new name".
              say("rellix: " + answer.who + "'s " + answer.what.substr(answer.what.find(' ') + 1) + " reached this device " +
                  (pushed ? kPushedWay : kSyncedWay));
            }
            step_ = Step::Showing;
            showConversations(true);
          });
        });
      });
}

// Sync queue round without the control endpoint: whatever the others wrote
// in the group themselves. Done once each has answered or the wait is over.
void DemoSession::checkOwnAnswers() {
  if (checking_) return;
  checking_ = true;
  std::weak_ptr<int> alive = alive_;
  group_->queryEventsWithAnchorEvent_queryType_maxResults_completionHandler(
      nullptr, KRMEventQueryTypeOlderStoreOnly, 50,
      [this, alive, queues = queues_, others = std::set<std::string>{people_[1].id, people_[2].id}, sent = sent_](
          int32_t code, std::vector<std::shared_ptr<KRMConversationEvent>> events) {
        // The events' sync fields are read on the sync queue.
        queues->dispatchOnSyncQueue([this, alive, queues = queues, others, sent, code, events] {
          std::vector<std::pair<std::shared_ptr<KRMConversationEvent>, std::string>> answers;
          std::set<std::string> answered;
          // Answers come after this run's message: a group from the last
          // run holds that run's answers too.
          const int64_t after = sent.empty() ? 0 : sent.front()->syncSortId();
          // Newest first from the store; told oldest first.
          for (auto it = events.rbegin(); it != events.rend(); ++it) {
            const auto& sender = (*it)->sender();
            const std::string id = sender ? sender->personId().value() : std::string();
            // Drops the account's own events, events without a sender, and whatever is not after
            // this run's message: with that message at sort id 100, an answer at 101 stays and one
            // at 100 goes.
            if (!others.count(id) || (*it)->syncSortId() <= after) continue;
            answers.emplace_back(*it, (*it)->syncEventId());
            answered.insert(id);
          }
          // Counts distinct senders, not events: three answers from one of two people still leave
          // everyone false.
          queues->dispatchOnMainQueue([this, alive, code, answers, everyone = answered.size() == others.size()] {
            if (!alive.lock()) return;
            checking_ = false;
            if (code != 0 || step_ != Step::Receiving) return;
            const bool waitOver = nowNanos() - answeredAtNanos_ > options_.answerWaitSeconds * kSecond;
            // After the wait whatever came is reported, even if just one of the two answered; an
            // empty list can therefore only get past here once the wait is over.
            if (!everyone && !waitOver) return;
            if (answers.empty()) {
              say("rellix: no answer from the others within " + std::to_string(options_.answerWaitSeconds) + " s");
            }
            auto names = [this](const std::string& personId) { return nameForPersonId(personId); };
            for (const auto& [event, eventId] : answers) {
              const bool pushed = pushedEventIds_.count(eventId) > 0;
              answerPaths_.push_back(pushed ? "push" : "sync");
              say("rellix: an answer reached this device " + std::string(pushed ? kPushedWay : kSyncedWay) + ": " +
                  ConversationTextEvent(event, names));
            }
            step_ = Step::Showing;
            showConversations(true);
          });
        });
      });
}
