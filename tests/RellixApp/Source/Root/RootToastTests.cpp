// The new-event toast over the root page: the conditions it shows under,
// where a tap on it goes, and its look from its interface file.
#include <gtest/gtest.h>

#include "tests/RellixApp/Source/Root/RootRoutingHarness.h"

namespace {

using namespace rellix::test;

TEST_F(RootRoutingTest, ANewEventShowsAToastOnlyWhenEveryConditionHolds) {
  show();
  auto conversation = makeConversation();
  auto base = [&] {
    KRAPhoneRootModel::EventFacts f;
    f.eventType = 1;
    f.conversation = conversation;
    f.senderName = "Alex";
    f.messageText = "Hello";
    return f;
  };
  struct Case {
    const char* what;
    std::function<void(KRAPhoneRootModel::EventFacts&)> change;
    bool toast;
  };
  const std::vector<Case> cases = {
      {"a chat message", [](auto&) {}, true},
      {"a rename", [](auto& f) { f.eventType = 4; }, true},
      {"people joined", [](auto& f) { f.eventType = 2; }, true},
      {"an unknown event", [](auto& f) { f.eventType = 0; }, true},
      {"someone leaving", [](auto& f) { f.eventType = 3; }, false},
      {"a call event", [](auto& f) { f.eventType = 6; }, false},
      {"one's own other account", [](auto& f) { f.senderIsSignedInAccount = true; }, false},
      {"do not disturb", [](auto& f) { f.accountInDoNotDisturb = true; }, false},
  };
  auto stack = root_->rootMultiPageViewController();
  for (const auto& c : cases) {
    auto facts = base();
    c.change(facts);
    model_->nextEvent = facts;
    root_->root_receivedNewEvent(nullptr, nullptr);
    EXPECT_EQ(stack->overlayViewController() != nullptr, c.toast) << c.what;
    stack->dismissToast();
  }
  model_->nextEvent = base();
  // The conversation on screen, or the application not active: none.
  root_->conversation_didShow(conversation, true);
  root_->root_receivedNewEvent(nullptr, nullptr);
  EXPECT_FALSE(stack->overlayViewController());
  root_->conversation_didShow(nullptr, false);
  app()->resignActive();
  root_->root_receivedNewEvent(nullptr, nullptr);
  EXPECT_FALSE(stack->overlayViewController());
  app()->becomeActive();

  // Tapped: out of the slot, and the conversation opens.
  root_->root_receivedNewEvent(nullptr, nullptr);
  auto toast = std::dynamic_pointer_cast<KRAConversationEventToastViewController>(stack->overlayViewController());
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->messageView()->text(), "Alex: Hello");
  log();
  toast->onToastTap();
  EXPECT_FALSE(stack->overlayViewController());
  EXPECT_EQ(log().back(), "conversation animated");

  // Dismissed: no toast for 5 s; one 3 s later is muted, 6 s later shows.
  root_->root_receivedNewEvent(nullptr, nullptr);
  std::static_pointer_cast<KRFToastViewController>(stack->overlayViewController())->dismiss();
  advance(3);
  root_->root_receivedNewEvent(nullptr, nullptr);
  EXPECT_FALSE(stack->overlayViewController());
  advance(3);
  root_->root_receivedNewEvent(nullptr, nullptr);
  EXPECT_TRUE(stack->overlayViewController());
  EXPECT_FALSE(root_->muteToastsExpirationDate());
}

// A tapped toast goes to the conversation event handler first; only when
// there is none, or it does not take it, does the root open the chat.
TEST_F(RootRoutingTest, ATappedToastGoesToTheHandlerThatTakesIt) {
  show();
  auto conversation = makeConversation();
  KRAPhoneRootModel::EventFacts facts;
  facts.eventType = 1;
  facts.conversation = conversation;
  facts.senderName = "Alex";
  facts.messageText = "Hello";
  auto stack = root_->rootMultiPageViewController();
  const struct {
    const char* what;
    std::optional<bool> takes;  // no handler when empty
    bool opensTheChat;
  } cases[] = {{"a handler that takes it", true, false}, {"a handler that does not", false, true}, {"no handler", {}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<TakingHandler> handler = c.takes ? std::make_shared<TakingHandler>(*c.takes) : nullptr;
    root_->setConversationEventHandler(handler);
    model_->nextEvent = facts;
    root_->root_receivedNewEvent(nullptr, nullptr);
    auto toast = std::dynamic_pointer_cast<KRAConversationEventToastViewController>(stack->overlayViewController());
    ASSERT_TRUE(toast);
    log();
    toast->onToastTap();
    EXPECT_FALSE(stack->overlayViewController());
    if (handler) {
      EXPECT_EQ(handler->offered, std::vector<std::shared_ptr<KRMConversation>>{conversation});
    }
    const auto shown = log();
    EXPECT_EQ(!shown.empty() && shown.back() == "conversation animated", c.opensTheChat);
  }
}

// The toast's views come from its interface file: the sender's avatar with
// its border, the message, the rounded strip. A file that cannot be loaded
// shows no toast view, and the toast still leaves on time.
TEST_F(RootRoutingTest, TheToastShowsTheSendersAvatarFromItsInterfaceFile) {
  show();
  KRMPerson::Collaborators none;
  auto alex = KRMPerson::
      initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
          none, KRMPersonId("alex"), 1, "Alex Rivera", "Alex", false, "", false, true);
  KRAPhoneRootModel::EventFacts facts;
  facts.eventType = 1;
  facts.conversation = makeConversation();
  facts.sender = alex;
  facts.senderName = "Alex";
  facts.messageText = "Hello";
  model_->nextEvent = facts;
  auto stack = root_->rootMultiPageViewController();
  root_->root_receivedNewEvent(nullptr, nullptr);
  auto toast = std::dynamic_pointer_cast<KRAConversationEventToastViewController>(stack->overlayViewController());
  ASSERT_TRUE(toast);
  window_->layoutIfNeeded();
  ASSERT_TRUE(toast->toastView() && toast->avatarView() && toast->messageView());
  EXPECT_EQ(toast->avatarView()->superview(), toast->toastView());
  EXPECT_EQ(toast->avatarView()->person(), alex);
  EXPECT_EQ(toast->avatarView()->avatarType(), 0);
  EXPECT_EQ(toast->avatarView()->layer()->borderWidth(), 1.0f);
  EXPECT_EQ(toast->avatarView()->layer()->borderColor(), KRAColors::kraAvatarViewNotificationBorder());
  EXPECT_EQ(toast->toastView()->layer()->cornerRadius(), 2.0f);
  EXPECT_EQ(toast->toastView()->layer()->shadowRadius(), 2.0f);
  EXPECT_EQ(toast->messageView()->text(), "Alex: Hello");
  EXPECT_EQ(toast->toastView()->frame().size.width, window_->bounds().size.width) << "across the top";
  stack->dismissToast();

  // The message keeps its own styles and links after the sender's name.
  facts.messageRuns = {{"See ", {}}, {"the map", {{kKRMAttributeLinkUrl, "https://example.com/map"}}}};
  model_->nextEvent = facts;
  root_->root_receivedNewEvent(nullptr, nullptr);
  toast = std::dynamic_pointer_cast<KRAConversationEventToastViewController>(stack->overlayViewController());
  ASSERT_TRUE(toast);
  window_->layoutIfNeeded();
  const auto& shown = toast->messageView()->attributedString();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->string(), "Alex: See the map");
  EXPECT_EQ(shown->attributesAtIndex(std::string("Alex: See ").size()).link, "https://example.com/map");
  EXPECT_EQ(shown->attributesAtIndex(0).link, "");
  stack->dismissToast();

  KRAConversationEventToastViewController::setInterfaceFilePathForTesting("/nonexistent/toast.plist");
  root_->root_receivedNewEvent(nullptr, nullptr);
  toast = std::dynamic_pointer_cast<KRAConversationEventToastViewController>(stack->overlayViewController());
  ASSERT_TRUE(toast);
  window_->layoutIfNeeded();
  EXPECT_FALSE(toast->toastView());
  EXPECT_FALSE(toast->avatarView());
  advance(3.5);
  EXPECT_FALSE(stack->overlayViewController()) << "it still times out";
  KRAConversationEventToastViewController::setInterfaceFilePathForTesting("");
}

}  // namespace
