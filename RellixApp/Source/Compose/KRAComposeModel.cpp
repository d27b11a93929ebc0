/*
 * Carries out the compose pages' requests on one user client, passing the arguments on and handing
 * the answer to the page's handler. Address-book search and the permission request go to the
 * shared root object instead. Circles and contacts are converted on the way back, with null
 * entries dropped, while persons, conversations and tavlos pass through as they come. The factory
 * at the end is the way to get such a model.
 */
#include "RellixApp/Source/Compose/KRAComposeModel.h"

#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/KRMRoot.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoCircle.h"

namespace {

// The closures handed to the client and the root capture the page's handler but not the model, so
// delivering an answer does not need the model to be alive. Whatever a handler touches must be
// guarded by the page that wrote it.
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
  std::shared_ptr<KRCAsyncRequest> searchCircles(const std::string& query, uint32_t typeMask,
                                                 CirclesHandler handler) override {
    return client_->searchCircles_circleTypeMask_completionHandler(
        query, typeMask,
        [handler = std::move(handler)](int32_t code, std::vector<std::shared_ptr<KRMKVexoCircle>> circles) {
          // Null circles are left out and the order is kept: three circles with a null in the
          // middle reach the page as two. The code is passed on unchanged.
          Circles found;
          for (auto& circle : circles)
            if (circle) found.push_back(std::move(circle));
          // The client answers on its callback queue; the table hears it on
          // the main queue.
          KRCSharedAsyncQueues()->dispatchOnMainQueue([handler, code, found] { handler(code, found); });
        });
  }
  std::shared_ptr<KRCAsyncRequest> searchAddressBook(const std::string& query, ContactsHandler handler) override {
    auto root = KRMRoot::root();
    // Without a root the base class answers code 0 and no contacts before this call returns, and
    // the request returned is null. A caller must cope with its handler running before it has a
    // request to store.
    if (!root) return KRAComposeModel::searchAddressBook(query, std::move(handler));
    return root->searchAddressBookWithQuery_completionHandler(
        query, [handler = std::move(handler)](int32_t code, std::vector<std::shared_ptr<KRMLocalContact>> contacts) {
          Contacts entities;
          // Each search wraps its contacts in new entities, so two entities may stand for the same
          // contact while their pointers differ.
          for (auto& contact : contacts)
            if (contact) entities.push_back(KRAComposeLocalContactEntity::entityWithLocalContact(std::move(contact)));
          handler(code, std::move(entities));
        });
  }
  std::shared_ptr<KRCAsyncRequest> resolveLocalContact(const std::shared_ptr<KRMLocalContact>& contact,
                                                       PersonsHandler handler) override {
    return client_->resolveLocalContact_completionHandler(
        contact, [handler = std::move(handler)](int32_t code, std::vector<std::shared_ptr<KRMPerson>> persons) {
          handler(code, std::move(persons));
        });
  }
  void inviteLocalContact(const std::shared_ptr<KRMLocalContact>& contact) override {
    // Both the result and the request are dropped, so a page can neither learn how the invitation
    // went nor cancel it.
    client_->inviteLocalContact_completionHandler(contact, [](int32_t) {});
  }
  void requestAddressBookPermission() override {
    if (auto root = KRMRoot::root()) root->requestAddressBookPermissionWithCompletionHandler([](int32_t) {});
  }

 private:
  std::shared_ptr<KRMUserClient> client_;
};

}  // namespace

std::shared_ptr<KRAComposeModel> KRAComposeModelForUserClient(const std::shared_ptr<KRMUserClient>& client) {
  // The methods above use client_ without a null check; refusing to build a model without a client
  // keeps that sound. Callers must check for null.
  if (!client) return nullptr;
  return std::make_shared<UserClientComposeModel>(client);
}
