/*
 * Builds the account set-up and sign-in pages one at a time on the window the tour hands in, and
 * leaves each standing for KRAScreenTour::run() to draw. A scene makes its page, puts it up
 * through show() or, for the country list, directly, and moves the frozen clock so that animations
 * and queued work get done. The pages get null for their completion or change handler, so
 * finishing a step leads nowhere. What has to live until the drawing goes into stage.keep, which
 * run() clears afterwards. The two functions at the end hand the scenes out as named entries.
 */
#include "RellixApp/Source/Tour/KRATourAccountSetup.h"

#include <fstream>
#include <iterator>
#include <string>

#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Model/Source/Implementation/KVexo/KRMChatAclSettings.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoCircle.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupAvatarSelectionPageViewController.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupChatACLPageViewController.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupCountrySelectionPageViewController.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupPhoneConfirmationPageViewController.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupPhoneVerificationPageViewController.h"
#include "RellixApp/Source/AccountSetup/KRACircleAclNavigationPageViewController.h"
#include "RellixApp/Source/AccountSetup/KRARefreshableWebNavigationPageViewController.h"
#include "RellixApp/Source/AccountSetup/KRAAccountUpgradePageViewController.h"
#include "RellixApp/Source/AccountSetup/KRAPostixArchiveDisclosurePageViewController.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "RellixApp/Source/Tour/KRATourFixtures.h"

namespace {

using Stage = KRAScreenTour::Stage;

// An account that has not accepted chat with circles and answers every
// request at once with success.
class TourSetupModel : public KRAAccountSetupModel {
 public:
  explicit TourSetupModel(std::shared_ptr<KRMPerson> me) : me_(std::move(me)) {}
  bool isChatWithCirclesAccepted() const override { return false; }
  bool hasPhoneCapabilities() const override { return false; }
  std::shared_ptr<KRMPerson> selfPerson() const override { return me_; }
  // The handlers here and below run inside the call, before the method returns. A page therefore
  // has its answer before it gets the request object, and that object is null because nothing is
  // left running.
  std::shared_ptr<KRCAsyncRequest> uploadSelfPersonProfilePhoto_completionHandler(const std::shared_ptr<plat::Image>&,
                                                                                 plat::Completion<> handler) override {
    handler(0);
    return nullptr;
  }
  std::shared_ptr<KRCAsyncRequest> enableChatWithCirclesWithCompletionHandler(plat::Completion<> handler) override {
    handler(0);
    return nullptr;
  }
  std::shared_ptr<KRCAsyncRequest> verifyPhoneNumber_completionHandler(
      const std::string&, plat::Completion<KRAVerificationContext> handler) override {
    // A fresh context with no field set is enough, since confirmPhoneNumber below does not look at
    // the context it gets back.
    handler(0, CPBClientPhoneNumberVerificationContext::message());
    return nullptr;
  }
  // Number, context and code are all ignored, so any code counts as confirmed.
  std::shared_ptr<KRCAsyncRequest> confirmPhoneNumber_phoneNumberVerificationContext_confirmationCode_completionHandler(
      const std::string&, const KRAVerificationContext&, const std::string&, plat::Completion<> handler) override {
    handler(0);
    return nullptr;
  }

 private:
  std::shared_ptr<KRMPerson> me_;
};

// Puts the page at the root of a new navigation controller. run() made the window as large as the
// whole screen, so it is first set to the application frame and the page's first layout already
// has that size. The half second runs what the page's appearance started, before a scene goes on
// to work with its views.
void show(Stage& stage, const std::shared_ptr<plat::ViewController>& page) {
  stage.window->setFrame(plat::Screen::mainScreen()->applicationFrame());
  auto navigation = KRFNavigationController::initWithRootViewController(page);
  stage.window->setRootViewController(navigation);
  stage.window->layoutIfNeeded();
  stage.advance(0.5);
}

// Makes a new model on each call. stage.keep holds it past the end of the scene function, so it is
// still there while run() settles and draws the page, whether or not the page owns it.
std::shared_ptr<KRAAccountSetupModel> model(Stage& stage) {
  auto m = std::make_shared<TourSetupModel>(stage.world->me);
  stage.keep.push_back(m);
  return m;
}

void scenePhoto(Stage& stage) {
  show(stage, KRAAccountSetupAvatarSelectionPageViewController::initWithModel_completionHandler(model(stage), nullptr));
}

// The flags leave out the back button and ask for the next button.
void sceneChatWithCircles(Stage& stage) {
  show(stage, KRAAccountSetupChatACLPageViewController::initWithModel_showBackButton_showNextButton_completionHandler(
                  model(stage), false, true, nullptr));
}

void scenePhone(Stage& stage) {
  auto page = KRAAccountSetupPhoneVerificationPageViewController::initWithModel_showBackButton_completionHandler(
      model(stage), false, nullptr);
  show(stage, page);
  // The text field sits in the page's inner view. It is fetched once show() has put the page up,
  // and gets the focus before the typing starts.
  auto field = page->phoneVerificationViewController()->phoneVerificationView()->phoneNumberTextField();
  field->becomeFirstResponder();
  // The digits go in one at a time, as a user types them, with 0.05 s of frozen time after each:
  // ten digits take 0.5 s.
  for (char c : std::string("2015550123")) {
    field->insertText(std::string(1, c));
    stage.advance(0.05);
  }
}

// The list becomes the window's root itself, with no navigation controller around it, so the steps
// of show() are repeated here without that wrapping.
void sceneCountryList(Stage& stage) {
  auto list = KRAAccountSetupCountrySelectionPageViewController::initWithCompletionHandler(nullptr);
  list->setNavigationBarTitleText("Country");
  list->setIsCancelable(true);
  stage.window->setFrame(plat::Screen::mainScreen()->applicationFrame());
  stage.window->setRootViewController(list);
  stage.window->layoutIfNeeded();
  stage.advance(0.5);
}

// The number is the one scenePhone() types, with +1 in front. It is handed over directly, so this
// scene does not depend on another one having run.
void scenePhoneCode(Stage& stage) {
  auto page = KRAAccountSetupPhoneConfirmationPageViewController::initWithModel_unconfirmedPhoneNumber_completionHandler(
      model(stage), "+12015550123", nullptr);
  show(stage, page);
}

// Neither object gets a syncer, and the circle gets no user client: they stand on the values given
// here. Both are kept until the page is drawn.
void sceneCircleAcl(Stage& stage) {
  auto settings = KRMChatAclSettings::initWithVexoSyncer_ktlChatAclSettings(nullptr, nullptr);
  auto circle = KRMKVexoCircle::initWithUserClient_vexoSyncer_focusId_displayName_circleType_circlePolicies(
      {}, {}, "friends", "Friends", 1, 0);
  stage.keep.push_back(settings);
  stage.keep.push_back(circle);
  show(stage, KRACircleAclNavigationPageViewController::initWithChatAclSettings_circle_aclChangeHandler(settings, circle,
                                                                                                       nullptr));
}

void sceneWebPage(Stage& stage) {
  // A page that is never fetched: the tour draws offline. It shows the
  // text of a learn-more page as the maker's host sends it, not a blank one.
  auto page = KRARefreshableWebNavigationPageViewController::initWithTitle_learnMoreURL_completionHandler(
      "Learn more", plat::URL::URLWithString("about:blank"), nullptr);
  show(stage, page);
  if (auto view = page->webContentViewController()->webView()) {
    // The page's own about:blank load is stopped first, so that it cannot finish later and replace
    // the text loaded next. The base address only says where the text belongs; loading a string
    // does not fetch it.
    view->stopLoading();
    view->loadHTMLString_baseURL(
        "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Chat with your circles</title></head>"
        "<body><p>People in your circles can start a conversation with you right "
        "away. Everybody else sends an invitation first, which you can accept or ignore.</p></body></html>",
        plat::URL::URLWithString("https://www.rellix.test/learnmore/chat-with-circles"));
  }
  // The half second in show() passed before this text was loaded, so the text gets time of its
  // own.
  stage.advance(0.5);
}

void sceneUpgrade(Stage& stage) {
  // A flow address that is never fetched: the tour draws offline.
  KRAAccountUpgradeSettings settings;
  // The start address is given in parts, about and blank, and the continue address is about:blank
  // with a fragment, so neither names a page on a network.
  settings.scheme = "about";
  settings.host = "blank";
  settings.continueURL = plat::URL::URLWithString("about:blank#continue");
  auto page = KRAAccountUpgradeNavigationPageViewController::initWithCompletionHandler(nullptr, settings);
  // Title and cancel option are set before show(), so that the first layout already has them.
  page->setNavigationBarTitleText(
      KRAStrings::stringForId(KRAStringId::authentication_navigation_item_title_kvexo_upgrade));
  page->setIsCancelable(true);
  show(stage, page);
  // The form the stand-ins' web host sends a non-member, drawn as the flow's
  // page is, its own toolbar hidden.
  std::ifstream file(RELLIX_TOUR_UPGRADE_PAGE);
  // Reads the whole file into one string. The extra parentheses around the first iterator keep C++
  // from taking the line for a function declaration. A file that cannot be opened gives an empty
  // string, not an error.
  const std::string html((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (auto view = page->upgradeViewController()->webView()) {
    view->stopLoading();
    view->loadHTMLString_baseURL(html, plat::URL::URLWithString("https://m.vexo.test/app/vexo/oob"));
  }
  stage.advance(0.5);
}

void sceneArchiveDisclosure(Stage& stage) {
  auto page = KRAPostixArchiveDisclosurePageViewController::initWithCompletionHandler(nullptr);
  page->setNavigationBarTitleText(KRAStrings::stringForId(KRAStringId::postix_archive_disclosure_title));
  page->setIsCancelable(true);
  show(stage, page);
}

}  // namespace

// Each name becomes part of a screenshot's file name, and the entry's place in the whole tour
// gives the number: "upgrade" at index 4 and height 568 is written as 05-upgrade-568.png. Adding
// or moving an entry renumbers the files after it.
std::vector<KRAScreenTour::Entry> KRATourSignInEntries() {
  return {{"upgrade", sceneUpgrade}, {"archive-disclosure", sceneArchiveDisclosure}};
}

std::vector<KRAScreenTour::Entry> KRATourAccountSetupEntries() {
  return {
      {"setup-photo", scenePhoto},         {"chat-with-circles", sceneChatWithCircles}, {"phone", scenePhone},
      {"country-list", sceneCountryList},  {"phone-code", scenePhoneCode},              {"circle-acl", sceneCircleAcl},
      {"web-page", sceneWebPage},
  };
}
