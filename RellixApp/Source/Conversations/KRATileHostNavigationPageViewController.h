// The page the conversation lists push for a conversation or a call: the
// chat and the call page, each in a navigation stack of its own, as two
// pages of one page stack with the flips between them. While on screen it
// is the root's handler for new-event toasts and for taps on the ongoing
// call's bar, so that one for its own conversation or call switches this
// page instead of opening a second one. It follows its conversation to the
// end of its merges and closes when the conversation is left or pruned.
//
// Its call face (KRATileHostTavloFace.cpp): the call page in front of the
// chat, the minors warning before it, the join question while another call
// goes on, the flips between the two and the call left.
//
// Main thread only; every answer holds the page weakly.
#pragma once

#include <memory>

#include "Framework/Source/Pages/KRARootViewController.h"
#include "Framework/Source/Pages/KRFMultiPageViewController.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/KRMTavlo.h"
#include "Platform/Foundation/URL.h"

class KRCAsyncRequest;
class KRFNavigationController;
class KRAConversationEventsNavigationPageViewController;
class KRATavloPageOpener;

class KRATileHostNavigationPageViewController : public KRFMultiPageViewController,
                                                public KRMConversationObserver,
                                                public KRMTavloObserver,
                                                public KRAConversationEventHandler,
                                                public KRAOngoingTavloTapHandler {
 public:
  static std::shared_ptr<KRATileHostNavigationPageViewController> initWithConversation_doneURL(
      const std::shared_ptr<KRMConversation>& conversation, const plat::URL& doneURL);
  // Opened from a call: the call in front; the chat is made when first
  // needed.
  static std::shared_ptr<KRATileHostNavigationPageViewController> initWithTavlo_doneURL(
      const std::shared_ptr<KRMTavlo>& tavlo, const plat::URL& doneURL);
  ~KRATileHostNavigationPageViewController() override;

  const std::shared_ptr<KRMConversation>& conversation() const { return conversation_; }
  // Follows the merges to the last conversation and observes that one; a
  // call of another conversation then loses whichever face lies behind.
  void setConversation(const std::shared_ptr<KRMConversation>& conversation);
  std::shared_ptr<KRAConversationEventsNavigationPageViewController> chatRootViewController() const {
    return chatRootViewController_.lock();
  }
  bool performAction_withObject(const std::string& selector, const KRFActionObject& object) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void didSelectBack();

  // The call face.
  const std::shared_ptr<KRMTavlo>& tavlo() const { return tavlo_; }
  void setTavlo(const std::shared_ptr<KRMTavlo>& tavlo);
  // The call page's navigation controller, once the call was shown.
  const std::shared_ptr<KRFNavigationController>& tavloViewController() const { return tavloViewController_; }
  std::shared_ptr<KRFNavigationController> chatViewController();
  const std::shared_ptr<KRCAsyncRequest>& tavloCreationRequest() const { return tavloCreationRequest_; }
  bool shouldShowMinorWarningDialog() const { return shouldShowMinorWarningDialog_; }
  void didSelectSwitchToTavlo();
  void didSelectSwitchToChat();
  void didSelectExitTavlo();
  void showTavloWithTransitionOption(int32_t option);
  void removeViewController_animated_completion(const std::shared_ptr<plat::ViewController>& controller, bool animated,
                                                KRFCompletion completion) override;

  // The root's handlers.
  bool handleNewEventForConversation(const std::shared_ptr<KRMConversation>& conversation) override;
  bool handleOngoingTavloBarTapForTavlo(const std::shared_ptr<KRMTavlo>& tavlo) override;

  void conversationWasLeft(const ConversationRef& conversation) override;
  void conversationWasPruned(const ConversationRef& conversation) override;
  void conversationMerged(const ConversationRef& conversation) override;
  void tavlo_didUpdateAssociatedConversation(const std::shared_ptr<KRMTavlo>& tavlo) override;

 protected:
  KRATileHostNavigationPageViewController() = default;

 private:
  // The call once the join question (when another call goes on) is
  // answered; `answered` runs for either button.
  void showTavloAskingToEndOthers(std::function<void()> answered);

  std::shared_ptr<KRMConversation> conversation_;
  std::weak_ptr<KRAConversationEventsNavigationPageViewController> chatRootViewController_;
  std::shared_ptr<KRFNavigationController> chatViewController_;
  plat::URL doneURL_;
  std::shared_ptr<KRMTavlo> tavlo_;
  std::shared_ptr<KRCAsyncRequest> tavloCreationRequest_;
  std::shared_ptr<KRFNavigationController> tavloViewController_;
  // Makes the call page's participants and invite pages.
  std::shared_ptr<KRATavloPageOpener> tavloPageOpener_;
  bool shouldShowMinorWarningDialog_ = false;
};
