// The root page test's fixture: a root over model fakes in a window, a
// call fake, an open-in controller that records, and an event handler
// that takes what it is told to.
#pragma once

#include <gtest/gtest.h>

#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Root/KRAConversationEventToastViewController.h"
#include "RellixApp/Source/Root/KRAOpenInAppController.h"
#include "RellixApp/Source/Root/KRAPhoneRootViewController.h"
#include "tests/RellixApp/Source/Root/RootFakes.h"

namespace rellix::test {

// Puts a root page in a 320 by 480 window over fakes that record what it asks of them, so tests
// compare calls and pages. A test fills model_ with answers, calls show(), drives root_ and then
// reads log(), the menus of openIn_ or the root's own state. The root shares model_ and pages_
// with the test, so answers can be changed between steps. Until show() has run, root_ and openIn_
// are null.
class FakeCall : public KRMTavloProtocol {
 public:
  explicit FakeCall(std::shared_ptr<KRMTavlo> tavlo) : tavlo_(std::move(tavlo)) {}
  // The id is the same for each fake, so only the KRMTavlo handed in tells two of them apart.
  std::string tavloId() const override { return "h1"; }
  void exit() override {}
  void startInterruption() override {}
  std::shared_ptr<KRMTavlo> asTavlo() override { return tavlo_; }

 private:
  std::shared_ptr<KRMTavlo> tavlo_;
};

class RecordingOpenIn : public KRAOpenInAppController {
 public:
  RecordingOpenIn() = default;
  void presentOpenInMenuForURL_withTags_inView(const plat::URL& url, const std::optional<std::set<std::string>>&,
                                               const std::shared_ptr<plat::View>&) override {
    menus.push_back(url.absoluteString());
  }
  std::vector<std::string> menus;
};

class TakingHandler : public KRAConversationEventHandler {
 public:
  explicit TakingHandler(bool takes) : takes_(takes) {}
  bool handleNewEventForConversation(const std::shared_ptr<KRMConversation>& conversation) override {
    // Recorded before answering, so a conversation the handler refuses is listed too.
    offered.push_back(conversation);
    return takes_;
  }
  std::vector<std::shared_ptr<KRMConversation>> offered;

 private:
  bool takes_;
};

inline std::shared_ptr<KRMConversation> makeConversation() {
  return KRMConversation::initMarkerConversationWithUserClient_viewQuery_conversationType({}, KRMConversationRecord{}, 3);
}

inline std::shared_ptr<KRMAppLaunchOptions> options(int32_t type, std::shared_ptr<KRMConversation> conversation = nullptr,
                                                    std::shared_ptr<KRMTavlo> tavlo = nullptr, const char* done = nullptr,
                                                    KRMAppLaunchOptions::Entities entities = {}) {
  return KRMAppLaunchOptions::initWithAppLaunchType_userClient_entities_conversation_tavlo_doneURL(
      type, nullptr, std::move(entities), std::move(conversation), std::move(tavlo),
      done ? plat::URL::URLWithString(done) : plat::URL());
}

class RootRoutingTest : public testing::Test {
 protected:
  void SetUp() override {
    // The application object is shared by the whole process, so it is reset here and again in
    // TearDown to keep one test's state from the next.
    app()->resetForTesting();
    app()->becomeActive();
    window_ = plat::Window::windowWithFrame(plat::RectMake(0, 0, 320, 480));
  }
  void TearDown() override {
    if (root_) root_->dismissAlertView();
    advance(1);  // slides still running hold their pages
    plat::pumpMainQueueUntilIdle();
    app()->resetForTesting();
  }
  static std::shared_ptr<plat::ScreenApplication> app() { return plat::ScreenApplication::sharedApplication(); }
  // May be called again within a test: root_ and openIn_ are replaced, while the window, model_
  // and pages_ stay.
  void show() {
    root_ = KRAPhoneRootViewController::initWithModel_pages(model_, pages_);
    openIn_ = std::make_shared<RecordingOpenIn>();
    root_->setOpenInAppController(openIn_);
    window_->setRootViewController(root_);
    window_->makeKeyAndVisible();
    window_->layoutIfNeeded();
    // Bringing up the first page is logged as well; dropping those entries leaves a test with only
    // what it causes itself.
    pages_->log.clear();
  }
  void advance(double seconds) { plat::InputScript(window_).advance(seconds); }
  // Reading empties the log, so a second call returns only what came in between, and a bare log()
  // discards what has gathered.
  std::vector<std::string> log() {
    auto l = pages_->log;
    pages_->log.clear();
    return l;
  }
  // Taps the button of the alert the root shows.
  void answerAlert(int index) {
    // The local pointer keeps this alert alive while its answer makes the root drop it or put up
    // the next one. If there is no alert, the assertion fails the test but leaves only this
    // helper; the caller runs on.
    auto alert = root_->alertView();
    ASSERT_TRUE(alert);
    alert->alertView()->dismissWithClickedButtonIndex_animated(index, false);
  }

  plat::ScopedVirtualClock clock_;
  std::shared_ptr<plat::Window> window_;
  std::shared_ptr<FakeRootModel> model_ = std::make_shared<FakeRootModel>();
  std::shared_ptr<FakePages> pages_ = std::make_shared<FakePages>();
  std::shared_ptr<RecordingOpenIn> openIn_;
  std::shared_ptr<KRAPhoneRootViewController> root_;
};

}  // namespace rellix::test
