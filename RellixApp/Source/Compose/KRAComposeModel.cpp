#include "RellixApp/Source/Compose/KRAComposeModel.h"

#include "Model/Source/Implementation/KRMUserClient.h"

namespace {

class UserClientComposeModel : public KRAComposeModel {
 public:
  explicit UserClientComposeModel(std::shared_ptr<KRMUserClient> client) : client_(std::move(client)) {}
  std::shared_ptr<KRMUserClient> userClient() const override { return client_; }
  std::shared_ptr<KRCAsyncRequest> suggestedPersons(uint32_t maxResults, PersonsHandler handler) override {
    return client_->suggestedPersonsForEntityContext_excludeEntitiesInOneToOneConversation_maxResults_completionHandler(
        {}, false, maxResults,
        [handler = std::move(handler)](int32_t code, std::vector<std::shared_ptr<KRMPerson>> persons) {
          handler(code, std::move(persons));
        });
  }
  std::shared_ptr<KRCAsyncRequest> searchPersons(const std::string& query, uint32_t maxResults,
                                                 PersonsHandler handler) override {
    return client_->searchPersonsForQuery_maxResults_completionHandler(
        query, maxResults, [handler = std::move(handler)](int32_t code, std::vector<std::shared_ptr<KRMPerson>> persons) {
          handler(code, std::move(persons));
        });
  }
  void refreshPresenceForPersons(const std::vector<std::shared_ptr<KRMPerson>>& persons) override {
    client_->refreshPresenceForPersons(persons);
  }
  std::shared_ptr<KRCAsyncRequest> createConversation(const std::vector<KRMEntityRef>& entities, bool forceCreate,
                                                      ConversationHandler handler) override {
    return client_->createConversationWithInvitedEntities_forceCreate_completionHandler(
        entities, forceCreate, [handler = std::move(handler)](int32_t code, std::shared_ptr<KRMConversation> c) {
          handler(code, std::move(c));
        });
  }
  std::shared_ptr<KRCAsyncRequest> createTavlo(const std::vector<KRMEntityRef>& entities,
                                               TavloHandler handler) override {
    return client_->tavloWithInvitedEntities_completionHandler(
        entities, [handler = std::move(handler)](int32_t code, std::shared_ptr<KRMTavloProtocol> tavlo) {
          handler(code, std::move(tavlo));
        });
  }

 private:
  std::shared_ptr<KRMUserClient> client_;
};

}  // namespace

std::shared_ptr<KRAComposeModel> KRAComposeModelForUserClient(const std::shared_ptr<KRMUserClient>& client) {
  if (!client) return nullptr;
  return std::make_shared<UserClientComposeModel>(client);
}
