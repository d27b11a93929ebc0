/*
 * Builds and lays out a row for one account, filling it from the client's own person and e-mail
 * address. The accessory is a single slot shared by the check mark and the disclosure arrow, so
 * setting one takes the place of the other. Creation makes all the subviews, and the later setters
 * rely on that without checking.
 */
#include "RellixApp/Source/Settings/KRAUserAccountTableCellView.h"

#include <algorithm>

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Tables/KRATableCellUtilities.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"

namespace {
constexpr float kAvatarLeft = 14;
constexpr float kAvatarVertical = 7;
constexpr float kAvatarToName = 7;
constexpr float kTextRight = 10;
constexpr float kNameTop = 5;
constexpr int32_t kAvatarStyleRounded = 1;
constexpr int32_t kAvatarTypeSelf = 0;
}  // namespace

// The starting width of 320 is provisional, and the avatar and labels begin with empty frames,
// because layoutSubviews places them from the real bounds. The check mark is made here but not
// shown; it becomes visible when set as the accessory.
std::shared_ptr<KRAUserAccountTableCellView> KRAUserAccountTableCellView::initWithStyle_reuseIdentifier(
    plat::TableViewCellStyle style, const std::string& reuseIdentifier) {
  auto cell = make<KRAUserAccountTableCellView>(plat::RectMake(0, 0, 320, kFixedHeight));
  cell->configure(style, reuseIdentifier);
  cell->selectedCheckMark_ = plat::ImageView::imageViewWithImage(KRAImages::imageForIconId(kCheckMarkIconId));
  cell->avatarView_ = KRFAvatarView::avatarViewWithFrame(plat::Rect{});
  cell->avatarView_->setAvatarStyle(kAvatarStyleRounded);
  cell->nameLabel_ = plat::Label::labelWithFrame(plat::Rect{});
  cell->nameLabel_->setBackgroundColor(plat::Color{0, 0, 0, 0});
  cell->nameLabel_->setTextColor(KRAColorForRole(KRAColorRole::kraEntityCellName));
  cell->nameLabel_->setFont(KRAFonts::fontForRole(KRAFontRole::kraEntityCellName));
  cell->emailLabel_ = plat::Label::labelWithFrame(plat::Rect{});
  cell->emailLabel_->setBackgroundColor(plat::Color{0, 0, 0, 0});
  cell->emailLabel_->setTextColor(KRAColorForRole(KRAColorRole::kraEntityCellSubtitle));
  cell->emailLabel_->setFont(KRAFonts::fontForRole(KRAFontRole::kraEntityCellSubtitle));
  cell->contentView()->addSubview(cell->avatarView_);
  cell->contentView()->addSubview(cell->nameLabel_);
  cell->contentView()->addSubview(cell->emailLabel_);
  return cell;
}

// A null client, or one without a person, leads to empty text instead of what an earlier account
// left in the labels. The layout is asked for again because label heights are measured from their
// text.
void KRAUserAccountTableCellView::setUserClient(const std::shared_ptr<KRMUserClient>& userClient) {
  userClient_ = userClient;
  auto person = userClient ? userClient->selfPerson() : nullptr;
  avatarView_->setPerson_withAvatarType(person, kAvatarTypeSelf);
  nameLabel_->setText(person ? person->displayName() : std::string());
  emailLabel_->setText(userClient ? userClient->selfEmailAddress() : std::string());
  setNeedsLayout();
}

// Compares with the one stored check mark, so a disclosure arrow does not count as checked. The
// first test matters for a row without any accessory.
bool KRAUserAccountTableCellView::isChecked() const { return accessoryView() && accessoryView() == selectedCheckMark_; }

// Passing false does more than remove the check mark: it clears a disclosure arrow too and puts
// back the normal text colours.
void KRAUserAccountTableCellView::setIsChecked(bool checked) {
  hasDisclosureIndicator_ = false;
  setAccessoryView(checked ? selectedCheckMark_ : nullptr);
  nameLabel_->setTextColor(KRAColorForRole(checked ? KRAColorRole::kraUserAccountSelectedName : KRAColorRole::kraEntityCellName));
  emailLabel_->setTextColor(
      KRAColorForRole(checked ? KRAColorRole::kraUserAccountSelectedSubtitle : KRAColorRole::kraEntityCellSubtitle));
}

// Makes a new arrow view each time, and passing false empties the accessory whatever it was, a
// check mark included.
void KRAUserAccountTableCellView::setHasDisclosureIndicator(bool hasIndicator) {
  hasDisclosureIndicator_ = hasIndicator;
  setAccessoryView(hasIndicator ? plat::ImageView::imageViewWithImage(
                                      KRAImages::imageForId(KRATableCellUtilities::kNavigationAccessoryImage))
                                : nullptr);
}

void KRAUserAccountTableCellView::layoutSubviews() {
  plat::TableViewCell::layoutSubviews();
  const plat::Rect bounds = contentView()->bounds();
  // At the fixed height of 50 the avatar's side is 50 - 2 * 7 = 36. A row lower than 14 gives 0
  // instead of a negative size.
  const float side = std::max(0.0f, bounds.size.height - 2 * kAvatarVertical);
  avatarView_->setFrame(plat::RectMake(kAvatarLeft, kAvatarVertical, side, side));
  // The text starts at 14 + 36 + 7 = 57. In a content view 320 wide that leaves 320 - 57 - 10 =
  // 253 for both labels.
  const float left = kAvatarLeft + side + kAvatarToName;
  const float width = std::max(0.0f, bounds.size.width - left - kTextRight);
  const float nameHeight = nameLabel_->sizeThatFits(plat::Size{width, 0}).height;
  nameLabel_->setFrame(plat::RectMake(left, kNameTop, width, nameHeight));
  const float emailHeight = emailLabel_->sizeThatFits(plat::Size{width, 0}).height;
  // Placed directly under the name using its measured height, so a larger name font pushes the
  // address down. A name 20 high puts it at 5 + 20 = 25.
  emailLabel_->setFrame(plat::RectMake(left, kNameTop + nameHeight, width, emailHeight));
}
