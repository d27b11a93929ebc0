// The framework's controls on a navigation page, rendered at @2 on both
// phone sizes and in landscape, and compared with their goldens
// (tests/Framework/Source/goldens; RELLIX_UPDATE_GOLDENS=1 rewrites them):
// two bar buttons grouped on each side, a text view showing its
// placeholder and one with text, the spinner part-way through its flips,
// and an action button.
#include <gtest/gtest.h>

#include <filesystem>

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Controls/KRFActionButton.h"
#include "Framework/Source/Controls/KRFActivityIndicator.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Framework/Source/Pages/KRFNavigationItem.h"
#include "Framework/Source/Pages/KRFNavigationPageViewController.h"
#include "Framework/Source/Resources/KRFPageLook.h"
#include "Framework/Source/Resources/KRFProductLook.h"
#include "Framework/Source/Text/KRFTextView.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Text/Font.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"
#include "tests/Support/GoldenImage.h"

namespace {

// The page under test. It builds its own navigation item and puts its controls at fixed frames, so
// a moved frame or a changed string here means new goldens. Only the spinner is handed out,
// because the test has to start and stop it.
class ControlsPage : public KRFNavigationPageViewController {
 public:
  // The navigation item wants a shared pointer to its page, which a constructor cannot give, so
  // the page is made first and filled in afterwards.
  static std::shared_ptr<ControlsPage> page() {
    std::shared_ptr<ControlsPage> p(new ControlsPage());
    p->item_ = KRFNavigationItem::initWithTitle_forViewController("Controls", p);
    auto image = [] { return KRAImages::imageForIconId(63); };  // the add-to-circles icon
    p->item_->setRightBarButtonItems(
        {p->item_->barButtonWithImage_viewControllerAction(image(), "a"),
         p->item_->barButtonWithImage_viewControllerAction(image(), "b")});
    p->item_->setLeftBarButtonItems(
        {p->item_->barButtonWithImage_widthInset_target_action(image(), 4, {}, "c"),
         p->item_->barButtonWithImage_viewControllerAction(image(), "d")});
    return p;
  }
  std::shared_ptr<plat::NavigationItem> navigationItem() override { return item_->item(); }
  void loadContentView() override {
    auto content = plat::View::viewWithFrame(plat::Rect{});
    content->setBackgroundColor(plat::Color{1, 1, 1, 1});
    auto font = plat::Font::fontWithName_size("Corvina-Regular", 16);
    empty_ = KRFTextView::initWithFrame(plat::RectMake(10, 10, 300, 70));
    empty_->setFont(font);
    empty_->setPlaceholder("Write a message");
    empty_->setBackgroundColor(plat::Color{0.95, 0.95, 0.95, 1});
    content->addSubview(empty_);
    filled_ = KRFTextView::initWithFrame(plat::RectMake(10, 90, 300, 70));
    filled_->setFont(font);
    // This view has a placeholder too, so the golden would show it if it were still drawn under
    // the text.
    filled_->setPlaceholder("Write a message");
    filled_->setText("Saturday works for me, see you at the station.");
    filled_->setBackgroundColor(plat::Color{0.95, 0.95, 0.95, 1});
    content->addSubview(filled_);
    spinner_ = KRFActivityIndicator::initWithIndicatorSize_contentEdgeInsets(30, plat::EdgeInsets{10, 0, 10, 0});
    // The spinner keeps the height it gave itself, 30 plus insets of 10 above and below, so 50,
    // and is stretched to the column's width. It ends at 220, 10 points above the button.
    spinner_->setFrame(plat::RectMake(10, 170, 300, spinner_->frame().size.height));
    content->addSubview(spinner_);
    // The button starts without a size; sizeToFit works it out below and has to come after the
    // image and the insets are set.
    button_ = KRFActionButton::initWithFrame(plat::RectMake(10, 230, 0, 0));
    button_->setImage_highlightedImage(KRAImages::imageForIconId(63), KRAImages::imageForIconId(64));
    button_->setBackgroundColor(KRAColors::kraNavigationBar());
    button_->setContentEdgeInsets(plat::EdgeInsets{10, 14, 10, 7});
    button_->sizeToFit();
    content->addSubview(button_);
    setContentView(content);
  }
  std::shared_ptr<KRFActivityIndicator> spinner() const { return spinner_; }

 private:
  ControlsPage() = default;
  std::shared_ptr<KRFNavigationItem> item_;
  std::shared_ptr<KRFTextView> empty_, filled_;
  std::shared_ptr<KRFActivityIndicator> spinner_;
  std::shared_ptr<KRFActionButton> button_;
};

// Runs the test once for each screen size. The screen and the application are shared by the whole
// process, so SetUp puts them in a known state and TearDown gives the screen its former size back.
class ControlsGoldenTest : public testing::TestWithParam<plat::Size> {
 protected:
  void SetUp() override {
    saved_ = plat::Screen::mainScreen()->bounds().size;
    plat::Screen::mainScreen()->setSize(GetParam());
    app()->resetForTesting();
    KRFProductLook::shared().setupProductSettings();
    KRFApplyProductLookToPages(KRFProductLook::shared());
    // The window takes its frame from the screen, so the screen must have its new size by now.
    window_ = plat::Window::windowWithFrame(plat::Screen::mainScreen()->bounds());
  }
  void TearDown() override {
    if (window_) window_->setRootViewController(nullptr);
    plat::pumpMainQueueUntilIdle();
    app()->resetForTesting();
    plat::Screen::mainScreen()->setSize(saved_);
  }
  static std::shared_ptr<plat::ScreenApplication> app() { return plat::ScreenApplication::sharedApplication(); }
  void expectGolden(const std::string& name) {
    window_->layoutIfNeeded();
    // The file name ends in the upright height, for the landscape picture as well: at 320 by 480
    // that one is controls-landscape-480.png.
    rellix::test::ExpectRenderMatchesGolden([&](const std::string& path) { return window_->renderToPng(path, 2); },
                                            std::filesystem::path(RELLIX_SOURCE_DIR) / "tests/Framework/Source/goldens",
                                            name + "-" + std::to_string(int(GetParam().height)) + ".png");
  }

  plat::Size saved_;
  plat::ScopedVirtualClock clock_;
  std::shared_ptr<plat::Window> window_;
};

TEST_P(ControlsGoldenTest, ControlsOnANavigationPageUprightAndTurned) {
  // With other fonts the text would be drawn differently and the pictures would differ for a
  // reason that has nothing to do with the controls, so the test stops here.
  ASSERT_TRUE(plat::FontRegistry::allFontsPresent()) << "the pinned fonts are missing";
  auto page = ControlsPage::page();
  auto nav = KRFNavigationController::initWithRootViewController(page);
  window_->setRootViewController(nav);
  window_->makeKeyAndVisible();
  window_->layoutIfNeeded();
  page->spinner()->startAnimating();
  plat::InputScript input(window_);
  input.advance(1.0);
  expectGolden("controls");
  input.rotate(plat::InterfaceOrientation::LandscapeLeft);
  expectGolden("controls-landscape");
  page->spinner()->stopAnimating();
  // Gives the stopped spinner time to come to rest before the fixture is taken down.
  input.advance(3);
}

INSTANTIATE_TEST_SUITE_P(Screens, ControlsGoldenTest, testing::Values(plat::Size{320, 480}, plat::Size{320, 568}),
                         [](const testing::TestParamInfo<plat::Size>& info) {
                           // GoogleTest wants unique names of letters, digits and underscores,
                           // hence Height480 and Height568. Two sizes of equal height would clash
                           // here and in the golden file names.
                           return "Height" + std::to_string(int(info.param.height));
                         });

}  // namespace
