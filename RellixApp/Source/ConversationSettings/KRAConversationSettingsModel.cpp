/*
 * Hands the settings pages' requests to the conversation and keeps track of which conversation
 * those pages should hold. LiveModel passes each request straight to the KRMConversation it is
 * given, so one stateless instance can serve all callers. Two helpers deal with merged
 * conversations: endOfMergeChain finds the last conversation of a chain, and
 * KRASetObservedConversation stores that one and moves the observer to it.
 */
#include "RellixApp/Source/ConversationSettings/KRAConversationSettingsModel.h"

#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "RellixApp/Source/Compose/KRAComposeModel.h"

namespace {

// The model's completions may come on the main queue or not at all (a
// conversation without its account): the pages only hear what comes.
class LiveModel : public KRAConversationSettingsModel {
 public:
  void archive(const std::shared_ptr<KRMConversation>& conversation, CodeHandler handler) override {
    conversation->archiveConversationWithCompletionHandler(wrap(std::move(handler)));
  }
  void unarchive(const std::shared_ptr<KRMConversation>& conversation, CodeHandler handler) override {
    conversation->unarchiveConversationWithCompletionHandler(wrap(std::move(handler)));
  }
  void clear(const std::shared_ptr<KRMConversation>& conversation, CodeHandler handler) override {
    conversation->deleteConversationWithCompletionHandler(wrap(std::move(handler)));
  }
  void leave(const std::shared_ptr<KRMConversation>& conversation, CodeHandler handler) override {
    conversation->leaveConversationWithCompletionHandler(wrap(std::move(handler)));
  }
  void block(const std::shared_ptr<KRMConversation>& conversation, bool block, CodeHandler handler) override {
    conversation->block_completionHandler(block, wrap(std::move(handler)));
  }
  // The result code is dropped by an empty lambda here and in the other operations that take no
  // handler, so callers of these never hear of a failure.
  void rename(const std::shared_ptr<KRMConversation>& conversation, const std::string& name) override {
    conversation->renameConversation_completionHandler(name, [](int32_t) {});
  }
  void setNotificationLevel(const std::shared_ptr<KRMConversation>& conversation, int32_t level) override {
    conversation->setNotificationLevel_completionHandler(level, [](int32_t) {});
  }
  void setOtrStatus(const std::shared_ptr<KRMConversation>& conversation, int32_t otrStatus) override {
    conversation->setOtrStatus_completionHandler(otrStatus, [](int32_t) {});
  }
  void replyToInvitation(const std::shared_ptr<KRMConversation>& conversation, int32_t reply) override {
    conversation->replyToInvitation_completionHandler(reply, [](int32_t) {});
  }
  void inviteEntities(const std::shared_ptr<KRMConversation>& conversation,
                      const std::vector<KRMEntityRef>& entities) override {
    conversation->inviteEntities_completionHandler(entities, [](int32_t) {});
  }
  std::shared_ptr<KRAComposeModel> composeModel(const std::shared_ptr<KRMConversation>& conversation) override {
    // The cast gives null both when there is no client and when the client is of another type;
    // callers then get a null compose model and must check for it.
    auto client = std::dynamic_pointer_cast<KRMUserClient>(conversation->userClient());
    return client ? KRAComposeModelForUserClient(client) : nullptr;
  }

 private:
  // Pages may pass an empty handler. Calling an empty std::function throws, so the wrapper checks
  // it when the code arrives.
  static KRMConversation::CodeHandler wrap(CodeHandler handler) {
    return [handler = std::move(handler)](int32_t code) {
      if (handler) handler(code);
    };
  }
};

}  // namespace

std::shared_ptr<KRMConversation> KRAConversationSettingsModel::endOfMergeChain(
    const std::shared_ptr<KRMConversation>& conversation) {
  auto end = conversation;
  while (end) {
    auto next = end->mergedConversation();
    // A conversation that names itself as its merge target ends the walk here. With A merged into
    // B and B into nothing, A gives B, and B gives B. A null input skips the loop and comes back
    // null.
    if (!next || next == end) break;
    end = next;
  }
  return end;
}

std::shared_ptr<KRAConversationSettingsModel> KRAConversationSettingsModel::liveModel() {
  // Built on the first call and shared from then on.
  static const auto model = std::make_shared<LiveModel>();
  return model;
}

bool KRASetObservedConversation(std::shared_ptr<KRMConversation>& stored,
                                const std::shared_ptr<KRMConversation>& conversation,
                                const std::shared_ptr<KRMConversationObserver>& observer) {
  // Comparing the end of the chain rather than the argument means that passing A again after A was
  // merged into B, with B already stored, changes nothing and adds no second observer.
  auto end = KRAConversationSettingsModel::endOfMergeChain(conversation);
  if (end == stored) return false;
  // The old conversation must lose the observer before `stored` is overwritten, as the reference
  // to it is gone afterwards. A null end leaves `stored` empty with nothing observed.
  if (stored && observer) stored->removeObserver(observer);
  stored = end;
  if (stored && observer) stored->addObserver(observer);
  return true;
}
