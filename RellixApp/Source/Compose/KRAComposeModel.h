// What the compose pages ask of the account: suggested and matching
// people, presence, and starting a conversation or a call with the chosen
// entities. The pages talk to this face only, so that the search and the
// start are checked against a fake; the real one is the user client's.
//
// Main queue only; answers arrive on the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Common/Source/KRCAsyncRequest.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "RellixApp/Source/Compose/KRAComposeLocalContactEntity.h"

class KRMUserClient;
class KRMTavloProtocol;

class KRAComposeModel {
 public:
  using PersonsHandler = std::function<void(int32_t code, std::vector<std::shared_ptr<KRMPerson>> persons)>;
  using ConversationHandler = std::function<void(int32_t code, std::shared_ptr<KRMConversation> conversation)>;
  using TavloHandler = std::function<void(int32_t code, std::shared_ptr<KRMTavloProtocol> tavlo)>;
  using Circles = std::vector<std::shared_ptr<KRMConversationsCircle>>;
  using CirclesHandler = std::function<void(int32_t code, Circles circles)>;
  using Contacts = std::vector<std::shared_ptr<KRAComposeLocalContactEntity>>;
  using ContactsHandler = std::function<void(int32_t code, Contacts contacts)>;
  // The circle types compose offers.
  static constexpr uint32_t kCircleTypeMask = 1;
  virtual ~KRAComposeModel() = default;
  // The user client the pages belong to (null for a fake).
  virtual std::shared_ptr<KRMUserClient> userClient() const = 0;
  virtual std::shared_ptr<KRCAsyncRequest> suggestedPersons(uint32_t maxResults, PersonsHandler handler) = 0;
  virtual std::shared_ptr<KRCAsyncRequest> searchPersons(const std::string& query, uint32_t maxResults,
                                                         PersonsHandler handler) = 0;
  virtual void refreshPresenceForPersons(const std::vector<std::shared_ptr<KRMPerson>>& persons) = 0;
  virtual std::shared_ptr<KRCAsyncRequest> createConversation(const std::vector<KRMEntityRef>& entities,
                                                              bool forceCreate, ConversationHandler handler) = 0;
  virtual std::shared_ptr<KRCAsyncRequest> createTavlo(const std::vector<KRMEntityRef>& entities,
                                                       TavloHandler handler) = 0;
  // The circles whose names match (none for no text); a model without
  // circles answers none at once.
  virtual std::shared_ptr<KRCAsyncRequest> searchCircles(const std::string& /*query*/, uint32_t /*typeMask*/,
                                                         CirclesHandler handler) {
    handler(0, {});
    return nullptr;
  }
  // The address-book contacts that match; none at once without a book.
  virtual std::shared_ptr<KRCAsyncRequest> searchAddressBook(const std::string& /*query*/, ContactsHandler handler) {
    handler(0, {});
    return nullptr;
  }
  // The people on the service behind a contact's address.
  virtual std::shared_ptr<KRCAsyncRequest> resolveLocalContact(const std::shared_ptr<KRMLocalContact>& /*contact*/,
                                                               PersonsHandler handler) {
    handler(0, {});
    return nullptr;
  }
  // Sends the contact an invitation to the service; nothing answers.
  virtual void inviteLocalContact(const std::shared_ptr<KRMLocalContact>& /*contact*/) {}
  virtual void requestAddressBookPermission() {}
};

std::shared_ptr<KRAComposeModel> KRAComposeModelForUserClient(const std::shared_ptr<KRMUserClient>& client);
