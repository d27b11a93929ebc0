/*
 * Puts a thin, replaceable layer between the events screen and a conversation: the screen talks to
 * the abstract model, and the implementation here passes each call straight on. It keeps no state
 * beyond a shared reference, so the conversation lives at least as long as its model. Both ways of
 * making a model end in KRAConversationEventsModelForConversation.
 */
#include "RellixApp/Source/Conversations/KRAConversationEventsModel.h"

#include "Common/Source/KRCAsyncRequest.h"

namespace {

// The real conversation; completions of the user's state changes are not
// waited for, as the screen has nothing to do with their answers.
class ConversationModel : public KRAConversationEventsModel {
 public:
  // Expects a non-null conversation: the methods below use it unchecked, and the factory function
  // at the end turns null away.
  explicit ConversationModel(std::shared_ptr<KRMConversation> conversation) : conversation_(std::move(conversation)) {}
  std::shared_ptr<KRMConversation> conversation() const override { return conversation_; }
  // The request goes back to the caller and the handler is passed on, so the model itself keeps
  // track of neither.
  std::shared_ptr<KRCAsyncRequest> queryEvents(const KRMEventRef& anchorEvent, int32_t queryType, uint32_t maxResults,
                                               KRMConversation::EventsHandler handler) override {
    return conversation_->queryEventsWithAnchorEvent_queryType_maxResults_completionHandler(anchorEvent, queryType,
                                                                                            maxResults, std::move(handler));
  }
  void setFocusState(int32_t focusState) override {
    // The empty handler drops the result code, so a failed change is not reported to the screen.
    conversation_->setFocusState_completionHandler(focusState, KRMConversation::CodeHandler([](int32_t) {}));
  }
  void markConversationRead() override {
    conversation_->markConversationReadWithCompletionHandler(KRMConversation::CodeHandler([](int32_t) {}));
  }
  void openConversation() override {
    conversation_->openConversationWithCompletionHandler(KRMConversation::CodeHandler([](int32_t) {}));
  }
  void closeConversation() override {
    conversation_->closeConversationWithCompletionHandler(KRMConversation::CodeHandler([](int32_t) {}));
  }
  KRMPersonRef selfPerson() const override {
    const auto& self = conversation_->selfParticipant();
    // Null while the conversation has no self participant, so callers have to check.
    return self ? self->person() : nullptr;
  }
  void addObserver(const std::shared_ptr<KRMConversationObserver>& observer) override {
    // Observers are registered on the conversation itself, not on the model, so they can outlast
    // it and have to be removed explicitly.
    conversation_->addObserver(observer);
  }
  void removeObserver(const std::shared_ptr<KRMConversationObserver>& observer) override {
    conversation_->removeObserver(observer);
  }

 private:
  std::shared_ptr<KRMConversation> conversation_;
};

}  // namespace

std::shared_ptr<KRAConversationEventsModel> KRAConversationEventsModel::modelForConversation(
    const std::shared_ptr<KRMConversation>& conversation) const {
  return KRAConversationEventsModelForConversation(conversation);
}

std::shared_ptr<KRAConversationEventsModel> KRAConversationEventsModelForConversation(
    const std::shared_ptr<KRMConversation>& conversation) {
  // No conversation gives no model, which callers have to test for before using the result.
  if (!conversation) return nullptr;
  return std::make_shared<ConversationModel>(conversation);
}
