#include "RellixApp/Source/Demo/DemoSession.h"

#include <string>
#include <vector>

#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "RellixApp/Source/Demo/ConversationText.h"
#include "RellixApp/Source/Demo/DemoSessionInternal.h"

using namespace demo_session;

// The catch-up after a spell offline: the sync writes what came meanwhile
// into the store without telling each event as new, so the session reads
// the inbox's last events once the sync is over and prints those newer
// than the spell's start that it has not printed yet.

void DemoSession::printCatchUp() {
  catchUpPending_ = false;
  std::weak_ptr<int> alive = alive_;
  auto answered = std::make_shared<bool>(false);
  client_->queryConversationsWithSortId_fromGroup_queryType_maxResults_completionHandler(
      std::nullopt, KRMConversationsGroupInbox, KRMEventQueryTypeOlder, kShownConversations,
      [this, alive, queues = queues_, answered](int32_t code, std::vector<std::shared_ptr<KRMConversation>> found) {
        if (code == 1) return;  // the store's page while the server is asked; the final answer follows
        auto list = std::make_shared<std::vector<std::shared_ptr<KRMConversation>>>();
        for (const auto& conversation : found) {
          if (conversation && !conversation->isMarkerConversation()) list->push_back(conversation);
        }
        queues->dispatchOnMainQueue([this, alive, answered, code, list] {
          if (!alive.lock() || *answered) return;
          *answered = true;
          if (code != 0) return say("rellix: what came while offline could not be read");
          collectCatchUp(list, 0, std::make_shared<std::vector<std::string>>());
        });
      });
}

void DemoSession::collectCatchUp(std::shared_ptr<std::vector<std::shared_ptr<KRMConversation>>> list, size_t index,
                                 std::shared_ptr<std::vector<std::string>> lines) {
  if (index >= list->size()) {
    if (lines->empty()) return say("rellix: nothing came while offline");
    say("rellix: while offline came:");
    for (const auto& line : *lines) say("rellix:   " + line);
    return;
  }
  auto conversation = (*list)[index];
  std::weak_ptr<int> alive = alive_;
  conversation->queryEventsWithAnchorEvent_queryType_maxResults_completionHandler(
      nullptr, KRMEventQueryTypeOlderStoreOnly, kShownEvents,
      [this, alive, queues = queues_, list, index, lines, conversation, since = offlineSinceMicros_](
          int32_t code, std::vector<std::shared_ptr<KRMConversationEvent>> events) {
        // The events' times and ids are the sync queue's to read.
        queues->dispatchOnSyncQueue([this, alive, queues, list, index, lines, conversation, since, code, events] {
          std::vector<std::pair<std::shared_ptr<KRMConversationEvent>, std::string>> newer;
          if (code == 0) {
            // Newest first from the store; told oldest first.
            for (auto it = events.rbegin(); it != events.rend(); ++it) {
              if ((*it)->syncTimestamp() > since) newer.emplace_back(*it, (*it)->syncEventId());
            }
          }
          queues->dispatchOnMainQueue([this, alive, list, index, lines, conversation, newer] {
            if (!alive.lock()) return;
            auto names = [this](const std::string& id) { return nameForPersonId(id); };
            for (const auto& [event, eventId] : newer) {
              if (!printedEventIds_.insert(eventId).second) continue;
              const std::string line = ConversationTextEvent(event, names);
              if (!line.empty()) lines->push_back("in " + ConversationTextTitle(conversation, names) + ": " + line);
            }
            collectCatchUp(list, index + 1, lines);
          });
        });
      });
}
