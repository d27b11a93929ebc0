/*
 * Finds the two others, makes or reuses a group with them, and sends it a message and a photo.
 * lookUpPeople() branches off early to wait for a call or just show the list; otherwise people_ is
 * filled with the account first and the others after it, through the control endpoint or, lacking
 * that, by one search after another. Both ways meet in createGroup(), which leads to startCall()
 * or sendMessageAndPhoto(). checkSent() then keeps the session in Step::Sending until the server
 * has both events and the group has its server id, and hands over to answerAsOthers().
 */
#include "RellixApp/Source/Demo/DemoSession.h"

#include <set>
#include <string>
#include <vector>

#include "Model/Source/Implementation/Conversations/KRMChatEventContent.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Platform/Foundation/PercentEncoding.h"
#include "RellixApp/Source/Demo/DemoPicture.h"
#include "RellixApp/Source/Demo/DemoSessionInternal.h"
#include "RellixApp/Source/Demo/FailureText.h"

using namespace demo_session;

// The group: its people looked up, made, and written to.
// The people's ids and names from the stand-ins, then their persons from
// the account's persons client.
void DemoSession::lookUpPeople() {
  if (options_.answerCalls) return waitForCall();
  if (options_.others.empty()) {
    say("rellix: no other people given (--other), so no group is made");
    step_ = Step::Showing;
    return showConversations(true);
  }
  if (!hasControl_) return searchPeople();
  // The account goes first: the code that follows takes people_[1] and people_[2] as the others.
  std::vector<std::string> emails = {options_.account};
  emails.insert(emails.end(), options_.others.begin(), options_.others.end());
  std::weak_ptr<int> alive = alive_;
  offMain([this, alive, emails] {
    std::vector<Person> people;
    std::string error;
    for (const auto& email : emails) {
      auto person = control_.get("/people/" + plat::percentEncode(email, plat::URLCharacterClass::PathSegment), &error);
      const plat::Value* id = person ? person->find("id") : nullptr;
      // Stops at the first address without an id; the shorter list is noticed on the main queue,
      // where its size is compared with the number of addresses asked for.
      if (!id) break;
      const plat::Value* name = person->find("displayName");
      people.push_back({email, id->stringValue(), name ? name->stringValue() : email});
    }
    queues_->dispatchOnMainQueue([this, alive, people, error, count = emails.size()] {
      if (!alive.lock()) return;
      if (people.size() != count) return didFail("the stand-ins do not know everyone: " + error);
      people_ = people;
      std::vector<KRMPersonId> ids;
      for (const auto& person : people_) {
        namesById_[person.id] = person.name;
        ids.push_back(KRMPersonId(person.id));
      }
      // With three addresses, ids goes from account, first, second to first, second; people_ keeps
      // all three.
      ids.erase(ids.begin());  // the group is made with the others
      auto persons = client_->personsClient();
      if (!persons) return didFail("the account has no persons client");
      queues_->dispatchOnSyncQueue([this, alive, queues = queues_, persons, ids] {
        persons->personsFromPersonIds_addPartialsIfNotFound_completionHandler(
            ids, true, [this, alive, queues = queues](int32_t code, std::vector<std::shared_ptr<void>> found) {
              std::vector<std::shared_ptr<KRMConversationsEntity>> entities;
              for (const auto& person : found) {
                // The persons arrive as shared_ptr<void>, so the cast relies on each being a
                // KRMPerson. Nulls are dropped, which leaves the count short of 2 below and fails
                // the lookup.
                if (person) entities.push_back(std::static_pointer_cast<KRMPerson>(person));
              }
              queues->dispatchOnMainQueue([this, alive, code, entities] {
                if (!alive.lock()) return;
                if (code != 0 || entities.size() != 2) {
                  return didFail("the persons of the group were not found: " + FailureTextForResultCode(code, chatApi()));
                }
                createGroup(entities);
              });
            });
      });
    });
  });
}

// Without the control endpoint the others are found the way a user would
// find them: the account's person search, by address.
void DemoSession::searchPeople() {
  say("rellix: looking the others up through the person search (no control endpoint to ask)");
  // An entry for the account, with no id or name, keeps the others at index 1 and 2, as in the
  // lookup through the endpoint.
  people_ = {{options_.account, "", ""}};
  searched_.clear();
  searchNextPerson(0);
}

// Looks up others[index] and calls itself for the next one from the main queue, so people_ and
// searched_ fill in the order given. With two others it searches for 0 and 1, and at 2 makes the
// group.
void DemoSession::searchNextPerson(size_t index) {
  if (index == options_.others.size()) return createGroup(searched_);
  const std::string email = options_.others[index];
  std::weak_ptr<int> alive = alive_;
  client_->searchPersonsForQuery_maxResults_completionHandler(
      email, 5, [this, alive, queues = queues_, email, index](int32_t code, std::vector<std::shared_ptr<KRMPerson>> found) {
        queues->dispatchOnMainQueue([this, alive, email, index, code, found] {
          if (!alive.lock()) return;
          std::shared_ptr<KRMPerson> person;
          // Takes the first match that has a person id, since the id is the key for names and for
          // telling who sent an answer.
          for (const auto& candidate : found) {
            if (candidate && !candidate->personId().empty()) {
              person = candidate;
              break;
            }
          }
          if (code != 0 || !person) {
            return didFail("the person search found nobody for " + email +
                           (code != 0 ? ": " + FailureTextForResultCode(code, chatApi()) : std::string()));
          }
          const std::string name = person->displayName().empty() ? email : person->displayName();
          if (found.size() > 1) say("rellix: " + std::to_string(found.size()) + " people match " + email + "; taking " + name);
          say("rellix: " + email + " is " + name);
          people_.push_back({email, person->personId().value(), name});
          namesById_[person->personId().value()] = name;
          searched_.push_back(person);
          searchNextPerson(index + 1);
        });
      });
}

void DemoSession::createGroup(const std::vector<std::shared_ptr<KRMConversationsEntity>>& entities) {
  // Calls and messages keep their groups under separate keys. With a kept group entities goes
  // unused, but people_ must be filled, as the printed lines name both others.
  if (auto kept = keptGroup(options_.call ? "call" : "messages")) {
    group_ = kept;
    groupIsKept_ = true;
    if (options_.call) {
      say("rellix: calling the group with " + people_[1].name + " and " + people_[2].name + " from the last run");
      return startCall();
    }
    say("rellix: writing again to the group with " + people_[1].name + " and " + people_[2].name + " from the last run");
    return sendMessageAndPhoto();
  }
  std::weak_ptr<int> alive = alive_;
  client_->createConversationWithInvitedEntities_forceCreate_completionHandler(
      entities, true, [this, alive, queues = queues_](int32_t code, std::shared_ptr<KRMConversation> conversation) {
        queues->dispatchOnMainQueue([this, alive, code, conversation] {
          if (!alive.lock()) return;
          if (code != 0 || !conversation) {
            return didFail("the group was not made: " + FailureTextForResultCode(code, chatApi()));
          }
          group_ = conversation;
          if (options_.call) {
            say("rellix: new group with " + people_[1].name + " and " + people_[2].name +
                " made on this device; its call takes it to the server");
            return startCall();
          }
          say("rellix: new group with " + people_[1].name + " and " + people_[2].name +
              " made on this device; it goes to the server with its first message");
          sendMessageAndPhoto();
        });
      });
}

void DemoSession::sendMessageAndPhoto() {
  step_ = Step::Sending;
  countRun();
  if (run_ > 1) say("rellix: this is run " + std::to_string(run_) + " in this group; its messages say so");
  std::weak_ptr<int> alive = alive_;
  // Makes a completion handler for each send, with what as its name in the printed lines. The
  // handlers do their work on the main queue, where sent_ is filled.
  auto sent = [this, alive, queues = queues_](const std::string& what) {
    return [this, alive, queues = queues_, what](int32_t code, std::shared_ptr<KRMConversationEvent> event) {
      queues->dispatchOnMainQueue([this, alive, what, code, event] {
        if (!alive.lock()) return;
        if (code != 0 || !event) return didFail("the " + what + " was not taken: " + FailureTextForResultCode(code, chatApi()));
        // checkOwnAnswers() takes the front of sent_ as this run's message and counts only what
        // comes after it.
        sent_.push_back(event);
        say("rellix: " + what + " stored and queued to send");
        // Polling starts here once both are stored; a failed send is not added to sent_, so the
        // size then stays below 2.
        if (sent_.size() == 2) poll();
      });
    };
  };
  // Both go through the send queue in this order.
  group_->sendChatEventContent_completionHandler(
      KRMChatEventContent::chatEventContentWithText_photoAttachments(ofThisRun("Hi both, shall we meet on Saturday?"), {}),
      sent("message"));
  auto photo = KRMPhotoAttachment::initWithPhoto(DemoPicture(64, 48, 0xff2050c0u));
  group_->sendChatEventContent_completionHandler(
      KRMChatEventContent::chatEventContentWithText_photoAttachments(ofThisRun("The place I mean"),
                                                                      KRMChatEventContent::Photos{photo}),
      sent("photo"));
}

// Sync queue round: both sent events are the server's, and the group has
// its server id.
void DemoSession::checkSent() {
  if (sent_.size() != 2 || checking_) return;
  checking_ = true;
  std::weak_ptr<int> alive = alive_;
  // Copies for the sync queue, where the events' states and the group's id are read; the members
  // stay with the main queue.
  auto events = sent_;
  auto group = group_;
  queues_->dispatchOnSyncQueue([this, alive, queues = queues_, events, group] {
    bool done = true;
    std::string failure;
    for (const auto& event : events) {
      const int32_t state = event->syncEventState();
      if (state == KRMEventStateFailed || state == KRMEventStateFailedBeforeSend) failure = event->className();
      done = done && state == KRMEventStateServer;
    }
    const std::string id = group->currentConversation()->syncConversationId().value();
    queues->dispatchOnMainQueue([this, alive, done, failure, id] {
      if (!alive.lock()) return;
      checking_ = false;
      if (!failure.empty()) return didFail("a sent event failed for good");
      // An id that starts with "c:" is not yet the server's: "c:7" is turned away while "7c:"
      // passes, as rfind with position 0 matches only at the start. The step check keeps a late
      // round from starting the answers twice.
      if (!done || id.empty() || id.rfind("c:", 0) == 0 || step_ != Step::Sending) return;
      // Set before answerAsOthers(), which puts groupId_ into the path and the request it posts.
      groupId_ = id;
      keepGroup("messages", group_);
      say("rellix: the server has the message and the photo");
      answerAsOthers();
    });
  });
}
