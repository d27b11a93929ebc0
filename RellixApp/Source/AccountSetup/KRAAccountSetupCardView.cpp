/*
 * Builds and lays out the white card and the page around it, and pushes the web page behind a
 * card's link. A subclass calls buildCard or placeCard once from its factory, before the first
 * layout, since the layout methods use the subviews without null tests. Layout runs from the
 * outside in: the page view sets the card's frame, and the card then stacks image, title and
 * description from the top and pins the button to the foot.
 */
#include "RellixApp/Source/AccountSetup/KRAAccountSetupCardView.h"

#include <algorithm>

#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupLook.h"
#include "RellixApp/Source/AccountSetup/KRARefreshableWebNavigationPageViewController.h"

// Each call creates and adds a fresh set of subviews, so a second call would leave the first set
// on the card. The description label gets its font, colours and delegate here, but its text must
// be set afterwards by the caller.
void KRAAccountSetupCardContentView::buildCard(const KRAAccountSetupCard& card,
                                               const std::weak_ptr<KRFStyledLabelDelegate>& linkDelegate,
                                               std::function<void()> acceptAction) {
  setBackgroundColor(plat::Color{1, 1, 1, 1});
  descriptionImageView_ = plat::ImageView::imageViewWithImage(KRAImages::imageForId(card.imageId));
  addSubview(descriptionImageView_);

  descriptionTitleLabel_ = plat::Label::labelWithFrame(plat::Rect{});
  descriptionTitleLabel_->setNumberOfLines(card.titleLines);
  descriptionTitleLabel_->setFont(KRAFonts::fontForRole(KRAFontRole::kraAccountSetupPromoContentTitle));
  descriptionTitleLabel_->setTextColor(KRAColorForRole(KRAColorRole::kraAccountSetupPromoContentTitle));
  descriptionTitleLabel_->setText(card.title);
  addSubview(descriptionTitleLabel_);

  descriptionSubtitleLabel_ = KRFStyledLabel::labelWithFrame(plat::Rect{});
  // Zero lifts the line limit, so the description wraps over as many lines as its text takes.
  descriptionSubtitleLabel_->setNumberOfLines(0);
  descriptionSubtitleLabel_->setFont(KRAFonts::fontForRole(KRAFontRole::kraAccountSetupPromoContentSubtitle));
  descriptionSubtitleLabel_->setTextColor(KRAColorForRole(KRAColorRole::kraAccountSetupPromoContentSubtitle));
  descriptionSubtitleLabel_->setLinkColor(KRAColorForRole(KRAColorRole::kraAccountSetupPromoContentLink));
  descriptionSubtitleLabel_->setDelegate(linkDelegate);
  addSubview(descriptionSubtitleLabel_);

  acceptButton_ = plat::Button::buttonWithType(plat::ButtonType::Custom);
  KRASetStretchableBackgroundImage(*acceptButton_, kKRABlueTempBackgroundImageId, plat::kControlStateNormal);
  acceptButton_->setTitle_forState(card.buttonTitle, plat::kControlStateNormal);
  acceptButton_->setTitleColor_forState(plat::Color{1, 1, 1, 1}, plat::kControlStateNormal);
  acceptButton_->titleLabel()->setFont(KRAFonts::fontForRole(KRAFontRole::kraAccountSetupPromoContentButton));
  KRAOnTap(acceptButton_, card.acceptActionName, std::move(acceptAction));
  addSubview(acceptButton_);
}

void KRAAccountSetupCardContentView::layoutSubviews() {
  plat::View::layoutSubviews();
  const plat::Rect b = bounds();
  // The image keeps the size it reports and is not scaled to the card; its height decides where
  // the title begins.
  const plat::Size image = descriptionImageView_->sizeThatFits(plat::Size{});
  descriptionImageView_->setFrame(plat::RectMake(b.origin.x, b.origin.y, image.width, image.height));
  // On a card 306 wide the text gets 306 - 2 * 30 = 246. A card narrower than 60 would give a
  // negative width, which is held at 0.
  const float textWidth = std::max(0.0f, b.size.width - 2 * kTextSideInset);
  const float titleTop = b.origin.y + image.height + kTitleGapBelowImage;
  // Just the height is taken from the answer; the frame keeps the full text width, so a short
  // title does not narrow its label. The description below is measured the same way.
  const float titleHeight = descriptionTitleLabel_->sizeThatFits(plat::Size{textWidth, 0}).height;
  descriptionTitleLabel_->setFrame(plat::RectMake(b.origin.x + kTextSideInset, titleTop, textWidth, titleHeight));
  const float descriptionTop = titleTop + titleHeight + kDescriptionGapBelowTitle;
  const float descriptionHeight = descriptionSubtitleLabel_->sizeThatFits(plat::Size{textWidth, 0}).height;
  descriptionSubtitleLabel_->setFrame(
      plat::RectMake(b.origin.x + kTextSideInset, descriptionTop, textWidth, descriptionHeight));
  // Measured from the foot and not from the text: in a card 306 by 393 the button starts at 393 -
  // 14 - 36 = 343 and is 306 - 28 = 278 wide.
  acceptButton_->setFrame(plat::RectMake(b.origin.x + kButtonInset, b.origin.y + b.size.height - kButtonInset - kButtonHeight,
                                         std::max(0.0f, b.size.width - 2 * kButtonInset), kButtonHeight));
}

void KRAAccountSetupCardPageView::placeCard(const std::shared_ptr<KRAAccountSetupCardContentView>& card) {
  setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
  card_ = card;
  addSubview(card);
}

void KRAAccountSetupCardPageView::layoutSubviews() {
  plat::View::layoutSubviews();
  const plat::Rect b = bounds();
  // The card is flush with the top and inset on the other three sides: a page of 320 by 400 gives
  // a card at x 7, 306 wide and 393 high. Sizes smaller than the insets end at 0.
  card_->setFrame(plat::RectMake(b.origin.x + kCardInset, b.origin.y, std::max(0.0f, b.size.width - 2 * kCardInset),
                                 std::max(0.0f, b.size.height - kCardInset)));
}

void KRAPushAccountSetupLearnMorePage(const std::shared_ptr<KRFNavigationController>& navigation,
                                      const std::string& url) {
  if (!navigation) return;
  // The stack holds the web page and the page holds its handler, so a strong pointer to the stack
  // would keep all of them alive in a ring.
  std::weak_ptr<KRFNavigationController> weakNavigation = navigation;
  auto web = KRARefreshableWebNavigationPageViewController::initWithTitle_learnMoreURL_completionHandler(
      KRAStrings::stringForId(KRAStringId::add_user_learn_more_title), plat::URL::URLWithString(url),
      [weakNavigation](const std::shared_ptr<KRARefreshableWebNavigationPageViewController>& page) {
        // Names the page to pop instead of popping whatever is on top at that moment.
        if (auto navigation = weakNavigation.lock()) navigation->popViewController_animated_completion(page, true, nullptr);
      });
  navigation->pushViewController_animated(web, true);
}
