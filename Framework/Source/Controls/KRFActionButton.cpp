/*
 * Taps reach the stored closure by way of a named action: the button registers a handler under a
 * name, then adds itself as the target for it.
 */
#include "Framework/Source/Controls/KRFActionButton.h"

std::shared_ptr<KRFActionButton> KRFActionButton::initWithFrame(plat::Rect frame) {
  auto b = make<KRFActionButton>(frame);
  b->configure(plat::ButtonType::Custom);
  b->configureActionButton();
  return b;
}

void KRFActionButton::configureActionButton() {
  // The handler belongs to the button itself, so it cannot outlive it.
  setActionHandler("didTouchUpInside", [this](const std::shared_ptr<plat::Responder>&) { didTouchUpInside(); });
  // The name has to match the one registered above. The closure is read only at the tap, so it can
  // be set or replaced after creation.
  addTarget_action_forControlEvents(self<plat::Responder>(), "didTouchUpInside",
                                    plat::kControlEventTouchUpInside);
}

void KRFActionButton::didTouchUpInside() {
  if (actionBlock_) actionBlock_();
}

void KRFActionButton::setImage_highlightedImage(const std::shared_ptr<plat::Image>& image,
                                                const std::shared_ptr<plat::Image>& highlighted) {
  setImage_forState(image, plat::kControlStateNormal);
  setImage_forState(highlighted, plat::kControlStateHighlighted);
}
