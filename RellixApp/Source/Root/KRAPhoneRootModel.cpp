/*
 * Answers the root page's questions by forwarding to KRMRoot or by reading model objects it
 * reaches from there. Most of the work is in factsForEvent(), which flattens an event, its
 * conversation and its account into one plain struct, so that toast code needs no model calls to
 * build its message. The model root is held by a shared pointer for the life of the adapter and is
 * never null, because the factory function refuses a null root.
 */
#include "RellixApp/Source/Root/KRAPhoneRootModel.h"

#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/KRMChatEventContent.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"
#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlos.h"
#include "Platform/Foundation/Date.h"

namespace {

class RootModel : public KRAPhoneRootModel {
 public:
  explicit RootModel(std::shared_ptr<KRMRoot> root) : root_(std::move(root)) {}

  bool hasUserClients() const override { return !root_->userClients().empty(); }
  std::string firstUserClientEmailAddress() const override {
    // With several accounts this is the one at the front of the root's list; the empty check must
    // come first, since front() on an empty vector is undefined.
    return root_->userClients().empty() ? std::string() : root_->userClients().front()->selfEmailAddress();
  }
  void appLaunchOptionsForUrl_completionHandler(
      const plat::URL& url, std::function<void(int32_t, std::shared_ptr<KRMAppLaunchOptions>)> handler) override {
    root_->appLaunchOptionsForUrl_completionHandler(url, std::move(handler));
  }
  void modelObjectForRemoteNotification_completionHandler(
      const plat::Dictionary& payload,
      std::function<void(int32_t, std::shared_ptr<KRMRemoteNotificationAnswer>)> handler) override {
    root_->modelObjectForRemoteNotification_completionHandler(payload, std::move(handler));
  }
  std::vector<std::string> signedOutEmailAddresses() const override { return root_->signedOutEmailAddresses(); }
  void removeEmailAddressFromSignedOutList(const std::string& email) override {
    root_->removeEmailAddressFromSignedOutList(email);
  }
  bool didAnyUserClientHaveErrorConnecting() const override { return root_->didAnyUserClientHaveErrorConnecting(); }
  void goOnline() override { root_->goOnline(); }
  std::vector<std::shared_ptr<KRMTavlo>> activeTavlos() const override {
    std::vector<std::shared_ptr<KRMTavlo>> calls;
    // Null entries are skipped, so the result can be shorter than the root's list.
    for (const auto& t : root_->activeTavlos())
      if (t) calls.push_back(t->asTavlo());
    return calls;
  }
  // Calls are compared by pointer, not by content. With active calls A and B, asking about A gives
  // true because of B; with A alone it gives false.
  bool hasActiveTavloOtherThan(const std::shared_ptr<KRMTavlo>& tavlo) const override {
    for (const auto& t : root_->activeTavlos())
      if (t && t->asTavlo() != tavlo) return true;
    return false;
  }
  EventFacts factsForEvent(const std::shared_ptr<KRMConversationEvent>& event) const override {
    EventFacts facts;
    // A null event gives the default facts: type 0, null pointers, empty strings and false flags.
    if (!event) return facts;
    facts.eventType = event->eventType();
    facts.conversation = event->conversation();
    facts.senderIsSignedInAccount = root_->userClientForPerson(event->sender()) != nullptr;
    // Uses the conversation stored two lines above, so that assignment must stay first. Without a
    // conversation the account is null too.
    facts.userClient = userClientForConversation(facts.conversation);
    facts.sender = std::dynamic_pointer_cast<KRMPerson>(event->sender());
    // The name depends on the conversation, so an event without one keeps an empty sender name
    // even when the sender is known.
    if (facts.conversation) facts.senderName = facts.conversation->contextualNameForPerson_preferFirstName(event->sender(), false);
    // At most one of these branches runs, so the fields of the other kinds keep their defaults. An
    // event of another class leaves them all at their defaults.
    if (auto chat = std::dynamic_pointer_cast<KRMConversationChatEvent>(event)) {
      // A chat event may have no content; its text and runs then stay empty and hasPhotos stays
      // false.
      if (const auto& content = chat->chatEventContent()) {
        facts.messageText = content->plainText();
        facts.messageRuns = content->attributedString();
        facts.hasPhotos = !content->photoAttachments().empty();
      }
    } else if (auto rename = std::dynamic_pointer_cast<KRMConversationRenameEvent>(event)) {
      // A missing old name becomes an empty string, so the facts don't tell the two apart.
      facts.oldName = rename->oldName().value_or(std::string());
      facts.newName = rename->changedName();
    } else if (auto join = std::dynamic_pointer_cast<KRMConversationMembershipJoinEvent>(event)) {
      for (const auto& entity : join->joinEntities()) {
        // Entities that aren't a KRMConversationsPerson are left out, so joinedNames can have
        // fewer entries than the event.
        auto person = std::dynamic_pointer_cast<KRMConversationsPerson>(entity);
        if (person && facts.conversation)
          facts.joinedNames.push_back(facts.conversation->contextualNameForPerson_preferFirstName(person, false));
      }
    }
    // Do-not-disturb counts while its expiry lies ahead: 60 seconds from now gives 60 and true,
    // while an expiry 60 seconds ago gives -60 and false. Without an account the flag stays false.
    if (facts.userClient && facts.userClient->userAccount())
      facts.accountInDoNotDisturb =
          facts.userClient->userAccount()->doNotDisturbLocalExpirationTimestamp().timeIntervalSinceNow() > 0;
    return facts;
  }
  std::shared_ptr<KRMUserClient> userClientForConversation(
      const std::shared_ptr<KRMConversation>& conversation) const override {
    if (!conversation) return nullptr;
    return std::dynamic_pointer_cast<KRMUserClient>(conversation->userClient());
  }
  std::shared_ptr<KRMUserClient> userClientForTavlo(const std::shared_ptr<KRMTavlo>& tavlo) const override {
    // A null call, or one that isn't a KRMTavlos, gives no account.
    auto call = std::dynamic_pointer_cast<KRMTavlos>(tavlo);
    return call ? call->userClient() : nullptr;
  }
  // The call model does not give the screens a start time yet.
  std::optional<double> activeTavloStartTime() const override { return std::nullopt; }
  std::shared_ptr<KRMRoot> modelRoot() const override { return root_; }

 private:
  std::shared_ptr<KRMRoot> root_;
};

}  // namespace

std::shared_ptr<KRAPhoneRootModel> KRAPhoneRootModelForRoot(const std::shared_ptr<KRMRoot>& root) {
  // A null root gives a null model, so callers must check the result; RootModel itself uses root_
  // without checking.
  return root ? std::make_shared<RootModel>(root) : nullptr;
}
