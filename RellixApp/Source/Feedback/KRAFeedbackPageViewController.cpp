/*
 * Runs the feedback page from creation to the answer of a send. The page creates the report and
 * gives the same object to the table controller, which edits its flags, and later to the sender.
 * Bar buttons reach the page as action names through performAction_withObject. A send raises the
 * in-progress flag, copies the typed description into the report and calls the sender;
 * sendDidFinishWithCode lowers the flag again and either closes the page or shows an alert. Both
 * asynchronous handlers hold the page weakly, so an answer that arrives after the page is gone
 * does nothing.
 */
#include "RellixApp/Source/Feedback/KRAFeedbackPageViewController.h"

#include "Common/Source/KRCAsyncRequest.h"
#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Controls/KRFAlertView.h"
#include "Framework/Source/Pages/KRFContentNavigationPageViewController.h"
#include "Model/Source/Implementation/Analytics/KRMFeedbackReport.h"
#include "Model/Source/Implementation/KRMModel.h"
#include "Model/Source/Implementation/KRMRoot.h"
#include "Model/Source/Implementation/KRMUserClient.h"

namespace {
constexpr int32_t kBackIconId = 10;
constexpr int32_t kBackHighlightedIconId = 11;
constexpr int32_t kSendIconId = 28;
constexpr int32_t kSendHighlightedIconId = 29;
constexpr const char* kDidSelectBackAction = "didSelectBack";
}  // namespace

std::shared_ptr<KRAFeedbackNavigationItem> KRAFeedbackNavigationItem::initWithViewController_isSendInProgress(
    const std::shared_ptr<KRFViewController>& viewController, bool isSendInProgress) {
  std::shared_ptr<KRAFeedbackNavigationItem> item(new KRAFeedbackNavigationItem());
  item->configure(KRAStrings::stringForId(KRAStringId::feedback_navigation_item_title), viewController);
  item->addLeftBarButtonItemWithImage_highlightedImage_viewControllerAction(
      KRAImages::imageForIconId(kBackIconId), KRAImages::imageForIconId(kBackHighlightedIconId), kDidSelectBackAction);
  item->isSendInProgress_ = !isSendInProgress;  // so that the first setting takes
  item->setIsSendInProgress(isSendInProgress);
  return item;
}

// Swaps the right bar button only on a real change. While a send is out the spinner replaces the
// send button, so the bar offers nothing to tap. The early return is why the initializer first
// stores the opposite value: for false it stores true, and the call then gets past this check and
// installs the send button.
void KRAFeedbackNavigationItem::setIsSendInProgress(bool isSendInProgress) {
  if (isSendInProgress == isSendInProgress_) return;
  isSendInProgress_ = isSendInProgress;
  if (isSendInProgress) {
    setRightBarButtonItems({KRFNavigationItem::barButtonActivityIndicator()});
    return;
  }
  setRightBarButtonItems({barButtonWithImage_highlightedImage_viewControllerAction(
      KRAImages::imageForIconId(kSendIconId), KRAImages::imageForIconId(kSendHighlightedIconId),
      KRAFeedbackPageViewController::kDidSelectDoneAction)});
}

std::shared_ptr<KRAFeedbackPageViewController> KRAFeedbackPageViewController::initWithUserEmail_screenshot(
    const std::string& userEmail, const std::shared_ptr<plat::Image>& screenshot,
    std::shared_ptr<KRMSystemLogSource> logSource, KRAFeedbackSender sender) {
  std::shared_ptr<KRAFeedbackPageViewController> page(new KRAFeedbackPageViewController());
  // The page owns the report and the report is given this handler, so a strong capture could keep
  // the two alive through each other.
  std::weak_ptr<KRAFeedbackPageViewController> weak = page;
  page->feedbackReport_ = KRMFeedbackReport::initWithUserEmail_screenshot_logLoadCompletionHandler(
      userEmail, screenshot,
      [weak] {
        auto self = weak.lock();
        // Logs that arrive before the view is loaded need no refresh, because the preview cell
        // reads the report when it is created. The check also ensures that the table controller,
        // set further down, is there when it is used.
        if (self && self->isViewLoaded()) self->feedbackTableViewController_->refreshPreview();
      },
      std::move(logSource));
  // An empty std::function tests false, so leaving the sender out selects the model's function.
  // sender_ is therefore callable whenever didSelectDone runs.
  page->sender_ = sender ? std::move(sender) : KRAFeedbackSender(&KRMModel::sendFeedbackReport_completionHandler);
  page->feedbackTableViewController_ = KRAFeedbackTableViewController::initWithFeedbackReport(page->feedbackReport_);
  page->addChildViewController(page->feedbackTableViewController_);
  return page;
}

std::shared_ptr<KRAFeedbackPageViewController> KRAFeedbackPageViewController::initWithModelRoot_screenshot(
    const std::shared_ptr<KRMRoot>& root, const std::shared_ptr<plat::Image>& screenshot,
    std::shared_ptr<KRMSystemLogSource> logSource, KRAFeedbackSender sender) {
  std::string email;
  // A null root, an empty account list and a null first account all leave the address empty; the
  // page still opens.
  if (root && !root->userClients().empty() && root->userClients().front())
    email = root->userClients().front()->selfEmailAddress();
  return initWithUserEmail_screenshot(email, screenshot, std::move(logSource), std::move(sender));
}

// Created on first use and then kept. navigationItem and updateIsSendInProgress both go through
// here, so the spinner appears on the same item that was handed out for the bar.
std::shared_ptr<KRAFeedbackNavigationItem> KRAFeedbackPageViewController::feedbackNavigationItem() {
  if (!feedbackNavigationItem_)
    feedbackNavigationItem_ = KRAFeedbackNavigationItem::initWithViewController_isSendInProgress(
        self<KRFViewController>(), false);
  return feedbackNavigationItem_;
}

std::shared_ptr<plat::NavigationItem> KRAFeedbackPageViewController::navigationItem() {
  return feedbackNavigationItem()->item();
}

void KRAFeedbackPageViewController::loadContentView() {
  auto host = KRFHostedViewControllerView::initWithViewController_contentEdgeInsets(
      feedbackTableViewController_, plat::EdgeInsets{kContentInset, kContentInset, kContentInset, kContentInset});
  host->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
  setContentView(host);
}

// The names are compared by content and must match those given to the bar buttons. True means the
// action was handled here; names not known here go on to the base class.
bool KRAFeedbackPageViewController::performAction_withObject(const std::string& selector, const KRFActionObject& object) {
  if (selector == kDidSelectBackAction) {
    didSelectBack();
    return true;
  }
  if (selector == kDidSelectDoneAction) {
    didSelectDone();
    return true;
  }
  return KRFNavigationPageViewController::performAction_withObject(selector, object);
}

void KRAFeedbackPageViewController::didSelectBack() {
  // Leaving while the report goes out lets it go on; its answer is not
  // waited for.
  if (sendRequest_) sendRequest_->cancel();
  sendRequest_.reset();
  removeViewControllerAnimated_completion(true, nullptr);
}

// The state is kept twice: the page's flag makes didSelectDone ignore further taps, and the item's
// flag selects spinner or button. Change it through this method, or the two can disagree.
void KRAFeedbackPageViewController::updateIsSendInProgress(bool isSendInProgress) {
  isSendInProgress_ = isSendInProgress;
  feedbackNavigationItem()->setIsSendInProgress(isSendInProgress);
}

void KRAFeedbackPageViewController::didSelectDone() {
  if (isSendInProgress_) return;  // one report per tap
  feedbackTableViewController_->hideKeyboard();
  // Raised before the sender is called, so that the answer, which lowers it, comes after.
  updateIsSendInProgress(true);
  // Typing does not update the report, so the text is fetched from the table now. This has to come
  // before sender_ gets the report, and each retry picks up the text as edited since.
  feedbackReport_->setUserDescription(feedbackTableViewController_->userDescription());
  std::weak_ptr<KRAFeedbackPageViewController> weak =
      weakSelf<KRAFeedbackPageViewController>();
  sendRequest_ = sender_(feedbackReport_, [weak](int32_t code) {
    if (auto self = weak.lock()) self->sendDidFinishWithCode(code);
  });
}

void KRAFeedbackPageViewController::sendDidFinishWithCode(int32_t code) {
  // Done for success and failure alike, before the code is looked at. Once the flag is down the
  // send button is back and didSelectDone accepts a tap again, which a retry after the alert
  // depends on.
  sendRequest_.reset();
  updateIsSendInProgress(false);
  if (KRMIsSuccessResultCode(code)) {
    removeViewControllerAnimated_completion(true, nullptr);
    return;
  }
  // The page and the description stay, so the user can send again.
  showAlert(KRFAlertView::initWithTitle_message_cancelTitle_otherTitles_buttonActionHandler(
      KRAStrings::stringForId(KRAStringId::feedback_send_failed_title),
      KRAStrings::stringForId(KRAStringId::feedback_send_failed_message),
      KRAStrings::stringForId(KRAStringId::common_ok), {}, nullptr));
}
