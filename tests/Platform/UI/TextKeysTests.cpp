// The hardware keyboard in text inputs: arrows, Home and End with and
// without Shift, forward delete, Ctrl+A/C/X/V on the clipboard (the
// desktop's one included), Return against Shift+Return, and an input
// method's composition.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/KeyCommands.h"
#include "Platform/UI/Pasteboard.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/TextView.h"
#include "Platform/UI/Window.h"

namespace plat {
namespace {

class TextKeysTest : public testing::Test {
 protected:
  void SetUp() override {
    ScreenApplication::sharedApplication()->resetForTesting();
    window_ = Window::windowWithFrame(RectMake(0, 0, 320, 480));
    view_ = TextView::textViewWithFrame(RectMake(10, 10, 300, 200));
    window_->addSubview(view_);
    field_ = TextField::textFieldWithFrame(RectMake(10, 300, 300, 30));
    window_->addSubview(field_);
  }
  void TearDown() override {
    Pasteboard::setSystemClipboardReader(nullptr);
    Pasteboard::setSystemClipboardWriter(nullptr);
    if (auto r = Responder::currentFirstResponder()) r->resignFirstResponder();
    pumpMainQueueUntilIdle();
    ScreenApplication::sharedApplication()->resetForTesting();
  }
  ScopedVirtualClock clock_;
  std::shared_ptr<Window> window_;
  std::shared_ptr<TextView> view_;
  std::shared_ptr<TextField> field_;
};

using Key = TextKey;

TEST_F(TextKeysTest, ArrowsHomeEndAndShiftSelectionInATextView) {
  struct Case {
    const char* name;
    std::function<void(InputScript&)> keys;
    const char* text;       // after the keys and typing "#"
    TextRange selection;    // before typing, when checked
  } cases[] = {
      {"left twice then type", [](InputScript& s) { s.pressKey(Key::Left); s.pressKey(Key::Left); },
       "hello wor#ld", {9, 0}},
      {"left stops at the start",
       [](InputScript& s) { for (int i = 0; i < 20; ++i) s.pressKey(Key::Left); }, "#hello world", {0, 0}},
      {"right stops at the end", [](InputScript& s) { s.pressKey(Key::Right); }, "hello world#", {11, 0}},
      {"shift-left thrice selects the last three",
       [](InputScript& s) { for (int i = 0; i < 3; ++i) s.pressKey(Key::Left, true); }, "hello wo#", {8, 3}},
      {"shift-left then shift-right shrinks from the moving end",
       [](InputScript& s) {
         for (int i = 0; i < 3; ++i) s.pressKey(Key::Left, true);
         s.pressKey(Key::Right, true);
       },
       "hello wor#", {9, 2}},
      {"left collapses a selection to its start",
       [](InputScript& s) {
         for (int i = 0; i < 3; ++i) s.pressKey(Key::Left, true);
         s.pressKey(Key::Left);
       },
       "hello wo#rld", {8, 0}},
      {"home goes to the line's start", [](InputScript& s) { s.pressKey(Key::Home); }, "#hello world", {0, 0}},
      {"shift-home selects to the start", [](InputScript& s) {
         s.pressKey(Key::Left);
         s.pressKey(Key::Home, true);
       },
       "#d", {0, 10}},
      {"end after home", [](InputScript& s) { s.pressKey(Key::Home); s.pressKey(Key::End); }, "hello world#",
       {11, 0}},
      {"forward delete removes the character after the caret",
       [](InputScript& s) {
         s.pressKey(Key::Home);
         s.pressKey(Key::ForwardDelete);
       },
       "#ello world", {0, 0}},
      {"forward delete at the end removes nothing", [](InputScript& s) { s.pressKey(Key::ForwardDelete); },
       "hello world#", {11, 0}},
      {"ctrl-a then typing replaces everything", [](InputScript& s) { s.pressControl('a'); }, "#", {0, 11}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputScript script(window_);
    view_->setText("hello world");
    ASSERT_TRUE(view_->becomeFirstResponder());
    c.keys(script);
    EXPECT_EQ(view_->selectedRange(), c.selection);
    script.type("#");
    EXPECT_EQ(view_->text(), c.text);
    view_->resignFirstResponder();
  }
}

TEST_F(TextKeysTest, UpAndDownMoveBetweenLinesAndHomeEndStayOnTheLine) {
  InputScript script(window_);
  view_->setText("first\nsecond\nthird");
  ASSERT_TRUE(view_->becomeFirstResponder());
  // At the end of "third": up lands on "second" near the same offset.
  script.pressKey(Key::Up);
  script.pressKey(Key::Home);
  EXPECT_EQ(view_->selectedRange(), (TextRange{6, 0}));
  script.pressKey(Key::End);
  EXPECT_EQ(view_->selectedRange(), (TextRange{12, 0}));  // before the break, not after it
  script.pressKey(Key::Up);
  script.pressKey(Key::Up);  // past the first line: the text's start
  EXPECT_EQ(view_->selectedRange(), (TextRange{0, 0}));
  script.pressKey(Key::Down, true);
  EXPECT_EQ(view_->selectedRange().location, 0u);
  EXPECT_GE(view_->selectedRange().length, 6u);
  EXPECT_LE(view_->selectedRange().length, 7u);
  script.pressKey(Key::Down);
  script.pressKey(Key::Down);
  script.pressKey(Key::Down);  // past the last line: the text's end
  EXPECT_EQ(view_->selectedRange(), (TextRange{18, 0}));
}

TEST_F(TextKeysTest, KeysReachOnlyATextInputThatHasTheKeyboard) {
  view_->setText("abc");
  // Nobody has the keyboard: the window's Home, End and Delete keep their
  // other uses.
  EXPECT_FALSE(KeyCommandTextKey(Key::Home, false));
  EXPECT_FALSE(KeyCommandTextKey(Key::ForwardDelete, false));
  EXPECT_EQ(view_->text(), "abc");
  // A one-line field: Up and Home go to the start, Down and End to the end.
  InputScript script(window_);
  field_->setText("one line");
  ASSERT_TRUE(field_->becomeFirstResponder());
  script.pressKey(Key::Up);
  EXPECT_EQ(field_->selectedRange(), (TextRange{0, 0}));
  script.pressKey(Key::Down, true);
  EXPECT_EQ(field_->selectedRange(), (TextRange{0, 8}));
  script.pressKey(Key::ForwardDelete);
  EXPECT_EQ(field_->text(), "");
}

TEST_F(TextKeysTest, SurrogatePairsMoveAndDeleteWhole) {
  InputScript script(window_);
  view_->setText("a\xF0\x9F\x98\x80" "b");  // a, U+1F600 (two units), b
  ASSERT_TRUE(view_->becomeFirstResponder());
  script.pressKey(Key::Left);
  script.pressKey(Key::Left);
  EXPECT_EQ(view_->selectedRange(), (TextRange{1, 0}));
  script.pressKey(Key::ForwardDelete);
  EXPECT_EQ(view_->text(), "ab");
}

TEST_F(TextKeysTest, CopyCutAndPasteUseTheDesktopsClipboard) {
  std::vector<std::string> written;
  std::optional<std::string> outside;
  Pasteboard::setSystemClipboardWriter([&](const std::string& text) { written.push_back(text); });
  Pasteboard::setSystemClipboardReader([&] { return outside; });
  InputScript script(window_);
  view_->setText("copy me");
  ASSERT_TRUE(view_->becomeFirstResponder());
  script.pressKey(Key::Left, true);
  script.pressKey(Key::Left, true);
  script.pressControl('c');
  ASSERT_EQ(written, (std::vector<std::string>{"me"}));
  script.pressControl('x');
  EXPECT_EQ(view_->text(), "copy ");
  // Another program copied since: its text is what pastes.
  outside = "from elsewhere";
  script.pressControl('v');
  EXPECT_EQ(view_->text(), "copy from elsewhere");
  // The desktop's clipboard empty: our own copy pastes.
  outside.reset();
  script.pressControl('v');
  EXPECT_EQ(view_->text(), "copy from elsewhereme");
  // Nothing selected: copy and cut are not performed.
  EXPECT_FALSE(KeyCommandEdit('c'));
  EXPECT_FALSE(KeyCommandEdit('x'));
  EXPECT_EQ(written.size(), 2u);
}

TEST_F(TextKeysTest, ReturnIsOfferedUpTheChainAndShiftReturnBreaksTheLine) {
  InputScript script(window_);
  int sent = 0;
  ASSERT_TRUE(view_->becomeFirstResponder());
  script.type("hi");
  // Nobody takes it: a line break.
  script.pressReturn();
  EXPECT_EQ(view_->text(), "hi\n");
  window_->setActionHandler(kInsertNewlineAction, [&](const std::shared_ptr<Responder>&) { ++sent; });
  script.pressReturn();
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(view_->text(), "hi\n");
  script.pressReturn(true);
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(view_->text(), "hi\n\n");
}

TEST_F(TextKeysTest, CompositionReplacesItsMarkedTextUntilCommitted) {
  InputScript script(window_);
  view_->setText("say ");
  ASSERT_TRUE(view_->becomeFirstResponder());
  script.compose("n", 1);
  script.compose("ni", 2);
  script.compose("nih", 3);
  EXPECT_EQ(view_->text(), "say nih");
  ASSERT_TRUE(view_->markedTextRange());
  EXPECT_EQ(*view_->markedTextRange(), (TextRange{4, 3}));
  EXPECT_EQ(view_->selectedRange(), (TextRange{7, 0}));
  ASSERT_TRUE(view_->caretRect());
  script.commit("\xE4\xBD\xA0\xE5\xA5\xBD");  // 你好
  EXPECT_EQ(view_->text(), "say \xE4\xBD\xA0\xE5\xA5\xBD");
  EXPECT_FALSE(view_->markedTextRange());
  // A composition over a selection takes its place; given up, it leaves
  // nothing behind.
  script.pressKey(Key::Left, true);
  script.compose("x", 1);
  EXPECT_EQ(view_->text(), "say \xE4\xBD\xA0x");
  script.compose("", 0);
  EXPECT_EQ(view_->text(), "say \xE4\xBD\xA0");
  // An arrow commits what was composed.
  script.compose("y", 1);
  script.pressKey(Key::Left);
  EXPECT_FALSE(view_->markedTextRange());
  EXPECT_EQ(view_->text(), "say \xE4\xBD\xA0y");
}

}  // namespace
}  // namespace plat
