// Where the product look shows beyond the controls: a styled label with a
// link, its link also drawn highlighted, and an avatar strip with more
// people than fit, ending in its "+N" badge with the overflow image;
// rendered at @2 on both phone sizes after start-up's look and compared
// with their goldens (tests/Framework/Source/goldens; RELLIX_UPDATE_GOLDENS=1
// rewrites them).
#include <gtest/gtest.h>

#include <filesystem>

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Text/KRFAttributedStringHTMLParser.h"
#include "Framework/Source/Photos/KRFAvatarHorizontalFilmstrip.h"
#include "Framework/Source/Resources/KRFPageLook.h"
#include "Framework/Source/Resources/KRFProductLook.h"
#include "Framework/Source/Text/KRFStyledLabel.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Text/Font.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"
#include "tests/Support/GoldenImage.h"

namespace {

// Fills a window with two link labels and an avatar strip, then compares its rendering with a
// stored picture, once for each screen size. SetUp resizes the main screen, resets the application
// and applies the look before any view is made. The test adds the views, asserts the states that
// the picture is meant to show, and renders last. Screen and application are shared objects, so
// TearDown resets the application and puts the old size back.
std::shared_ptr<KRMPerson> makePerson(const std::string& id) {
  return KRMPerson::
      initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
          {}, KRMPersonId(id), 1, id, id, false, "", false, true);
}

class LookGoldenTest : public testing::TestWithParam<plat::Size> {
 protected:
  void SetUp() override {
    // Has to be read before setSize, or TearDown would restore the test's own size.
    saved_ = plat::Screen::mainScreen()->bounds().size;
    plat::Screen::mainScreen()->setSize(GetParam());
    app()->resetForTesting();
    KRFProductLook::shared().setupProductSettings();
    KRFApplyProductLookToPages(KRFProductLook::shared());
    // Takes the bounds after the resize, so the window has the size of the current parameter.
    window_ = plat::Window::windowWithFrame(plat::Screen::mainScreen()->bounds());
    window_->setBackgroundColor(plat::Color{1, 1, 1, 1});
  }
  void TearDown() override {
    // The window goes first, so that work queued by its release can run in the pump before the
    // application is reset.
    window_.reset();
    plat::pumpMainQueueUntilIdle();
    app()->resetForTesting();
    plat::Screen::mainScreen()->setSize(saved_);
  }
  static std::shared_ptr<plat::ScreenApplication> app() { return plat::ScreenApplication::sharedApplication(); }
  // Both labels share text, font and width and differ only in their vertical place, so the active
  // link is the one intended difference between them.
  std::shared_ptr<KRFStyledLabel> linkLabel(float y) {
    auto label = KRFStyledLabel::labelWithFrame(plat::RectMake(10, y, 300, 60));
    label->setFont(plat::Font::fontWithName_size("Corvina-Regular", 16));
    label->setNumberOfLines(0);
    label->setAttributedString(
        attributedStringWithHTMLString("The route is on <a href=\"https://maps.example/run\">maps.example/run</a>, see you."));
    window_->addSubview(label);
    return label;
  }

  plat::Size saved_;
  // As a member it is in place before SetUp runs, and being declared before window_ it is
  // destroyed after it.
  plat::ScopedVirtualClock clock_;
  std::shared_ptr<plat::Window> window_;
};

TEST_P(LookGoldenTest, ALinkAndAnOverflowingAvatarStrip) {
  // Stops before any drawing, since text set in other fonts could not match the golden.
  ASSERT_TRUE(plat::FontRegistry::allFontsPresent()) << "the pinned fonts are missing";
  linkLabel(20);
  auto touched = linkLabel(90);
  touched->layoutIfNeeded();
  // "The route is on " takes characters 0 to 15 and the link text 16 to 31, so index 20 falls
  // inside the link.
  ASSERT_TRUE(touched->linkAtCharacterIndex(20).has_value());
  touched->setActiveLink(touched->linkAtCharacterIndex(20));

  std::vector<std::shared_ptr<KRMPerson>> people;
  for (int i = 0; i < 7; ++i) people.push_back(makePerson("p" + std::to_string(i)));
  auto strip = KRFAvatarHorizontalFilmstrip::filmstripWithFrame(plat::RectMake(10, 170, 150, 30));
  strip->setHorizontalGap(4);
  strip->setOverflowPersonCountFont(plat::Font::fontWithName_size("Corvina-Regular", 14));
  strip->setPersons_withAvatarType(people, KRMAvatarTypeNormal);
  window_->addSubview(strip);
  window_->layoutIfNeeded();
  // This and the next two assertions make sure the overflow badge is showing, so a golden cannot
  // be written or matched without it.
  ASSERT_LT(strip->visibleAvatarCount(), people.size()) << "more people than fit";
  ASSERT_TRUE(strip->overflowPersonImageView());
  ASSERT_FALSE(strip->overflowPersonImageView()->isHidden());

  // The callback renders at scale 2, so the 320 by 480 screen gives 640 by 960 pixels. The height
  // in the file name keeps the goldens apart: look-link-and-strip-480.png and
  // look-link-and-strip-568.png.
  rellix::test::ExpectRenderMatchesGolden([&](const std::string& path) { return window_->renderToPng(path, 2); },
                                          std::filesystem::path(RELLIX_SOURCE_DIR) / "tests/Framework/Source/goldens",
                                          "look-link-and-strip-" + std::to_string(int(GetParam().height)) + ".png");
}

INSTANTIATE_TEST_SUITE_P(Screens, LookGoldenTest, testing::Values(plat::Size{320, 480}, plat::Size{320, 568}),
                         [](const testing::TestParamInfo<plat::Size>& info) {
                           // Both sizes are 320 wide, so the height is what makes the test names
                           // unique, as gtest requires: Height480 and Height568.
                           return "Height" + std::to_string(int(info.param.height));
                         });

}  // namespace
