/*
 * Builds the first-run panel as a vertical layout with a button above a line of text, and keeps
 * both in a centred column. The factory sets up the views once and adds them in the order they
 * stack; each layout pass then works out the side insets from the current width and leaves the
 * placing to the base class. The button gets no action here, so whoever owns the panel attaches
 * one.
 */
#include "RellixApp/Source/AccountSetup/KRAGetStartedView.h"

#include <algorithm>

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupLook.h"

namespace {
// Top, left, bottom, right: 10 points above and below the title and 25 on either side.
constexpr plat::EdgeInsets kButtonContentInsets{10, 25, 10, 25};
}  // namespace

std::shared_ptr<KRAGetStartedView> KRAGetStartedView::getStartedViewWithFrame(plat::Rect frame) {
  auto v = make<KRAGetStartedView>(frame);
  v->configure();
  v->setBackgroundColor(plat::colorFromRGB(0xffffff));
  v->setVerticalGap(kVerticalGap);
  v->setSubviewSizingMode(KRFSubviewSizingModeFit);

  auto button = plat::Button::buttonWithType(plat::ButtonType::Custom);
  button->setContentEdgeInsets(kButtonContentInsets);
  KRASetStretchableBackgroundImage(*button, kKRABlueTempBackgroundImageId, plat::kControlStateNormal);
  button->titleLabel()->setFont(KRAFonts::fontForRole(KRAFontRole::kraGetStartedButton));
  button->setTitleColor_forState(plat::colorFromRGB(0xffffff), plat::kControlStateNormal);
  button->setTitle_forState(KRAStrings::stringForId(KRAStringId::application_out_of_box_get_started),
                            plat::kControlStateNormal);
  // The order of the addSubview calls is the order in the column, so the button has to be added
  // before the label.
  v->addSubview(button);
  v->getStartedButton_ = button;

  auto label = plat::Label::labelWithFrame(plat::Rect{});
  label->setText(KRAStrings::stringForId(KRAStringId::application_out_of_box_sign_in));
  label->setNumberOfLines(0);
  label->setTextAlignment(plat::TextAlignment::Center);
  label->setBackgroundColor(plat::Color{0, 0, 0, 0});
  label->setFont(KRAFonts::fontForRole(KRAFontRole::kraGetStartedSignInLabel));
  label->setTextColor(KRAColors::kraGetStartedSignInLabel());
  v->addSubview(label);
  v->signInLabel_ = label;
  return v;
}

void KRAGetStartedView::layoutSubviews() {
  // Half of the width left over goes to each side: a 320-point panel gives (320 - 180) / 2 = 70.
  // Below 180 points the result would be negative, so it is held at 0 and the column takes the
  // full width.
  const float side = std::max(0.0f, (bounds().size.width - kColumnWidth) / 2);
  // Set before the base class lays out, as it places the subviews within these insets.
  setContentEdgeInsets({kTopInset, side, 0, side});
  KRFVerticalLayout::layoutSubviews();
}
