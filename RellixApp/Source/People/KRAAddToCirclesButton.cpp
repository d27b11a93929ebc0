/*
 * Keeps a button in step with a person and the number of circles that hold them. setPerson finds
 * the vexo person, from the cache or by a lookup, and hands it to setVexoPerson, which starts the
 * circle count in updateCircles. Both lookups share activeRequest_ and lookupGeneration_, so
 * starting one ends the other. State changes reach the screen through updateDisplay, which turns
 * the fields into a look that displayLook draws.
 */
#include "RellixApp/Source/People/KRAAddToCirclesButton.h"

#include "Common/Source/KRCImageUtilities.h"
#include "Framework/Source/Resources/KRAResources.h"

std::shared_ptr<KRAAddToCirclesButton> KRAAddToCirclesButton::initWithFrame(plat::Rect frame) {
  auto button = make<KRAAddToCirclesButton>(frame);
  button->configureAddToCirclesButton();
  return button;
}

KRAAddToCirclesButton::~KRAAddToCirclesButton() {
  if (activeRequest_) activeRequest_->cancel();
}

void KRAAddToCirclesButton::configureAddToCirclesButton() {
  configureViewButton();
  layer()->setCornerRadius(4);
  setClipsToBounds(true);
  layer()->setBorderColor(KRAColorForRole(KRAColorRole::kraAddToCirclesButtonBorder));
  setContentEdgeInsets(plat::EdgeInsets{10, 10, 10, 10});
  titleLabel_ = plat::Label::labelWithFrame(plat::Rect{});
  titleLabel_->setTextAlignment(plat::TextAlignment::Center);
  titleLabel_->setFont(KRAFonts::fontForRole(KRAFontRole::kraAddToCirclesButtonName));
  titleLabel_->setBackgroundColor(plat::Color{0, 0, 0, 0});
  spinner_ = plat::ActivityIndicatorView::activityIndicatorViewWithStyle(plat::ActivityIndicatorViewStyle::Gray);
  spinner_->sizeToFit();
  // Comes last, because displayLook uses the label and the spinner made above.
  updateDisplay();
}

// Moves the observer registration from the old client to the new one. setPerson calls this itself
// but setVexoPerson does not, so an owner that gives just a vexo person must call it to hear of
// block changes.
void KRAAddToCirclesButton::setUserClient(const std::shared_ptr<KRMUserClient>& userClient) {
  auto old = userClient_.lock();
  if (old == userClient) return;
  auto observer = std::dynamic_pointer_cast<KRMObserver>(self<plat::View>());
  if (old && observer) old->removeObserver(observer);
  userClient_ = userClient;
  if (userClient && observer) userClient->addObserver(observer);
}

void KRAAddToCirclesButton::clearActiveRequest() {
  if (activeRequest_) activeRequest_->cancel();
  activeRequest_ = nullptr;
  // Cancelling alone is not relied on: an answer that still arrives carries the older number and
  // is dropped.
  ++lookupGeneration_;
}

void KRAAddToCirclesButton::setVexoPerson(const std::shared_ptr<KRMKVexoPerson>& vexoPerson) {
  if (vexoPerson == vexoPerson_) return;
  clearActiveRequest();
  vexoPerson_ = vexoPerson;
  // The chat person stays only if its cached vexo person is the new one; otherwise the button
  // would take the blocked state from someone else.
  if (person_ && (!vexoPerson || person_->cachedVexoPerson() != vexoPerson)) person_ = nullptr;
  circleCount_ = 0;
  isActivityIndicatorShown_ = false;
  updateDisplay();
  if (vexoPerson_) updateCircles();
}

void KRAAddToCirclesButton::setPerson(const std::shared_ptr<KRMPerson>& person) {
  if (person == person_) return;
  clearActiveRequest();
  person_ = person;
  if (vexoPerson_ && (!person || person->cachedVexoPerson() != vexoPerson_)) vexoPerson_ = nullptr;
  if (person) setUserClient(person->userClient());
  updateDisplay();
  if (!person || vexoPerson_) return;
  if (auto cached = person->cachedVexoPerson()) {
    // setVexoPerson may clear person_, so the person is held in a copy and put back afterwards.
    auto keep = person;
    setVexoPerson(cached);
    person_ = keep;
    return;
  }
  isActivityIndicatorShown_ = true;
  updateDisplay();
  // Read after clearActiveRequest has raised it, so the number belongs to this lookup.
  const uint64_t generation = lookupGeneration_;
  std::weak_ptr<KRAAddToCirclesButton> weak = weakSelf<KRAAddToCirclesButton>();
  auto request = person->vexoPersonWithCompletionHandler([weak, generation, person](int32_t, std::shared_ptr<KRMKVexoPerson> found) {
    auto self = weak.lock();
    if (!self || self->lookupGeneration_ != generation) return;
    self->activeRequest_ = nullptr;
    self->isActivityIndicatorShown_ = false;
    self->updateDisplay();
    self->setVexoPerson(found);
    // The chat person stays the one the button is for.
    if (found) self->person_ = person;
  });
  // The handler may run before the call returns, and then the finished request must not be stored.
  // If a person was found, setVexoPerson has raised the generation; if none was, the generation is
  // unchanged but the spinner flag is off. Hence both tests.
  if (generation == lookupGeneration_ && isActivityIndicatorShown_) activeRequest_ = request;
}

void KRAAddToCirclesButton::updateCircles() {
  if (!vexoPerson_) return;
  clearActiveRequest();
  isActivityIndicatorShown_ = true;
  updateDisplay();
  const uint64_t generation = lookupGeneration_;
  std::weak_ptr<KRAAddToCirclesButton> weak = weakSelf<KRAAddToCirclesButton>();
  auto request = vexoPerson_->circlesWithCompletionHandler(
      [weak, generation](int32_t, std::vector<std::shared_ptr<KRMKVexoCircle>> circles) {
        auto self = weak.lock();
        if (!self || self->lookupGeneration_ != generation) return;
        self->activeRequest_ = nullptr;
        self->circleCount_ = static_cast<uint32_t>(circles.size());
        self->isActivityIndicatorShown_ = false;
        self->updateDisplay();
      });
  // An answer given during the call leaves the generation as it was, so here the cleared spinner
  // flag tells that the request is over.
  if (generation == lookupGeneration_ && isActivityIndicatorShown_) activeRequest_ = request;
}

void KRAAddToCirclesButton::userClient_locallyChangedBlockedForEntity(const std::shared_ptr<KRMUserClient>&,
                                                                      const std::shared_ptr<void>& entity) {
  // Needed because person_ and vexoPerson_ may be null as well, and a null entity would match
  // them.
  if (!entity) return;
  if (entity.get() == static_cast<const void*>(person_.get()) || entity.get() == static_cast<const void*>(vexoPerson_.get()))
    updateDisplay();
}

// setCircleCount and setIsActivityIndicatorShown change their fields without drawing, so a caller
// has to follow them with this.
void KRAAddToCirclesButton::updateDisplay() {
  displayLook(KRAAddToCirclesButtonLook::lookForVexoPerson_spinner_circleCount_isBlocked(
      vexoPerson_ != nullptr, isActivityIndicatorShown_, circleCount_, person_ && person_->isBlocked()));
}

void KRAAddToCirclesButton::displayLook(const KRAAddToCirclesButtonLook& look) {
  look_ = look;
  setBackgroundImage_forState(
      KRCImageUtilities::imageWithColor(look.isFilled ? KRAColorForRole(KRAColorRole::kraAddToExistingCirclesButtonBackground)
                                                      : KRAColorForRole(KRAColorRole::kraAddToEmptyCirclesButtonBackground)),
      plat::kControlStateNormal);
  // The border colour is set once at setup; the width alone shows or hides the border.
  layer()->setBorderWidth(look.isFilled ? 0 : 1);
  if (!look.hasContent) {
    setButtonView(nullptr);
    setEnabled(false);
  } else if (look.showsSpinner) {
    spinner_->startAnimating();
    setButtonView(spinner_);
    setEnabled(false);
  } else {
    spinner_->stopAnimating();
    titleLabel_->setText(look.title);
    titleLabel_->setTextColor(look.isFilled ? KRAColorForRole(KRAColorRole::kraAddToExistingCirclesButtonName)
                                            : KRAColorForRole(KRAColorRole::kraAddToEmptyCirclesButtonName));
    // Sized after the text is set, so that the label fits the new title.
    titleLabel_->sizeToFit();
    setButtonView(titleLabel_);
    setEnabled(true);
  }
  // The owner's layout follows the new title.
  setNeedsLayout();
  if (auto parent = superview()) parent->setNeedsLayout();
}
