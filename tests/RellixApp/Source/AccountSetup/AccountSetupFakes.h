// A scripted account for the set-up pages: answers chosen per operation,
// given at once or held until the test lets them go, and a log of what the
// pages asked.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/UI/Window.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupModel.h"

namespace setuptest {

// Logs each request and answers it with a scripted code, so a test can drive the set-up pages
// without an account. A request method records the call, binds the code set at that moment to the
// page's handler and passes the reply to `answer`, which posts it to the main queue or parks it in
// `held`. `releaseOne` then runs parked replies, oldest first. Screen puts a controller in a
// window and drains the main queue, so posted replies arrive while a page is on show.
class FakeSetupModel : public KRAAccountSetupModel {
 public:
  bool accepted = false;
  bool phone = false;
  std::shared_ptr<KRMPerson> person;
  // What the next answers are; held answers wait in `held`.
  int32_t uploadCode = 0, enableCode = 0, verifyCode = 0, confirmCode = 0;
  // When false, the verify answer carries a null context, even with code 0.
  bool verifyGivesContext = true;
  // Read when a request is made: clearing it later does not let go of answers already held.
  bool holdAnswers = false;
  std::deque<std::function<void()>> held;
  std::vector<std::string> calls;
  // Gets an entry per verify call, null included, so indexes match the order of those calls.
  std::vector<KRAVerificationContext> sentContexts;
  std::vector<KRAVerificationContext> confirmedContexts;

  bool isChatWithCirclesAccepted() const override { return accepted; }
  bool hasPhoneCapabilities() const override { return phone; }
  std::shared_ptr<KRMPerson> selfPerson() const override { return person; }
  std::shared_ptr<KRCAsyncRequest> uploadSelfPersonProfilePhoto_completionHandler(const std::shared_ptr<plat::Image>&,
                                                                                 plat::Completion<> handler) override {
    calls.push_back("upload");
    // std::function needs a copyable target, so the moved handler sits behind a shared pointer.
    // The code is copied now: changing `uploadCode` afterwards does not alter a held answer.
    answer([h = std::make_shared<plat::Completion<>>(std::move(handler)), c = uploadCode] { (*h)(c); });
    return nullptr;
  }
  std::shared_ptr<KRCAsyncRequest> enableChatWithCirclesWithCompletionHandler(plat::Completion<> handler) override {
    calls.push_back("enable");
    answer([h = std::make_shared<plat::Completion<>>(std::move(handler)), c = enableCode] { (*h)(c); });
    return nullptr;
  }
  std::shared_ptr<KRCAsyncRequest> verifyPhoneNumber_completionHandler(
      const std::string& number, plat::Completion<KRAVerificationContext> handler) override {
    calls.push_back("verify " + number);
    auto context = verifyGivesContext ? CPBClientPhoneNumberVerificationContext::message() : nullptr;
    sentContexts.push_back(context);
    answer([h = std::make_shared<plat::Completion<KRAVerificationContext>>(std::move(handler)), c = verifyCode, context] {
      (*h)(c, context);
    });
    return nullptr;
  }
  std::shared_ptr<KRCAsyncRequest> confirmPhoneNumber_phoneNumberVerificationContext_confirmationCode_completionHandler(
      const std::string& number, const KRAVerificationContext& context, const std::string& code,
      plat::Completion<> handler) override {
    calls.push_back("confirm " + number + " " + code);
    confirmedContexts.push_back(context);
    answer([h = std::make_shared<plat::Completion<>>(std::move(handler)), c = confirmCode] { (*h)(c); });
    return nullptr;
  }
  // Runs the reply on the caller's stack, so its effects can be checked without pumping. With
  // nothing held it does nothing.
  void releaseOne() {
    if (held.empty()) return;
    auto next = std::move(held.front());
    // Popped before it runs, so a reply that makes a new request or releases another finds the
    // queue consistent.
    held.pop_front();
    next();
  }

 private:
  // Answers come on the main queue, as the model's do.
  void answer(std::function<void()> reply) {
    if (holdAnswers) {
      held.push_back(std::move(reply));
      return;
    }
    plat::dispatchAsync(plat::DispatchQueue::mainQueue(), std::move(reply));
  }
};

// A window showing a page (or a navigation stack) at phone size.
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
  // Lets go of the window before the page, then runs what is still queued while the objects
  // declared before this Screen are alive.
  ~Screen() {
    window.reset();
    shown.reset();
    plat::pumpMainQueueUntilIdle();
  }
};

}  // namespace setuptest
