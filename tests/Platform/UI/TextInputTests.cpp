/*
 * Drives text fields and a text view as a user would and checks the text, delegate calls, control
 * events, notifications, keyboard state and edit menu that result. Taps and typing go through an
 * InputScript bound to the window, while insertText, setMarkedText_selectedRange and menu actions
 * are called directly. Two recording delegates keep ordered logs, so a test compares both what
 * happened and when. Ranges are counted in UTF-16 units although the strings hold UTF-8 bytes.
 */
#include "Platform/UI/TextField.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Pasteboard.h"
#include "Platform/UI/TextView.h"
#include "Platform/UI/Window.h"

namespace plat {
namespace {

class TextInputFixture : public testing::Test {
 protected:
  void SetUp() override {
    ScreenApplication::sharedApplication()->resetForTesting();
    window_ = Window::windowWithFrame(RectMake(0, 0, 320, 480));
    field_ = TextField::textFieldWithFrame(RectMake(10, 10, 300, 30));
    window_->addSubview(field_);
  }
  void TearDown() override {
    // Focus is given up first so that whatever this puts on the main queue runs in the pump below,
    // while the window and the virtual clock still exist. The reset comes last, when the queue is
    // idle.
    if (auto r = Responder::currentFirstResponder()) r->resignFirstResponder();
    pumpMainQueueUntilIdle();
    ScreenApplication::sharedApplication()->resetForTesting();
  }
  ScopedVirtualClock clock_;
  std::shared_ptr<Window> window_;
  std::shared_ptr<TextField> field_;
};

// A delegate with a length limit and a record of what it was asked.
struct Limited : TextFieldDelegate {
  size_t limit = 1000;
  std::vector<std::string> asked;
  int returns = 0;
  bool textField_shouldChangeCharactersInRange_replacementString(TextField& f, TextRange range,
                                                                 const std::string& s) override {
    // An entry reads location+length:replacement. An insertion at the start is "0+0:" and the
    // text, and a deletion of one unit at 2 is "2+1:" with nothing after the colon.
    asked.push_back(std::to_string(range.location) + "+" + std::to_string(range.length) + ":" + s);
    // Judges the length the text would have after the edit. With limit 3 and "hel" in the field,
    // the second "l" gives 3 - 0 + 1 = 4 and is refused, and so is the "o" after it.
    return f.text().size() - range.length + s.size() <= limit;
  }
  bool textFieldShouldReturn(TextField&) override {
    ++returns;
    return true;
  }
};

TEST_F(TextInputFixture, TypingGoesThroughTheDelegateAsATable) {
  struct Case {
    const char* name;
    size_t limit;
    std::function<void(InputScript&)> script;
    const char* text;
  } cases[] = {
      {"typed", 1000, [](InputScript& s) { s.type("hello"); }, "hello"},
      {"deleted", 1000, [](InputScript& s) { s.type("hello"); s.pressDelete(); s.pressDelete(); }, "hel"},
      {"refused past the limit", 3, [](InputScript& s) { s.type("hello"); }, "hel"},
      // An emoji is two UTF-16 units: the delete key takes both.
      {"surrogate pair", 1000, [](InputScript& s) { s.type("a\xF0\x9F\x98\x80"); s.pressDelete(); }, "a"},
      {"delete in an empty field", 1000, [](InputScript& s) { s.pressDelete(); }, ""},
      {"return is no text", 1000, [](InputScript& s) { s.type("ok\n"); }, "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    field_->setText("");
    auto delegate = std::make_shared<Limited>();
    delegate->limit = c.limit;
    field_->setDelegate(delegate);
    InputScript script(window_);
    script.tap(Point{50, 25});
    ASSERT_TRUE(field_->isFirstResponder());
    c.script(script);
    EXPECT_EQ(field_->text(), c.text);
    field_->resignFirstResponder();
  }
  // The delegate hears the ranges in UTF-16 units.
  auto delegate = std::make_shared<Limited>();
  field_->setText("");
  field_->setDelegate(delegate);
  field_->becomeFirstResponder();
  InputScript script(window_);
  // The literal is split because b is a hex digit and would otherwise be read as part of the
  // escape before it. The emoji arrives as one request at 0 but moves the caret by two units, so b
  // goes in at 2.
  script.type("\xF0\x9F\x98\x80" "b");
  script.pressDelete();
  EXPECT_EQ(delegate->asked, (std::vector<std::string>{"0+0:\xF0\x9F\x98\x80", "2+0:b", "2+1:"}));
  script.type("\n");
  EXPECT_EQ(delegate->returns, 1);
}

TEST_F(TextInputFixture, EditingEventsNotificationsAndTheKeyboard) {
  std::vector<std::string> seen;
  // The field's actions are added with a null target, so they travel up the responder chain from
  // the field until the window's handlers catch them.
  window_->setActionHandler("began", [&](const std::shared_ptr<Responder>&) { seen.push_back("began"); });
  window_->setActionHandler("changed", [&](const std::shared_ptr<Responder>&) { seen.push_back("changed"); });
  window_->setActionHandler("ended", [&](const std::shared_ptr<Responder>&) { seen.push_back("ended"); });
  field_->addTarget_action_forControlEvents(nullptr, "began", kControlEventEditingDidBegin);
  field_->addTarget_action_forControlEvents(nullptr, "changed", kControlEventEditingChanged);
  field_->addTarget_action_forControlEvents(nullptr, "ended", kControlEventEditingDidEnd);
  int notes = 0;
  auto token = NotificationCenter::defaultCenter()->addObserverForName_usingBlock(
      kTextFieldTextDidChangeNotification, [&](const Notification&) { ++notes; });
  InputScript script(window_);
  script.tap(Point{50, 25});
  EXPECT_TRUE(ScreenApplication::sharedApplication()->isKeyboardVisible());
  script.type("ab");
  // Moving to another field keeps the keyboard up.
  auto other = TextField::textFieldWithFrame(RectMake(10, 50, 300, 30));
  window_->addSubview(other);
  // The point falls in the second field, which spans y 50 to 80. The tap ends editing in the
  // first, hence the single "ended"; the second has no targets, so its own begin is not logged.
  script.tap(Point{50, 65});
  EXPECT_TRUE(other->isFirstResponder());
  EXPECT_TRUE(ScreenApplication::sharedApplication()->isKeyboardVisible());
  EXPECT_EQ(seen, (std::vector<std::string>{"began", "changed", "changed", "ended"}));
  EXPECT_EQ(notes, 2);
  other->resignFirstResponder();
  script.advance(0.5);
  EXPECT_FALSE(ScreenApplication::sharedApplication()->isKeyboardVisible());
  NotificationCenter::defaultCenter()->removeObserver(token);
  // A field that is not editing takes no text.
  field_->insertText("x");
  EXPECT_EQ(field_->text(), "ab");
}

// Composed text stays marked and replaces itself until committed; the
// delete key takes it back whole.
TEST_F(TextInputFixture, MarkedTextComposesAndCommits) {
  auto delegate = std::make_shared<Limited>();
  field_->setDelegate(delegate);
  field_->becomeFirstResponder();
  field_->insertText("a");
  // The selected range is relative to the marked text, not to the whole field: 1 is the place
  // after "n". The next call swaps "n" for "ni" instead of appending, giving "ani" with two units
  // marked from 1.
  field_->setMarkedText_selectedRange("n", TextRange{1, 0});
  field_->setMarkedText_selectedRange("ni", TextRange{2, 0});
  EXPECT_EQ(field_->text(), "ani");
  ASSERT_TRUE(field_->markedTextRange());
  EXPECT_EQ(*field_->markedTextRange(), (TextRange{1, 2}));
  field_->setMarkedText_selectedRange("\xE4\xBD\xA0", TextRange{1, 0});  // "你"
  EXPECT_EQ(field_->text(), "a\xE4\xBD\xA0");
  // The character is three bytes but one UTF-16 unit. The marked text begins at 1, and the offset
  // 1 within it puts the caret at 2.
  EXPECT_EQ(field_->selectedRange(), (TextRange{2, 0}));
  field_->unmarkText();
  EXPECT_FALSE(field_->markedTextRange());
  field_->insertText("b");
  EXPECT_EQ(field_->text(), "a\xE4\xBD\xA0" "b");
  field_->setMarkedText_selectedRange("zz", TextRange{2, 0});
  // One delete drops both letters of the composition. It leaves no entry in the delegate's log
  // either, so the count at the end stays at three.
  field_->deleteBackward();
  EXPECT_EQ(field_->text(), "a\xE4\xBD\xA0" "b");
  // Typing over a composition commits the typed text in its place.
  field_->setMarkedText_selectedRange("q", TextRange{1, 0});
  field_->insertText("Q");
  EXPECT_EQ(field_->text(), "a\xE4\xBD\xA0" "bQ");
  EXPECT_FALSE(field_->markedTextRange());
  EXPECT_EQ(delegate->asked.size(), 3u);  // "a", "b" and "Q"; composing is not asked
}

TEST_F(TextInputFixture, EditMenuCopiesCutsAndPastesThroughThePasteboard) {
  auto menu = MenuController::sharedMenuController();
  auto board = Pasteboard::generalPasteboard();
  field_->becomeFirstResponder();
  field_->insertText("secret words");
  auto titles = [&] {
    std::string out;
    for (const auto& i : menu->visibleItems()) out += (out.empty() ? "" : ",") + i.title;
    return out;
  };
  board->setString("clip");
  EXPECT_EQ(titles(), "Paste,Select All");
  EXPECT_TRUE(menu->performAction(MenuController::kSelectAll));
  EXPECT_EQ(titles(), "Cut,Copy,Paste");
  const int before = board->changeCount();
  EXPECT_TRUE(menu->performAction(MenuController::kCopy));
  EXPECT_EQ(board->string(), "secret words");
  EXPECT_EQ(board->changeCount(), before + 1);
  // Seven units take the space as well: "secret " goes to the pasteboard and "words" stays with
  // the caret at 0, which is why pasting rebuilds the whole text.
  field_->setSelectedRange(TextRange{0, 7});
  EXPECT_TRUE(menu->performAction(MenuController::kCut));
  EXPECT_EQ(field_->text(), "words");
  EXPECT_EQ(board->string(), "secret ");
  EXPECT_TRUE(menu->performAction(MenuController::kPaste));
  EXPECT_EQ(field_->text(), "secret words");
  // A secure field offers neither copy nor cut.
  field_->setSecureTextEntry(true);
  // With a selection present, the secure flag is what withholds Cut and Copy. The refused copy
  // must also leave the pasteboard as the cut left it.
  field_->setSelectedRange(TextRange{0, 6});
  EXPECT_EQ(titles(), "Paste,Select All");
  EXPECT_FALSE(menu->performAction(MenuController::kCopy));
  EXPECT_EQ(board->string(), "secret ");
  menu->setMenuVisible_animated(true, false);
  EXPECT_TRUE(menu->isMenuVisible());
  field_->resignFirstResponder();
  menu->setMenuVisible_animated(true, false);
  EXPECT_FALSE(menu->isMenuVisible());  // nothing to offer
}

struct ViewLog : TextViewDelegate {
  std::vector<std::string> calls;
  bool refuseNewlines = false;
  bool textView_shouldChangeTextInRange_replacementText(TextView&, TextRange, const std::string& s) override {
    calls.push_back("should:" + s);
    // Only a replacement that is exactly one line break is refused, which is enough here because
    // typed text arrives one character at a time.
    return !(refuseNewlines && s == "\n");
  }
  void textViewDidChange(TextView& v) override { calls.push_back("did:" + v.text()); }
  void textViewDidBeginEditing(TextView&) override { calls.push_back("begin"); }
  void textViewDidEndEditing(TextView&) override { calls.push_back("end"); }
};

TEST_F(TextInputFixture, TextViewTakesLineBreaksAndGrowsWithItsLines) {
  auto view = TextView::textViewWithFrame(RectMake(10, 100, 200, 100));
  window_->addSubview(view);
  auto log = std::make_shared<ViewLog>();
  view->setDelegate(log);
  InputScript script(window_);
  script.tap(Point{50, 150});
  // Measured while the view is still empty, so that the growth checked below comes from the typed
  // line break.
  const float oneLine = view->sizeThatFits(Size{200, 0}).height;
  script.type("a\nb");
  EXPECT_EQ(view->text(), "a\nb");
  EXPECT_GT(view->sizeThatFits(Size{200, 0}).height, oneLine + 10);
  log->refuseNewlines = true;
  script.type("\n");
  EXPECT_EQ(view->text(), "a\nb");
  view->resignFirstResponder();
  EXPECT_EQ(log->calls, (std::vector<std::string>{"begin", "should:a", "did:a", "should:\n", "did:a\n", "should:b",
                                                   "did:a\nb", "should:\n", "end"}));
  // Not editable: no first responder, no typing.
  view->setEditable(false);
  script.tap(Point{50, 150});
  EXPECT_FALSE(view->isFirstResponder());
}

}  // namespace
}  // namespace plat
