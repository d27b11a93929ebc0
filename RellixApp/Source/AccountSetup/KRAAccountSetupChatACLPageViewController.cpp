/*
 * Offers the user to switch on chat with circles and reports to the page's owner when the user
 * moves on. A tap on the card goes from the content view to the inner view controller, from there
 * through a weak delegate to the page, and on to the model; a tapped link takes the same way and
 * ends in a pushed web page. Back, next and the end of an enable request all meet in the
 * completion handler, with a flag that is true for back alone. Ownership runs downwards from page
 * to controller to view, and the references back up are weak.
 */
#include "RellixApp/Source/AccountSetup/KRAAccountSetupChatACLPageViewController.h"

#include "Common/Source/KRCAsyncRequest.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Controls/KRFAlertView.h"
#include "Framework/Source/Text/KRFAttributedStringHTMLParser.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Platform/UI/Layer.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupLook.h"

namespace {

// Makes plain text fit for HTML content and for attribute values in double quotes; single quotes
// pass unchanged, so it does not suit single-quoted attributes. The input is read once and the
// output is never scanned again, so an ampersand written here is not escaped twice: A&B grows from
// 3 to 7 characters. Bytes of multi-byte characters are copied as they are.
std::string escapedHTML(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

// The slash between host and path is supplied here, so the base is expected to end without one.
std::string KRAChatWithCirclesLearnMoreURLString() { return KRAWebPagesBaseURLString() + "/learnmore/chat-with-circles"; }

std::shared_ptr<KRAAccountSetupChatACLContentView> KRAAccountSetupChatACLContentView::initWithDelegate(
    const std::weak_ptr<KRFStyledLabelDelegate>& linkDelegate, std::function<void()> acceptAction) {
  // The width is that of a card on a page 320 wide: 320 - 2 * 7 = 306. The frame is a starting
  // value, replaced when the page view lays out its card.
  auto view = make<KRAAccountSetupChatACLContentView>(plat::RectMake(0, 0, 306, 400));
  // Has to come before the description is filled in, because buildCard creates the label that
  // descriptionSubtitleLabel() returns.
  view->buildCard({.imageId = kKRACirclesImageId,
                   .title = KRAStrings::stringForId(KRAStringId::chat_with_circles_setting_content_title),
                   .titleLines = 0,
                   .buttonTitle = KRAStrings::stringForId(KRAStringId::chat_with_circles_setting_button),
                   .acceptActionName = "didSelectEnableCircles"},
                  linkDelegate, std::move(acceptAction));
  // The description, then the learn-more link the page opens in its web page.
  view->descriptionSubtitleLabel()->setAttributedString(attributedStringWithHTMLString(
      escapedHTML(KRAStrings::stringForId(KRAStringId::chat_with_circles_setting_description)) + " <a href=\"" +
      escapedHTML(KRAChatWithCirclesLearnMoreURLString()) + "\">" +
      escapedHTML(KRAStrings::stringForId(KRAStringId::chat_with_circles_setting_learn_more)) + "</a>"));
  return view;
}

std::shared_ptr<KRAAccountSetupChatACLView> KRAAccountSetupChatACLView::initWithContentView(
    const std::shared_ptr<KRAAccountSetupChatACLContentView>& content) {
  // Keeps the card under its own type for contentView(), while placeCard stores it as the base
  // type for layout.
  auto view = make<KRAAccountSetupChatACLView>(plat::RectMake(0, 0, 320, 400));
  view->contentView_ = content;
  view->placeCard(content);
  return view;
}

// The delegate is held weakly because the page that takes this part owns the controller.
std::shared_ptr<KRAAccountSetupChatACLViewController> KRAAccountSetupChatACLViewController::initWithDelegate(
    const std::weak_ptr<KRAAccountSetupChatACLViewControllerDelegate>& delegate) {
  std::shared_ptr<KRAAccountSetupChatACLViewController> c(new KRAAccountSetupChatACLViewController());
  c->delegate_ = delegate;
  return c;
}

void KRAAccountSetupChatACLViewController::loadView() {
  // The controller holds its view and the view holds the button's handler, so the handler must not
  // hold the controller.
  std::weak_ptr<KRAAccountSetupChatACLViewController> weak =
      weakSelf<KRAAccountSetupChatACLViewController>();
  auto content = KRAAccountSetupChatACLContentView::initWithDelegate(
      self<KRAAccountSetupChatACLViewController>(), [weak] {
        if (auto self = weak.lock()) self->didSelectEnableCircles();
      });
  setView(KRAAccountSetupChatACLView::initWithContentView(content));
}

// Passes the tap on and keeps no state; the guard against repeated taps sits in the page. Nothing
// happens once the delegate is gone.
void KRAAccountSetupChatACLViewController::didSelectEnableCircles() {
  if (auto delegate = delegate_.lock()) delegate->chatACLViewControllerDidSelectEnableCircles(*this);
}

// The URL comes from the link in the card's HTML, so what is opened is decided where that text is
// put together. The label itself is not needed.
void KRAAccountSetupChatACLViewController::styledLabel_didSelectLinkWithURL(const std::shared_ptr<KRFStyledLabel>&,
                                                                           const std::string& URL) {
  if (auto delegate = delegate_.lock()) delegate->chatACLViewController_didSelectLearnMoreURL(*this, URL);
}

// The two flags are independent: the set-up's false and true give just the next button, and with
// both false the item shows a title alone. The selector strings must match those tested in the
// page's performAction_withObject.
std::shared_ptr<KRAAccountSetupChatACLNavigationItem>
KRAAccountSetupChatACLNavigationItem::initWithViewController_showBackButton_showNextButton(
    const std::shared_ptr<KRFViewController>& viewController, bool showBackButton, bool showNextButton) {
  std::shared_ptr<KRAAccountSetupChatACLNavigationItem> item(new KRAAccountSetupChatACLNavigationItem());
  item->configure(KRAStrings::stringForId(KRAStringId::chat_with_circles_setting_title), viewController);
  if (showBackButton)
    item->addLeftBarButtonItemWithImage_highlightedImage_viewControllerAction(
        KRAImages::imageForIconId(kKRABackIconId), KRAImages::imageForIconId(kKRABackHighlightedIconId), "didSelectBack");
  if (showNextButton)
    item->item()->setRightBarButtonItem(
        item->barButtonWithImage_viewControllerAction(KRAImages::imageForId(kKRANextImageId), "didSelectNext"));
  return item;
}

std::shared_ptr<KRAAccountSetupChatACLPageViewController>
KRAAccountSetupChatACLPageViewController::initWithUserClient_showBackButton_showNextButton_completionHandler(
    const std::shared_ptr<KRMUserClient>& userClient, bool showBackButton, bool showNextButton,
    CompletionHandler completion) {
  return initWithModel_showBackButton_showNextButton_completionHandler(
      KRAAccountSetupModel::liveModelForUserClient(userClient), showBackButton, showNextButton, std::move(completion));
}

std::shared_ptr<KRAAccountSetupChatACLPageViewController>
KRAAccountSetupChatACLPageViewController::initWithModel_showBackButton_showNextButton_completionHandler(
    std::shared_ptr<KRAAccountSetupModel> model, bool showBackButton, bool showNextButton, CompletionHandler completion) {
  std::shared_ptr<KRAAccountSetupChatACLPageViewController> page(new KRAAccountSetupChatACLPageViewController());
  page->model_ = std::move(model);
  page->showBackButton_ = showBackButton;
  page->showNextButton_ = showNextButton;
  page->completionHandler_ = std::move(completion);
  // The page can be its controller's delegate only after a shared_ptr owns it, which is why this
  // is done in the factory and not in the constructor.
  page->chatACLViewController_ = KRAAccountSetupChatACLViewController::initWithDelegate(page);
  return page;
}

// Cancels the request if one was made; its handler holds the page weakly and would do nothing in
// any case.
KRAAccountSetupChatACLPageViewController::~KRAAccountSetupChatACLPageViewController() {
  if (enableRequest_) enableRequest_->cancel();
}

std::shared_ptr<plat::NavigationItem> KRAAccountSetupChatACLPageViewController::navigationItem() {
  if (!navigationItem_)
    navigationItem_ = KRAAccountSetupChatACLNavigationItem::initWithViewController_showBackButton_showNextButton(
        self<KRFViewController>(), showBackButton_, showNextButton_);
  return navigationItem_->item();
}

void KRAAccountSetupChatACLPageViewController::loadContentView() {
  // Asking the controller for its view is what brings the card into being, through loadView. The
  // controller itself exists since the factory ran.
  setContentView(chatACLViewController_->view());
}

bool KRAAccountSetupChatACLPageViewController::performAction_withObject(const std::string& selector,
                                                                        const KRFActionObject& object) {
  if (selector == "didSelectBack") {
    didSelectBack();
    return true;
  }
  if (selector == "didSelectNext") {
    didSelectNext();
    return true;
  }
  return KRFNavigationPageViewController::performAction_withObject(selector, object);
}

// The flag true tells the owner that the user went back. An empty handler is allowed and makes the
// button do nothing.
void KRAAccountSetupChatACLPageViewController::didSelectBack() {
  if (completionHandler_)
    completionHandler_(self<KRAAccountSetupChatACLPageViewController>(), true);
}

// Reached from the next button and also at the end of an enable request, so the owner cannot tell
// from the flag whether the circles were enabled.
void KRAAccountSetupChatACLPageViewController::didSelectNext() {
  if (completionHandler_)
    completionHandler_(self<KRAAccountSetupChatACLPageViewController>(), false);
}

void KRAAccountSetupChatACLPageViewController::chatACLViewControllerDidSelectEnableCircles(
    KRAAccountSetupChatACLViewController&) {
  // The button stays tappable while a request runs; further taps end here, so one request is out
  // at a time.
  if (isEnablingChatCircles_) return;
  // Set before the model is called: were the handler to run before that call returns, setting it
  // afterwards would leave it true and block later taps.
  isEnablingChatCircles_ = true;
  std::weak_ptr<KRAAccountSetupChatACLPageViewController> weak =
      weakSelf<KRAAccountSetupChatACLPageViewController>();
  enableRequest_ = model_->enableChatWithCirclesWithCompletionHandler([weak](int32_t code) {
    auto self = weak.lock();
    if (!self) return;
    // Cleared for success and refusal alike, ahead of the branch, so that a new tap is accepted if
    // the page stays on screen.
    self->isEnablingChatCircles_ = false;
    // A code of 2 moves on at once; 3 shows the alert first, and the page moves on from the
    // alert's button.
    if (code < 3) {
      self->didSelectNext();
      return;
    }
    // A refusal is told before the page moves on: the user would otherwise
    // believe the circles can now reach them.
    self->showAlert(KRFAlertView::initWithTitle_message_cancelTitle_otherTitles_buttonActionHandler(
        KRAStrings::stringForId(KRAStringId::circle_notifications_error_title),
        KRAStrings::stringForId(KRAStringId::circle_notifications_error_message),
        KRAStrings::stringForId(KRAStringId::common_ok), {}, [weak](KRFAlertView&, int32_t) {
          // The alert may be answered after the page is gone, hence a second lock instead of
          // carrying the strong pointer into the handler.
          if (auto self = weak.lock()) self->didSelectNext();
        }));
  });
}

void KRAAccountSetupChatACLPageViewController::chatACLViewController_didSelectLearnMoreURL(
    KRAAccountSetupChatACLViewController&, const std::string& url) {
  // Without a navigation stack the call does nothing, so a link tapped on a page outside a stack
  // has no effect.
  KRAPushAccountSetupLearnMorePage(navigationController(), url);
}
