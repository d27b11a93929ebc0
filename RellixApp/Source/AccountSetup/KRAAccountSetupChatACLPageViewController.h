// The chat-with-circles page: a card that asks the user, once, to let the
// people in their circles start conversations, with a learn-more link that
// opens the titled web page. In the set-up it has a next button and no back
// button; from the settings a back button and no next button. Whatever the
// server answers, the page reports (went back = no) once the answer is in.
//
// Main thread only; the model answers on the main queue.
#pragma once

#include <functional>
#include <memory>

#include "Framework/Source/Pages/KRFNavigationItem.h"
#include "Framework/Source/Pages/KRFNavigationPageViewController.h"
#include "Framework/Source/Text/KRFStyledLabel.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupCardView.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupModel.h"

// Declared ahead because the delegate interface names the controller before its definition.
class KRAAccountSetupChatACLViewController;

// The learn-more page of chat with circles on the maker's web host.
std::string KRAChatWithCirclesLearnMoreURLString();

// Carries the card's two events from the inner controller to whoever hosts it. The controller
// passes itself by reference for the length of the call, and calls only after locking its weak
// pointer to the delegate.
class KRAAccountSetupChatACLViewControllerDelegate {
 public:
  virtual ~KRAAccountSetupChatACLViewControllerDelegate() = default;
  virtual void chatACLViewControllerDidSelectEnableCircles(KRAAccountSetupChatACLViewController& controller) = 0;
  virtual void chatACLViewController_didSelectLearnMoreURL(KRAAccountSetupChatACLViewController& controller,
                                                           const std::string& url) = 0;
};

// The chat-with-circles card; its description ends in the learn-more link.
class KRAAccountSetupChatACLContentView : public KRAAccountSetupCardContentView {
 public:
  // The label gets the link delegate as a weak pointer, so the caller must keep the delegate alive
  // for links to be reported. The accept action is moved into the button and lives as long as the
  // button keeps it.
  static std::shared_ptr<KRAAccountSetupChatACLContentView> initWithDelegate(
      const std::weak_ptr<KRFStyledLabelDelegate>& linkDelegate, std::function<void()> acceptAction);

 protected:
  // Not public, so that instances come from the factory, which fills the card. The friendship with
  // plat::View lets its make function reach this constructor.
  KRAAccountSetupChatACLContentView() = default;
  friend class plat::View;
};

// The page background with the chat card on it; insets and layout come from the base class.
class KRAAccountSetupChatACLView : public KRAAccountSetupCardPageView {
 public:
  static std::shared_ptr<KRAAccountSetupChatACLView> initWithContentView(
      const std::shared_ptr<KRAAccountSetupChatACLContentView>& content);
  const std::shared_ptr<KRAAccountSetupChatACLContentView>& contentView() const { return contentView_; }

 protected:
  KRAAccountSetupChatACLView() = default;
  friend class plat::View;

 private:
  // The same object the base class holds for layout. That member is private and of the base card
  // type, so this one spares callers a cast.
  std::shared_ptr<KRAAccountSetupChatACLContentView> contentView_;
};

// Owns the card's view and turns its button and link events into delegate calls. It does not talk
// to the model, so it can be shown by any host that implements the delegate.
class KRAAccountSetupChatACLViewController : public KRFViewController, public KRFStyledLabelDelegate {
 public:
  static std::shared_ptr<KRAAccountSetupChatACLViewController> initWithDelegate(
      const std::weak_ptr<KRAAccountSetupChatACLViewControllerDelegate>& delegate);
  void loadView() override;
  void didSelectEnableCircles();
  void styledLabel_didSelectLinkWithURL(const std::shared_ptr<KRFStyledLabel>& label, const std::string& URL) override;
  // Null until the view has been loaded. Testing isViewLoaded first keeps a mere question from
  // causing the load.
  std::shared_ptr<KRAAccountSetupChatACLView> chatACLView() {
    return std::dynamic_pointer_cast<KRAAccountSetupChatACLView>(isViewLoaded() ? view() : nullptr);
  }

 protected:
  KRAAccountSetupChatACLViewController() = default;

 private:
  std::weak_ptr<KRAAccountSetupChatACLViewControllerDelegate> delegate_;
};

// Title bar of the page, with its buttons chosen at creation.
class KRAAccountSetupChatACLNavigationItem : public KRFNavigationItem {
 public:
  static std::shared_ptr<KRAAccountSetupChatACLNavigationItem> initWithViewController_showBackButton_showNextButton(
      const std::shared_ptr<KRFViewController>& viewController, bool showBackButton, bool showNextButton);

 protected:
  KRAAccountSetupChatACLNavigationItem() = default;
};

// Hosts the card's controller inside a navigation page, sends the enable request and decides when
// to report. Create it through a factory: the constructor leaves the model and the inner
// controller null, and both are used without a test.
class KRAAccountSetupChatACLPageViewController : public KRFNavigationPageViewController,
                                                 public KRAAccountSetupChatACLViewControllerDelegate {
 public:
  using CompletionHandler =
      std::function<void(const std::shared_ptr<KRAAccountSetupChatACLPageViewController>&, bool wentBack)>;
  // Obtains the live model for the client and goes on to the factory below, so both ways of
  // creating a page share one set-up.
  static std::shared_ptr<KRAAccountSetupChatACLPageViewController>
  initWithUserClient_showBackButton_showNextButton_completionHandler(const std::shared_ptr<KRMUserClient>& userClient,
                                                                     bool showBackButton, bool showNextButton,
                                                                     CompletionHandler completion);
  // Takes the model ready made, which lets a caller supply one that is not tied to a client.
  static std::shared_ptr<KRAAccountSetupChatACLPageViewController> initWithModel_showBackButton_showNextButton_completionHandler(
      std::shared_ptr<KRAAccountSetupModel> model, bool showBackButton, bool showNextButton, CompletionHandler completion);
  ~KRAAccountSetupChatACLPageViewController() override;

  std::shared_ptr<plat::NavigationItem> navigationItem() override;
  void loadContentView() override;
  bool performAction_withObject(const std::string& selector, const KRFActionObject& object) override;
  void didSelectBack();
  void didSelectNext();
  // Ignored while an earlier request is unanswered; otherwise starts one and reports when it ends,
  // after an alert if it was refused.
  void chatACLViewControllerDidSelectEnableCircles(KRAAccountSetupChatACLViewController& controller) override;
  void chatACLViewController_didSelectLearnMoreURL(KRAAccountSetupChatACLViewController& controller,
                                                   const std::string& url) override;

  const CompletionHandler& completionHandler() const { return completionHandler_; }
  // True from the tap until the server's answer arrives, and already false while the refusal alert
  // is showing.
  bool isEnablingChatCircles() const { return isEnablingChatCircles_; }
  const std::shared_ptr<KRAAccountSetupChatACLViewController>& chatACLViewController() const {
    return chatACLViewController_;
  }

 protected:
  KRAAccountSetupChatACLPageViewController() = default;

 private:
  std::shared_ptr<KRAAccountSetupModel> model_;
  CompletionHandler completionHandler_;
  std::shared_ptr<KRAAccountSetupChatACLViewController> chatACLViewController_;
  // Created when first asked for, with the two flags below as they are then; changing a flag later
  // would not alter an item that exists.
  std::shared_ptr<KRAAccountSetupChatACLNavigationItem> navigationItem_;
  bool showBackButton_ = false;
  bool showNextButton_ = false;
  bool isEnablingChatCircles_ = false;
  // Kept so that the destructor can cancel it. It is not reset after an answer, so a non-null
  // value does not mean that a request is running; isEnablingChatCircles_ tells that.
  std::shared_ptr<KRCAsyncRequest> enableRequest_;
};
