#include "RellixApp/Source/AccountSetup/KRAPostixArchiveDisclosurePageViewController.h"

#include <algorithm>

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupLook.h"
#include "RellixApp/Source/AccountSetup/KRARefreshableWebNavigationPageViewController.h"

namespace {
constexpr float kTitleGapBelowImage = 20;
constexpr float kDescriptionGapBelowTitle = 15;
}  // namespace

std::shared_ptr<KRAPostixArchiveDisclosureContentView> KRAPostixArchiveDisclosureContentView::initWithDelegate(
    const std::weak_ptr<KRFStyledLabelDelegate>& linkDelegate, std::function<void()> acceptAction) {
  auto view = make<KRAPostixArchiveDisclosureContentView>(plat::RectMake(0, 0, 306, 400));
  view->setBackgroundColor(plat::Color{1, 1, 1, 1});
  view->descriptionImageView_ = plat::ImageView::imageViewWithImage(KRAImages::imageForId(kKRASmileyImageId));
  view->addSubview(view->descriptionImageView_);

  view->descriptionTitleLabel_ = plat::Label::labelWithFrame(plat::Rect{});
  view->descriptionTitleLabel_->setNumberOfLines(1);
  view->descriptionTitleLabel_->setFont(KRAFonts::fontForRole(KRAFontRole::kraAccountSetupPromoContentTitle));
  view->descriptionTitleLabel_->setTextColor(KRAColorForRole(KRAColorRole::kraAccountSetupPromoContentTitle));
  view->descriptionTitleLabel_->setText(KRAStrings::stringForId(KRAStringId::postix_archive_disclosure_content_title));
  view->addSubview(view->descriptionTitleLabel_);

  auto description = KRFStyledLabel::labelWithFrame(plat::Rect{});
  description->setNumberOfLines(0);
  description->setFont(KRAFonts::fontForRole(KRAFontRole::kraAccountSetupPromoContentSubtitle));
  description->setTextColor(KRAColorForRole(KRAColorRole::kraAccountSetupPromoContentSubtitle));
  description->setLinkColor(KRAColorForRole(KRAColorRole::kraAccountSetupPromoContentLink));
  description->setText(KRAStrings::stringForId(KRAStringId::postix_archive_disclosure_description));
  description->setDelegate(linkDelegate);
  view->descriptionSubtitleLabel_ = description;
  view->addSubview(description);

  view->acceptButton_ = plat::Button::buttonWithType(plat::ButtonType::Custom);
  KRASetStretchableBackgroundImage(*view->acceptButton_, kKRABlueTempBackgroundImageId, plat::kControlStateNormal);
  view->acceptButton_->setTitle_forState(KRAStrings::stringForId(KRAStringId::postix_archive_disclosure_button),
                                         plat::kControlStateNormal);
  view->acceptButton_->setTitleColor_forState(plat::Color{1, 1, 1, 1}, plat::kControlStateNormal);
  view->acceptButton_->titleLabel()->setFont(KRAFonts::fontForRole(KRAFontRole::kraAccountSetupPromoContentButton));
  KRAOnTap(view->acceptButton_, "didPressAccept", std::move(acceptAction));
  view->addSubview(view->acceptButton_);
  return view;
}

void KRAPostixArchiveDisclosureContentView::layoutSubviews() {
  plat::View::layoutSubviews();
  const plat::Rect b = bounds();
  const plat::Size image = descriptionImageView_->sizeThatFits(plat::Size{});
  descriptionImageView_->setFrame(plat::RectMake(b.origin.x, b.origin.y, image.width, image.height));
  const float textWidth = std::max(0.0f, b.size.width - 2 * kTextSideInset);
  const float titleTop = b.origin.y + image.height + kTitleGapBelowImage;
  const float titleHeight = descriptionTitleLabel_->sizeThatFits(plat::Size{textWidth, 0}).height;
  descriptionTitleLabel_->setFrame(plat::RectMake(b.origin.x + kTextSideInset, titleTop, textWidth, titleHeight));
  const float descriptionTop = titleTop + titleHeight + kDescriptionGapBelowTitle;
  const float descriptionHeight = descriptionSubtitleLabel_->sizeThatFits(plat::Size{textWidth, 0}).height;
  descriptionSubtitleLabel_->setFrame(
      plat::RectMake(b.origin.x + kTextSideInset, descriptionTop, textWidth, descriptionHeight));
  acceptButton_->setFrame(plat::RectMake(b.origin.x + kButtonInset, b.origin.y + b.size.height - kButtonInset - kButtonHeight,
                                         std::max(0.0f, b.size.width - 2 * kButtonInset), kButtonHeight));
}

std::shared_ptr<KRAPostixArchiveDisclosureView> KRAPostixArchiveDisclosureView::initWithContentView(
    const std::shared_ptr<KRAPostixArchiveDisclosureContentView>& content) {
  auto view = make<KRAPostixArchiveDisclosureView>(plat::RectMake(0, 0, 320, 400));
  view->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
  view->contentView_ = content;
  view->addSubview(content);
  return view;
}

void KRAPostixArchiveDisclosureView::layoutSubviews() {
  plat::View::layoutSubviews();
  const plat::Rect b = bounds();
  contentView_->setFrame(plat::RectMake(b.origin.x + kCardInset, b.origin.y, std::max(0.0f, b.size.width - 2 * kCardInset),
                                        std::max(0.0f, b.size.height - kCardInset)));
}

std::shared_ptr<KRAPostixArchiveDisclosureViewController> KRAPostixArchiveDisclosureViewController::initWithDelegate(
    const std::weak_ptr<KRAPostixArchiveDisclosureViewControllerDelegate>& delegate) {
  std::shared_ptr<KRAPostixArchiveDisclosureViewController> c(new KRAPostixArchiveDisclosureViewController());
  c->delegate_ = delegate;
  return c;
}

void KRAPostixArchiveDisclosureViewController::loadView() {
  auto self = std::static_pointer_cast<KRAPostixArchiveDisclosureViewController>(shared_from_this());
  std::weak_ptr<KRAPostixArchiveDisclosureViewController> weak = self;
  auto content = KRAPostixArchiveDisclosureContentView::initWithDelegate(self, [weak] {
    if (auto me = weak.lock()) me->didPressAccept();
  });
  setView(KRAPostixArchiveDisclosureView::initWithContentView(content));
}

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
  page->configureWithContent(KRAPostixArchiveDisclosureViewController::initWithDelegate(page));
  return page;
}

void KRAPostixArchiveDisclosurePageViewController::report(bool accepted) {
  auto self = std::static_pointer_cast<KRAPostixArchiveDisclosurePageViewController>(shared_from_this());
  if (completionHandler_) completionHandler_(self, accepted);
}

bool KRAPostixArchiveDisclosurePageViewController::performAction_withObject(const std::string& selector,
                                                                          const KRFActionObject& object) {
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
  auto nav = navigationController();
  if (!nav) return;
  std::weak_ptr<KRFNavigationController> weakNav = nav;
  auto web = KRARefreshableWebNavigationPageViewController::initWithTitle_learnMoreURL_completionHandler(
      KRAStrings::stringForId(KRAStringId::add_user_learn_more_title), plat::URL::URLWithString(url),
      [weakNav](const std::shared_ptr<KRARefreshableWebNavigationPageViewController>& page) {
        if (auto nav = weakNav.lock()) nav->popViewController_animated_completion(page, true, nullptr);
      });
  nav->pushViewController_animated(web, true);
}
