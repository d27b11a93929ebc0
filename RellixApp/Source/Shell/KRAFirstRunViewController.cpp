/*
 * Builds the page shown before there is an account: a title, one button and a line of text in a
 * vertical column. A tap runs the button's action, which passes the choice number to the handler
 * given at creation.
 */
#include "RellixApp/Source/Shell/KRAFirstRunViewController.h"

#include "Framework/Source/KRAResources.h"
#include "Framework/Source/KRAStrings.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Screen.h"

std::shared_ptr<KRAFirstRunViewController> KRAFirstRunViewController::controller(Handler handler) {
  auto c = std::shared_ptr<KRAFirstRunViewController>(new KRAFirstRunViewController());
  // The handler may be empty; taps then do nothing.
  c->handler_ = std::move(handler);
  return c;
}

void KRAFirstRunViewController::loadView() {
  const plat::Rect bounds = plat::Screen::mainScreen()->bounds();
  auto column = KRFVerticalLayout::layoutWithFrame(bounds);
  column->setBackgroundColor(KRAColors::kraConversationsBackground());
  column->setVerticalGap(24);
  // The first inset pushes the content down by a share of the screen: a height of 800 gives 240.
  // The 24 at each side is why the labels are 48 narrower than the screen.
  column->setContentEdgeInsets({bounds.size.height * 0.3f, 24, 24, 24});

  auto title = plat::Label::labelWithFrame(plat::Rect{{0, 0}, {bounds.size.width - 48, 34}});
  title->setText("Rellix");
  title->setFont(KRAFonts::fontForRole(KRAFontRole::kraOOBTitle));
  title->setTextColor(KRAColors::kraNavigationBarTitle());
  title->setTextAlignment(plat::TextAlignment::Center);
  column->addSubview(title);

  // The buttons live in the view this controller owns, so a strong pointer in their actions would
  // keep the controller alive in a cycle.
  std::weak_ptr<KRAFirstRunViewController> weak =
      std::static_pointer_cast<KRAFirstRunViewController>(shared_from_this());
  auto makeButton = [&](KRAStringId text, int32_t choice, plat::Color color) {
    auto b = plat::Button::buttonWithFrame(plat::Rect{{0, 0}, {200, 44}});
    b->setTitle_forState(KRAStrings::stringForId(text), plat::kControlStateNormal);
    b->setTitleColor_forState(color, plat::kControlStateNormal);
    // The number makes the action name distinct for each choice, so choice 0 is registered as
    // firstRunChoice0.
    const std::string action = "firstRunChoice" + std::to_string(choice);
    b->setActionHandler(action, [weak, choice](const std::shared_ptr<plat::Responder>&) {
      if (auto self = weak.lock(); self && self->handler_) self->handler_(choice);
    });
    // The button is its own target, since the action was registered on it under that name.
    b->addTarget_action_forControlEvents(b, action, plat::kControlEventTouchUpInside);
    column->addSubview(b);
    return b;
  };
  getStarted_ = makeButton(KRAStringId::application_out_of_box_get_started, 0, KRAColors::kraTavloStartVideoButtonBackground());
  getStarted_->setBackgroundColor(KRAColors::kraOOBGrayButtonBackground());
  // The line under the button only tells that the same button signs an
  // existing account in; it takes no taps of its own.
  signIn_ = plat::Label::labelWithFrame(plat::Rect{{0, 0}, {bounds.size.width - 48, 20}});
  signIn_->setText(KRAStrings::stringForId(KRAStringId::application_out_of_box_sign_in));
  signIn_->setNumberOfLines(0);
  signIn_->setTextAlignment(plat::TextAlignment::Center);
  signIn_->setBackgroundColor(plat::Color{0, 0, 0, 0});
  signIn_->setFont(KRAFonts::fontForRole(KRAFontRole::kraGetStartedSignInLabel));
  signIn_->setTextColor(KRAColors::kraGetStartedSignInLabel());
  column->addSubview(signIn_);
  setView(column);
}
