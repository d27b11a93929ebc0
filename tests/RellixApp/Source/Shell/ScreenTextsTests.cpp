// The texts a window shows, as the window tests read a screen: visible
// labels and text fields with their frames in the window's points, top to
// bottom then left to right; nothing hidden, transparent or off the window.
#include <gtest/gtest.h>

#include <string>

#include "Platform/UI/Label.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Shell/KRAScreenTexts.h"

namespace {

TEST(ScreenTextsTest, OnlyWhatIsShownInReadingOrderWithItsFrame) {
  auto window = plat::Window::windowWithFrame(plat::Rect{{0, 0}, {320, 480}});
  auto label = [&](const std::string& text, plat::Rect frame, const std::shared_ptr<plat::View>& in) {
    auto made = plat::Label::labelWithFrame(frame);
    made->setText(text);
    in->addSubview(made);
    return made;
  };
  // A panel moved down the window: its label's frame is in window points.
  auto panel = plat::View::viewWithFrame(plat::Rect{{0, 100}, {320, 200}});
  window->addSubview(panel);
  label("second row right", plat::Rect{{200, 50}, {100, 20}}, panel);
  label("second row left", plat::Rect{{10, 50}, {100, 20}}, panel);
  label("first", plat::Rect{{10, 10}, {100, 20}}, window);
  label("hidden", plat::Rect{{10, 30}, {100, 20}}, window)->setHidden(true);
  label("transparent", plat::Rect{{10, 30}, {100, 20}}, window)->setAlpha(0);
  label("off the window", plat::Rect{{10, 600}, {100, 20}}, window);
  auto hiddenPanel = plat::View::viewWithFrame(plat::Rect{{0, 300}, {320, 100}});
  hiddenPanel->setHidden(true);
  window->addSubview(hiddenPanel);
  label("in a hidden panel", plat::Rect{{10, 10}, {100, 20}}, hiddenPanel);
  auto field = plat::TextField::textFieldWithFrame(plat::Rect{{10, 420}, {200, 30}});
  field->setText("typed\ttext");
  window->addSubview(field);

  EXPECT_EQ(KRAScreenTextsOfWindow(window),
            "10 10 100 20\tfirst\n"
            "10 150 100 20\tsecond row left\n"
            "200 150 100 20\tsecond row right\n"
            "10 420 200 30\ttyped text\n");
}

}  // namespace
