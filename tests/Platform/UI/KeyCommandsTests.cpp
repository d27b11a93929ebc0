// The desktop keyboard's Escape and Tab, and a web page's fields filled by
// element id.
#include <gtest/gtest.h>

#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/KeyCommands.h"
#include "Platform/UI/Pasteboard.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/WebPageView.h"
#include "Platform/UI/Window.h"

namespace plat {
namespace {

// The application object and the first responder are shared by the whole process, so each test
// resets them on the way in and out and cannot inherit a key window or focus from another.
class KeyCommandsTest : public testing::Test {
 protected:
  void SetUp() override {
    ScreenApplication::sharedApplication()->resetForTesting();
    window_ = Window::windowWithFrame(RectMake(0, 0, 320, 480));
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    // The keyboard is given up first, so that work this queues is run by the pump before the
    // application is reset.
    if (auto r = Responder::currentFirstResponder()) r->resignFirstResponder();
    pumpMainQueueUntilIdle();
    ScreenApplication::sharedApplication()->resetForTesting();
  }
  std::shared_ptr<Window> window_;
};

TEST_F(KeyCommandsTest, TabWalksTheInputsInOrderAndShiftTabWalksBack) {
  auto a = TextField::textFieldWithFrame(RectMake(0, 0, 100, 30));
  auto b = TextField::textFieldWithFrame(RectMake(0, 40, 100, 30));
  auto hidden = TextField::textFieldWithFrame(RectMake(0, 80, 100, 30));
  hidden->setHidden(true);
  auto box = View::viewWithFrame(RectMake(0, 0, 320, 200));
  box->addSubview(a);
  // Added between the other two, so a walk in subview order would meet it right after the first
  // field.
  box->addSubview(hidden);
  box->addSubview(b);
  window_->addSubview(box);
  EXPECT_TRUE(KeyCommandTab(window_, false));
  EXPECT_TRUE(a->isFirstResponder());
  EXPECT_TRUE(KeyCommandTab(window_, false));
  EXPECT_TRUE(b->isFirstResponder()) << "the hidden field is skipped";
  EXPECT_TRUE(KeyCommandTab(window_, false));
  EXPECT_TRUE(a->isFirstResponder()) << "round again";
  // Focus is on the first field here, so going back wraps round to the last.
  EXPECT_TRUE(KeyCommandTab(window_, true));
  EXPECT_TRUE(b->isFirstResponder());
}

TEST_F(KeyCommandsTest, EscapeGoesUpTheChainFromTheKeyboardOrFromTheFrontMostView) {
  auto back = ViewController::viewController();
  auto front = ViewController::viewController();
  int backCancels = 0, frontCancels = 0;
  back->setActionHandler(kCancelOperationAction, [&](const std::shared_ptr<Responder>&) { ++backCancels; });
  front->setActionHandler(kCancelOperationAction, [&](const std::shared_ptr<Responder>&) { ++frontCancels; });
  window_->addSubview(back->view());
  // Added last, so this page is drawn over the other.
  window_->addSubview(front->view());
  // Nothing has the keyboard: the page drawn in front hears it.
  EXPECT_TRUE(KeyCommandEscape(window_));
  EXPECT_EQ(frontCancels, 1);
  // A field of the page behind has the keyboard: its page hears it.
  auto field = TextField::textFieldWithFrame(RectMake(0, 0, 100, 30));
  back->view()->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_TRUE(KeyCommandEscape(window_));
  EXPECT_EQ(backCancels, 1);
  EXPECT_EQ(frontCancels, 1);
  // Nobody answers: not taken.
  back->setActionHandler(kCancelOperationAction, nullptr);
  field->resignFirstResponder();
  front->view()->removeFromSuperview();
  auto plain = View::viewWithFrame(RectMake(0, 0, 10, 10));
  window_->addSubview(plain);
  EXPECT_FALSE(KeyCommandEscape(window_));
}

TEST_F(KeyCommandsTest, AWebPageFieldIsFilledByItsElementId) {
  auto page = WebPageView::webPageViewWithFrame(RectMake(0, 0, 320, 480));
  window_->addSubview(page);
  page->loadHTMLString_baseURL(
      "<html><body><form method='post' action='/x'>"
      "<input type='email' name='Email' id='Email' value=''>"
      "<input type='password' name='Passwd' id='pw'>"
      "<input type='hidden' name='t' id='tok' value='1'>"
      "<button type='submit' name='go' value='Go'>Go</button></form></body></html>",
      URL::URLWithString("http://127.0.0.1:1/"));
  // The fields appear only once the main queue has run, so the test pumps until the first one is
  // there. Fields are looked up by form index and input name, but filled by element id; the
  // password input has different values for the two.
  ASSERT_TRUE(pumpMainQueueUntil([&] { return page->fieldNamed(0, "Email") != nullptr; }));
  // Both kinds of quote and a closing script tag would end a string or script early if the value
  // were pasted in as it is, so it must come back unchanged.
  const std::string tricky = "o'brien\"</script>@example.com";
  EXPECT_TRUE(page->setValue_forElementWithId(tricky, "Email"));
  EXPECT_EQ(page->fieldNamed(0, "Email")->text(), tricky);
  EXPECT_EQ(page->fieldNamed(0, "Passwd")->text(), "");
  EXPECT_FALSE(page->setValue_forElementWithId("x", "email")) << "ids are compared exactly";
  EXPECT_FALSE(page->setValue_forElementWithId("x", "tok")) << "a hidden input has no field";
  EXPECT_FALSE(page->goBackIfPossible());
}

}  // namespace
}  // namespace plat

namespace plat {
namespace {

TEST(KeyScrollCommands, PagingKeysMoveTheScrollViewUnderThePointerUnlessAPageTakesThem) {
  auto window = Window::windowWithFrame(RectMake(0, 0, 320, 480));
  auto scroll = ScrollView::scrollViewWithFrame(RectMake(0, 0, 320, 480));
  scroll->setContentSize(Size{320, 2000});
  window->addSubview(scroll);
  const Point pointer{100, 100};
  // One page is the view's height less the overlap that keeps some of the old content in sight.
  const float page = 480 - kKeyPageOverlapPoints;
  const struct {
    KeyScrollCommand command;
    float expectedY;
  } steps[] = {
      {KeyScrollCommand::PageDown, page},        {KeyScrollCommand::PageDown, 2 * page},
      {KeyScrollCommand::PageUp, page},          {KeyScrollCommand::End, 2000 - 480},
      {KeyScrollCommand::PageDown, 2000 - 480},  {KeyScrollCommand::Home, 0},
      {KeyScrollCommand::PageUp, 0},
  };
  for (const auto& step : steps) {
    KeyCommandScroll(window, pointer, step.command);
    EXPECT_EQ(scroll->contentOffset().y, step.expectedY) << static_cast<int>(step.command);
  }
  // A responder on the chain takes End itself (a chat goes to its newest).
  int ends = 0;
  scroll->setActionHandler(kScrollToEndAction, [&](const std::shared_ptr<Responder>&) { ++ends; });
  // The point is far outside the window, so no view lies under the pointer and the front-most
  // scroll view is used. Its handler takes the key in place of scrolling, which leaves the offset
  // at the 0 of the last step.
  EXPECT_TRUE(KeyCommandScroll(window, Point{5000, 5000}, KeyScrollCommand::End)) << "front-most scroll view";
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(scroll->contentOffset().y, 0);
}

TEST(SystemClipboard, TheGeneralPasteboardAlsoWritesTheDesktopsClipboard) {
  std::vector<std::string> written;
  Pasteboard::setSystemClipboardWriter([&](const std::string& text) { written.push_back(text); });
  Pasteboard::generalPasteboard()->setString("copied");
  Pasteboard other;
  other.setString("not the user's clipboard");
  // The writer is shared by the process and refers to a local vector, so it must be taken away
  // before the test ends. The string set after that must not reach the vector.
  Pasteboard::setSystemClipboardWriter(nullptr);
  Pasteboard::generalPasteboard()->setString("after the window closed");
  EXPECT_EQ(written, std::vector<std::string>{"copied"});
}

}  // namespace
}  // namespace plat
