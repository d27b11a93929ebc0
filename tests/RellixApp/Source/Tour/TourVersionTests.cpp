// The tour shows the application's one version: the settings page's footer
// and the feedback page's preview name the same one, the version the
// binary was built as.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Common/Source/KRCBundleUtilities.h"
#include "Framework/Source/Resources/KRFPageLook.h"
#include "Framework/Source/Resources/KRFProductLook.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TextView.h"
#include "RellixApp/Source/Tour/KRAScreenTour.h"
#include "RellixApp/Source/Tour/KRATourFixtures.h"

namespace {

class TourVersionTest : public testing::Test {
 protected:
  void SetUp() override {
    app()->resetForTesting();
    app()->becomeActive();
    KRFProductLook::shared().setupProductSettings();
    KRFApplyProductLookToPages(KRFProductLook::shared());
    stage_.world = &world_;
    stage_.window = plat::Window::windowWithFrame(plat::Screen::mainScreen()->bounds());
    stage_.window->makeKeyAndVisible();
  }
  void TearDown() override {
    stage_.advance(5);
    stage_.window->setRootViewController(nullptr);
    stage_.keep.clear();
    stage_.window.reset();
    plat::pumpMainQueueUntilIdle();
    app()->resetForTesting();
  }
  static std::shared_ptr<plat::ScreenApplication> app() { return plat::ScreenApplication::sharedApplication(); }
  // Every label's text under `view`, a line each, also those scrolled out
  // of sight (the settings' footer).
  static void collect(const std::shared_ptr<plat::View>& view, std::string& texts) {
    if (auto label = std::dynamic_pointer_cast<plat::Label>(view)) texts += label->text() + "\n";
    if (auto text = std::dynamic_pointer_cast<plat::TextView>(view))
      if (auto styled = text->attributedText()) texts += styled->string() + "\n";
    for (const auto& sub : view->subviews()) collect(sub, texts);
  }
  // The labels of the tour's entry `name`, settled as the tour draws it.
  std::string texts(const std::string& name) {
    for (const auto& entry : KRAScreenTour::entries())
      if (entry.name == name) entry.show(stage_);
    stage_.advance(1);
    stage_.window->layoutIfNeeded();
    std::string shown;
    collect(stage_.window, shown);
    stage_.window->setRootViewController(nullptr);
    stage_.keep.clear();
    plat::pumpMainQueueUntilIdle();
    return shown;
  }

  plat::ScopedVirtualClock clock_;
  KRATourWorld world_;
  KRAScreenTour::Stage stage_;
};

TEST_F(TourVersionTest, SettingsAndFeedbackNameTheOneVersion) {
  const std::string version = KRCBundleUtilities::versionString().value_or("");
  ASSERT_FALSE(version.empty()) << "the binary knows the version it was built as";
  const std::string settings = texts("app-settings");
  EXPECT_NE(settings.find("Version " + version + "\n"), std::string::npos) << settings;
  const std::string feedback = texts("feedback");
  EXPECT_NE(feedback.find("Application version\n" + version + "\n"), std::string::npos) << feedback;
}

}  // namespace
