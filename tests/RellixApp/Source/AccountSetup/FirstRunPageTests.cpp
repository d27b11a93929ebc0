// The first-run page: the launch picture by device, the panel and settings
// button where they rest, the entrance (slide and fade on the clock, once
// per view, not before the view has bounds), and the two choices reported
// by the buttons only.
#include <gtest/gtest.h>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/AccountSetup/KRAOOBViewController.h"

namespace {

// Checks the first-run page's picture choice, resting layout, entrance and buttons, with time
// under the test's control. The fixture builds the page with a handler that logs into `reports_`,
// and `show` lays it out without pumping, so the entrance is still pending. Pumping the main queue
// starts it, and `advance` moves the virtual clock through it. Tests of the resting state
// therefore advance a full second first, while the entrance test stops at chosen moments.
TEST(FirstRunLaunchImageTest, TheDeviceChoosesThePicture) {
  constexpr int32_t kTallPhone = 78, kTablet = 79, kPhone = 80;
  struct Case {
    plat::UserInterfaceIdiom idiom;
    plat::Size screen;
    int32_t imageId;
  } cases[] = {
      {plat::UserInterfaceIdiom::Phone, {320, 568}, kTallPhone},
      {plat::UserInterfaceIdiom::Phone, {568, 320}, kTallPhone},
      {plat::UserInterfaceIdiom::Phone, {320, 480}, kPhone},
      {plat::UserInterfaceIdiom::Phone, {375, 667}, kPhone},
      {plat::UserInterfaceIdiom::Pad, {768, 1024}, kTablet},
      {plat::UserInterfaceIdiom::Pad, {320, 568}, kTablet},
  };
  // Turning the screen changes nothing, as 320x568 and 568x320 share a picture. The tall one is
  // not for every larger phone, since 375x667 gets the plain one, and on a tablet the size does
  // not matter: 320x568 still gives the tablet picture.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.screen.width << "x" << c.screen.height);
    EXPECT_EQ(KRAOOBLaunchImageIdForIdiom_screenSize(c.idiom, c.screen), c.imageId);
  }
}

// Holds one page and its window. Tests show the page themselves, so they can look at it before the
// entrance starts.
class FirstRunPageTest : public testing::Test {
 protected:
  void SetUp() override {
    page_ = KRAOOBViewController::initWithCompletionHandler(
        [this](const std::shared_ptr<KRAOOBViewController>& page, int32_t choice) {
          // Keeps the raw pointer for comparing identity only; it adds no owner, so
          // `page_.reset()` can still end the page.
          reports_.emplace_back(page.get(), choice);
        });
  }
  // Drops window and page, then drains the queue while the virtual clock and `reports_` still
  // exist, as members are destroyed only after this.
  void TearDown() override {
    window_.reset();
    page_.reset();
    plat::pumpMainQueueUntilIdle();
  }
  // Sends no appearance callbacks and does not pump; the caller decides when queued work runs.
  std::shared_ptr<KRAOOBView> show() {
    window_->setRootViewController(page_);
    page_->view()->setFrame(window_->bounds());
    page_->view()->layoutIfNeeded();
    return page_->oobView();
  }
  void advance(double seconds) { plat::InputScript(window_).advance(seconds); }
  // Converting to a null view gives window coordinates, which the taps use. A 320x110 panel at (0,
  // 458) would give (160, 513).
  plat::Point middleOf(const std::shared_ptr<plat::View>& view) {
    const plat::Rect r = view->convertRect_toView(view->bounds(), nullptr);
    return plat::Point{r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
  }

  // Declared first, so it is in place before the window is made and is the last to go.
  plat::ScopedVirtualClock clock_;
  std::shared_ptr<plat::Window> window_ = plat::Window::windowWithFrame(plat::Rect::make(0, 0, 320, 568));
  std::shared_ptr<KRAOOBViewController> page_;
  std::vector<std::pair<KRAOOBViewController*, int32_t>> reports_;
};

TEST_F(FirstRunPageTest, ThePanelAndTheButtonRestAtTheEdges) {
  auto view = show();
  // The entrance is over after 0.7 seconds, so one second leaves everything at rest.
  advance(1);
  EXPECT_EQ(view->backgroundImageView()->frame(), view->bounds());
  EXPECT_EQ(view->backgroundImageView()->contentMode(), plat::ContentMode::Bottom);
  EXPECT_TRUE(view->backgroundImageView()->image()) << "the launch picture is drawn";
  // The panel is 110 high and sits on the bottom edge: 568 - 110 puts its top at 458.
  EXPECT_EQ(view->getStartedView()->frame(), plat::Rect::make(0, 568 - 110, 320, 110));
  const plat::Rect settings = view->settingsButton()->frame();
  EXPECT_EQ(settings.origin, (plat::Point{0, 0}));
  EXPECT_GT(settings.size.width, 0);
  EXPECT_TRUE(view->settingsButton()->currentImage()) << "the settings icon is drawn";
  // The panel's content is a centred column 180 points wide.
  auto panel = view->getStartedView();
  // Side insets of 70 leave 320 - 140 = 180 for the column, centred on 160, which the button
  // checks below rely on.
  EXPECT_EQ(panel->contentEdgeInsets(), (KRFEdgeInsets{15, 70, 0, 70}));
  const plat::Rect button = panel->getStartedButton()->frame();
  EXPECT_NEAR(button.origin.x + button.size.width / 2, 160, 0.5);
  EXPECT_LE(button.size.width, 180);
  EXPECT_GE(button.origin.y, 15);
  EXPECT_GT(panel->signInLabel()->frame().origin.y, button.origin.y + button.size.height);
  EXPECT_FALSE(panel->getStartedButton()->currentTitle().empty());
}

TEST_F(FirstRunPageTest, TheEntranceSlidesAndFadesOnTheClock) {
  auto view = show();
  EXPECT_FALSE(view->hasAnimatedIn()) << "the entrance waits for the end of the layout pass";
  // Runs the queued start without moving the clock, so the next checks see the very first moment.
  plat::pumpMainQueueUntilIdle();
  ASSERT_TRUE(view->hasAnimatedIn());
  auto panel = view->getStartedView()->layer();
  auto settings = view->settingsButton()->layer();
  auto button = view->getStartedView()->getStartedButton()->layer();
  auto line = view->getStartedView()->signInLabel()->layer();
  // At the start: the panel just below the view, the button just left of
  // it, the three faded out.
  EXPECT_NEAR(panel->presentation().position.y - 55, 568, 0.5);
  const float settingsWidth = view->settingsButton()->frame().size.width;
  // Middle plus half the width is the right edge; at 0 the whole button lies left of the view.
  EXPECT_NEAR(settings->presentation().position.x + settingsWidth / 2, 0, 0.5);
  for (auto* layer : {button.get(), line.get(), settings.get()}) EXPECT_NEAR(layer->presentation().opacity, 0, 1e-3);
  // Half-way through the slide the fade has only begun.
  advance(0.3);
  // The margin of 1 on both sides shows the panel is truly between its ends, not resting at
  // either.
  EXPECT_GT(panel->presentation().position.y - 55, 458 + 1);
  EXPECT_LT(panel->presentation().position.y - 55, 568 - 1);
  EXPECT_LT(button->presentation().opacity, 0.1);
  // Now 0.45 seconds in, the fade must be under way but not complete.
  advance(0.15);
  EXPECT_GT(button->presentation().opacity, 0.1);
  EXPECT_LT(button->presentation().opacity, 0.9);
  // This brings the total to 0.7 seconds, when slide and fade must both be done.
  advance(0.25);
  EXPECT_NEAR(panel->presentation().position.y - 55, 458, 0.5);
  EXPECT_NEAR(settings->presentation().position.x - settingsWidth / 2, 0, 0.5);
  for (auto* layer : {button.get(), line.get(), settings.get()}) EXPECT_NEAR(layer->presentation().opacity, 1, 1e-3);
  // Finished animations must be removed, not just have reached their end values.
  EXPECT_FALSE(panel->hasAnimations());
}

TEST_F(FirstRunPageTest, TheEntranceRunsOncePerView) {
  auto view = show();
  advance(1);
  ASSERT_TRUE(view->hasAnimatedIn());
  // A second layout pass, and a change of size, start nothing again.
  view->setNeedsLayout();
  view->layoutIfNeeded();
  // A shorter view moves the panel's top to 480 - 110 = 370. It must land there at once, not
  // slide.
  view->setFrame(plat::Rect::make(0, 0, 320, 480));
  view->layoutIfNeeded();
  plat::pumpMainQueueUntilIdle();
  EXPECT_FALSE(view->getStartedView()->layer()->hasAnimations());
  EXPECT_FALSE(view->settingsButton()->layer()->hasAnimations());
  EXPECT_EQ(view->getStartedView()->frame(), plat::Rect::make(0, 480 - 110, 320, 110));
  // Calls the entrance directly, past the layout code, to show that the method itself refuses a
  // second run.
  view->animateIn();
  EXPECT_FALSE(view->getStartedView()->layer()->hasAnimations()) << "asked again, it does nothing";
}

TEST_F(FirstRunPageTest, NoEntranceBeforeTheViewHasBounds) {
  // Stands alone without page or window, so its size is empty until the test sets one. The handler
  // may be null because no button is pressed.
  auto view = KRAOOBView::initWithCompletionHandler(nullptr);
  view->setNeedsLayout();
  view->layoutIfNeeded();
  plat::pumpMainQueueUntilIdle();
  // The early layout must not use up the single entrance, or the one with real bounds below would
  // never run.
  EXPECT_FALSE(view->hasAnimatedIn());
  view->setFrame(plat::Rect::make(0, 0, 320, 480));
  view->layoutIfNeeded();
  plat::pumpMainQueueUntilIdle();
  EXPECT_TRUE(view->hasAnimatedIn());
}

TEST_F(FirstRunPageTest, TheButtonsReportTheirChoicesAndTheLineIsText) {
  auto view = show();
  advance(1);
  plat::InputScript input(window_);
  // Tapping the text must report nothing, although it lies in the same panel as the button.
  input.tap(middleOf(view->getStartedView()->signInLabel()));
  EXPECT_TRUE(reports_.empty()) << "the sign-in line takes no taps";
  input.tap(middleOf(view->getStartedView()->getStartedButton()));
  input.tap(middleOf(view->settingsButton()));
  // A second press of the same button is reported again: the page does not latch the first choice.
  input.tap(middleOf(view->getStartedView()->getStartedButton()));
  using Report = std::pair<KRAOOBViewController*, int32_t>;
  EXPECT_EQ(reports_, (std::vector<Report>{{page_.get(), KRAOOBChoiceGetStarted},
                                           {page_.get(), KRAOOBChoiceSettings},
                                           {page_.get(), KRAOOBChoiceGetStarted}}));
}

TEST_F(FirstRunPageTest, AViewThatOutlivesItsPageReportsNothing) {
  auto view = show();
  advance(1);
  // The window owns the page too, so both references must go before the page is destroyed; the
  // local `view` keeps the view alive.
  window_->setRootViewController(nullptr);
  page_.reset();
  // Called directly, as the view is no longer in a window that could be tapped. With the page gone
  // the calls must end quietly.
  view->didSelectGetStarted();
  view->didSelectSettings();
  EXPECT_TRUE(reports_.empty());
}

}  // namespace
