// The chat-archive disclosure: the set-up card design (image, title,
// description, accept button) telling that chats are kept in the mail
// archive, inside a cancelable content page. It reports (page, accepted);
// its opener removes it and, on accept, switches the archive on.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Framework/Source/Pages/KRFContentNavigationPageViewController.h"
#include "Framework/Source/Text/KRFStyledLabel.h"
#include "Framework/Source/Pages/KRFViewController.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupCardView.h"

// Declares the disclosure in layers: a card, the view that places it, a content controller that
// owns that view, and a page that wraps the controller. Ownership runs from the page inwards,
// while events travel outwards through weak delegates until the page turns them into its
// completion call. Each layer is created by its static factory, since the constructors are
// protected.
class KRAPostixArchiveDisclosureViewController;

// How the content controller tells its page what was tapped. Both calls pass the controller by
// reference, valid for the length of the call; a receiver that wants to keep it needs a shared
// pointer.
class KRAPostixArchiveDisclosureViewControllerDelegate {
 public:
  virtual ~KRAPostixArchiveDisclosureViewControllerDelegate() = default;
  virtual void postixArchiveDisclosureViewControllerDidPressAccept(KRAPostixArchiveDisclosureViewController& controller) = 0;
  // Gets the link's URL as the label reported it; opening it is left to the receiver.
  virtual void postixArchiveDisclosureViewController_didSelectLearnMoreURL(
      KRAPostixArchiveDisclosureViewController& controller, const std::string& url) = 0;
};

// The chat-archive card; its title is one line.
class KRAPostixArchiveDisclosureContentView : public KRAAccountSetupCardContentView {
 public:
  // The accept action is moved into the card and the link delegate is held by weak pointer, so the
  // caller must keep the delegate alive for links to work.
  static std::shared_ptr<KRAPostixArchiveDisclosureContentView> initWithDelegate(
      const std::weak_ptr<KRFStyledLabelDelegate>& linkDelegate, std::function<void()> acceptAction);

 protected:
  KRAPostixArchiveDisclosureContentView() = default;
  // Lets the view factory inherited from plat::View reach the protected constructor.
  friend class plat::View;
};

// The page's background view around the card. It stores the card a second time under its exact
// type, so contentView() needs no cast.
class KRAPostixArchiveDisclosureView : public KRAAccountSetupCardPageView {
 public:
  static std::shared_ptr<KRAPostixArchiveDisclosureView> initWithContentView(
      const std::shared_ptr<KRAPostixArchiveDisclosureContentView>& content);
  const std::shared_ptr<KRAPostixArchiveDisclosureContentView>& contentView() const { return contentView_; }

 protected:
  KRAPostixArchiveDisclosureView() = default;
  friend class plat::View;

 private:
  std::shared_ptr<KRAPostixArchiveDisclosureContentView> contentView_;
};

// Owns the card's view and forwards its two events, accept and link. It decides nothing itself and
// does not know about the completion handler.
class KRAPostixArchiveDisclosureViewController : public KRFViewController, public KRFStyledLabelDelegate {
 public:
  static std::shared_ptr<KRAPostixArchiveDisclosureViewController> initWithDelegate(
      const std::weak_ptr<KRAPostixArchiveDisclosureViewControllerDelegate>& delegate);
  void loadView() override;
  void didPressAccept();
  void styledLabel_didSelectLinkWithURL(const std::shared_ptr<KRFStyledLabel>& label, const std::string& URL) override;
  // Returns null until the view is loaded. Checking isViewLoaded() first matters because asking
  // for view() straight away could load it as a side effect of a mere lookup.
  std::shared_ptr<KRAPostixArchiveDisclosureView> disclosureView() {
    return std::dynamic_pointer_cast<KRAPostixArchiveDisclosureView>(isViewLoaded() ? view() : nullptr);
  }

 protected:
  KRAPostixArchiveDisclosureViewController() = default;

 private:
  // Weak because the page, which is the delegate, owns this controller.
  std::weak_ptr<KRAPostixArchiveDisclosureViewControllerDelegate> delegate_;
};

// Plays two parts: the navigation page that receives the cancel action, and the delegate of the
// controller it contains. Both paths meet in report().
class KRAPostixArchiveDisclosurePageViewController : public KRFContentNavigationPageViewController,
                                                     public KRAPostixArchiveDisclosureViewControllerDelegate {
 public:
  using CompletionHandler =
      std::function<void(const std::shared_ptr<KRAPostixArchiveDisclosurePageViewController>&, bool accepted)>;
  static std::shared_ptr<KRAPostixArchiveDisclosurePageViewController> initWithCompletionHandler(
      CompletionHandler completion);
  std::shared_ptr<KRAPostixArchiveDisclosureViewController> disclosureViewController() const {
    // The unchecked cast holds because the factory installs a controller of exactly this type;
    // configuring the page with other content would break it.
    return std::static_pointer_cast<KRAPostixArchiveDisclosureViewController>(contentViewController());
  }
  // The cancel button: reports not accepted.
  bool performAction_withObject(const std::string& selector, const KRFActionObject& object) override;
  void postixArchiveDisclosureViewControllerDidPressAccept(KRAPostixArchiveDisclosureViewController& controller) override;
  // Opens the link in a titled web page pushed on this page's stack.
  void postixArchiveDisclosureViewController_didSelectLearnMoreURL(KRAPostixArchiveDisclosureViewController& controller,
                                                                  const std::string& url) override;

 protected:
  KRAPostixArchiveDisclosurePageViewController() = default;

 private:
  // The single place that calls the handler, true for accept and false for cancel. An empty
  // handler is allowed and skipped.
  void report(bool accepted);
  CompletionHandler completionHandler_;
};
