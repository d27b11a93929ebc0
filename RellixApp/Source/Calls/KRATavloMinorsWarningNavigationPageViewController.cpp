/*
 * Builds a page with one text, one switch and one OK button, and reports the switch's state when
 * OK is tapped. The page creates the view in loadContentView() and passes itself as the button's
 * target. A tap travels as the action name "didSelectOkButton" to the handler registered in
 * initWithCompletionHandler(), which calls the method of that name. The method reads the switch
 * back from the view and runs the completion handler; nothing here closes the page.
 */
#include "RellixApp/Source/Calls/KRATavloMinorsWarningNavigationPageViewController.h"

#include <algorithm>

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"

namespace {
constexpr float kOkCornerRadius = 2;
const plat::EdgeInsets kOkInsets{10, 10, 10, 10};
const plat::Color kClear{0, 0, 0, 0};
const plat::Color kWhite{1, 1, 1, 1};
}  // namespace

// Creates all four subviews with empty frames; layoutSubviews() gives them their places. It
// dereferences each of them without a null check, so a view must come from here and not from the
// bare constructor.
std::shared_ptr<KRATavloMinorsWarningView> KRATavloMinorsWarningView::initWithTarget(
    const std::shared_ptr<plat::Responder>& target) {
  auto view = plat::View::make<KRATavloMinorsWarningView>(plat::Rect{});
  view->descriptionLabel_ = plat::Label::labelWithFrame(plat::Rect{});
  view->descriptionLabel_->setText(KRAStrings::stringForId(KRAStringId::video_call_minors_warning_message));
  view->descriptionLabel_->setFont(KRAFonts::fontForRole(KRAFontRole::kraTavloMinorsWarningMessage));
  view->descriptionLabel_->setNumberOfLines(0);
  view->descriptionLabel_->setLineBreakMode(plat::LineBreakMode::WordWrap);
  view->descriptionLabel_->setBackgroundColor(kClear);
  view->addSubview(view->descriptionLabel_);
  view->doNotShowAgainLabel_ = plat::Label::labelWithFrame(plat::Rect{});
  view->doNotShowAgainLabel_->setText(
      KRAStrings::stringForId(KRAStringId::video_call_minors_warning_dont_show_message_again_label));
  view->doNotShowAgainLabel_->setFont(KRAFonts::fontForRole(KRAFontRole::kraTavloMinorsWarningOption));
  view->doNotShowAgainLabel_->setBackgroundColor(kClear);
  view->addSubview(view->doNotShowAgainLabel_);
  view->doNotShowAgainSwitch_ = plat::Switch::switchWithFrame(plat::Rect{});
  view->addSubview(view->doNotShowAgainSwitch_);
  auto ok = plat::Button::buttonWithType(plat::ButtonType::Custom);
  ok->setTitle_forState(KRAStrings::stringForId(KRAStringId::video_call_minors_warning_ok_button),
                        plat::kControlStateNormal);
  ok->setTitleColor_forState(kWhite, plat::kControlStateNormal);
  ok->titleLabel()->setFont(KRAFonts::fontForRole(KRAFontRole::kraTavloMinorsWarningOkButton));
  ok->setBackgroundColor(KRAColorForRole(KRAColorRole::kraTavloMinorsWarningOkButtonBackground));
  ok->layer()->setCornerRadius(kOkCornerRadius);
  ok->setContentEdgeInsets(kOkInsets);
  // The string must match the name the page registers with setActionHandler(); the compiler does
  // not check the pair.
  ok->addTarget_action_forControlEvents(target, "didSelectOkButton", plat::kControlEventTouchUpInside);
  view->okButton_ = ok;
  view->addSubview(ok);
  view->setBackgroundColor(kWhite);
  // layoutSubviews() sets every child's frame from the bounds, so automatic resizing would only
  // compete with it.
  view->setAutoresizesSubviews(false);
  return view;
}

// Works from the bottom up, cutting each placed part off r, so the order matters. With bounds of
// 320 by 480, an OK button 40 high and a row 31 high: r starts 300 wide and 470 high, OK takes y
// 430 to 470, the row takes 389 to 420, and the text starts at 10 with at most 379, ending where
// the row begins.
void KRATavloMinorsWarningView::layoutSubviews() {
  plat::Rect r = bounds();
  r.origin.x += kMargin;
  r.size.width -= 2 * kMargin;
  r.size.height -= kMargin;
  const plat::Size ok = okButton_->sizeThatFits(r.size);
  okButton_->setFrame(plat::Rect{{r.origin.x, r.maxY() - ok.height}, {r.size.width, ok.height}});
  r.size.height -= ok.height + kMargin;
  const plat::Size label = doNotShowAgainLabel_->sizeThatFits(r.size);
  const plat::Size toggle = doNotShowAgainSwitch_->sizeThatFits(r.size);
  // The taller of label and switch sets the height for both, so they share one row.
  const float rowHeight = std::max(label.height, toggle.height);
  const plat::Rect row{{r.origin.x, r.maxY() - rowHeight}, {r.size.width, rowHeight}};
  r.size.height -= rowHeight;
  doNotShowAgainSwitch_->setFrame(plat::Rect{{row.maxX() - toggle.width, row.origin.y}, {toggle.width, rowHeight}});
  // The clamp keeps the width from going negative when the switch and its margin are wider than
  // the row.
  doNotShowAgainLabel_->setFrame(
      plat::Rect{row.origin, {std::max(0.0f, row.size.width - toggle.width - kMargin), rowHeight}});
  // The text takes what it needs of the space above the switch row.
  const plat::Size text = descriptionLabel_->sizeThatFits(plat::Size{r.size.width, r.size.height - kMargin});
  descriptionLabel_->setFrame(plat::Rect{{r.origin.x, r.origin.y + kMargin},
                                         {r.size.width, std::min(text.height, std::max(0.0f, r.size.height - kMargin))}});
}

std::shared_ptr<KRATavloMinorsWarningNavigationPageViewController>
KRATavloMinorsWarningNavigationPageViewController::initWithCompletionHandler(CompletionHandler handler) {
  std::shared_ptr<KRATavloMinorsWarningNavigationPageViewController> page(
      new KRATavloMinorsWarningNavigationPageViewController());
  page->completionHandler_ = std::move(handler);
  // The handler is stored with the page itself, so a shared pointer in it would form a cycle and
  // keep the page alive.
  std::weak_ptr<KRATavloMinorsWarningNavigationPageViewController> weak = page;
  page->setActionHandler("didSelectOkButton", [weak](const std::shared_ptr<plat::Responder>&) {
    if (auto me = weak.lock()) me->didSelectOkButton();
  });
  return page;
}

// Made on first use and then kept, so later calls return the same item.
std::shared_ptr<plat::NavigationItem> KRATavloMinorsWarningNavigationPageViewController::navigationItem() {
  if (!navigationItem_)
    navigationItem_ = KRFNavigationItem::initWithTitle_forViewController(
        KRAStrings::stringForId(KRAStringId::video_call_minors_warning_title),
        self<KRFViewController>());
  return navigationItem_->item();
}

void KRATavloMinorsWarningNavigationPageViewController::loadContentView() {
  warningView_ = KRATavloMinorsWarningView::initWithTarget(shared_from_this());
  setContentView(warningView_);
}

// Does nothing without a handler. If the view has not been loaded, the answer is false, so the
// warning is not switched off by accident.
void KRATavloMinorsWarningNavigationPageViewController::didSelectOkButton() {
  if (!completionHandler_) return;
  const bool willNotShowAgain = warningView_ && warningView_->willNotShowAgain();
  completionHandler_(self<KRATavloMinorsWarningNavigationPageViewController>(),
                     willNotShowAgain);
}
