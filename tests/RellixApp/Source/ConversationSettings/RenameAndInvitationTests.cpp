// The rename page (done waits for the first edit of any kind, an unchanged
// name sends nothing, an emptied field removes the name, the field holds
// at most 128 characters) and the invitation strip (answers on the end of
// the merge chain; decline leaves at once, accept stays).
#include <gtest/gtest.h>

#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Controls/KRFBarButtonItem.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/ConversationSettings/KRAConversationEditNameNavigationPageViewController.h"
#include "RellixApp/Source/ConversationSettings/KRAConversationInvitationControlsViewController.h"
#include "tests/RellixApp/Source/ConversationSettings/SettingsFakes.h"

namespace {

using settingstest::Conversations;
using settingstest::FakeRoot;
using settingstest::FakeSettingsModel;

// Keeps the page under a FakeRoot and inside a 320 by 480 window, and judges it by what the fake
// model and the root recorded. Tests call open() themselves because the name differs, and those
// that open a second page call TearDown() first.
class RenamePageTest : public ::testing::Test {
 protected:
  void open(const std::string& name) {
    conversation = conversations.make({.type = KRMConversationTypeGroup, .name = name});
    page = KRAConversationEditNameNavigationPageViewController::initWithConversation_model(conversation, model);
    root->addChildViewController(page);
    window = plat::Window::windowWithFrame(plat::Rect{{0, 0}, {320, 480}});
    page->view()->setFrame(window->bounds());
    window->addSubview(page->view());
    page->navigationItem();
    page->view()->layoutIfNeeded();
    // The view is already in the window when the appearance callbacks are called by hand; the
    // first test expects the field to be first responder as soon as open() returns.
    page->viewWillAppear(false);
    page->viewDidAppear(false);
  }
  // The model and the root outlive the page, so their records carry over to the next open(). The
  // pump runs what is still on the main queue before another page is made.
  void TearDown() override {
    window.reset();
    page.reset();
    plat::pumpMainQueueUntilIdle();
  }
  std::shared_ptr<KRFTextField> field() { return page->editNameView()->textField(); }
  // Types through the field as the keyboard would, then lets the page
  // catch up on its next pass.
  void type(const std::string& text) {
    // The whole string goes in as one insertion, so the length limit judges "bc" as one edit, not
    // two.
    field()->insertText(text);
    plat::pumpMainQueueUntilIdle();
  }
  void pressDelete() {
    // On an empty field this still counts as an edit: it enables done and, on a named
    // conversation, removes the name.
    field()->deleteBackward();
    plat::pumpMainQueueUntilIdle();
  }
  bool doneEnabled() { return page->doneButton()->isEnabled(); }
  // An empty list means no rename was sent; a list holding one empty string means a rename that
  // removes the name.
  std::vector<std::string> renames() {
    std::vector<std::string> names;
    for (const auto& call : model->calls)
      if (call.operation == "rename") names.push_back(call.name);
    return names;
  }

  Conversations conversations;
  std::shared_ptr<FakeSettingsModel> model = std::make_shared<FakeSettingsModel>();
  std::shared_ptr<FakeRoot> root = FakeRoot::make();
  std::shared_ptr<KRMConversation> conversation;
  std::shared_ptr<KRAConversationEditNameNavigationPageViewController> page;
  std::shared_ptr<plat::Window> window;
};

TEST_F(RenamePageTest, DoneWaitsForTheFirstEditAndThePlaceholderTurnsGeneric) {
  open("Trip");
  EXPECT_TRUE(field()->isFirstResponder()) << "the keyboard comes up";
  EXPECT_FALSE(doneEnabled());
  // The current name is only the placeholder, so typing replaces the name instead of adding to it.
  EXPECT_EQ(field()->attributedPlaceholder().string(), "Trip");
  EXPECT_TRUE(field()->text().empty());
  type("B");
  EXPECT_TRUE(doneEnabled());
  EXPECT_EQ(field()->attributedPlaceholder().string(),
            KRAStrings::stringForId(KRAStringId::conversation_settings_rename_placeholder));
  type("each");
  page->didSelectDone();
  EXPECT_EQ(renames(), std::vector<std::string>{"Beach"});
  ASSERT_EQ(root->removed.size(), 1u);
  EXPECT_EQ(root->removed.front(), page);
}

TEST_F(RenamePageTest, WhatDoneSendsForEachEdit) {
  struct Case {
    std::string name;
    std::vector<std::string> typed;  // "\b" presses delete
    std::vector<std::string> sent;
  };
  // The third and the last row both end with an empty field. On the unnamed conversation nothing
  // has changed and nothing is sent; on "Trip" the steps x, delete, delete end in one rename to
  // the empty string.
  const std::vector<Case> cases = {
      {"Trip", {"Trip"}, {}},              // the current name exactly
      {"Trip", {"\b"}, {""}},              // delete in the empty field: the name goes
      {"", {"\b"}, {}},                    // an empty field on an unnamed conversation
      {"", {"Lunch"}, {"Lunch"}},
      {"Trip", {"x", "\b", "\b"}, {""}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    // The model is shared by all cases, so renames of the case before would be counted again.
    model->calls.clear();
    open(cases[i].name);
    for (const auto& step : cases[i].typed) step == "\b" ? pressDelete() : type(step);
    // Holds for the rows that send nothing too: the comparison with the current name decides what
    // is sent, not whether done is enabled.
    EXPECT_TRUE(doneEnabled());
    page->didSelectDone();
    EXPECT_EQ(renames(), cases[i].sent);
    TearDown();
  }
}

TEST_F(RenamePageTest, TheReturnKeySavesAndCancelLeavesWithoutSaving) {
  open("Trip");
  type("Beach");
  page->didSelectCancel();
  EXPECT_TRUE(renames().empty());
  EXPECT_EQ(root->removed.size(), 1u);
  TearDown();
  open("Trip");
  type("Beach");
  // Must save instead of ending up in the name: the expected text has no line break.
  type("\n");  // the return key
  EXPECT_EQ(renames(), std::vector<std::string>{"Beach"});
}

TEST_F(RenamePageTest, TheFieldRefusesAnEditThatWouldPassTheLongestName) {
  open("");
  // 127 letters against a limit of 128 leave room for exactly one more.
  const std::string almost(KRAConversationEditNameNavigationPageViewController::kMaximumNameLength - 1, 'a');
  type(almost);
  EXPECT_EQ(field()->text(), almost);
  type("bc");  // 129 as a whole: refused as a whole
  EXPECT_EQ(field()->text(), almost);
  type("b");
  EXPECT_EQ(field()->text().size(), KRAConversationEditNameNavigationPageViewController::kMaximumNameLength);
  // Counted in UTF-16 units: one more character of two units is refused too.
  pressDelete();
  // The delete brought the field back to 127 units, and 127 + 2 = 129 is over the limit, though it
  // would be only 128 characters.
  type("\xF0\x9F\x98\x80");
  // size() counts bytes, which equals the UTF-16 count here because the field holds only ASCII
  // letters.
  EXPECT_EQ(field()->text().size(), KRAConversationEditNameNavigationPageViewController::kMaximumNameLength - 1);
}

TEST_F(RenamePageTest, TheRenameGoesToTheEndOfTheMergeChain) {
  open("Trip");
  auto survivor = conversations.make({.type = KRMConversationTypeGroup, .name = "Trip", .rowId = 2});
  // The merge comes while the page is open, so the conversation the page was made with is no
  // longer the one to rename.
  conversation->updateMergedConversation(survivor);
  type("Beach");
  page->didSelectDone();
  ASSERT_EQ(model->calls.size(), 1u);
  EXPECT_EQ(model->calls.front().conversation, survivor);
}

class InvitationControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    conversation = conversations.make({.type = KRMConversationTypeGroup, .state = KRMConversationStateInvited});
    strip = KRAConversationInvitationControlsViewController::initWithConversation_model(conversation, model);
    root->addChildViewController(strip);
    // The button frames are compared below, so the strip needs a real width and a layout pass.
    strip->view()->setFrame(plat::RectMake(0, 0, 320, KRAConversationInvitationControlsViewController::preferredHeight()));
    strip->view()->layoutIfNeeded();
  }
  Conversations conversations;
  std::shared_ptr<FakeSettingsModel> model = std::make_shared<FakeSettingsModel>();
  std::shared_ptr<FakeRoot> root = FakeRoot::make();
  std::shared_ptr<KRMConversation> conversation;
  std::shared_ptr<KRAConversationInvitationControlsViewController> strip;
};

TEST_F(InvitationControlsTest, DeclineOnTheLeftLeavesAtOnceAndAcceptOnTheRightStays) {
  auto decline = strip->declineButton();
  auto accept = strip->acceptButton();
  EXPECT_EQ(decline->titleForState(plat::kControlStateNormal), KRAStrings::stringForId(KRAStringId::common_decline));
  EXPECT_EQ(accept->titleForState(plat::kControlStateNormal), KRAStrings::stringForId(KRAStringId::common_accept));
  EXPECT_LT(decline->frame().origin.x, accept->frame().origin.x);
  EXPECT_FLOAT_EQ(decline->frame().size.width, accept->frame().size.width) << "equal shares";
  // Accept goes first because it must leave root->removed empty; the decline after it then
  // accounts for the single removal.
  accept->sendActionsForControlEvents(plat::kControlEventTouchUpInside);
  ASSERT_EQ(model->calls.size(), 1u);
  // The fake keeps the reply in value: 0 is accept, 1 is decline.
  EXPECT_EQ(model->calls[0].value, 0);
  EXPECT_TRUE(root->removed.empty()) << "accept keeps the page";
  decline->sendActionsForControlEvents(plat::kControlEventTouchUpInside);
  ASSERT_EQ(model->calls.size(), 2u);
  EXPECT_EQ(model->calls[1].value, 1);
  EXPECT_EQ(root->removed.size(), 1u) << "without waiting for the model";
}

TEST_F(InvitationControlsTest, AnAnswerGoesToTheSurvivorOfAMerge) {
  auto middle = conversations.make({.type = KRMConversationTypeGroup, .rowId = 2});
  auto survivor = conversations.make({.type = KRMConversationTypeGroup, .rowId = 3});
  // Two merges in a row: following only one step would answer to middle instead of survivor.
  conversation->updateMergedConversation(middle);
  middle->updateMergedConversation(survivor);
  strip->accept();
  ASSERT_EQ(model->calls.size(), 1u);
  EXPECT_EQ(model->calls[0].conversation, survivor);
}

}  // namespace
