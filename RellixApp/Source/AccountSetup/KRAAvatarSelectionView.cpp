#include "RellixApp/Source/AccountSetup/KRAAvatarSelectionView.h"

#include <algorithm>

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Platform/UI/Layer.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupLook.h"

namespace {
constexpr float kPhotoButtonTitleInset = 25;
constexpr float kPhotoButtonContentInset = -15;
constexpr float kPhotoButtonCornerRadius = 3;
constexpr float kPhotoButtonExtraWidth = 60;
constexpr float kPhotoButtonExtraHeight = 20;
}  // namespace

std::shared_ptr<KRAAvatarSelectionView> KRAAvatarSelectionView::initWithPerson_photoButtonHandler(
    const std::shared_ptr<KRMPerson>& person, std::function<void()> handler) {
  auto view = make<KRAAvatarSelectionView>(plat::RectMake(0, 0, 320, 400));
  view->person_ = person;
  view->photoButtonHandler_ = std::move(handler);
  view->setBackgroundColor(plat::Color{1, 1, 1, 1});

  auto label = [](KRAFontRole font, KRAColorRole color) {
    auto l = plat::Label::labelWithFrame(plat::Rect{});
    l->setNumberOfLines(0);
    l->setTextAlignment(plat::TextAlignment::Center);
    l->setBackgroundColor(std::nullopt);
    l->setFont(KRAFonts::fontForRole(font));
    l->setTextColor(KRAColorForRole(color));
    return l;
  };
  view->greetingLabel_ = label(KRAFontRole::kraAvatarSelectionGreeting, KRAColorRole::kraAvatarSelectionGreeting);
  std::string name;
  if (person) name = person->hasValidFirstName() ? person->firstName() : person->displayName();
  view->greetingLabel_->setText(
      KRAFormat(KRAStrings::stringForId(KRAStringId::avatar_selection_greeting_format), {name}));
  view->addSubview(view->greetingLabel_);
  view->messageLabel_ = label(KRAFontRole::kraAvatarSelectionMessage, KRAColorRole::kraAvatarSelectionMessage);
  view->addSubview(view->messageLabel_);

  view->avatarView_ = KRFAvatarView::avatarViewWithFrame(plat::RectMake(0, 0, kAvatarSide, kAvatarSide));
  view->avatarView_->setAvatarStyle(KRFAvatarStyleCircle);
  view->avatarView_->setPerson_withAvatarType(person, KRMAvatarTypeLarge);
  view->addSubview(view->avatarView_);

  view->photoButton_ = plat::Button::buttonWithType(plat::ButtonType::Custom);
  view->photoButton_->titleLabel()->setFont(KRAFonts::fontForRole(KRAFontRole::kraAvatarPhotoButtonTitle));
  // The title moves right of the camera and the content left, each by its
  // inset, without narrowing what the button fits.
  view->photoButton_->setTitleEdgeInsets(plat::EdgeInsets{0, kPhotoButtonTitleInset, 0, -kPhotoButtonTitleInset});
  view->photoButton_->setContentEdgeInsets(plat::EdgeInsets{0, kPhotoButtonContentInset, 0, -kPhotoButtonContentInset});
  view->photoButton_->layer()->setCornerRadius(kPhotoButtonCornerRadius);
  view->photoButton_->layer()->setMasksToBounds(true);
  view->photoButton_->layer()->setBorderColor(KRAColorForRole(KRAColorRole::kraOOBGrayButtonBorder));
  std::weak_ptr<KRAAvatarSelectionView> weak = view;
  KRAOnTap(view->photoButton_, "didSelectPhotoButton", [weak] {
    if (auto self = weak.lock()) self->didSelectPhotoButton();
  });
  view->addSubview(view->photoButton_);

  view->activityIndicatorView_ = plat::ActivityIndicatorView::activityIndicatorViewWithStyle(plat::ActivityIndicatorViewStyle::Gray);
  view->activityIndicatorView_->setHidesWhenStopped(true);
  view->addSubview(view->activityIndicatorView_);
  view->updateDisplay();
  return view;
}

void KRAAvatarSelectionView::updateDisplay() {
  avatarView_->requestAvatar();
  const bool hasAvatar = person_ && person_->hasAvatar();
  if (hasAvatar) {
    messageLabel_->setText(KRAStrings::stringForId(KRAStringId::avatar_confirmation_message));
    photoButton_->setBackgroundColor(KRAColorForRole(KRAColorRole::kraOOBGrayButtonBackground));
    photoButton_->setImage_forState(KRAImages::imageForId(kKRACameraGrayImageId), plat::kControlStateNormal);
    photoButton_->setTitle_forState(KRAStrings::stringForId(KRAStringId::avatar_change_photo_button_title),
                                    plat::kControlStateNormal);
    photoButton_->setTitleColor_forState(KRAColorForRole(KRAColorRole::kraAvatarSelectionChangePhotoButtonText),
                                         plat::kControlStateNormal);
    photoButton_->layer()->setBorderWidth(1);
  } else {
    messageLabel_->setText(KRAStrings::stringForId(KRAStringId::avatar_selection_message));
    photoButton_->setBackgroundColor(KRAColorForRole(KRAColorRole::kraAvatarSelectionAddPhotoButtonBackground));
    photoButton_->setImage_forState(KRAImages::imageForId(kKRACameraWhiteImageId), plat::kControlStateNormal);
    photoButton_->setTitle_forState(KRAStrings::stringForId(KRAStringId::avatar_add_photo_button_title),
                                    plat::kControlStateNormal);
    photoButton_->setTitleColor_forState(plat::Color{1, 1, 1, 1}, plat::kControlStateNormal);
    photoButton_->layer()->setBorderWidth(0);
  }
  setNeedsLayout();
}

void KRAAvatarSelectionView::showUploadActivityIndicator(bool show) {
  photoButton_->setHidden(show);
  if (show) {
    activityIndicatorView_->startAnimating();
  } else {
    activityIndicatorView_->stopAnimating();
  }
}

void KRAAvatarSelectionView::didSelectPhotoButton() {
  if (photoButtonHandler_) photoButtonHandler_();
}

void KRAAvatarSelectionView::layoutSubviews() {
  plat::View::layoutSubviews();
  const plat::Rect bounds = this->bounds();
  const float margin = std::max(0.0f, (bounds.size.width - kColumnWidth) / 2);
  const float column = std::max(0.0f, bounds.size.width - 2 * margin);
  const float midX = bounds.origin.x + bounds.size.width / 2;
  auto place = [midX](plat::View& v, plat::Size size, float top) {
    v.setFrame(plat::RectMake(midX - size.width / 2, top, size.width, size.height));
    return top + size.height;
  };
  float y = bounds.origin.y + kGap;
  const plat::Size greeting = greetingLabel_->sizeThatFits(plat::Size{column, 0});
  y = place(*greetingLabel_, plat::Size{std::min(greeting.width, column), greeting.height}, y) + kGap;
  const plat::Size message = messageLabel_->sizeThatFits(plat::Size{column, 0});
  y = place(*messageLabel_, plat::Size{column, message.height}, y) + kGap;
  y = place(*avatarView_, plat::Size{kAvatarSide, kAvatarSide}, y) + kGap;
  const plat::Size button = photoButton_->sizeThatFits(plat::Size{});
  place(*photoButton_, plat::Size{button.width + kPhotoButtonExtraWidth, button.height + kPhotoButtonExtraHeight}, y);
  const plat::Size spinner = activityIndicatorView_->sizeThatFits(plat::Size{});
  const plat::Rect f = photoButton_->frame();
  activityIndicatorView_->setFrame(plat::RectMake(f.origin.x + (f.size.width - spinner.width) / 2,
                                                  f.origin.y + (f.size.height - spinner.height) / 2, spinner.width,
                                                  spinner.height));
}

std::shared_ptr<KRAAvatarSelectionWrapperView> KRAAvatarSelectionWrapperView::initWithContentView(
    const std::shared_ptr<KRAAvatarSelectionView>& content) {
  auto view = make<KRAAvatarSelectionWrapperView>(plat::RectMake(0, 0, 320, 400));
  view->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
  view->contentView_ = content;
  if (content) view->addSubview(content);
  return view;
}

void KRAAvatarSelectionWrapperView::layoutSubviews() {
  plat::View::layoutSubviews();
  if (!contentView_) return;
  const plat::Rect b = bounds();
  contentView_->setFrame(plat::RectMake(b.origin.x + kInset, b.origin.y, std::max(0.0f, b.size.width - 2 * kInset),
                                        std::max(0.0f, b.size.height - kInset)));
}
