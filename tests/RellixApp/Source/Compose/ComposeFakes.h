// Fakes for the compose tests: a model that holds each search until the
// test answers it and records creations, and a creation delegate that
// records what the page reports.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Common/Source/KRCAsyncRequest.h"
#include "RellixApp/Source/Compose/KRAComposeConversationNavigationPageViewController.h"
#include "RellixApp/Source/Compose/KRAComposeModel.h"
#include "RellixApp/Source/People/KRACircleTableCellView.h"
#include "RellixApp/Source/People/KRALocalContactTableCellView.h"
#include "RellixApp/Source/People/KRAPersonTableCellView.h"

namespace composetest {

// One held search. The request is the same object the caller got back, so a cancel made on the
// caller's side shows here when the test tries to answer.
struct Search {
  std::string query;  // empty: the suggestions
  KRAComposeModel::PersonsHandler handler;
  std::shared_ptr<KRCAsyncRequest> request;
};

// Nothing is answered on its own: a search waits in searches until answer() runs its handler, and
// a creation waits until the test calls creationHandler itself.
class FakeComposeModel : public KRAComposeModel {
 public:
  std::shared_ptr<KRMUserClient> userClient() const override { return nullptr; }
  std::shared_ptr<KRCAsyncRequest> suggestedPersons(uint32_t max, PersonsHandler handler) override {
    maxResults = max;
    return hold("", std::move(handler));
  }
  // The limit is dropped here, so maxResults keeps what the last request for suggestions asked
  // for, whatever is typed afterwards.
  std::shared_ptr<KRCAsyncRequest> searchPersons(const std::string& query, uint32_t, PersonsHandler handler) override {
    return hold(query, std::move(handler));
  }
  void refreshPresenceForPersons(const std::vector<std::shared_ptr<KRMPerson>>& persons) override {
    // One entry per call, holding how many persons it covered: {8} means a single refresh for
    // eight people.
    presenceRefreshes.push_back(persons.size());
  }
  std::shared_ptr<KRCAsyncRequest> createConversation(const std::vector<KRMEntityRef>& entities, bool,
                                                      ConversationHandler handler) override {
    creations.push_back(entities);
    // Only the newest handler is kept, so a second creation replaces the first one's. The count in
    // creations tells whether a second was made.
    creationHandler = std::move(handler);
    return KRCAsyncRequest::directServerRequest();
  }
  std::shared_ptr<KRCAsyncRequest> createTavlo(const std::vector<KRMEntityRef>&, TavloHandler) override {
    // The handler is dropped, so a tavlo started here is counted but never finishes.
    ++tavlos;
    return KRCAsyncRequest::directServerRequest();
  }
  // Answers the search for `query` (the latest one when several), unless
  // it was cancelled, as the model would.
  bool answer(const std::string& query, std::vector<std::shared_ptr<KRMPerson>> persons, int32_t code = 0) {
    // Walks from the newest back, so a text searched twice is answered at its later search. If
    // that one was cancelled the answer is false, even when an older search for the same text is
    // still open.
    for (auto it = searches.rbegin(); it != searches.rend(); ++it)
      if (it->query == query) {
        if (it->request->requestState() == KRCAsyncRequest::kRequestStateCancelled) return false;
        it->handler(code, std::move(persons));
        return true;
      }
    return false;
  }
  std::vector<Search> searches;
  std::vector<size_t> presenceRefreshes;
  std::vector<std::vector<KRMEntityRef>> creations;
  ConversationHandler creationHandler;
  int tavlos = 0;
  uint32_t maxResults = 0;

 private:
  // Stores the request and returns the same one, which is what lets answer() see a cancel.
  // Searches stay in the list after they are answered; a test that must prove a new one was made
  // clears the list first.
  std::shared_ptr<KRCAsyncRequest> hold(const std::string& query, PersonsHandler handler) {
    auto request = KRCAsyncRequest::directServerRequest();
    searches.push_back(Search{query, std::move(handler), request});
    return request;
  }
};

// Keeps the conversations reported as created and counts the cancels. A created tavlo leaves no
// trace here.
struct Creation : KRAComposeConversationCreationDelegate {
  void composeConversation_didCreateConversation_doneURL(KRAComposeConversationNavigationPageViewController&,
                                                         const std::shared_ptr<KRMConversation>& c,
                                                         const plat::URL&) override {
    created.push_back(c);
  }
  void composeConversation_didCreateTavlo_doneURL(KRAComposeConversationNavigationPageViewController&,
                                                  const std::shared_ptr<KRMTavloProtocol>&, const plat::URL&) override {}
  void composeConversationDidCancelCreation(KRAComposeConversationNavigationPageViewController&) override { ++cancelled; }
  std::vector<std::shared_ptr<KRMConversation>> created;
  int cancelled = 0;
};

// The name a compose row shows, whichever row class it is, and what it shows
// under the name ("" for a person row).
inline std::string rowName(const std::shared_ptr<plat::TableViewCell>& cell) {
  // Each cast gives null for another row class, so the first that fits supplies the name. A null
  // cell, or a row of some other class, falls through to the empty string.
  if (auto row = std::dynamic_pointer_cast<KRAPersonTableCellView>(cell)) return row->nameLabel()->text();
  if (auto row = std::dynamic_pointer_cast<KRACircleTableCellView>(cell)) return row->circleNameLabel()->text();
  if (auto row = std::dynamic_pointer_cast<KRALocalContactTableCellView>(cell)) return row->nameLabel()->text();
  return {};
}
inline std::string rowDetail(const std::shared_ptr<plat::TableViewCell>& cell) {
  if (auto row = std::dynamic_pointer_cast<KRACircleTableCellView>(cell)) return row->memberCountLabel()->text();
  if (auto row = std::dynamic_pointer_cast<KRALocalContactTableCellView>(cell)) return row->typeLabel()->text();
  return {};
}
// A null cell, or one that is not an entity row, reads as unchecked, so a false alone does not
// prove that a row was there.
inline bool rowIsChecked(const std::shared_ptr<plat::TableViewCell>& cell) {
  auto row = std::dynamic_pointer_cast<KRAEntityTableCellView>(cell);
  return row && row->isChecked();
}

}  // namespace composetest
