// The tile host's chat face and its life on screen: the chat page in front,
// back, the root's two handlers, and the conversation followed through its
// merges until it is left or pruned.
#include "RellixApp/Source/Conversations/KRATileHostNavigationPageViewController.h"

#include "Common/Source/KRCAsyncRequest.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Platform/UI/Animation.h"
#include "RellixApp/Source/Calls/KRATavloCall.h"
#include "RellixApp/Source/Calls/KRATavloNavigationPageViewController.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsNavigationPageViewController.h"

namespace {

constexpr int32_t kFlipFromRight = static_cast<int32_t>(plat::kViewAnimationOptionTransitionFlipFromRight);
// How deep a chain of merges is followed.
constexpr int kMaximumMerges = 64;

// Follows merges to the conversation that has no further one: for A merged into B and B into C it
// returns C after two steps. A conversation merged into itself counts as the end, and the step
// limit stops a ring such as A to B to A. Null gives null.
std::shared_ptr<KRMConversation> lastOfMergeChain(std::shared_ptr<KRMConversation> conversation) {
  for (int i = 0; conversation && i < kMaximumMerges; ++i) {
    auto next = conversation->mergedConversation();
    if (!next || next == conversation) break;
    conversation = next;
  }
  return conversation;
}

}  // namespace

std::shared_ptr<KRATileHostNavigationPageViewController> KRATileHostNavigationPageViewController::initWithConversation_doneURL(
    const std::shared_ptr<KRMConversation>& conversation, const plat::URL& doneURL) {
  std::shared_ptr<KRATileHostNavigationPageViewController> host(new KRATileHostNavigationPageViewController());
  // Has to come before chatViewController below, which builds the chat from conversation_. With a
  // null conversation there is no chat, and no front page is set.
  host->setConversation(conversation);
  host->doneURL_ = doneURL;
  if (auto chat = host->chatViewController()) host->setFrontViewController(chat);
  return host;
}

KRATileHostNavigationPageViewController::~KRATileHostNavigationPageViewController() {
  if (tavloCreationRequest_) tavloCreationRequest_->cancel();
}

void KRATileHostNavigationPageViewController::setConversation(const std::shared_ptr<KRMConversation>& conversation) {
  auto last = lastOfMergeChain(conversation);
  // Compares the ends of the chains, so a conversation that leads to the one already shown changes
  // neither the observation nor the pages.
  if (last == conversation_) return;
  // Observation starts once the page is owned (never from its constructor).
  auto self = weak_from_this().expired() ? nullptr : this->self<KRATileHostNavigationPageViewController>();
  if (conversation_ && self) conversation_->removeObserver(std::static_pointer_cast<KRMConversationObserver>(self));
  conversation_ = last;
  if (conversation_ && self) conversation_->addObserver(std::static_pointer_cast<KRMConversationObserver>(self));
  // A call of another conversation and a chat of this one: the face further
  // from the front goes.
  auto call = KRATavloCallForTavlo(tavlo_);
  auto callConversation = call ? call->conversation() : nullptr;
  // A face is dropped only if both exist and the call has a conversation that differs from the new
  // one.
  if (!callConversation || callConversation == conversation_ || !chatViewController_ || !tavloViewController_) return;
  const auto& pages = viewControllers();
  const auto chatAt = std::find(pages.begin(), pages.end(), chatViewController_);
  const auto callAt = std::find(pages.begin(), pages.end(), tavloViewController_);
  // A lower index is nearer the front. With the call at 0 and the chat at 1, the chat is removed.
  // A page that isn't in the stack gives end() and so counts as the furthest back.
  if (chatAt > callAt) {
    removeViewController(chatViewController_);
    // Once the field is empty, chatViewController builds a new chat for the current conversation
    // when next asked.
    chatViewController_.reset();
  } else {
    removeViewController(tavloViewController_);
    tavloViewController_.reset();
  }
}

std::shared_ptr<KRFNavigationController> KRATileHostNavigationPageViewController::chatViewController() {
  // Made on first need and then kept; null as long as there is neither a chat nor a conversation.
  if (!chatViewController_ && conversation_) {
    auto chat = KRAConversationEventsNavigationPageViewController::initWithConversation(conversation_);
    // The field is weak: the navigation controller made next is what keeps the chat page alive.
    chatRootViewController_ = chat;
    chatViewController_ = KRFNavigationController::initWithRootViewController(chat);
  }
  return chatViewController_;
}

bool KRATileHostNavigationPageViewController::performAction_withObject(const std::string& selector,
                                                                       const KRFActionObject&) {
  if (selector == "didSelectSwitchToTavlo") {
    didSelectSwitchToTavlo();
    return true;
  }
  if (selector == "didSelectSwitchToChat") {
    didSelectSwitchToChat();
    return true;
  }
  if (selector == "didSelectExitTavlo") {
    didSelectExitTavlo();
    return true;
  }
  if (selector == "didSelectBack") {
    didSelectBack();
    return true;
  }
  // False tells the caller that the selector isn't one of this page's.
  return false;
}

void KRATileHostNavigationPageViewController::didSelectBack() {
  // The URL is resumed while this page is still in its navigation stack, and the pop that follows
  // is then not animated. Without a valid URL the pop is all that happens, with animation.
  if (doneURL_.isValid()) {
    if (auto root = appRootViewController()) root->resumeURL(doneURL_);
  }
  if (auto nav = navigationController()) nav->popViewControllerAnimated(!doneURL_.isValid());
}

void KRATileHostNavigationPageViewController::viewDidAppear(bool animated) {
  KRFMultiPageViewController::viewDidAppear(animated);
  if (auto root = appRootViewController()) {
    auto self = this->self<KRATileHostNavigationPageViewController>();
    // Set on each appearance, because viewWillDisappear empties both handlers.
    root->setConversationEventHandler(std::static_pointer_cast<KRAConversationEventHandler>(self));
    root->setOngoingTavloTapHandler(std::static_pointer_cast<KRAOngoingTavloTapHandler>(self));
  }
}

void KRATileHostNavigationPageViewController::viewWillDisappear(bool animated) {
  if (auto root = appRootViewController()) {
    root->setConversationEventHandler({});
    root->setOngoingTavloTapHandler({});
  }
  KRFMultiPageViewController::viewWillDisappear(animated);
}

bool KRATileHostNavigationPageViewController::handleNewEventForConversation(
    const std::shared_ptr<KRMConversation>& conversation) {
  // conversation_ is the end of its merges, so an event for an earlier conversation of the chain
  // isn't taken here. False leaves the event to the caller.
  if (!conversation || conversation != conversation_) return false;
  removePresentedViewControllersAnimated_completion(true, nullptr);
  if (!chatViewController_) {
    didSelectSwitchToChat();
    return true;
  }
  std::weak_ptr<KRATileHostNavigationPageViewController> weak = weakSelf<KRATileHostNavigationPageViewController>();
  // The switch waits for the pop to end, so the chat comes forward at its first page and not at
  // one opened on top of it.
  chatViewController_->popToRootViewControllerAnimated_completion(true, [weak] {
    if (auto self = weak.lock()) self->didSelectSwitchToChat();
  });
  return true;
}

bool KRATileHostNavigationPageViewController::handleOngoingTavloBarTapForTavlo(const std::shared_ptr<KRMTavlo>& tavlo) {
  if (!tavlo || tavlo != tavlo_) return false;
  std::weak_ptr<KRATileHostNavigationPageViewController> weak = weakSelf<KRATileHostNavigationPageViewController>();
  // Kept as a closure because it runs either after the root has hidden the call's bar or, without
  // a root, at once. It looks the page up again, as the page may be gone by then.
  auto switchToTavlo = [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->removePresentedViewControllersAnimated_completion(true, nullptr);
    if (!self->tavloViewController_) {
      self->didSelectSwitchToTavlo();
      return;
    }
    self->tavloViewController_->popToRootViewControllerAnimated_completion(true, [weak] {
      if (auto me = weak.lock()) me->didSelectSwitchToTavlo();
    });
  };
  auto root = appRootViewController();
  if (root)
    root->hideOngoingTavloBarForTavlo_animated_completion(tavlo, true, switchToTavlo);
  else
    switchToTavlo();
  // The tap counts as handled from here on, even if the bar is still hiding and the switch has yet
  // to run.
  return true;
}

void KRATileHostNavigationPageViewController::conversationWasLeft(const ConversationRef& conversation) {
  if (conversation != conversation_) return;
  // Leaving the conversation also exits its call, before the page closes. A pruned conversation
  // only closes the page.
  if (auto call = KRATavloCallForTavlo(tavlo_)) call->exit();
  removeViewControllerAnimated_completion(true, nullptr);
}

void KRATileHostNavigationPageViewController::conversationWasPruned(const ConversationRef& conversation) {
  if (conversation != conversation_) return;
  removeViewControllerAnimated_completion(true, nullptr);
}

void KRATileHostNavigationPageViewController::conversationMerged(const ConversationRef& conversation) {
  // The conversation merged into may have been merged further itself; setConversation goes on to
  // the end of the chain and moves the observation there.
  if (conversation) setConversation(conversation->mergedConversation());
}

void KRATileHostNavigationPageViewController::tavlo_didUpdateAssociatedConversation(const std::shared_ptr<KRMTavlo>& tavlo) {
  auto call = KRATavloCallForTavlo(tavlo);
  // Only this page's own call counts, and only once it has a conversation, since passing null on
  // would clear the one shown.
  if (tavlo == tavlo_ && call && call->conversation()) setConversation(call->conversation());
}
