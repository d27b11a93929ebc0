/*
 * Each scene starts a model root from made-up accounts, builds a screen on it and puts that screen
 * in the stage's window. Model roots and page openers go into stage.keep, and a root that does not
 * come up sets stage.failure and ends the scene early. After a first layout the scenes settle the
 * model and then advance the stage, which gives the page's own requests time to be answered.
 * Account state that a page shows from the start is set before the page is built.
 */
#include "RellixApp/Source/Tour/KRATourSettingsAccounts.h"

#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Platform/Foundation/Date.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Conversations/KRAConversationsNavigationPageViewController.h"
#include "RellixApp/Source/Settings/KRAApplicationSettingsNavigationPageViewController.h"
#include "RellixApp/Source/Settings/KRASettingsPageOpener.h"
#include "RellixApp/Source/Settings/KRAUserAccountSettingsNavigationPageViewController.h"
#include "RellixApp/Source/Tour/KRATourListPages.h"
#include "RellixApp/Source/Tour/KRATourModelRoot.h"

namespace {

using Stage = KRAScreenTour::Stage;

const KRATourAccountFacts kTourHomeAccount{"demo@rellix.test", "t1", "Dana Demo"};
const KRATourAccountFacts kTourWorkAccount{"dana@work.rellix.test", "t2", "Dana at Work"};
// The one-account card shows notifications paused until later today.
constexpr double kTourPauseSeconds = 2 * 3600;

// The root with the accounts, kept until the screen is drawn; null, the
// screen failed, when it did not come up.
std::shared_ptr<KRATourModelRoot> modelRoot(Stage& stage, const std::vector<KRATourAccountFacts>& accounts) {
  auto made = KRATourModelRoot::withAccounts(accounts);
  if (!made) stage.failure = "its accounts did not start";
  // A null root is pushed too, so stage.keep may hold an empty pointer; callers test the returned
  // value.
  stage.keep.push_back(made);
  return made;
}

// The settings as the list's settings button opens them, under the status
// bar; the rows' pages open nothing in the tour.
std::shared_ptr<KRFNavigationController> showSettings(Stage& stage, const std::shared_ptr<KRATourModelRoot>& model) {
  auto opener = std::make_shared<KRASettingsPageOpener>();
  // The local pointer goes when this function returns; the stage's copy keeps the opener alive for
  // the drawing that comes after.
  stage.keep.push_back(opener);
  auto settings =
      KRAApplicationSettingsNavigationPageViewController::initWithModelRoot_pageOpener(model->root(), opener);
  auto navigation = KRFNavigationController::initWithRootViewController(settings);
  stage.window->setFrame(plat::Screen::mainScreen()->applicationFrame());
  stage.window->setRootViewController(navigation);
  stage.window->layoutIfNeeded();
  // The account card asks for the archived conversations.
  KRATourModelRoot::settle();
  stage.advance(0.5);
  return navigation;
}

void sceneAppSettings(Stage& stage) {
  auto model = modelRoot(stage, {kTourHomeAccount});
  if (!model) return;
  // Set before showSettings() builds the page, so the pause is already in place when the card is
  // first made. The expiry is relative to now: 2 * 3600 = 7200 seconds ahead.
  model->userClient(kTourHomeAccount.email)
      ->userAccount()
      ->setDoNotDisturbLocalExpirationTimestamp(plat::Date::dateWithTimeIntervalSinceNow(kTourPauseSeconds));
  showSettings(stage, model);
}

void sceneAppSettingsAccounts(Stage& stage) {
  auto model = modelRoot(stage, {kTourHomeAccount, kTourWorkAccount});
  if (model) showSettings(stage, model);
}

void sceneAccount(Stage& stage) {
  auto model = modelRoot(stage, {kTourHomeAccount, kTourWorkAccount});
  if (!model) return;
  auto navigation = showSettings(stage, model);
  // showSettings() returns just the navigation controller, so this page gets an opener of its own,
  // kept like the first.
  auto opener = std::make_shared<KRASettingsPageOpener>();
  stage.keep.push_back(opener);
  // Pushed on top of the settings, so the stack holds two pages. Without animation the page is in
  // place for the layout below and waits for no transition.
  navigation->pushViewController_animated(
      KRAUserAccountSettingsNavigationPageViewController::initWithUserClient_modelRoot_pageOpener(
          model->userClient(kTourWorkAccount.email), model->root(), opener),
      false);
  stage.window->layoutIfNeeded();
  KRATourModelRoot::settle();
  stage.advance(0.5);
}

// The list's title opens the switcher over the list, the account shown
// checked.
void sceneSwitcher(Stage& stage) {
  auto model = modelRoot(stage, {kTourHomeAccount, kTourWorkAccount});
  if (!model) return;
  auto list =
      KRAConversationsNavigationController::initWithModelRoot_pages(model->root(), std::make_shared<KRATourListPages>());
  stage.window->setFrame(plat::Screen::mainScreen()->applicationFrame());
  stage.window->setRootViewController(list);
  // The account is chosen once the list is in the window and before the first layout. Settling and
  // advancing then come before the switcher is opened, so it lies over a list that has had time to
  // fill.
  list->setSelectedUserClient(model->userClient(kTourHomeAccount.email));
  stage.window->layoutIfNeeded();
  KRATourModelRoot::settle();
  stage.advance(0.5);
  list->conversationsRootViewController()->didSelectAccountSwitch();
  // The switcher came after the first layout, so it needs a pass of its own.
  stage.window->layoutIfNeeded();
}

}  // namespace

std::vector<KRAScreenTour::Entry> KRATourSettingsAccountsEntries() {
  return {{"app-settings", sceneAppSettings},
          {"app-settings-accounts", sceneAppSettingsAccounts},
          {"account", sceneAccount},
          {"switcher", sceneSwitcher}};
}
