#include "RellixApp/Source/Demo/DemoSession.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "Platform/Dispatch/MainLoop.h"
#include "RellixApp/Source/Demo/AppOutput.h"
#include "RellixApp/Source/Demo/ConversationText.h"
#include "RellixApp/Source/Demo/DemoSessionInternal.h"
#include "RellixApp/Source/Demo/FailureText.h"
#include "RellixApp/Source/Demo/FigureText.h"

using namespace demo_session;

// What the session prints of the account's conversations: the list, and
// what arrives by push or while staying online.
// The inbox, newest first, each conversation with its last events; at the
// first sync only the titles.
void DemoSession::showConversations(bool final) {
  std::weak_ptr<int> alive = alive_;
  auto answered = std::make_shared<bool>(false);
  client_->queryConversationsWithSortId_fromGroup_queryType_maxResults_completionHandler(
      std::nullopt, KRMConversationsGroupInbox, KRMEventQueryTypeOlder, kShownConversations,
      [this, alive, queues = queues_, answered, final](int32_t code, std::vector<std::shared_ptr<KRMConversation>> found) {
        // A first answer with code 1 may come before the real one.
        if (code == 1) return;
        // The store's paging markers are rows of the list, not conversations.
        std::vector<std::shared_ptr<KRMConversation>> conversations;
        for (const auto& conversation : found) {
          if (conversation && !conversation->isMarkerConversation()) conversations.push_back(conversation);
        }
        queues->dispatchOnMainQueue([this, alive, answered, final, code, conversations]() mutable {
          if (!alive.lock() || *answered) return;
          *answered = true;
          // A call answered in a group this account was only invited to
          // is not in the inbox, yet it is what the run was about.
          // It goes where its sort id puts it, as the list's own order.
          if (final && callConversation_ &&
              std::find(conversations.begin(), conversations.end(), callConversation_) == conversations.end()) {
            const int64_t sortId = callConversation_->sortId();
            auto at = std::find_if(conversations.begin(), conversations.end(),
                                   [sortId](const auto& conversation) { return conversation->sortId() < sortId; });
            conversations.insert(at, callConversation_);
          }
          if (code != 0) return didFail("the conversation list did not come: " + FailureTextForResultCode(code, chatApi()));
          if (!final) {
            firstListShown_ = true;
            firstList_ = conversations;
            // A kept account's first sync this run only caught up.
            say(std::string("rellix: ") + (keptAccount_ ? "caught up with what came since the last run" : "after the first sync") +
                ", the inbox holds " + FigureTextCount(static_cast<int64_t>(conversations.size()), "conversation", "conversations") +
                (conversations.empty() ? "" : ":"));
            for (const auto& conversation : conversations) {
              say("rellix:   " + ConversationTextTitle(conversation, [this](const std::string& id) {
                    return nameForPersonId(id);
                  }));
            }
            return lookUpPeople();
          }
          report_.clear();
          say("rellix: the conversation list (" + std::to_string(conversations.size()) + "), newest first" +
              (conversations.empty() ? "" : ":"));
          showNextConversation(std::make_shared<std::vector<std::shared_ptr<KRMConversation>>>(conversations), 0, final);
        });
      });
}

void DemoSession::showNextConversation(std::shared_ptr<std::vector<std::shared_ptr<KRMConversation>>> list,
                                       size_t index, bool final) {
  if (index >= list->size()) return finishShowing();
  auto conversation = (*list)[index];
  std::weak_ptr<int> alive = alive_;
  conversation->queryEventsWithAnchorEvent_queryType_maxResults_completionHandler(
      nullptr, KRMEventQueryTypeOlderStoreOnly, kShownEvents,
      [this, alive, queues = queues_, list, index, final, conversation](int32_t code, std::vector<std::shared_ptr<KRMConversationEvent>> events) {
        queues->dispatchOnMainQueue([this, alive, list, index, final, conversation, code, events] {
          if (!alive.lock()) return;
          auto names = [this](const std::string& id) { return nameForPersonId(id); };
          // Taking a call in a group one is invited to answers the ring, not
          // the invitation: the group stays one until it is accepted.
          const bool invited = conversation->conversationState() == KRMConversationStateInvited;
          const std::string invitation =
              !invited ? ""
              : conversation == callConversation_ && options_.answerCalls
                  ? ", an invitation not accepted yet (answering its call does not accept it)"
                  : ", an invitation not accepted yet";
          std::string text = "  " + std::to_string(index + 1) + ". " + ConversationTextTitle(conversation, names) +
                             invitation + "\n";
          if (code != 0) text += "       (its events could not be read: " + FailureTextForResultCode(code, chatApi()) + ")\n";
          // Newest first from the store; shown oldest first.
          for (auto it = events.rbegin(); it != events.rend(); ++it) {
            const std::string line = ConversationTextEvent(*it, names);
            if (!line.empty()) text += "       " + line + "\n";
          }
          report_ += text;
          std::printf("%s", text.c_str());
          std::fflush(stdout);
          showNextConversation(list, index + 1, final);
        });
      });
}

void DemoSession::finishShowing() {
  shown_ = true;
  if (!options_.stay) {
    step_ = Step::Done;
    if (options_.windowStaysOpen) {
      say("rellix: demo finished; the window stays open until you close it (or press Ctrl-C)");
      return;
    }
    say("rellix: demo finished");
    plat::stopMainLoop();
    return;
  }
  step_ = Step::Staying;
  say("rellix: staying online and in sync; new events are printed as they come (Ctrl-C stops)");
}

void DemoSession::didReceivePush(const std::string& text, const std::vector<std::string>& eventIds) {
  pushedEventIds_.insert(eventIds.begin(), eventIds.end());
  if (text.empty()) return;
  // Staying online, each new event is printed once as it reaches the
  // store; the push that brought it is not told again.
  if (step_ == Step::Staying && !eventIds.empty()) return;
  if (eventIds.empty()) {
    // Typing, read marks and the like: news once the first list is out.
    if (firstListShown_) return printPush(text);
    return AppOutputDiagnostic("rellix: a push before the first list (not shown):\n" + text);
  }
  // Held until one of its events is new to the store; a few only, since
  // those of events the store held never are.
  constexpr size_t kHeldPushes = 64;
  if (heldPushes_.size() == kHeldPushes) heldPushes_.erase(heldPushes_.begin());
  heldPushes_.push_back({text, std::set<std::string>(eventIds.begin(), eventIds.end())});
}

void DemoSession::printPush(const std::string& text) {
  printedPushes_.push_back(text);
  std::printf("rellix: news from the server:\n%s", text.c_str());
  std::fflush(stdout);
}

void DemoSession::didReceiveNewEvent(const std::shared_ptr<KRMConversationEvent>& event, const std::string& eventId) {
  if (!event) return;
  for (auto held = heldPushes_.begin(); held != heldPushes_.end(); ++held) {
    if (!held->eventIds.count(eventId)) continue;
    const std::string text = held->text;
    heldPushes_.erase(held);
    // Before the first list the push only raced the first sync to what was
    // written before this device listened: the list shows it.
    if (firstListShown_) {
      printPush(text);
    } else {
      AppOutputDiagnostic("rellix: a push the first sync also brought (not shown as new):\n" + text);
    }
    break;
  }
  if (step_ != Step::Staying) return;
  const std::string line = ConversationTextEvent(event, [this](const std::string& id) { return nameForPersonId(id); });
  if (line.empty()) return;
  auto conversation = event->conversation();
  const std::string shown =
      "new in " +
      (conversation ? ConversationTextTitle(conversation, [this](const std::string& id) { return nameForPersonId(id); })
                    : std::string("a conversation")) +
      ": " + line;
  // Printed once: the catch-up after a spell offline leaves it out.
  if (!printedEventIds_.insert(eventId).second) return;
  stayedEventLines_.push_back(shown);
  say("rellix: " + shown);
  const int32_t state = event->eventState();
  if (state == KRMEventStatePending || state == KRMEventStateRetrying) printedSending_.push_back(event);
}

void DemoSession::didChangeEvent(const std::shared_ptr<KRMConversationEvent>& event, const std::string& eventId) {
  auto held = std::find(printedSending_.begin(), printedSending_.end(), event);
  if (held == printedSending_.end()) return;
  const int32_t state = event->eventState();
  const bool failed = state == KRMEventStateFailed || state == KRMEventStateFailedBeforeSend;
  if (state != KRMEventStateServer && !failed) return;
  printedSending_.erase(held);
  printedEventIds_.insert(eventId);  // its server id: not new when it comes back
  const std::string line = ConversationTextEvent(event, [this](const std::string& id) { return nameForPersonId(id); });
  const std::string shown = std::string(failed ? "not sent: " : "sent: ") + line;
  stayedEventLines_.push_back(shown);
  say("rellix: " + shown);
}

std::string DemoSession::nameForPersonId(const std::string& personId) const {
  auto found = namesById_.find(personId);
  return found != namesById_.end() ? found->second : std::string();
}
