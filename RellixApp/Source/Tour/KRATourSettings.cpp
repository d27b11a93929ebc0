/*
 * Builds the web page for the licences row, makes it the root of a new navigation controller in
 * the stage's window and lays it out before the scene returns.
 */
#include "RellixApp/Source/Tour/KRATourSettings.h"

#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/AccountSetup/KRARefreshableWebNavigationPageViewController.h"

namespace {

using Stage = KRAScreenTour::Stage;

void sceneLicences(Stage& stage) {
  // The frame comes before the root controller, so that the layout pass at the end already works
  // with the final size.
  stage.window->setFrame(plat::Screen::mainScreen()->applicationFrame());
  // The bundle's own file, read without a network.
  auto page = KRARefreshableWebNavigationPageViewController::initWithTitle_learnMoreURL_completionHandler(
      KRAStrings::stringForId(KRAStringId::application_settings_licenses_button_title),
      KRAAttributionsTableViewController::pageURLForRow_appleLanguages(KRAAttributionsTableViewController::kLicensesRow, {}),
      nullptr);
  stage.window->setRootViewController(KRFNavigationController::initWithRootViewController(page));
  stage.window->layoutIfNeeded();
}

}  // namespace

std::vector<KRAScreenTour::Entry> KRATourSettingsEntries() { return {{"licences", sceneLicences}}; }
