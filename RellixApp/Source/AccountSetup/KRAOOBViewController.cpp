/*
 * Builds the first-run view on demand and passes its taps to the completion handler, adding the
 * page itself to the choice number that the view reports.
 */
#include "RellixApp/Source/AccountSetup/KRAOOBViewController.h"

#include "Platform/UI/Screen.h"

std::shared_ptr<KRAOOBViewController> KRAOOBViewController::initWithCompletionHandler(CompletionHandler completion) {
  std::shared_ptr<KRAOOBViewController> page(new KRAOOBViewController());
  page->completionHandler_ = std::move(completion);
  return page;
}

void KRAOOBViewController::loadView() {
  std::weak_ptr<KRAOOBViewController> weak = weakSelf<KRAOOBViewController>();
  // Holds the page weakly: the page keeps its view, so a strong reference kept here could tie the
  // two together.
  auto view = KRAOOBView::initWithCompletionHandler([weak](int32_t choice) {
    auto self = weak.lock();
    if (self && self->completionHandler_) self->completionHandler_(self, choice);
  });
  view->setFrame(plat::Screen::mainScreen()->bounds());
  view->setAutoresizingMask(plat::kAutoresizingFlexibleWidth | plat::kAutoresizingFlexibleHeight);
  setView(view);
}

std::shared_ptr<KRAOOBView> KRAOOBViewController::oobView() { return std::static_pointer_cast<KRAOOBView>(view()); }
