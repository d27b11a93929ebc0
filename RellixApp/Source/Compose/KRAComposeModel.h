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

class KRMUserClient;
class KRMTavloProtocol;

class KRAComposeModel {
 public:
  using PersonsHandler = std::function<void(int32_t code, std::vector<std::shared_ptr<KRMPerson>> persons)>;
  using ConversationHandler = std::function<void(int32_t code, std::shared_ptr<KRMConversation> conversation)>;
  using TavloHandler = std::function<void(int32_t code, std::shared_ptr<KRMTavloProtocol> tavlo)>;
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
};

std::shared_ptr<KRAComposeModel> KRAComposeModelForUserClient(const std::shared_ptr<KRMUserClient>& client);
