// The compose page: the people picker, and once someone is chosen a bar of
// two buttons at the foot, one for a chat and one for a video call. The
// chat button looks up or creates the conversation and hands it to the delegate; a
// call likewise. At most one start is pending; a failed one is logged and
// reported as a cancelled creation. Cancel closes the page (resuming the
// done URL of a page opened from an application URL).
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "Framework/Source/Pages/KRFNavigationItem.h"
#include "Framework/Source/Pages/KRFNavigationPageViewController.h"
#include "Platform/Foundation/URL.h"
#include "RellixApp/Source/Compose/KRAComposeConversationViewController.h"

class KRAComposeConversationNavigationPageViewController;
class KRMTavloProtocol;

class KRAComposeConversationCreationDelegate {
 public:
  virtual ~KRAComposeConversationCreationDelegate() = default;
  virtual void composeConversation_didCreateConversation_doneURL(KRAComposeConversationNavigationPageViewController&,
                                                                 const std::shared_ptr<KRMConversation>& conversation,
                                                                 const plat::URL& doneURL) = 0;
  virtual void composeConversation_didCreateTavlo_doneURL(KRAComposeConversationNavigationPageViewController&,
                                                          const std::shared_ptr<KRMTavloProtocol>& tavlo,
                                                          const plat::URL& doneURL) = 0;
  virtual void composeConversationDidCancelCreation(KRAComposeConversationNavigationPageViewController&) = 0;
};

// The two halves at the page's foot, on the bars' grey under a hairline:
// on black the bar read as a hole in the page.
class KRAComposeButtonsBar : public plat::View {
 public:
  static std::shared_ptr<KRAComposeButtonsBar> initWithFrame(plat::Rect frame);
  const std::shared_ptr<plat::Button>& startChatButton() const { return startChatButton_; }
  const std::shared_ptr<plat::Button>& startVideoCallButton() const { return startVideoCallButton_; }
  void layoutSubviews() override;

 protected:
  KRAComposeButtonsBar() = default;
  friend class plat::View;

 private:
  std::shared_ptr<plat::Button> startChatButton_;
  std::shared_ptr<plat::Button> startVideoCallButton_;
  std::shared_ptr<plat::View> topLine_;
};

class KRAComposeConversationNavigationPageViewController : public KRFNavigationPageViewController,
                                                           public KRAComposeConversationDelegate {
 public:
  static constexpr float kButtonsBarHeight = 55;
  static std::shared_ptr<KRAComposeConversationNavigationPageViewController>
  initWithModel_navigationTitle_selectedEntities_forceCreate_userFlowDoneURL(
      std::shared_ptr<KRAComposeModel> model, const std::string& title, const std::vector<KRMEntityRef>& entities,
      bool forceCreate, const plat::URL& doneURL);
  // Compose with a circle already chosen, titled with its name.
  static std::shared_ptr<KRAComposeConversationNavigationPageViewController> initWithCircle_model(
      const std::shared_ptr<KRMConversationsCircle>& circle, std::shared_ptr<KRAComposeModel> model);

  std::shared_ptr<KRAComposeConversationCreationDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::weak_ptr<KRAComposeConversationCreationDelegate>& delegate) { delegate_ = delegate; }
  const plat::URL& userFlowDoneURL() const { return userFlowDoneURL_; }
  const std::shared_ptr<KRAComposeConversationViewController>& composeConversationViewController() const {
    return composeConversationViewController_;
  }
  const std::vector<KRMEntityRef>& entities() const { return composeConversationViewController_->entities(); }
  void addEntity(const KRMEntityRef& entity) { composeConversationViewController_->addEntity(entity); }
  void removeEntity(const KRMEntityRef& entity) { composeConversationViewController_->removeEntity(entity); }
  bool isStartConversationButtonViewVisible() const;
  // Null until the content loads.
  std::shared_ptr<KRAComposeButtonsBar> startConversationButtonView() const { return startConversationButtonView_; }
  bool isStartPending() const { return startConversationRequest_ != nullptr; }

  void loadContentView() override;
  std::shared_ptr<plat::NavigationItem> navigationItem() override;
  bool performAction_withObject(const std::string& selector, const KRFActionObject& object) override;
  void layoutPage();
  void didSelectCancel();
  void didSelectStartConversation();
  void didSelectStartVideoTavlo();
  void clearStartConversationRequest();
  ~KRAComposeConversationNavigationPageViewController() override;

  void composeConversation_didChangeEntities(KRAComposeConversationViewController&,
                                             const std::vector<KRMEntityRef>& entities) override;
  // A second tap on a token: a circle opens its members, a person the
  // profile.
  void composeConversation_didSelectEntity(KRAComposeConversationViewController&, const KRMEntityRef& entity) override;

 protected:
  KRAComposeConversationNavigationPageViewController() = default;

 private:
  void updateStartConversationButtonViewVisibility();
  std::shared_ptr<KRAComposeModel> model_;
  std::weak_ptr<KRAComposeConversationCreationDelegate> delegate_;
  std::shared_ptr<KRFNavigationItem> navigationItem_;
  std::string title_;
  std::shared_ptr<KRAComposeConversationViewController> composeConversationViewController_;
  std::shared_ptr<KRCAsyncRequest> startConversationRequest_;
  std::shared_ptr<KRAComposeButtonsBar> startConversationButtonView_;
  bool forceCreate_ = false;
  plat::URL userFlowDoneURL_;
};
