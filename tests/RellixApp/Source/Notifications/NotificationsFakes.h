// A scripted do-not-disturb account: each request is logged and held until
// the test answers it; a cancelled request hears nothing, as the model's
// do not. And a window to show pages in at phone size.
#pragma once

#include <memory>
#include <vector>

#include "Common/Source/KRCAsyncRequest.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Framework/Source/Pages/KRFNavigationPageViewController.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Notifications/KRADoNotDisturbModel.h"

namespace notificationstest {

class FakeDndModel : public KRADoNotDisturbModel {
 public:
  struct Sent {
    double seconds;
    std::shared_ptr<KRCAsyncRequest> request;
    std::shared_ptr<plat::Completion<>> handler;
  };
  std::vector<Sent> sent;

  std::shared_ptr<KRCAsyncRequest> doNotDisturbForDuration_completionHandler(double seconds,
                                                                             plat::Completion<> handler) override {
    auto request = KRCAsyncRequest::directServerRequest();
    sent.push_back(Sent{seconds, request, std::make_shared<plat::Completion<>>(std::move(handler))});
    return request;
  }
  // Answers the n-th request (unless it was cancelled); true when heard.
  bool answer(size_t n, int32_t code) {
    auto& s = sent.at(n);
    if (s.request->requestState() == KRCAsyncRequest::kRequestStateCancelled) {
      s.handler->dismiss();
      return false;
    }
    (*s.handler)(code);
    return true;
  }
};

// The page below the one under test, so that closing it can be seen.
class BasePage : public KRFNavigationPageViewController {
 public:
  BasePage() = default;
};

struct Screen {
  std::shared_ptr<plat::Window> window = plat::Window::windowWithFrame(plat::Rect{{0, 0}, {320, 480}});
  std::shared_ptr<plat::ViewController> shown;
  void show(const std::shared_ptr<plat::ViewController>& controller) {
    shown = controller;
    window->setRootViewController(controller);
    controller->view()->setFrame(window->bounds());
    controller->view()->layoutIfNeeded();
    controller->viewWillAppear(false);
    controller->viewDidAppear(false);
    plat::pumpMainQueueUntilIdle();
  }
  void layout() {
    shown->view()->layoutIfNeeded();
    plat::pumpMainQueueUntilIdle();
  }
  ~Screen() {
    window.reset();
    shown.reset();
    plat::pumpMainQueueUntilIdle();
  }
};

}  // namespace notificationstest
