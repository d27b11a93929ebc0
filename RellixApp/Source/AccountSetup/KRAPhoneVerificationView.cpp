/*
 * Builds the phone-number step and turns taps in it into delegate calls. The view keeps no phone
 * state of its own: the owner reads the field through its accessor and pushes the country and
 * error text back in through the setters, which request a new layout. Button taps arrive through
 * blocks that hold the view weakly, while link taps arrive through the styled label callback.
 * layoutSubviews then stacks the parts from top to bottom, measuring each one for the current
 * width.
 */
#include "RellixApp/Source/AccountSetup/KRAPhoneVerificationView.h"

#include <algorithm>

#include "Common/Source/PlatformKit/KRCPhoneNumberUtilities.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Text/KRFAttributedStringHTMLParser.h"
#include "Platform/UI/Layer.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupLook.h"

namespace {
constexpr float kSelectorInset = 8;
constexpr float kSelectorStackGap = 4;
constexpr float kSelectorStackVerticalInset = 7;
constexpr float kSelectorStackSideInset = 10;
constexpr float kFieldTextInset = 13;
constexpr float kVerifyButtonSideInset = 20;
constexpr float kInfoTop = 10;
constexpr float kSelectorGap = 5;
constexpr float kFieldGap = 5;
constexpr float kSkipGap = 2;
constexpr float kSubtitleGap = 8;
constexpr float kErrorGap = 21;
}  // namespace

// The labels are made here, not in the constructor, and the setters and getters use them without a
// null check, so a button has to come from this factory.
std::shared_ptr<KRACountrySelectorViewButton> KRACountrySelectorViewButton::initWithFrame(plat::Rect frame) {
  auto button = make<KRACountrySelectorViewButton>(frame);
  button->configureViewButton();
  button->setBackgroundImage_forState(KRAImageWithColor(KRAColorForRole(KRAColorRole::kraOOBGrayButtonBackground)),
                                      plat::kControlStateNormal);
  button->setBackgroundImage_forState(
      KRAImageWithColor(KRAColorForRole(KRAColorRole::kraOOBGrayButtonSelectedBackground)), plat::kControlStateHighlighted);
  KRAApplyGrayButtonLook(*button, false);
  button->setContentEdgeInsets(plat::EdgeInsets{kSelectorInset, kSelectorInset, kSelectorInset, kSelectorInset});
  auto label = [] {
    auto l = plat::Label::labelWithFrame(plat::Rect{});
    l->setFont(KRAFonts::fontForRole(KRAFontRole::kraPhoneVerificationContent));
    l->setTextColor(KRAColorForRole(KRAColorRole::kraPhoneVerificationButtonText));
    l->setBackgroundColor(std::nullopt);
    return l;
  };
  button->content_ = plat::View::viewWithFrame(plat::Rect{});
  // The content covers the button's face; with interaction off, touches on the name or code go to
  // the button and its action block runs.
  button->content_->setUserInteractionEnabled(false);
  button->countryNameLabel_ = label();
  button->countryCodeLabel_ = label();
  button->countryCodeLabel_->setTextAlignment(plat::TextAlignment::Right);
  button->content_->addSubview(button->countryNameLabel_);
  button->content_->addSubview(button->countryCodeLabel_);
  button->setButtonView(button->content_);
  return button;
}

// Setting the same name again returns early and costs no layout. A new name can change the width
// the button asks for.
void KRACountrySelectorViewButton::setCountryName(const std::string& name) {
  if (countryNameLabel_->text() == name) return;
  countryNameLabel_->setText(name);
  setNeedsLayout();
}

void KRACountrySelectorViewButton::setCountryCode(const std::string& code) {
  if (countryCodeLabel_->text() == code) return;
  countryCodeLabel_->setText(code);
  setNeedsLayout();
}

// Adds the padding around the labels to the button's content insets. A name of 80 by 17 and a code
// of 30 by 17 need 80 + 4 + 30 + 20 + 16 = 150 across and 17 + 14 + 16 = 47 down. The offered
// width wins when it is larger, so the button fills a 278 wide column, and a longer name can make
// it ask for more.
plat::Size KRACountrySelectorViewButton::sizeThatFits(plat::Size size) const {
  const plat::Size name = countryNameLabel_->sizeThatFits(plat::Size{});
  const plat::Size code = countryCodeLabel_->sizeThatFits(plat::Size{});
  const plat::EdgeInsets insets = contentEdgeInsets();
  const float height = std::max(name.height, code.height) + 2 * kSelectorStackVerticalInset + insets.top + insets.bottom;
  const float width = name.width + kSelectorStackGap + code.width + 2 * kSelectorStackSideInset + insets.left + insets.right;
  return plat::Size{std::max(size.width, width), height};
}

// The base layout goes first because content_'s bounds are read right after it and nothing in this
// class sets that frame.
void KRACountrySelectorViewButton::layoutSubviews() {
  KRFViewButton::layoutSubviews();
  const plat::Rect b = content_->bounds();
  const float height = std::max(0.0f, b.size.height - 2 * kSelectorStackVerticalInset);
  const float codeWidth = countryCodeLabel_->sizeThatFits(plat::Size{}).width;
  const float right = b.size.width - kSelectorStackSideInset;
  // The code keeps its width; the name takes the rest.
  countryCodeLabel_->setFrame(plat::RectMake(right - codeWidth, kSelectorStackVerticalInset, codeWidth, height));
  // In a content view 262 wide with a code of 30, the right edge is 252 and the code starts at
  // 222. The name gets 252 - 30 - 4 - 10 = 208, from 10 to 218, which leaves the gap of 4. A code
  // that uses up the row brings the name down to 0.
  const float nameWidth = std::max(0.0f, right - codeWidth - kSelectorStackGap - kSelectorStackSideInset);
  countryNameLabel_->setFrame(plat::RectMake(kSelectorStackSideInset, kSelectorStackVerticalInset, nameWidth, height));
}

// Creates the parts and wires them before the view is returned; the other methods use them
// unchecked. The delegate is held weakly, so its owner has to keep it alive, and taps after it has
// gone do nothing.
std::shared_ptr<KRAPhoneVerificationView> KRAPhoneVerificationView::initWithDelegate(
    const std::weak_ptr<KRAPhoneVerificationViewDelegate>& delegate) {
  auto view = make<KRAPhoneVerificationView>(plat::RectMake(0, 0, 320, 400));
  view->delegate_ = delegate;
  view->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
  // The blocks below are stored by buttons that this view owns. Capturing the shared pointer
  // instead would make a cycle and the view would never be freed.
  std::weak_ptr<KRAPhoneVerificationView> weak = view;

  view->countrySelectorButton_ = KRACountrySelectorViewButton::initWithFrame(plat::Rect{});
  view->countrySelectorButton_->setActionBlock([weak](KRFViewButton&) {
    auto self = weak.lock();
    if (!self) return;
    if (auto d = self->delegate_.lock()) d->didSelectCountryChooser();
  });
  view->addSubview(view->countrySelectorButton_);

  auto styled = [](const std::string& html) {
    auto label = KRFStyledLabel::labelWithFrame(plat::Rect{});
    // Zero lifts the line limit, so the text wraps and layoutSubviews can give the label the
    // height it needs at the column's width.
    label->setNumberOfLines(0);
    label->setFont(KRAFonts::fontForRole(KRAFontRole::kraPhoneVerificationSubtitle));
    label->setTextColor(KRAColorForRole(KRAColorRole::kraPhoneVerificationBody));
    label->setAttributedString(attributedStringWithHTMLString(html));
    return label;
  };
  view->infoTextLabel_ = styled(KRAStrings::stringForId(KRAStringId::phone_verification_info));
  view->addSubview(view->infoTextLabel_);
  view->infoSubtitleTextLabel_ = styled(KRAStrings::stringForId(KRAStringId::phone_verification_info_subtitle));
  // This label and the skip label report their links to the view; the info text above is given no
  // delegate.
  view->infoSubtitleTextLabel_->setDelegate(view);
  view->addSubview(view->infoSubtitleTextLabel_);

  view->verifyButton_ = plat::Button::buttonWithType(plat::ButtonType::Custom);
  view->verifyButton_->setTitle_forState(KRAStrings::stringForId(KRAStringId::phone_verification_verify_button),
                                         plat::kControlStateNormal);
  view->verifyButton_->setTitleColor_forState(plat::Color{1, 1, 1, 1}, plat::kControlStateNormal);
  view->verifyButton_->titleLabel()->setFont(KRAFonts::fontForRole(KRAFontRole::kraPhoneVerificationContent));
  KRASetStretchableBackgroundImage(*view->verifyButton_, kKRABlueButtonImageId, plat::kControlStateNormal);
  KRASetStretchableBackgroundImage(*view->verifyButton_, kKRABlueButtonPressedImageId, plat::kControlStateHighlighted);
  view->verifyButton_->setContentEdgeInsets(plat::EdgeInsets{0, kVerifyButtonSideInset, 0, kVerifyButtonSideInset});
  // Fixes the button's size, so it has to follow the title, font and insets. layoutSubviews later
  // reads this frame's height as the least height of the number field.
  view->verifyButton_->sizeToFit();
  // Starts disabled, and nothing in this class enables it; the owner does that through
  // verifyButton().
  view->verifyButton_->setEnabled(false);
  KRAOnTap(view->verifyButton_, "didPressVerify", [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (auto d = self->delegate_.lock()) d->didPressVerify();
  });

  auto field = KRAPhoneNumberTextField::initWithFrame(plat::Rect{});
  // The delegate type extends the text field's delegate, so editing events go straight to the
  // owner without passing through this view.
  field->setTextFieldDelegate(delegate);
  field->setBackgroundColor(plat::Color{1, 1, 1, 1});
  field->setFont(KRAFonts::fontForRole(KRAFontRole::kraPhoneVerificationContent));
  field->setTextColor(KRAColorForRole(KRAColorRole::kraPhoneVerificationBody));
  field->setKeyboardType(plat::KeyboardType::NumberPad);
  field->setPlaceholder(KRAStrings::stringForId(KRAStringId::phone_verification_phone_number_entry_placeholder));
  field->setTextEdgeInsets(plat::EdgeInsets{kFieldTextInset, kFieldTextInset, kFieldTextInset, kFieldTextInset});
  // The button becomes a subview of the field, which also places it. That is why it is not added
  // to this view and gets no frame in layoutSubviews.
  field->setRightView(view->verifyButton_);
  field->layer()->setBorderWidth(1);
  field->layer()->setBorderColor(KRAColorForRole(KRAColorRole::kraPhoneVerificationInputBorder));
  view->phoneNumberTextField_ = field;
  view->addSubview(field);

  view->skipPhoneVerificationLabel_ = KRFStyledLabel::labelWithFrame(plat::Rect{});
  view->skipPhoneVerificationLabel_->setFont(KRAFonts::fontForRole(KRAFontRole::kraPhoneVerificationSubtitle));
  // The link tag has no target. It is there to make the text tappable, and the callback recognises
  // the tap by its label and not by a URL.
  view->skipPhoneVerificationLabel_->setAttributedString(attributedStringWithHTMLString(
      KRAFormat("<a>%@</a>", {KRAStrings::stringForId(KRAStringId::phone_verification_skip)})));
  view->skipPhoneVerificationLabel_->setDelegate(view);
  view->addSubview(view->skipPhoneVerificationLabel_);

  view->phoneNumberErrorLabel_ = plat::Label::labelWithFrame(plat::Rect{});
  view->phoneNumberErrorLabel_->setFont(KRAFonts::fontForRole(KRAFontRole::kraPhoneVerificationSubtitle));
  view->phoneNumberErrorLabel_->setTextColor(KRAColorForRole(KRAColorRole::kraPhoneVerificationErrorText));
  view->phoneNumberErrorLabel_->setBackgroundColor(std::nullopt);
  view->addSubview(view->phoneNumberErrorLabel_);

  // Shows a country from the start, taken from the default region. A region missing from the
  // mapping gives an empty calling code, so the button shows the name with a bare "+".
  const std::string region = KRCDefaultPhoneRegionCode();
  const auto& codes = KRCRegionCodeToCountryCodeMapping();
  const auto code = codes.find(region);
  view->setCountryName_countryCode(KRCLocalizedCountryNameForRegionCode(region),
                                   code != codes.end() ? code->second : std::string());
  return view;
}

// Takes the calling code without its plus sign: "44" is shown as "+44", and that longer form is
// what the button's countryCode() gives back. The new layout is requested here as well because the
// selector's height is measured by this view.
void KRAPhoneVerificationView::setCountryName_countryCode(const std::string& name, const std::string& callingCode) {
  countrySelectorButton_->setCountryName(name);
  countrySelectorButton_->setCountryCode(KRAFormat("+%@", {callingCode}));
  setNeedsLayout();
}

// Replaces the message whole; an empty string clears it. The label's place depends on the skip
// link's width and not on this text.
void KRAPhoneVerificationView::setErrorText(const std::string& text) {
  phoneNumberErrorLabel_->setText(text);
  setNeedsLayout();
}

// Walks y down the page, each part adding its height and gap. In a view 320 wide the column starts
// at x 21 and is 278 wide. With an info text 40 high the selector sits at 10 + 40 + 5 = 55; if
// that is 47 high the field sits at 107; a field of 44 puts the skip row at 153, and a row of 17
// puts the subtitle at 178.
void KRAPhoneVerificationView::layoutSubviews() {
  plat::View::layoutSubviews();
  const plat::Rect b = bounds();
  const float x = b.origin.x + kSideInset;
  const float width = std::max(0.0f, b.size.width - 2 * kSideInset);
  float y = b.origin.y + kInfoTop;
  const float infoHeight = infoTextLabel_->sizeThatFits(plat::Size{width, 0}).height;
  infoTextLabel_->setFrame(plat::RectMake(x, y, width, infoHeight));
  y += infoHeight + kSelectorGap;
  const float selectorHeight = countrySelectorButton_->sizeThatFits(plat::Size{width, 0}).height;
  countrySelectorButton_->setFrame(plat::RectMake(x, y, width, selectorHeight));
  y += selectorHeight + kFieldGap;
  // The verify button lies inside the field, so the field is never made lower than the button.
  const float fieldHeight = std::max(phoneNumberTextField_->sizeThatFits(plat::Size{width, 0}).height,
                                     verifyButton_->frame().size.height);
  phoneNumberTextField_->setFrame(plat::RectMake(x, y, width, fieldHeight));
  y += fieldHeight + kSkipGap;
  const plat::Size skip = skipPhoneVerificationLabel_->sizeThatFits(plat::Size{width, 0});
  skipPhoneVerificationLabel_->setFrame(plat::RectMake(x, y, skip.width, skip.height));
  // The error shares the skip link's row and takes what is left of it. A skip link 60 wide puts
  // the error at 21 + 60 + 21 = 102 with 278 - 60 - 21 = 197 to fill. It also takes the link's
  // height, so a long message does not push the subtitle down.
  const float errorX = x + skip.width + kErrorGap;
  const float errorWidth = std::max(0.0f, width - skip.width - kErrorGap);
  phoneNumberErrorLabel_->setFrame(plat::RectMake(errorX, y, errorWidth, skip.height));
  y += skip.height + kSubtitleGap;
  const float subtitleHeight = infoSubtitleTextLabel_->sizeThatFits(plat::Size{width, 0}).height;
  infoSubtitleTextLabel_->setFrame(plat::RectMake(x, y, width, subtitleHeight));
}

// Tells the two links apart by comparing label pointers, so the skip label must stay the same
// object that was given the delegate. The URL matters for the subtitle alone; a tap from another
// label is ignored.
void KRAPhoneVerificationView::styledLabel_didSelectLinkWithURL(const std::shared_ptr<KRFStyledLabel>& label,
                                                               const std::string& URL) {
  auto delegate = delegate_.lock();
  if (!delegate) return;
  if (label == skipPhoneVerificationLabel_) {
    delegate->didPressSkip();
  } else if (label == infoSubtitleTextLabel_) {
    delegate->didSelectURL(URL);
  }
}
