/*
 * Turns one chosen entity into a ready-sized token. buttonWithEntity hands a new button to
 * initWithEntity, which stores the entity, picks the backgrounds, makes the label and an optional
 * icon, and then sets the insets and sizes the button. The kind of entity is found by dynamic
 * casts at each step, so a new kind needs a place in the name, icon and background choices alike.
 * Each view is sized as it is made, and the steps after it work from its frame.
 */
#include "RellixApp/Source/Compose/KRAEntityButton.h"

#include <algorithm>

#include "Framework/Source/Controls/KRAViewUtilities.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Model/Source/Implementation/Avatars/KRMAvatar.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoCircle.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "RellixApp/Source/Compose/KRAComposeLocalContactEntity.h"
#include "RellixApp/Source/People/KRACircleTableCellView.h"

namespace {
constexpr int32_t kExtendedCircleImageId = 88;
constexpr int32_t kPublicCircleIconImageId = 89;
constexpr int32_t kCirclesIconId = 60;
constexpr float kLeftInset = 7;
constexpr float kRightInset = 14;

// Null covers an entity that is no person, a person without an avatar and an avatar that yields no
// cached image. Both the left inset and the icon are decided through this function, so they agree
// on whether an avatar is shown.
std::shared_ptr<plat::Image> avatarImageOf(const KRMEntityRef& entity) {
  auto person = std::dynamic_pointer_cast<KRMPerson>(entity);
  if (!person || !person->hasAvatar() || !person->avatar()) return nullptr;
  return person->avatar()->cachedAvatarForType(0);
}

// A circle of another class has no circle type to read here and counts as not public, so it keeps
// the normal background.
bool isPublicCircle(const KRMEntityRef& entity) {
  auto circle = std::dynamic_pointer_cast<KRMKVexoCircle>(entity);
  return circle && circle->circleType() == KRACircleTypePublic;
}

// The icon and the name side by side, centred on one line.
class KRAEntityButtonContent : public plat::View {
 public:
  // Both views must be non-null and already sized: sizeThatFits reads their frames and does not
  // measure them again.
  static std::shared_ptr<KRAEntityButtonContent> contentWith(std::shared_ptr<plat::View> icon,
                                                             std::shared_ptr<plat::Label> label) {
    auto content = make<KRAEntityButtonContent>(plat::Rect{});
    content->setBackgroundColor(plat::Color{0, 0, 0, 0});
    content->icon_ = std::move(icon);
    content->label_ = std::move(label);
    content->addSubview(content->icon_);
    content->addSubview(content->label_);
    return content;
  }
  // Ignores the size offered. A 30 by 30 icon and an 80 by 18 label give 30 + 7 + 80 = 117 wide
  // and 30 high.
  plat::Size sizeThatFits(plat::Size) const override {
    const plat::Size icon = icon_->frame().size, label = label_->frame().size;
    return {icon.width + KRAEntityButton::kIconGap + label.width, std::max(icon.height, label.height)};
  }
  void layoutSubviews() override {
    const float height = bounds().size.height;
    const plat::Size icon = icon_->frame().size, label = label_->frame().size;
    icon_->setFrame(plat::RectMake(0, (height - icon.height) / 2, icon.width, icon.height));
    const float x = icon.width + KRAEntityButton::kIconGap;
    // The icon keeps its width and the label takes what is left. At 100 wide with a 30 wide icon
    // the label starts at 37 and gets 63, so a longer name is cut at its tail; below 37 the width
    // stops at 0 instead of going negative.
    label_->setFrame(plat::RectMake(x, (height - label.height) / 2, std::max(0.f, bounds().size.width - x), label.height));
  }

 protected:
  KRAEntityButtonContent() = default;
  friend class plat::View;

 private:
  std::shared_ptr<plat::View> icon_;
  std::shared_ptr<plat::Label> label_;
};
}  // namespace

std::shared_ptr<KRAEntityButton> KRAEntityButton::buttonWithEntity(const KRMEntityRef& entity) {
  auto button = make<KRAEntityButton>(plat::Rect{});
  button->initWithEntity(entity);
  return button;
}

// The image is loaded and measured on the first call; later calls return the stored height.
float KRAEntityButton::fixedHeight() {
  // In points, as an image view shows it.
  static const float height = [] {
    auto view = plat::ImageView::imageViewWithImage(KRAImages::imageForId(kNormalImageId));
    view->sizeToFit();
    return view->frame().size.height;
  }();
  return height;
}

// An entity of none of these kinds, or a null one, gives an empty name.
std::string KRAEntityButton::nameOfEntity(const KRMEntityRef& entity) {
  if (auto person = std::dynamic_pointer_cast<KRMConversationsPerson>(entity)) return person->displayName();
  if (auto circle = std::dynamic_pointer_cast<KRMConversationsCircle>(entity)) return circle->displayName();
  if (auto contact = std::dynamic_pointer_cast<KRAComposeLocalContactEntity>(entity))
    return contact->localContact()->displayName();
  return {};
}

void KRAEntityButton::initWithEntity(const KRMEntityRef& entity) {
  configureViewButton();
  // Set before the steps below, since the background, the label and the icon are all chosen from
  // entity_.
  entity_ = entity;
  updateBackground();
  const float height = fixedHeight();
  auto view = createButtonViewForHeight(height);
  setButtonView(view);
  // Splits the spare height evenly: a label 18 high in a token of 30 gets 6 above and 6 below,
  // which adds up to 30 again. An avatar is as tall as the token and leaves 0; taller content is
  // held at 0 too.
  const float vertical = std::max(0.f, (height - view->frame().size.height) / 2);
  // An avatar sits flush with the token's round left end.
  const float left = avatarImageOf(entity) ? 0 : kLeftInset;
  setContentEdgeInsets(plat::EdgeInsets{vertical, left, vertical, kRightInset});
  sizeToFit();
}

void KRAEntityButton::updateBackground() {
  auto pressed = KRAImages::imageForId(kSelectedImageId);
  setBackgroundImage_forState(pressed, plat::kControlStateHighlighted);
  setBackgroundImage_forState(pressed, plat::kControlStateSelected);
  // An extended circle has its own icon but shares the normal background.
  setBackgroundImage_forState(KRAImages::imageForId(isPublicCircle(entity_) ? kPublicCircleImageId : kNormalImageId),
                              plat::kControlStateNormal);
}

std::shared_ptr<plat::Label> KRAEntityButton::createLabel() const {
  auto label = plat::Label::labelWithFrame(plat::Rect{});
  label->setText(nameOfEntity(entity_));
  label->setFont(KRAFonts::fontForRole(KRAFontRole::kraEntityButtonName));
  label->setTextColor(plat::Color{1, 1, 1, 1});
  label->setBackgroundColor(plat::Color{0, 0, 0, 0});
  label->setNumberOfLines(1);
  label->setLineBreakMode(plat::LineBreakMode::TruncateTail);
  label->setClipsToBounds(true);
  // Comes after the text and font are set, because the later steps measure the label by its frame.
  label->sizeToFit();
  return label;
}

std::shared_ptr<plat::View> KRAEntityButton::createIconViewForHeight(float height) const {
  if (std::dynamic_pointer_cast<KRAComposeLocalContactEntity>(entity_)) {
    // The contact is being looked up on the service.
    auto spinner = plat::ActivityIndicatorView::activityIndicatorViewWithStyle(plat::ActivityIndicatorViewStyle::Gray);
    spinner->startAnimating();
    spinner->sizeToFit();
    return spinner;
  }
  // A person without a cached avatar ends here with null, and the token then shows the name alone.
  if (std::dynamic_pointer_cast<KRMPerson>(entity_)) {
    auto image = avatarImageOf(entity_);
    if (!image) return nullptr;
    auto avatar = plat::ImageView::imageViewWithImage(image);
    avatar->setContentMode(plat::ContentMode::ScaleAspectFill);
    avatar->setFrame(plat::RectMake(0, 0, height, height));
    // A radius of half the height makes the left end a half circle, 15 for a square of 30. The
    // right corners stay square, next to the name.
    KRAViewUtilities::setRadius_forCorners(*avatar, height / 2, KRARectCornerTopLeft | KRARectCornerBottomLeft);
    return avatar;
  }
  if (auto circle = std::dynamic_pointer_cast<KRMConversationsCircle>(entity_)) {
    auto vexo = std::dynamic_pointer_cast<KRMKVexoCircle>(circle);
    // A circle of another class has no type to read, so 0 stands in for it.
    const uint32_t type = vexo ? vexo->circleType() : 0;
    auto image = type == KRACircleTypeExtended ? KRAImages::imageForId(kExtendedCircleImageId)
                 : type == KRACircleTypePublic ? KRAImages::imageForId(kPublicCircleIconImageId)
                                               : KRAImages::imageForIconId(kCirclesIconId);
    auto icon = plat::ImageView::imageViewWithImage(image);
    icon->sizeToFit();
    return icon;
  }
  return nullptr;
}

std::shared_ptr<plat::View> KRAEntityButton::createButtonViewForHeight(float height) {
  label_ = createLabel();
  iconView_ = createIconViewForHeight(height);
  if (!iconView_) return label_;
  auto content = KRAEntityButtonContent::contentWith(iconView_, label_);
  // contentWith starts from an empty frame, and initWithEntity needs this view's real height for
  // the insets.
  content->sizeToFit();
  return content;
}
