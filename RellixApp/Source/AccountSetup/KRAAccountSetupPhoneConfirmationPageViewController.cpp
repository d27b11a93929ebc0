/*
 * Runs the texted-code step from a view that draws it up to a page that talks to the server. Taps
 * and edits in KRAPhoneConfirmationView go to its view controller, which passes resend and verify
 * on to the page; the page calls the model and sends the outcome back down as two flags, send in
 * progress and code sent. The view controller keeps both flags itself, so they can change before a
 * view is loaded and are applied when it is. Making the page already starts the first send. Links
 * upward and closures are weak, so neither a delegate nor a pending reply keeps a page alive.
 */
#include "RellixApp/Source/AccountSetup/KRAAccountSetupPhoneConfirmationPageViewController.h"

#include <algorithm>

#include "Common/Source/KRCAsyncRequest.h"
#include "Common/Source/PlatformKit/KRCPhoneNumberUtilities.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Controls/KRFAlertView.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/Foundation/UTF16.h"
#include "Platform/UI/Layer.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupLook.h"

namespace {
constexpr float kFieldVerticalInset = 13;
constexpr float kFieldSideInset = 10;
// The insets surround the title when the button is sized: 5 above and 5 below add 10 to its
// height, 20 on either side add 40 to its width.
constexpr float kVerifyInsetVertical = 5;
constexpr float kVerifyInsetSide = 20;
constexpr float kResendInsetVertical = 8;
constexpr float kResendInsetSide = 20;
constexpr float kDisabledGray = 0.67f;

std::shared_ptr<plat::Label> makeLabel(KRAFontRole font, KRAColorRole color) {
  auto label = plat::Label::labelWithFrame(plat::Rect{});
  // Zero lines means no limit, so a long translation wraps and sizeThatFits in layoutSubviews
  // reports the full height.
  label->setNumberOfLines(0);
  label->setTextAlignment(plat::TextAlignment::Center);
  label->setBackgroundColor(std::nullopt);
  label->setFont(KRAFonts::fontForRole(font));
  label->setTextColor(KRAColorForRole(color));
  return label;
}
}  // namespace

// Builds the whole tree of controls with empty frames, which layoutSubviews fills in later. The
// delegate is kept weakly and also handed to the code field, so one object receives both the
// button taps and the edits. If it is gone by the time of a tap, the tap does nothing.
std::shared_ptr<KRAPhoneConfirmationView> KRAPhoneConfirmationView::initWithDelegate_phoneNumber(
    const std::weak_ptr<KRAPhoneConfirmationViewDelegate>& delegate, const std::string& phoneNumber) {
  auto view = make<KRAPhoneConfirmationView>(plat::RectMake(0, 0, 320, 400));
  view->delegate_ = delegate;
  view->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
  // The button closures capture this weak pointer, since the view owns the buttons and a strong
  // capture would form a cycle that is never released.
  std::weak_ptr<KRAPhoneConfirmationView> weak = view;

  view->titleLabel_ = makeLabel(KRAFontRole::kraPhoneVerificationTitle, KRAColorRole::kraPhoneVerificationBody);
  // The number as people write it ("+1 201-555-0123"), not the E.164 form
  // the server is given.
  const std::string shownNumber =
      KRCFormatPhoneNumber(phoneNumber, KRCRegionCodeForPhoneNumber(phoneNumber), kKRCPhoneNumberFormatInternational);
  view->titleLabel_->setText(
      KRAFormat(KRAStrings::stringForId(KRAStringId::phone_confirmation_info_title), {shownNumber}));
  view->addSubview(view->titleLabel_);
  view->subtitleLabel_ = makeLabel(KRAFontRole::kraPhoneVerificationSubtitle, KRAColorRole::kraPhoneVerificationBody);
  view->subtitleLabel_->setText(
      KRAFormat(KRAStrings::stringForId(KRAStringId::phone_confirmation_info_subtitle), {shownNumber}));
  view->addSubview(view->subtitleLabel_);

  view->progressSpinner_ = plat::ActivityIndicatorView::activityIndicatorViewWithStyle(plat::ActivityIndicatorViewStyle::Gray);
  view->verifyButton_ = plat::Button::buttonWithType(plat::ButtonType::Custom);
  view->verifyButton_->setTitle_forState(KRAStrings::stringForId(KRAStringId::phone_verification_verify_button),
                                         plat::kControlStateNormal);
  view->verifyButton_->setTitleColor_forState(plat::Color{1, 1, 1, 1}, plat::kControlStateNormal);
  view->verifyButton_->titleLabel()->setFont(KRAFonts::fontForRole(KRAFontRole::kraPhoneVerificationContent));
  KRASetStretchableBackgroundImage(*view->verifyButton_, kKRABlueButtonImageId, plat::kControlStateNormal);
  KRASetStretchableBackgroundImage(*view->verifyButton_, kKRABlueButtonPressedImageId, plat::kControlStateHighlighted);
  view->verifyButton_->setContentEdgeInsets(
      plat::EdgeInsets{kVerifyInsetVertical, kVerifyInsetSide, kVerifyInsetVertical, kVerifyInsetSide});
  // Must come after the title, font and insets are set, because it measures them. layoutSubviews
  // later reads this frame's height as the least height of the code field.
  view->verifyButton_->sizeToFit();
  // Starts disabled because no code is typed and none is known to be sent; updateVerifyButton
  // enables it once both hold.
  view->verifyButton_->setEnabled(false);
  KRAOnTap(view->verifyButton_, "didSelectVerify", [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (auto d = self->delegate_.lock()) d->didSelectVerify();
  });

  auto field = KRAPhoneConfirmationCodeEntryView::initWithFrame(plat::Rect{});
  field->layer()->setBorderWidth(1);
  field->layer()->setBorderColor(KRAColorForRole(KRAColorRole::kraPhoneVerificationInputBorder));
  field->setBackgroundColor(plat::Color{1, 1, 1, 1});
  field->setFont(KRAFonts::fontForRole(KRAFontRole::kraPhoneVerificationContent));
  field->setTextColor(plat::Color{0, 0, 0, 1});
  field->setKeyboardType(plat::KeyboardType::NumberPad);
  field->setTextEdgeInsets(plat::EdgeInsets{kFieldVerticalInset, kFieldSideInset, kFieldVerticalInset, kFieldSideInset});
  field->setPlaceholder(KRAStrings::stringForId(KRAStringId::phone_confirmation_verification_code_entry_placeholder));
  // The spinner and the verify button are side views of the field rather than subviews added here,
  // so layoutSubviews never places them itself. The left place is shared: showConfirmationFailed
  // swaps in an error icon and the next request puts the spinner back.
  field->setLeftView(view->progressSpinner_);
  field->setRightView(view->verifyButton_);
  field->setTextFieldDelegate(delegate);
  view->verificationTextField_ = field;
  view->addSubview(field);

  view->verificationLabel_ = makeLabel(KRAFontRole::kraPhoneVerificationHelperText, KRAColorRole::kraPhoneVerificationHelperText);
  view->verificationLabel_->setText(KRAStrings::stringForId(KRAStringId::phone_confirmation_resend_title));
  view->addSubview(view->verificationLabel_);

  view->resendButton_ = plat::Button::buttonWithType(plat::ButtonType::Custom);
  KRAApplyGrayButtonLook(*view->resendButton_, true);
  view->resendButton_->setContentEdgeInsets(
      plat::EdgeInsets{kResendInsetVertical, kResendInsetSide, kResendInsetVertical, kResendInsetSide});
  view->resendButton_->titleLabel()->setFont(KRAFonts::fontForRole(KRAFontRole::kraPhoneVerificationButton));
  view->resendButton_->setTitle_forState(KRAStrings::stringForId(KRAStringId::phone_confirmation_resend_button),
                                         plat::kControlStateNormal);
  view->resendButton_->setTitleColor_forState(KRAColorForRole(KRAColorRole::kraPhoneVerificationButtonText),
                                              plat::kControlStateNormal);
  view->resendButton_->setTitleColor_forState(plat::Color{kDisabledGray, kDisabledGray, kDisabledGray, 1},
                                              plat::kControlStateDisabled);
  KRAOnTap(view->resendButton_, "didSelectResend", [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (auto d = self->delegate_.lock()) d->didSelectResend();
  });
  view->addSubview(view->resendButton_);
  return view;
}

// Switches the controls between idle and busy. The resend button's enabled flag is the state
// itself, so both branches have to set it, and a call that changes nothing returns early. That
// matters because updateConfirmationView calls this on each flag change, even when progress stayed
// the same.
void KRAPhoneConfirmationView::setIsSendInProgress(bool inProgress) {
  if (inProgress == isSendInProgress()) return;
  if (inProgress) {
    verifyButton_->setEnabled(false);
    // An earlier refused code may have left the error icon in this place, so the spinner is put
    // back before it starts to turn.
    verificationTextField_->setLeftView(progressSpinner_);
    progressSpinner_->startAnimating();
    resendButton_->setEnabled(false);
    verificationLabel_->setText(KRAStrings::stringForId(KRAStringId::phone_confirmation_send_progress));
  } else {
    // Has to precede updateVerifyButton, which asks isSendInProgress() and so reads this button.
    // In the other order verify would stay disabled after the request ended, even with a sent code
    // and enough characters typed.
    resendButton_->setEnabled(true);
    updateVerifyButton();
    progressSpinner_->stopAnimating();
    verificationLabel_->setText(KRAStrings::stringForId(KRAStringId::phone_confirmation_resend_title));
  }
  // The helper text has just changed and may need another height, which moves the resend button
  // below it.
  setNeedsLayout();
}

void KRAPhoneConfirmationView::setIsVerificationCodeSent(bool sent) {
  isVerificationCodeSent_ = sent;
  updateVerifyButton();
}

// Works out verify's state afresh from three conditions: a code was sent, the text is long enough
// and no request is running. With a sent code and an idle view, "123" leaves the button disabled
// and "1234" enables it. Call it after changing one of these inputs, as nothing here observes
// them.
void KRAPhoneConfirmationView::updateVerifyButton() {
  const bool longEnough = plat::utf16::length(verificationTextField_->text()) >= kMinimumCodeLength;
  verifyButton_->setEnabled(isVerificationCodeSent_ && longEnough && !isSendInProgress());
}

void KRAPhoneConfirmationView::showConfirmationFailed() {
  verificationTextField_->setText("");
  verificationTextField_->becomeFirstResponder();
  // Set directly, since the field was just emptied and an empty code can never be long enough.
  verifyButton_->setEnabled(false);
  const plat::Color red = KRAColorForRole(KRAColorRole::kraPhoneVerificationErrorText);
  const plat::Color normal = KRAColorForRole(KRAColorRole::kraPhoneVerificationInputBorder);
  // Two keyframes, given as start, duration, from and to: red is reached at 0.4, then from 0.4 the
  // border takes 0.6 to return to its usual colour. 0.4 + 0.6 fills the total of 1.0, so the three
  // constants have to change together.
  verificationTextField_->layer()->addBorderColorKeyframes(
      {plat::Layer::BorderColorKeyframe{0, kFlashToRedSeconds, std::nullopt, red},
       plat::Layer::BorderColorKeyframe{kFlashToRedSeconds, kFlashBackSeconds, red, normal}},
      kFlashSeconds);
  verificationTextField_->setLeftView(plat::ImageView::imageViewWithImage(KRAImages::imageForId(kKRAErrorImageId)));
}

// Stacks the controls from the top, with y holding the next free position. For a width of 320, a
// title 20 high, a subtitle 18 high, a field of 160 by 34 and a helper text 16 high, the title
// sits at 10, the subtitle at 10 + 20 + 1 = 31, the field at 31 + 18 + 15 = 64 with x = 80, the
// helper text at 64 + 34 + 15 = 113 and the resend button at 113 + 16 + 2 = 131.
void KRAPhoneConfirmationView::layoutSubviews() {
  plat::View::layoutSubviews();
  const plat::Rect b = bounds();
  const float width = b.size.width;
  float y = b.origin.y + kHeaderTopInset;
  const float titleHeight = titleLabel_->sizeThatFits(plat::Size{width, 0}).height;
  titleLabel_->setFrame(plat::RectMake(b.origin.x, y, width, titleHeight));
  y += titleHeight + kHeaderGap;
  const float subtitleHeight = subtitleLabel_->sizeThatFits(plat::Size{width, 0}).height;
  subtitleLabel_->setFrame(plat::RectMake(b.origin.x, y, width, subtitleHeight));
  y += subtitleHeight + kStackGap;
  // The field as wide as a six-digit code needs, centred.
  const plat::Size field = verificationTextField_->sizeThatFits(plat::Size{width, 0});
  // Capped at the view's width, which keeps the centring offset below from going negative in a
  // narrow view.
  const float fieldWidth = std::min(width, field.width);
  // The verify button sits inside the field, so the field is never lower than the button, whatever
  // its own text needs.
  const float fieldHeight = std::max(field.height, verifyButton_->frame().size.height);
  verificationTextField_->setFrame(plat::RectMake(b.origin.x + (width - fieldWidth) / 2, y, fieldWidth, fieldHeight));
  y += fieldHeight + kStackGap;
  const float helperHeight = verificationLabel_->sizeThatFits(plat::Size{width, 0}).height;
  verificationLabel_->setFrame(plat::RectMake(b.origin.x, y, width, helperHeight));
  y += helperHeight + kFooterGap;
  const plat::Size resend = resendButton_->sizeThatFits(plat::Size{});
  resendButton_->setFrame(plat::RectMake(b.origin.x + (width - resend.width) / 2, y, resend.width, resend.height));
}

std::shared_ptr<KRAAccountSetupPhoneConfirmationViewController>
KRAAccountSetupPhoneConfirmationViewController::initWithDelegate_phoneNumber(
    const std::weak_ptr<KRAAccountSetupPhoneConfirmationViewControllerDelegate>& delegate, const std::string& phoneNumber) {
  std::shared_ptr<KRAAccountSetupPhoneConfirmationViewController> c(new KRAAccountSetupPhoneConfirmationViewController());
  c->delegate_ = delegate;
  c->phoneNumber_ = phoneNumber;
  return c;
}

// Makes the view with this controller as its delegate, then applies the stored flags. The page
// starts its send before a view exists, so the progress flag, or even the reply, may already be in
// when this runs.
void KRAAccountSetupPhoneConfirmationViewController::loadView() {
  confirmationView_ = KRAPhoneConfirmationView::initWithDelegate_phoneNumber(
      self<KRAAccountSetupPhoneConfirmationViewController>(), phoneNumber_);
  setView(confirmationView_);
  updateConfirmationView();
}

// Drops the view but keeps both flags and the number, from which loadView can build an equal state
// again. Until then the methods that touch the view do nothing to it.
void KRAAccountSetupPhoneConfirmationViewController::didUnloadView() {
  confirmationView_.reset();
  KRFViewController::didUnloadView();
}

void KRAAccountSetupPhoneConfirmationViewController::viewDidAppear(bool animated) {
  KRFViewController::viewDidAppear(animated);
  if (confirmationView_) confirmationView_->verificationTextField()->becomeFirstResponder();
}

void KRAAccountSetupPhoneConfirmationViewController::setIsSendInProgress(bool inProgress) {
  isSendInProgress_ = inProgress;
  updateConfirmationView();
}

void KRAAccountSetupPhoneConfirmationViewController::setIsVerificationCodeSent(bool sent) {
  isVerificationCodeSent_ = sent;
  updateConfirmationView();
}

// Copies both flags into the view, and is a no-op without one. Setters go through here rather than
// to the view, so the controller's flags stay the source and the view follows them.
void KRAAccountSetupPhoneConfirmationViewController::updateConfirmationView() {
  if (!confirmationView_) return;
  confirmationView_->setIsVerificationCodeSent(isVerificationCodeSent_);
  confirmationView_->setIsSendInProgress(isSendInProgress_);
}

void KRAAccountSetupPhoneConfirmationViewController::showConfirmationFailed() {
  if (confirmationView_) confirmationView_->showConfirmationFailed();
}

// Runs after an edit has landed in the field and lets the view weigh the new length. An edit
// during a request leaves verify disabled, as the view checks for progress too.
void KRAAccountSetupPhoneConfirmationViewController::textDidChange() {
  if (confirmationView_) confirmationView_->updateVerifyButton();
}

bool KRAAccountSetupPhoneConfirmationViewController::textField_shouldChangeCharactersInRange_replacementString(
    plat::TextField&, plat::TextRange, const std::string&) {
  std::weak_ptr<KRAAccountSetupPhoneConfirmationViewController> weak =
      weakSelf<KRAAccountSetupPhoneConfirmationViewController>();
  // The field asks before it applies the edit, so its text is still the old one here. The check is
  // put off to a later turn of the main queue, when text() includes the change: after a fourth
  // digit it sees four characters, not three. The weak pointer lets the controller go in between.
  plat::dispatchAsync(plat::DispatchQueue::mainQueue(), [weak] {
    if (auto self = weak.lock()) self->textDidChange();
  });
  return true;
}

// Empties the field, since what was typed belongs to the earlier message, then tells the page. The
// page is told even when no view is loaded.
void KRAAccountSetupPhoneConfirmationViewController::didSelectResend() {
  if (confirmationView_) {
    confirmationView_->verificationTextField()->setText("");
    confirmationView_->verifyButton()->setEnabled(false);
  }
  if (auto d = delegate_.lock()) d->phoneConfirmationViewControllerDidSelectResend(*this);
}

void KRAAccountSetupPhoneConfirmationViewController::didSelectVerify() {
  if (!confirmationView_) return;
  // Disabled before the page is told, so a second tap cannot send the same code twice.
  confirmationView_->verifyButton()->setEnabled(false);
  const std::string code = confirmationView_->verificationTextField()->text();
  if (auto d = delegate_.lock()) d->phoneConfirmationViewController_didSelectVerifyWithCode(*this, code);
}

std::shared_ptr<KRAPhoneConfirmationNavigationItem> KRAPhoneConfirmationNavigationItem::initWithViewController(
    const std::shared_ptr<KRFViewController>& viewController) {
  std::shared_ptr<KRAPhoneConfirmationNavigationItem> item(new KRAPhoneConfirmationNavigationItem());
  item->configure(KRAStrings::stringForId(KRAStringId::phone_confirmation_title), viewController);
  // The action travels as a string: "didSelectBack" has to match the selector compared in the
  // page's performAction_withObject, or the back button does nothing in this step.
  item->addLeftBarButtonItemWithImage_highlightedImage_viewControllerAction(
      KRAImages::imageForIconId(kKRABackIconId), KRAImages::imageForIconId(kKRABackHighlightedIconId), "didSelectBack");
  return item;
}

std::shared_ptr<KRAAccountSetupPhoneConfirmationPageViewController>
KRAAccountSetupPhoneConfirmationPageViewController::initWithUserClient_unconfirmedPhoneNumber_completionHandler(
    const std::shared_ptr<KRMUserClient>& userClient, const std::string& e164Number, CompletionHandler completion) {
  return initWithModel_unconfirmedPhoneNumber_completionHandler(KRAAccountSetupModel::liveModelForUserClient(userClient),
                                                                e164Number, std::move(completion));
}

// Wires up the page and sends the first code. The model must not be null, as the send calls it at
// once.
std::shared_ptr<KRAAccountSetupPhoneConfirmationPageViewController>
KRAAccountSetupPhoneConfirmationPageViewController::initWithModel_unconfirmedPhoneNumber_completionHandler(
    std::shared_ptr<KRAAccountSetupModel> model, const std::string& e164Number, CompletionHandler completion) {
  std::shared_ptr<KRAAccountSetupPhoneConfirmationPageViewController> page(
      new KRAAccountSetupPhoneConfirmationPageViewController());
  page->model_ = std::move(model);
  page->unconfirmedPhoneNumber_ = e164Number;
  page->completionHandler_ = std::move(completion);
  page->confirmationViewController_ = KRAAccountSetupPhoneConfirmationViewController::initWithDelegate_phoneNumber(page, e164Number);
  // Comes last because it uses the model and the inner controller set above. It also takes a weak
  // pointer to the page, which is why the send starts here and not in the constructor, where no
  // shared pointer owns the page yet.
  page->verifyPhoneNumber(e164Number);
  return page;
}

// Cancels what is still running. The closures hold the page weakly, so a reply that arrives all
// the same finds no page and returns.
KRAAccountSetupPhoneConfirmationPageViewController::~KRAAccountSetupPhoneConfirmationPageViewController() {
  if (sendRequest_) sendRequest_->cancel();
  if (confirmRequest_) confirmRequest_->cancel();
}

// Serves both the first send and a resend. The old context and the sent flag are cleared first, so
// verify stays disabled until a new context arrives and a code is never paired with the context of
// an earlier send.
void KRAAccountSetupPhoneConfirmationPageViewController::verifyPhoneNumber(const std::string& e164Number) {
  phoneNumberVerificationContext_.reset();
  confirmationViewController_->setIsVerificationCodeSent(false);
  confirmationViewController_->setIsSendInProgress(true);
  if (sendRequest_) sendRequest_->cancel();
  // Cancelling is not relied on alone. If send 1 is followed by send 2, a late reply to 1 carries
  // generation 1 while sendGeneration_ is 2, so it returns before it could end the progress of
  // send 2 or store its context.
  const uint64_t generation = ++sendGeneration_;
  std::weak_ptr<KRAAccountSetupPhoneConfirmationPageViewController> weak =
      weakSelf<KRAAccountSetupPhoneConfirmationPageViewController>();
  sendRequest_ = model_->verifyPhoneNumber_completionHandler(
      e164Number, [weak, generation, e164Number](int32_t code, KRAVerificationContext context) {
        auto self = weak.lock();
        if (!self || generation != self->sendGeneration_) return;
        self->confirmationViewController_->setIsSendInProgress(false);
        // A code of 2 with a context enables the rest of the step; a code of 3, or a code of 2
        // with an empty context, falls through to the alert. The confirmation needs the context,
        // so a send without one is no use. Progress has already ended by then, which leaves resend
        // open for another try.
        if (code < 3 && context) {
          self->phoneNumberVerificationContext_ = context;
          self->confirmationViewController_->setIsVerificationCodeSent(true);
          return;
        }
        self->showAlert(KRFAlertView::initWithTitle_message_cancelTitle_otherTitles_buttonActionHandler(
            KRAStrings::stringForId(KRAStringId::phone_confirmation_send_failed_title),
            KRAFormat(KRAStrings::stringForId(KRAStringId::phone_confirmation_send_failed_message), {e164Number}),
            KRAStrings::stringForId(KRAStringId::common_ok), {}, nullptr));
      });
}

// Reports (not confirmed, went back) and leaves the popping to the completion handler, which gets
// the page itself to pop.
void KRAAccountSetupPhoneConfirmationPageViewController::didSelectBack() {
  if (completionHandler_)
    completionHandler_(self<KRAAccountSetupPhoneConfirmationPageViewController>(),
                       false, true);
}

void KRAAccountSetupPhoneConfirmationPageViewController::loadContentView() {
  setContentView(confirmationViewController_->view());
}

void KRAAccountSetupPhoneConfirmationPageViewController::viewDidAppear(bool animated) {
  KRFNavigationPageViewController::viewDidAppear(animated);
  // The inner controller's viewDidAppear is where the field gets its focus, so the call is passed
  // on by hand.
  confirmationViewController_->viewDidAppear(animated);
}

std::shared_ptr<plat::NavigationItem> KRAAccountSetupPhoneConfirmationPageViewController::navigationItem() {
  // Made on first use, when a shared pointer to the page exists, and kept so that later calls
  // return the same item.
  if (!navigationItem_)
    navigationItem_ = KRAPhoneConfirmationNavigationItem::initWithViewController(
        self<KRFViewController>());
  return navigationItem_->item();
}

bool KRAAccountSetupPhoneConfirmationPageViewController::performAction_withObject(const std::string& selector,
                                                                                  const KRFActionObject& object) {
  if (selector == "didSelectBack") {
    didSelectBack();
    return true;
  }
  return KRFNavigationPageViewController::performAction_withObject(selector, object);
}

void KRAAccountSetupPhoneConfirmationPageViewController::phoneConfirmationViewControllerDidSelectResend(
    KRAAccountSetupPhoneConfirmationViewController&) {
  verifyPhoneNumber(unconfirmedPhoneNumber_);
}

void KRAAccountSetupPhoneConfirmationPageViewController::phoneConfirmationViewController_didSelectVerifyWithCode(
    KRAAccountSetupPhoneConfirmationViewController&, const std::string& code) {
  // Confirming borrows the send's busy state: the spinner turns, and resend is disabled, so no new
  // send can replace the context while this code is being checked.
  confirmationViewController_->setIsSendInProgress(true);
  if (confirmRequest_) confirmRequest_->cancel();
  std::weak_ptr<KRAAccountSetupPhoneConfirmationPageViewController> weak =
      weakSelf<KRAAccountSetupPhoneConfirmationPageViewController>();
  confirmRequest_ = model_->confirmPhoneNumber_phoneNumberVerificationContext_confirmationCode_completionHandler(
      unconfirmedPhoneNumber_, phoneNumberVerificationContext_, code, [weak](int32_t result) {
        auto self = weak.lock();
        if (!self) return;
        self->confirmationViewController_->setIsSendInProgress(false);
        // A result of 2 finishes the step, a result of 3 shows the refused look. After a refusal
        // the context is kept, so the user can type another code without a new send.
        if (result < 3) {
          if (self->completionHandler_) self->completionHandler_(self, true, false);
          return;
        }
        self->confirmationViewController_->showConfirmationFailed();
      });
}
