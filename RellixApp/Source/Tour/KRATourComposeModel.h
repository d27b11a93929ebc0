// The people the tour's compose and invite pages offer, answered at once;
// starting anything goes nowhere.
//
// Main queue only.
#pragma once

#include <memory>
#include <vector>

#include "Common/Source/KRCAsyncRequest.h"
#include "RellixApp/Source/Compose/KRAComposeModel.h"

// Person queries ignore the search text and the limit and run their handler with the same fixed
// people before they return, so a caller has its results before it holds the request. Address book
// searches do the same with `contacts`, read at each search. Creating a conversation,
// `createTavlo` and resolving a contact drop their handler without running it, and the request
// they return is all the caller gets.
class KRATourComposeModel : public KRAComposeModel {
 public:
  explicit KRATourComposeModel(std::vector<std::shared_ptr<KRMPerson>> people) : people_(std::move(people)) {}
  std::shared_ptr<KRMUserClient> userClient() const override { return nullptr; }
  // The limit is not applied: with three people and a limit of 1, the handler still gets three.
  std::shared_ptr<KRCAsyncRequest> suggestedPersons(uint32_t, PersonsHandler handler) override {
    handler(0, people_);
    return KRCAsyncRequest::offlineSupportedRequest();
  }
  std::shared_ptr<KRCAsyncRequest> searchPersons(const std::string&, uint32_t, PersonsHandler handler) override {
    handler(0, people_);
    return KRCAsyncRequest::offlineSupportedRequest();
  }
  void refreshPresenceForPersons(const std::vector<std::shared_ptr<KRMPerson>>&) override {}
  std::shared_ptr<KRCAsyncRequest> createConversation(const std::vector<KRMEntityRef>&, bool,
                                                      ConversationHandler) override {
    return KRCAsyncRequest::offlineSupportedRequest();
  }
  std::shared_ptr<KRCAsyncRequest> createTavlo(const std::vector<KRMEntityRef>&, TavloHandler) override {
    return KRCAsyncRequest::offlineSupportedRequest();
  }
  std::shared_ptr<KRCAsyncRequest> searchAddressBook(const std::string&, ContactsHandler handler) override {
    handler(0, contacts);
    return KRCAsyncRequest::offlineSupportedRequest();
  }
  // A contact stays chosen as the tour shows it: its look-up never ends.
  std::shared_ptr<KRCAsyncRequest> resolveLocalContact(const std::shared_ptr<KRMLocalContact>&, PersonsHandler) override {
    return KRCAsyncRequest::offlineSupportedRequest();
  }
  // Public so that it can be filled after construction; a change shows from the next search on.
  Contacts contacts;

 private:
  std::vector<std::shared_ptr<KRMPerson>> people_;
};
