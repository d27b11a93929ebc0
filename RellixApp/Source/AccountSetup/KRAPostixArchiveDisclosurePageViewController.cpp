/*
 * Puts the disclosure card in a page and reduces what the user does there to one yes or no. An
 * accept tap goes from the card's button to the content controller, on to the page as its
 * delegate, and ends in report(true); the cancel action reaches the page by name and ends in
 * report(false). A tapped link takes the same route as accept but opens a web page and reports
 * nothing.
 */
#include "RellixApp/Source/AccountSetup/KRAPostixArchiveDisclosurePageViewController.h"

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupLook.h"

std::shared_ptr<KRAPostixArchiveDisclosureContentView> KRAPostixArchiveDisclosureContentView::initWithDelegate(
    const std::weak_ptr<KRFStyledLabelDelegate>& linkDelegate, std::function<void()> acceptAction) {
  auto view = make<KRAPostixArchiveDisclosureContentView>(plat::RectMake(0, 0, 306, 400));
  // The card's specification carries no description, so that text goes into the subtitle label
  // once the card is built.
  view->buildCard({.imageId = kKRASmileyImageId,
                   .title = KRAStrings::stringForId(KRAStringId::postix_archive_disclosure_content_title),
                   .titleLines = 1,
                   .buttonTitle = KRAStrings::stringForId(KRAStringId::postix_archive_disclosure_button),
                   .acceptActionName = "didPressAccept"},
                  linkDelegate, std::move(acceptAction));
  view->descriptionSubtitleLabel()->setText(KRAStrings::stringForId(KRAStringId::postix_archive_disclosure_description));
  return view;
}

// Keeps the content under its own type for contentView() and hands the same object to placeCard.
std::shared_ptr<KRAPostixArchiveDisclosureView> KRAPostixArchiveDisclosureView::initWithContentView(
    const std::shared_ptr<KRAPostixArchiveDisclosureContentView>& content) {
  auto view = make<KRAPostixArchiveDisclosureView>(plat::RectMake(0, 0, 320, 400));
  view->contentView_ = content;
  view->placeCard(content);
  return view;
}

std::shared_ptr<KRAPostixArchiveDisclosureViewController> KRAPostixArchiveDisclosureViewController::initWithDelegate(
    const std::weak_ptr<KRAPostixArchiveDisclosureViewControllerDelegate>& delegate) {
  std::shared_ptr<KRAPostixArchiveDisclosureViewController> c(new KRAPostixArchiveDisclosureViewController());
  c->delegate_ = delegate;
  return c;
}

void KRAPostixArchiveDisclosureViewController::loadView() {
  // The controller serves as link delegate through a weak pointer, and the accept block holds it
  // weakly too. It owns the view that stores both, so strong references would keep controller and
  // view alive together.
  auto self = this->self<KRAPostixArchiveDisclosureViewController>();
  std::weak_ptr<KRAPostixArchiveDisclosureViewController> weak = self;
  auto content = KRAPostixArchiveDisclosureContentView::initWithDelegate(self, [weak] {
    if (auto me = weak.lock()) me->didPressAccept();
  });
  setView(KRAPostixArchiveDisclosureView::initWithContentView(content));
}

// Does nothing once the delegate has gone.
void KRAPostixArchiveDisclosureViewController::didPressAccept() {
  if (auto delegate = delegate_.lock()) delegate->postixArchiveDisclosureViewControllerDidPressAccept(*this);
}

void KRAPostixArchiveDisclosureViewController::styledLabel_didSelectLinkWithURL(const std::shared_ptr<KRFStyledLabel>&,
                                                                               const std::string& URL) {
  if (auto delegate = delegate_.lock()) delegate->postixArchiveDisclosureViewController_didSelectLearnMoreURL(*this, URL);
}

std::shared_ptr<KRAPostixArchiveDisclosurePageViewController>
KRAPostixArchiveDisclosurePageViewController::initWithCompletionHandler(CompletionHandler completion) {
  std::shared_ptr<KRAPostixArchiveDisclosurePageViewController> page(new KRAPostixArchiveDisclosurePageViewController());
  page->completionHandler_ = std::move(completion);
  // The content controller's delegate is a weak pointer to the page, which needs a shared pointer
  // that already owns it. This step therefore belongs in the factory and cannot move into the
  // constructor.
  page->configureWithContent(KRAPostixArchiveDisclosureViewController::initWithDelegate(page));
  return page;
}

void KRAPostixArchiveDisclosurePageViewController::report(bool accepted) {
  // The local shared pointer keeps the page alive while the handler runs, even if the handler
  // drops the last other reference by removing the page.
  auto self = this->self<KRAPostixArchiveDisclosurePageViewController>();
  if (completionHandler_) completionHandler_(self, accepted);
}

bool KRAPostixArchiveDisclosurePageViewController::performAction_withObject(const std::string& selector,
                                                                          const KRFActionObject& object) {
  // Takes the cancel action alone and returns true to mark it handled; other names go on to the
  // base page, which would otherwise lose its own actions.
  if (selector != "didSelectCancel") return KRFContentNavigationPageViewController::performAction_withObject(selector, object);
  report(false);
  return true;
}

void KRAPostixArchiveDisclosurePageViewController::postixArchiveDisclosureViewControllerDidPressAccept(
    KRAPostixArchiveDisclosureViewController&) {
  report(true);
}

void KRAPostixArchiveDisclosurePageViewController::postixArchiveDisclosureViewController_didSelectLearnMoreURL(
    KRAPostixArchiveDisclosureViewController&, const std::string& url) {
  // The disclosure stays open underneath, so the user can come back and still accept or cancel.
  KRAPushAccountSetupLearnMorePage(navigationController(), url);
}
