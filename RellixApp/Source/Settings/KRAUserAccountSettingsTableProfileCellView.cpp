/*
 * Shows an account's avatar, name, e-mail address and up to two lines from its profile.
 * setUserClient fills in what the account already knows, then asks for the profile; the answer
 * goes through setProfile, which shows the lines built by profileLinesForProfile. Taps on the
 * avatar and on the strip over it meet in didSelectEditPhoto, which hands over to
 * editPhotoHandler_ unless an upload is running. The owner reports uploads through
 * showUploadActivityIndicator, which sets the flag that blocks those taps.
 */
#include "RellixApp/Source/Settings/KRAUserAccountSettingsTableProfileCellView.h"

#include <algorithm>

#include "Common/Source/KRCAsyncRequest.h"
#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Controls/KRAViewUtilities.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "Model/Source/Implementation/KVexo/KRMPersonProfile.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Platform/UI/GestureRecognizer.h"

namespace {
constexpr float kMargin = 10;
constexpr float kNameToEmail = 5;
constexpr float kLineGap = 2;
constexpr float kEditPhotoCornerRadius = 2;
constexpr float kEditPhotoVerticalInset = 2;
constexpr int32_t kAvatarStyleRounded = 1;
constexpr int32_t kAvatarTypeSelf = 0;
}  // namespace

std::shared_ptr<KRAUserAccountSettingsTableProfileCellView>
KRAUserAccountSettingsTableProfileCellView::initWithStyle_reuseIdentifier(plat::TableViewCellStyle style,
                                                                          const std::string& reuseIdentifier) {
  auto cell = make<KRAUserAccountSettingsTableProfileCellView>(plat::RectMake(0, 0, 320, kFixedHeight));
  cell->configure(style, reuseIdentifier);
  // The cell owns the views whose handlers capture this, so a strong pointer would keep the cell
  // alive for good.
  std::weak_ptr<KRAUserAccountSettingsTableProfileCellView> weak =
      std::static_pointer_cast<KRAUserAccountSettingsTableProfileCellView>(cell->shared_from_this());

  cell->avatarView_ = KRFAvatarView::avatarViewWithFrame(plat::RectMake(0, 0, kAvatarSide, kAvatarSide));
  cell->avatarView_->setAvatarStyle(kAvatarStyleRounded);
  auto tap = plat::TapGestureRecognizer::tapGestureRecognizer();
  tap->addTarget_action([weak](plat::GestureRecognizer& recognizer) {
    if (recognizer.state() != plat::GestureRecognizerState::Ended) return;
    if (auto self = weak.lock()) self->didSelectEditPhoto();
  });
  cell->avatarView_->addGestureRecognizer(tap);

  auto button = plat::Button::buttonWithType(plat::ButtonType::Custom);
  button->setBackgroundColor(KRAColorForRole(KRAColorRole::kraProfileEditPhotoButton));
  button->titleLabel()->setFont(KRAFonts::fontForRole(KRAFontRole::kraProfileEditPhotoButtonTitle));
  button->setTitle_forState(KRAStrings::stringForId(KRAStringId::profile_edit_photo_button_title), plat::kControlStateNormal);
  button->setTitleColor_forState(KRAColorForRole(KRAColorRole::kraProfileEditPhotoButtonTitle), plat::kControlStateNormal);
  button->setTitleColor_forState(KRAColorForRole(KRAColorRole::kraProfileEditPhotoButtonTitleHighlighted),
                                 plat::kControlStateHighlighted);
  button->setContentEdgeInsets(plat::EdgeInsets{kEditPhotoVerticalInset, 0, kEditPhotoVerticalInset, 0});
  // The action is registered by name and its handler is attached under the same name on the next
  // line, so the two strings must stay equal.
  button->addTarget_action_forControlEvents(nullptr, "didSelectEditPhoto", plat::kControlEventTouchUpInside);
  button->setActionHandler("didSelectEditPhoto", [weak](const std::shared_ptr<plat::Responder>&) {
    if (auto self = weak.lock()) self->didSelectEditPhoto();
  });
  cell->editPhotoButton_ = button;

  cell->activityIndicator_ = plat::ActivityIndicatorView::activityIndicatorViewWithStyle(plat::ActivityIndicatorViewStyle::Gray);
  // This is why showUploadActivityIndicator only has to start and stop the spinner and never hides
  // it itself.
  cell->activityIndicator_->setHidesWhenStopped(true);

  auto label = [](KRAColorRole colour, KRAFontRole font) {
    auto l = plat::Label::labelWithFrame(plat::Rect{});
    l->setBackgroundColor(plat::Color{0, 0, 0, 0});
    l->setTextColor(KRAColorForRole(colour));
    l->setFont(KRAFonts::fontForRole(font));
    return l;
  };
  cell->nameLabel_ = label(KRAColorRole::kraEntityCellName, KRAFontRole::kraProfileName);
  cell->emailLabel_ = label(KRAColorRole::kraEntityCellSubtitle, KRAFontRole::kraEntityCellSubtitle);
  cell->subtextLabel1_ = label(KRAColorRole::kraEntityCellSubtitle, KRAFontRole::kraEntityCellSubtitle);
  cell->subtextLabel2_ = label(KRAColorRole::kraEntityCellSubtitle, KRAFontRole::kraEntityCellSubtitle);

  auto content = cell->contentView();
  // Order matters: the avatar goes in first so that the edit-photo strip and the spinner, which
  // share its area, lie over it.
  for (const std::shared_ptr<plat::View>& view :
       {std::static_pointer_cast<plat::View>(cell->avatarView_), std::static_pointer_cast<plat::View>(cell->editPhotoButton_),
        std::static_pointer_cast<plat::View>(cell->activityIndicator_), std::static_pointer_cast<plat::View>(cell->nameLabel_),
        std::static_pointer_cast<plat::View>(cell->emailLabel_), std::static_pointer_cast<plat::View>(cell->subtextLabel1_),
        std::static_pointer_cast<plat::View>(cell->subtextLabel2_)})
    content->addSubview(view);
  return cell;
}

// Collects lines in order of preference: occupation, the first current job, then the first school
// if there is still room. Each job or school gives one line, with both parts joined by a localized
// format, or whichever part is filled, or nothing when both are empty. A profile with no
// occupation, a current job with a title alone and a school with both parts gives the title, then
// the formatted school line, provided the maximum allows two.
std::vector<std::string> KRAUserAccountSettingsTableProfileCellView::profileLinesForProfile(const KRMPersonProfile& profile) {
  std::vector<std::string> lines;
  if (!profile.occupation().empty()) lines.push_back(profile.occupation());
  // Only the first current job counts, whatever it holds.
  for (const auto& job : profile.employments()) {
    // Null entries and past jobs are passed over without ending the search.
    if (!job || !job->isCurrent()) continue;
    if (!job->title().empty() && !job->employer().empty())
      lines.push_back(KRAFormat(KRAStrings::stringForId(KRAStringId::conversation_invitation_message_participant_employment),
                                {job->title(), job->employer()}));
    else if (!job->title().empty())
      lines.push_back(job->title());
    else if (!job->employer().empty())
      lines.push_back(job->employer());
    break;
  }
  // Only the first school is looked at: if that entry is null or empty, later ones are not tried.
  if (static_cast<int32_t>(lines.size()) < kMaximumProfileLines && !profile.educations().empty() &&
      profile.educations().front()) {
    const auto& school = *profile.educations().front();
    if (!school.majorConcentration().empty() && !school.school().empty())
      lines.push_back(KRAFormat(KRAStrings::stringForId(KRAStringId::conversation_invitation_message_participant_education),
                                {school.majorConcentration(), school.school()}));
    else if (!school.majorConcentration().empty())
      lines.push_back(school.majorConcentration());
    else if (!school.school().empty())
      lines.push_back(school.school());
  }
  // Occupation and job add at most two lines and a school is added only below the maximum, so this
  // cuts something only when the maximum is less than two.
  if (static_cast<int32_t>(lines.size()) > kMaximumProfileLines) lines.resize(kMaximumProfileLines);
  return lines;
}

void KRAUserAccountSettingsTableProfileCellView::setUserClient(const std::shared_ptr<KRMUserClient>& userClient) {
  userClient_ = userClient;
  // Cancel the earlier account's request before asking for the next, or its late answer could put
  // that account's lines under the new name.
  if (profileRequest_) profileRequest_->cancel();
  profileRequest_.reset();
  auto person = userClient ? userClient->selfPerson() : nullptr;
  avatarView_->setPerson_withAvatarType(person, kAvatarTypeSelf);
  nameLabel_->setText(person ? person->displayName() : std::string());
  emailLabel_->setText(userClient ? userClient->selfEmailAddress() : std::string());
  // The old lines are cleared now, since the new profile arrives later or, on failure, not at all.
  subtextLabel1_->setText("");
  subtextLabel2_->setText("");
  setNeedsLayout();
  // Without an account or a person the cell stays blank and nothing is requested.
  if (!person) return;
  std::weak_ptr<KRAUserAccountSettingsTableProfileCellView> weak =
      weakSelf<KRAUserAccountSettingsTableProfileCellView>();
  profileRequest_ = person->profileWithCompletionHandler([weak](int32_t code, std::shared_ptr<KRMPersonProfile> profile) {
    auto self = weak.lock();
    if (!self) return;
    // The request has finished, so it is dropped and a later setUserClient has nothing to cancel.
    // A failed result leaves the lines empty.
    self->profileRequest_.reset();
    if (KRMIsSuccessResultCode(code)) self->setProfile(profile);
  });
}

// A null profile clears both lines. The size tests cover profiles that give one line or none.
void KRAUserAccountSettingsTableProfileCellView::setProfile(const std::shared_ptr<KRMPersonProfile>& profile) {
  subtextLabel1_->setText("");
  subtextLabel2_->setText("");
  if (profile) {
    const auto lines = profileLinesForProfile(*profile);
    if (lines.size() > 0) subtextLabel1_->setText(lines[0]);
    if (lines.size() > 1) subtextLabel2_->setText(lines[1]);
  }
  // Label heights follow from their text, so new text needs a new layout pass.
  setNeedsLayout();
}

// Blocks editing twice over: the two controls stop taking touches, and isUploading_ stops
// didSelectEditPhoto however it is reached. Each call with true needs a later one with false, or
// editing stays off.
void KRAUserAccountSettingsTableProfileCellView::showUploadActivityIndicator(bool shown) {
  isUploading_ = shown;
  avatarView_->setUserInteractionEnabled(!shown);
  editPhotoButton_->setEnabled(!shown);
  if (shown)
    activityIndicator_->startAnimating();
  else
    activityIndicator_->stopAnimating();
}

// Sets the person again and then explicitly requests the avatar, which setUserClient does not do.
// The labels and any running profile request are left alone.
void KRAUserAccountSettingsTableProfileCellView::updateAvatar() {
  auto person = userClient_ ? userClient_->selfPerson() : nullptr;
  avatarView_->setPerson_withAvatarType(person, kAvatarTypeSelf);
  avatarView_->requestAvatar();
}

void KRAUserAccountSettingsTableProfileCellView::didSelectEditPhoto() {
  if (isUploading_) return;
  // Without a handler, a tap does nothing.
  if (editPhotoHandler_) editPhotoHandler_();
}

void KRAUserAccountSettingsTableProfileCellView::layoutSubviews() {
  // The base class lays out first, so that the content view's bounds read below are current.
  plat::TableViewCell::layoutSubviews();
  const plat::Rect bounds = contentView()->bounds();
  avatarView_->setFrame(plat::RectMake(kMargin, kMargin, kAvatarSide, kAvatarSide));
  // The edit-photo strip lies over the avatar's bottom, as wide as it.
  const float buttonHeight = editPhotoButton_->sizeThatFits(plat::Size{kAvatarSide, 0}).height;
  editPhotoButton_->setFrame(plat::RectMake(kMargin, kMargin + kAvatarSide - buttonHeight, kAvatarSide, buttonHeight));
  KRAViewUtilities::setRadius_forCorners(*editPhotoButton_, kEditPhotoCornerRadius,
                                         KRARectCornerBottomLeft | KRARectCornerBottomRight);
  const plat::Size spinner = activityIndicator_->sizeThatFits(plat::Size{});
  activityIndicator_->setFrame(plat::RectMake(kMargin + (kAvatarSide - spinner.width) / 2,
                                              kMargin + (kAvatarSide - spinner.height) / 2, spinner.width, spinner.height));
  const float left = kMargin + kAvatarSide + kMargin;
  // In a cell too narrow for any text the difference is negative, so it is held at zero.
  const float width = std::max(0.0f, bounds.size.width - left - kMargin);
  float top = kMargin;
  // Stacks the labels by moving top down past each one. A name 20 high fills 10 to 30, the e-mail
  // starts at 35, and if that is 16 high the first profile line starts at 53. The calls below must
  // therefore stay in display order.
  auto place = [&](const std::shared_ptr<plat::Label>& label, float gap) {
    top += gap;
    const float height = label->sizeThatFits(plat::Size{width, 0}).height;
    label->setFrame(plat::RectMake(left, top, width, height));
    top += height;
  };
  place(nameLabel_, 0);
  place(emailLabel_, kNameToEmail);
  place(subtextLabel1_, kLineGap);
  place(subtextLabel2_, kLineGap);
}
