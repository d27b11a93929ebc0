// The message input bar: typing states (1 with text, 0 when emptied or
// sent; sent on change and renewed while typing goes on), sending with
// Enter or the button (the field clears, state 0 goes after the message),
// Shift+Enter's line break, white space that is not sent, composed text
// committed with the message, the look of the history modes and of a
// blocked one-to-one conversation, the bar's layout and picked photos.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Platform/Clock/Clock.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Conversations/KRAConversationEventInputViewController.h"
#include "tests/RellixApp/Source/Conversations/ConversationFakes.h"

namespace {

// Typing states and messages go into one list as plain strings, so a test can check their order
// against each other, not only their number. Each call also adds one entry to conversations; a
// test that clears calls alone leaves the earlier entries there.
class RecordingSink : public KRAConversationEventInputSink {
 public:
  void setTypingState(const std::shared_ptr<KRMConversation>& conversation, int32_t typingState) override {
    calls.push_back("typing:" + std::to_string(typingState));
    conversations.push_back(conversation);
  }
  void sendChatEventContent(const std::shared_ptr<KRMConversation>& conversation,
                            const std::shared_ptr<KRMChatEventContent>& content) override {
    // A message "hi" is recorded as "send:hi", and a photo without text as "send:+photo".
    calls.push_back("send:" + content->plainText() + (content->photoAttachments().empty() ? "" : "+photo"));
    conversations.push_back(conversation);
  }
  std::vector<std::string> calls;
  std::vector<std::shared_ptr<KRMConversation>> conversations;
};

// The id doubles as display name and first name, so callers choose only who the person is and
// whether they are blocked.
std::shared_ptr<KRMPerson> personBlocked(const std::string& id, bool blocked) {
  return KRMPerson::
      initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
          {}, KRMPersonId(id), 1, id, id, blocked, "", true, true);
}

class InputBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::ScreenApplication::sharedApplication()->resetForTesting();
    window = plat::Window::windowWithFrame(plat::Rect{{0, 0}, {320, 480}});
    show(world.conversation);
  }
  void TearDown() override {
    // The first responder is found through a static call, not through the window, so the focus is
    // given up while the field still exists and cannot reach the next test.
    if (auto r = plat::Responder::currentFirstResponder()) r->resignFirstResponder();
    window.reset();
    bar.reset();
    // Work that the bar left on the main queue runs here, before the application is reset for the
    // next test.
    plat::pumpMainQueueUntilIdle();
    plat::ScreenApplication::sharedApplication()->resetForTesting();
  }
  // Replaces the bar on screen. The old view leaves the window first, so later taps and keys meet
  // only the new one. The sink is the same for each bar, so its calls pile up until a test clears
  // them.
  void show(const std::shared_ptr<KRMConversation>& conversation) {
    // SetUp's first call finds no bar yet, and a bar whose view was not loaded has nothing to
    // remove.
    if (bar && bar->isViewLoaded()) bar->view()->removeFromSuperview();
    bar = KRAConversationEventInputViewController::initWithConversation_sink(conversation, sink);
    // 436 + 44 = 480, so the bar sits on the window's bottom edge. Tests that tap add the same 436
    // to a y inside the bar; change both together.
    bar->view()->setFrame(plat::Rect{{0, 436}, {320, 44}});
    window->addSubview(bar->view());
    bar->view()->layoutIfNeeded();
  }
  std::shared_ptr<KRFTextView> field() const { return bar->eventInputView()->messageEntryField(); }
  int32_t buttonType() const { return bar->eventInputView()->buttonActionType(); }
  // The ASSERT ends only this helper: after a failed focus the calling test is marked as failed
  // but still runs on.
  void focus() { ASSERT_TRUE(field()->becomeFirstResponder()); }
  // A conversation of the given type and history mode with alex, who may
  // be blocked.
  std::shared_ptr<KRMConversation> conversation(int32_t type, int32_t otr, bool alexBlocked) {
    auto persons = std::make_shared<convtest::Persons>();
    persons->self = world.me;
    // Only alex is built anew, with the wanted blocked flag; the other two are the world's own
    // persons.
    persons->byId = {{KRMPersonId("me"), world.me}, {KRMPersonId("alex"), personBlocked("alex", alexBlocked)},
                     {KRMPersonId("sam"), world.sam}};
    // Held by the fixture, so the persons client lasts as long as the test, whatever reference the
    // conversation itself keeps.
    keep.push_back(persons);
    KRMConversationRecord record;
    record.rowId = KRMConversationRowId(7);
    record.conversationId = KRMConversationId("c7");
    record.conversationType = type;
    record.otrStatus = otr;
    record.participantPersonIds = {KRMPersonId("alex")};
    // A group gets a second participant, so a blocked alex is then only one of two others.
    if (type != KRMConversationTypeOneToOne) record.participantPersonIds.push_back(KRMPersonId("sam"));
    auto c = KRMConversation::initWithUserClient_personsClient_vexoClient_conversationsSyncer_viewQuery(
        {}, persons, nullptr, nullptr, record);
    // What the new conversation put on the main queue is done before a bar reads its state.
    plat::MainLoop::drainMainQueue();
    return c;
  }

  // Members are built in this order and destroyed in reverse, so the virtual clock is in place
  // before the world and outlasts it.
  plat::ScopedVirtualClock clock;
  convtest::World world;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<plat::Window> window;
  std::shared_ptr<KRAConversationEventInputViewController> bar;
  std::vector<std::shared_ptr<convtest::Persons>> keep;
};

TEST_F(InputBarTest, TypingStatesGoOutOnChangeAndAreRenewedWhileTypingGoesOn) {
  plat::InputScript script(window);
  focus();
  EXPECT_EQ(buttonType(), KRAInputButtonActionTypePickPhoto);
  script.type("h");
  EXPECT_EQ(sink->calls, (std::vector<std::string>{"typing:1"}));
  EXPECT_EQ(buttonType(), KRAInputButtonActionTypeSend);
  // More keystrokes soon after send nothing new.
  script.type("ello");
  // The four letters came without the clock moving, so they fall inside the renewal time of the
  // first 1.
  EXPECT_EQ(sink->calls.size(), 1u);
  // Still typing after the renewal time: 1 again, before the model's 5 s
  // pause would turn it into 2.
  script.advance(KRAConversationEventInputViewController::kTypingStateRenewSeconds);
  // Guards the relation the step above depends on: if the renewal came no sooner than the pause, a
  // person still typing could be shown as paused.
  ASSERT_LT(KRAConversationEventInputViewController::kTypingStateRenewSeconds, KRMTypingStatePauseSeconds);
  script.type("!");
  EXPECT_EQ(sink->calls, (std::vector<std::string>{"typing:1", "typing:1"}));
  // Deleting all but the last character keeps 1; the last one sends 0.
  for (int i = 0; i < 5; ++i) script.pressDelete();
  // "hello!" has six characters, so five deletions leave "h": the field still has text and no
  // state goes out.
  EXPECT_EQ(sink->calls.size(), 2u);
  script.pressDelete();
  EXPECT_EQ(field()->text(), "");
  EXPECT_EQ(sink->calls, (std::vector<std::string>{"typing:1", "typing:1", "typing:0"}));
  EXPECT_EQ(buttonType(), KRAInputButtonActionTypePickPhoto);
  // Typing again is a change: 1 at once.
  script.type("x");
  EXPECT_EQ(sink->calls.back(), "typing:1");
  for (const auto& c : sink->conversations) EXPECT_EQ(c, world.conversation);
}

TEST_F(InputBarTest, EnterAndTheButtonSendClearTheFieldAndSendTypingZeroAfterTheMessage) {
  plat::InputScript script(window);
  focus();
  script.type("hi");
  script.pressReturn();
  EXPECT_EQ(sink->calls, (std::vector<std::string>{"typing:1", "send:hi", "typing:0"}));
  EXPECT_EQ(field()->text(), "");
  EXPECT_EQ(buttonType(), KRAInputButtonActionTypePickPhoto);
  // The focus stays after sending, which is why the typing below needs no new focus().
  EXPECT_TRUE(field()->isFirstResponder());
  // Shift+Enter breaks the line; the button sends both lines.
  sink->calls.clear();
  script.type("one");
  script.pressReturn(true);
  script.type("two");
  EXPECT_EQ(field()->text(), "one\ntwo");
  const plat::Rect button = bar->eventInputView()->actionButton()->frame();
  // The button's frame counts from the bar's top left corner and the tap from the window's. Only y
  // is shifted, as the bar starts at x 0.
  script.tap(plat::Point{button.midX(), 436 + button.midY()});
  // The 0 sent with "hi" ended that typing state, so "one" brings a new 1 at once; the line break
  // and "two" follow inside the renewal time and add none.
  EXPECT_EQ(sink->calls, (std::vector<std::string>{"typing:1", "send:one\ntwo", "typing:0"}));
  EXPECT_EQ(field()->text(), "");
}

TEST_F(InputBarTest, TextOfOnlyWhiteSpaceIsNotSent) {
  struct Case {
    const char* name;
    const char* text;
    bool sent;
  } cases[] = {
      {"spaces", "   ", false},
      {"a tab", "\t", false},
      {"no-break space", "\xC2\xA0", false},
      {"ideographic space", "\xE3\x80\x80", false},
      {"a letter among spaces", "  x ", true},
      {"an emoji", "\xF0\x9F\x98\x80", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plat::InputScript script(window);
    // Cleared at the start of a pass, so that calls caused by emptying the field at the end of the
    // previous one do not count.
    sink->calls.clear();
    focus();
    script.type(c.text);
    script.pressReturn();
    // The whole text is compared, so "  x " has to go out with its outer spaces: white space
    // decides whether to send but is not trimmed.
    const bool sent = std::find(sink->calls.begin(), sink->calls.end(), std::string("send:") + c.text) !=
                      sink->calls.end();
    EXPECT_EQ(sent, c.sent);
    // Text that was refused stays in the field, and only a sent one is cleared.
    EXPECT_EQ(field()->text(), c.sent ? "" : c.text);
    // The photo button is right in both outcomes: after sending the field is empty, and white
    // space alone does not count as something to send.
    EXPECT_EQ(buttonType(), KRAInputButtonActionTypePickPhoto);
    // Removes refused white space, which would otherwise stand before the next case's text.
    field()->setText("");
  }
  // Line breaks alone through Shift+Enter: nothing to send either.
  plat::InputScript script(window);
  sink->calls.clear();
  // The field still has the focus from the last pass of the loop.
  script.pressReturn(true);
  script.pressReturn(true);
  script.pressReturn();
  EXPECT_EQ(field()->text(), "\n\n");
  // The two breaks count as typing and bring a single 1. The plain Enter sends no message and no 0
  // either, since the field is not emptied.
  EXPECT_EQ(sink->calls, (std::vector<std::string>{"typing:1"}));
}

TEST_F(InputBarTest, ComposedTextIsCommittedAndSentWithTheMessage) {
  plat::InputScript script(window);
  focus();
  script.type("say ");
  script.compose("n", 1);
  script.compose("ni", 2);
  // The second composition replaces the first: "n" becomes "ni", not "nni".
  EXPECT_EQ(field()->text(), "say ni");
  EXPECT_TRUE(field()->markedTextRange());
  // The committed character takes the place of the marked "ni", so the text is now "say " and that
  // character.
  script.commit("\xE4\xBD\xA0");  // 你
  script.compose("h", 1);
  // "h" is still marked when Enter comes; it must be committed first, or the message would lose
  // it.
  script.pressReturn();
  EXPECT_EQ(sink->calls, (std::vector<std::string>{"typing:1", "send:say \xE4\xBD\xA0h", "typing:0"}));
  EXPECT_EQ(field()->text(), "");
  EXPECT_FALSE(field()->markedTextRange());
}

TEST_F(InputBarTest, HistoryModeAndBlockingSetPlaceholderColourAndTouches) {
  struct Case {
    const char* name;
    int32_t type;
    int32_t otr;
    bool alexBlocked;
    KRAStringId placeholder;
    bool grey;
    bool blocked;
  } cases[] = {
      {"on the record", KRMConversationTypeOneToOne, 0, false,
       KRAStringId::conversation_input_on_the_record_placeholder_message, false, false},
      {"off the record", KRMConversationTypeOneToOne, 1, false,
       KRAStringId::conversation_input_off_the_record_placeholder_message, true, false},
      {"blocked one-to-one", KRMConversationTypeOneToOne, 0, true,
       KRAStringId::conversation_input_blocked_placeholder_message, false, true},
      {"blocked one-to-one off the record", KRMConversationTypeOneToOne, 1, true,
       KRAStringId::conversation_input_blocked_placeholder_message, true, true},
      {"a blocked person in a group changes nothing", KRMConversationTypeGroup, 0, true,
       KRAStringId::conversation_input_on_the_record_placeholder_message, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    show(conversation(c.type, c.otr, c.alexBlocked));
    auto view = bar->eventInputView();
    EXPECT_EQ(view->messageEntryField()->attributedPlaceholder().string(), KRAStrings::stringForId(c.placeholder));
    // The colour is looked up for the case's own mode, and the next check wants it to differ from
    // the other mode's, so the two together fail if both modes look alike.
    EXPECT_EQ(view->backgroundColor(),
              KRAColorForRole(KRAColorRole::kraEventInputBackgroundColorForOtrStatus, c.otr != 0));
    EXPECT_NE(view->backgroundColor(),
              KRAColorForRole(KRAColorRole::kraEventInputBackgroundColorForOtrStatus, c.otr == 0));
    EXPECT_EQ(view->actionButton()->alpha(), c.blocked ? 0.2f : 1.0f);
    EXPECT_EQ(view->actionButton()->isUserInteractionEnabled(), !c.blocked);
    EXPECT_EQ(view->messageEntryField()->isUserInteractionEnabled(), !c.blocked);
    // A tap on a blocked field gives it no keyboard.
    plat::InputScript script(window);
    const plat::Rect f = view->messageEntryField()->frame();
    script.tap(plat::Point{f.midX(), 436 + f.midY()});
    // The same tap focuses the field in the cases that are not blocked, which shows that it really
    // lands on the field.
    EXPECT_EQ(view->messageEntryField()->isFirstResponder(), !c.blocked);
    // Gives up the focus before show() replaces the bar, so the next case starts without a first
    // responder.
    if (auto r = plat::Responder::currentFirstResponder()) r->resignFirstResponder();
  }
  // Before the view loads there is nothing to update.
  auto unloaded = KRAConversationEventInputViewController::initWithConversation_sink(world.conversation, sink);
  EXPECT_EQ(unloaded->eventInputView(), nullptr);
  // The call has to cope with a missing view and must not load one as a side effect, as the next
  // check shows.
  unloaded->updateControlStates();
  EXPECT_FALSE(unloaded->isViewLoaded());
}

TEST_F(InputBarTest, TheBarIs44PointsHighAndLongTextScrollsInsideTheField) {
  auto view = bar->eventInputView();
  EXPECT_EQ(view->sizeThatFits(plat::Size{320, 0}).height, 44);
  const plat::Rect button = view->actionButton()->frame();
  // A margin of 10 points in a bar 320 wide puts the button's right edge at 310.
  EXPECT_FLOAT_EQ(button.maxX(), 310);
  EXPECT_FLOAT_EQ(button.size.height, 44);
  const plat::Rect empty = view->messageEntryField()->frame();
  EXPECT_FLOAT_EQ(empty.minX(), 10);
  EXPECT_FLOAT_EQ(empty.maxX(), button.minX() - 10);
  EXPECT_NEAR(empty.midY(), 22, 0.5);
  // Several lines: the bar stays, the field is capped at its height.
  field()->setText("one\ntwo\nthree\nfour\nfive");
  // Asks for a layout pass explicitly, so the check does not depend on the new text having
  // requested one.
  view->setNeedsLayout();
  view->layoutIfNeeded();
  EXPECT_EQ(view->sizeThatFits(plat::Size{320, 0}).height, 44);
  EXPECT_FLOAT_EQ(view->messageEntryField()->frame().size.height, 44);
  // The button keeps its size when its image changes.
  view->setButtonActionType(KRAInputButtonActionTypeSend);
  view->setNeedsLayout();
  view->layoutIfNeeded();
  EXPECT_EQ(view->actionButton()->frame(), button);
}

TEST_F(InputBarTest, APickedPhotoIsSentOnceThePickerHasGoneAndACancelSendsNothing) {
  auto picker = KRFPhotoPickerViewController::initWithSourceType_photoPickerDelegate(
      plat::ImagePickerControllerSourceType::PhotoLibrary, bar);
  // The picker is never put on screen: the test plays its part and calls the bar's delegate
  // methods directly.
  bar->photoPickerControllerDidCancel(*picker);
  plat::pumpMainQueueUntilIdle();
  EXPECT_TRUE(sink->calls.empty());
  auto photo = plat::Image::imageWithPixels(4, 4, std::vector<uint32_t>(16, 0xff00ff00u));
  bar->photoPickerController_didPickPhoto(*picker, photo);
  // The photo waits for the picker to go, so the virtual clock is moved on a second before the
  // sink is read.
  plat::InputScript(window).advance(1);
  // The photo goes alone: no typing state is sent around it, as the field's text never changed.
  EXPECT_EQ(sink->calls, (std::vector<std::string>{"send:+photo"}));
  // No photo: nothing.
  bar->photoPickerController_didPickPhoto(*picker, nullptr);
  plat::InputScript(window).advance(1);
  EXPECT_EQ(sink->calls.size(), 1u);
}

}  // namespace
