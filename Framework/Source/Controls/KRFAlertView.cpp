/*
 * Relays the platform alert's click to the stored closure, holding a reference to itself from show
 * until the click or a dismissal.
 */
#include "Framework/Source/Controls/KRFAlertView.h"

std::shared_ptr<KRFAlertView> KRFAlertView::initWithTitle_message_cancelTitle_otherTitles_buttonActionHandler(
    const std::string& title, const std::string& message, const std::string& cancelTitle,
    const std::vector<std::string>& otherTitles, ButtonActionHandler handler) {
  std::shared_ptr<KRFAlertView> a(new KRFAlertView());
  a->alert_ = plat::AlertView::alertViewWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
      title, message, {}, cancelTitle, otherTitles);
  a->buttonActionHandler_ = std::move(handler);
  return a;
}

void KRFAlertView::show() {
  // Set here and not in the factory, where the alert is built with an empty delegate.
  alert_->setDelegate(weak_from_this());
  keepAlive_ = shared_from_this();
  alert_->show();
}

void KRFAlertView::clickedButtonAtIndex(int32_t index) {
  // Keeps the object alive until the handler returns, as keepAlive_ may have been the last
  // reference.
  auto self = shared_from_this();
  keepAlive_.reset();
  if (buttonActionHandler_) buttonActionHandler_(*this, index);
}

void KRFAlertView::alertView_clickedButtonAtIndex(plat::AlertView&, int index) { clickedButtonAtIndex(index); }

void KRFAlertView::dismissWithCancel() {
  // Without a delegate, the dismissal that follows has no way to reach the handler.
  alert_->setDelegate({});
  if (alert_->isVisible()) alert_->dismissWithClickedButtonIndex_animated(alert_->cancelButtonIndex(), false);
  keepAlive_.reset();
}
