/*
 * Gives three child controllers of the call screen a transparent, empty view and one common way of
 * being made around a call.
 */
#include "RellixApp/Source/Calls/KRATavloPendingViewControllers.h"

void KRATavloChildViewController::loadView() {
  auto view = plat::View::viewWithFrame(plat::Rect{});
  view->setBackgroundColor(plat::Color{0, 0, 0, 0});
  setView(view);
}

// The constructors of T are protected, so make_shared cannot call them. The local subclass can,
// and its own public constructor also reaches the protected tavlo_. The object made is a Made,
// handed out as a T.
template <class T>
static std::shared_ptr<T> makeChild(std::shared_ptr<KRATavloCall> tavlo) {
  struct Made : T {
    explicit Made(std::shared_ptr<KRATavloCall> call) { this->tavlo_ = std::move(call); }
  };
  return std::make_shared<Made>(std::move(tavlo));
}

std::shared_ptr<KRATavloParticipantsStripViewController> KRATavloParticipantsStripViewController::initWithTavlo(
    std::shared_ptr<KRATavloCall> tavlo) {
  return makeChild<KRATavloParticipantsStripViewController>(std::move(tavlo));
}

std::shared_ptr<KRATavloParticipantControlsViewController> KRATavloParticipantControlsViewController::initWithTavlo(
    std::shared_ptr<KRATavloCall> tavlo) {
  return makeChild<KRATavloParticipantControlsViewController>(std::move(tavlo));
}

std::shared_ptr<KRATavloNotificationViewController> KRATavloNotificationViewController::initWithTavlo(
    std::shared_ptr<KRATavloCall> tavlo) {
  return makeChild<KRATavloNotificationViewController>(std::move(tavlo));
}
