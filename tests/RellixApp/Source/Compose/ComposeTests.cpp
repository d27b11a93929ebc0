// Compose: suggestions fill the grid and the rows under it by name, typing
// searches and only the latest text's answer shows, a tap toggles the
// entity and its check mark, the buttons bar follows the chosen list, a
// start is pending at most once and its failure reads as a cancelled
// creation, and the people field's tokens and rows.
#include <gtest/gtest.h>

#include <optional>

#include "Platform/Clock/Clock.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Compose/KRAComposeConversationNavigationPageViewController.h"
#include "tests/RellixApp/Source/Compose/ComposeFakes.h"
#include "tests/RellixApp/Source/Conversations/ConversationFakes.h"

namespace {

using composetest::Creation;
using composetest::FakeComposeModel;
using composetest::rowIsChecked;
using composetest::rowName;

// Puts the page's view straight into a window, with no navigation stack around it. The fixture
// therefore makes the appearance calls and the layout passes that a host would otherwise make.
class ComposeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::ScreenApplication::sharedApplication()->resetForTesting();
    // The names are deliberately out of alphabetical order, so a list that keeps the answer's
    // order can be told from a sorted one. Tests refer to them by index: 1 is Alex Rivera, 2 is
    // Sam Chen, 6 is Dee.
    for (const char* name : {"Zoe", "Alex Rivera", "Sam Chen", "Bea", "Yuri", "Cal", "Dee", "Max"})
      people.push_back(convtest::makePerson(name));
    page = KRAComposeConversationNavigationPageViewController::
        initWithModel_navigationTitle_selectedEntities_forceCreate_userFlowDoneURL(model, "New conversation", {}, false,
                                                                                 plat::URL());
    page->setDelegate(creation);
    window = plat::Window::windowWithFrame(plat::Rect{{0, 0}, {320, 480}});
    page->view()->setFrame(window->bounds());
    window->addSubview(page->view());
    // The window has no root controller to pass appearance on, so both calls are made by hand,
    // after the view has its frame and its place in the window.
    page->viewWillAppear(false);
    page->viewDidAppear(false);
    layout();
  }
  void TearDown() override {
    // The people field may still hold the keyboard. It gives it up while the window and page still
    // exist, and the queue is pumped last to run what their end left waiting.
    if (auto r = plat::Responder::currentFirstResponder()) r->resignFirstResponder();
    window.reset();
    page.reset();
    plat::pumpMainQueueUntilIdle();
  }
  // Lays out from the outside in: the page, then the picker within it, then the table and its
  // rows. Each step needs the size the one before it set, so the order matters. Call it after an
  // answer or a change to the chosen list, before reading frames, tiles or rows.
  void layout() {
    page->view()->setNeedsLayout();
    page->view()->layoutIfNeeded();
    page->layoutPage();
    page->composeConversationViewController()->layoutPicker();
    entityTable()->view()->layoutIfNeeded();
    entityTable()->viewDidLayoutSubviews();
    entityTable()->tableView()->layoutIfNeeded();
  }
  std::shared_ptr<KRAComposeConversationViewController> picker() { return page->composeConversationViewController(); }
  std::shared_ptr<KRAComposeEntityTableViewController> entityTable() { return picker()->tableViewController(); }
  std::vector<std::string> names(const std::vector<std::shared_ptr<KRMPerson>>& persons) {
    std::vector<std::string> out;
    for (const auto& p : persons) out.push_back(p->displayName());
    return out;
  }

  // Declared first, so it is in place before the model and the page are made and outlives them all
  // when the members are destroyed.
  plat::ScopedVirtualClock clock;
  std::shared_ptr<FakeComposeModel> model = std::make_shared<FakeComposeModel>();
  std::shared_ptr<Creation> creation = std::make_shared<Creation>();
  std::vector<std::shared_ptr<KRMPerson>> people;
  std::shared_ptr<KRAComposeConversationNavigationPageViewController> page;
  std::shared_ptr<plat::Window> window;
};

TEST_F(ComposeTest, SuggestionsFillTheGridThenTheRowsByName) {
  ASSERT_FALSE(model->searches.empty());
  EXPECT_EQ(model->searches.back().query, "");
  // Two and a half screens of 50-point rows.
  EXPECT_EQ(model->maxResults, KRAComposeEntityTableViewController::maximumRows() * 5 / 2);
  // The fake holds the request made while the page appeared. Until this answer the page has no
  // people to show.
  ASSERT_TRUE(model->answer("", people));
  layout();
  auto grid = entityTable()->suggestionsGridView();
  // 314 points across (the table is 6 in on each side): 3 columns, 2 rows.
  EXPECT_EQ(grid->maxRows(), 2u);
  EXPECT_EQ(names(grid->persons()), (std::vector<std::string>{"Zoe", "Alex Rivera", "Sam Chen", "Bea", "Yuri", "Cal"}));
  // The table's own list holds all eight people, the six in the grid included. Only the rows below
  // leave those six out.
  EXPECT_EQ(names(entityTable()->tablePersonsSorted()),
            (std::vector<std::string>{"Zoe", "Alex Rivera", "Sam Chen", "Bea", "Yuri", "Cal", "Dee", "Max"}));
  auto table = entityTable()->tableView();
  EXPECT_EQ(table->numberOfSections(), 2);
  // Eight people less the 3 x 2 = 6 in the grid leave two rows, Dee and Max, in section 1. Section
  // 0 is the grid's.
  EXPECT_EQ(table->numberOfRowsInSection(1), 2);
  EXPECT_EQ(model->presenceRefreshes, (std::vector<size_t>{8}));
  // One person: one row of the grid and no section under it.
  model->searches.clear();
  // Asks for the suggestions again. With the list of searches just cleared, the next answer can
  // succeed only if this call really started a new search.
  entityTable()->updateTable();
  ASSERT_TRUE(model->answer("", {people[1]}));
  layout();
  EXPECT_EQ(grid->maxRows(), 1u);
  // With one person the grid takes everybody and nobody is left for rows, so the second section is
  // gone rather than empty.
  EXPECT_EQ(table->numberOfSections(), 1);
}

TEST_F(ComposeTest, TypingSearchesAndOnlyTheLatestTextsAnswerShows) {
  ASSERT_TRUE(model->answer("", people));
  auto entry = picker()->entityEntryViewController();
  plat::InputScript script(window);
  // The field must hold the keyboard before the script types, since keys go to the first
  // responder.
  ASSERT_TRUE(entry->entityEntryTextField()->becomeFirstResponder());
  script.type("a");
  script.type("l");
  // At least three: the suggestions, then one search for "a" and one for "al". Each key searches
  // at once, with no wait for the clock.
  ASSERT_GE(model->searches.size(), 3u);
  EXPECT_EQ(model->searches.back().query, "al");
  // The answer for "a" comes late: its request was cancelled.
  EXPECT_FALSE(model->answer("a", {people[0]}));
  ASSERT_TRUE(model->answer("al", {people[1]}));
  layout();
  // Had the late answer for "a" been let through, Zoe would have been in the list.
  EXPECT_EQ(names(entityTable()->tablePersonsSorted()), (std::vector<std::string>{"Alex Rivera"}));
  auto table = entityTable()->tableView();
  // A typed search shows no grid section, so the match is row 0 of section 0, which is the path
  // chosen next.
  EXPECT_EQ(table->numberOfSections(), 1);
  ASSERT_EQ(table->numberOfRowsInSection(0), 1);
  // Choosing the match clears the text and brings the suggestions back.
  entityTable()->tableView_didSelectRowAtIndexPath(*table, plat::IndexPath{0, 0});
  script.advance(0.1);
  EXPECT_EQ(entry->entityEntryTextField()->textField()->text(), "");
  // The newest search is for the empty text again, which is how the fake records a request for
  // suggestions.
  EXPECT_EQ(model->searches.back().query, "");
  ASSERT_EQ(page->entities().size(), 1u);
  EXPECT_TRUE(KRAIsSameObject(page->entities()[0], people[1]));
}

TEST_F(ComposeTest, ATapTogglesTheEntityAndTheBarFollowsTheChosenList) {
  ASSERT_TRUE(model->answer("", people));
  layout();
  EXPECT_FALSE(page->isStartConversationButtonViewVisible());
  // Taken while nobody is chosen and the bar is hidden, as the measure for how much the picker
  // shrinks later.
  const float pickerHeight = picker()->view()->frame().size.height;
  auto grid = entityTable()->suggestionsGridView();
  // Tiles follow the order of the answer, so 1 and 2 are Alex Rivera and Sam Chen. Tile 0 stays
  // unchosen.
  grid->handleUserTap(grid->tiles()[1]);
  grid->handleUserTap(grid->tiles()[2]);
  layout();
  EXPECT_TRUE(page->isStartConversationButtonViewVisible());
  EXPECT_FLOAT_EQ(page->startConversationButtonView()->frame().size.height, 55);
  // The bar takes its 55 points from the picker instead of covering it, so the last rows stay
  // within reach.
  EXPECT_FLOAT_EQ(picker()->view()->frame().size.height, pickerHeight - 55);
  EXPECT_EQ(page->entities().size(), 2u);
  // The grid shows the table's selection; a row under it its check mark.
  EXPECT_TRUE(entityTable()->suggestionsGridView()->tiles()[1]->isSelected());
  auto table = entityTable()->tableView();
  // Row 0 of section 1 is the seventh person, Dee, because the first six are in the grid. She is
  // the third one chosen.
  entityTable()->tableView_didSelectRowAtIndexPath(*table, plat::IndexPath{1, 0});
  // The cell is asked for again after each tap, so the check mark is read from a row made up from
  // the current selection and not from one drawn earlier.
  auto cell = entityTable()->tableView_cellForRowAtIndexPath(*table, plat::IndexPath{1, 0});
  EXPECT_TRUE(rowIsChecked(cell));
  EXPECT_EQ(page->entities().size(), 3u);
  // Again: off, and the mark goes.
  entityTable()->tableView_didSelectRowAtIndexPath(*table, plat::IndexPath{1, 0});
  cell = entityTable()->tableView_cellForRowAtIndexPath(*table, plat::IndexPath{1, 0});
  EXPECT_FALSE(rowIsChecked(cell));
  // Unchecking takes the accessory view away altogether; a blank one left in place would fail
  // here.
  EXPECT_EQ(cell->accessoryView(), nullptr);
  // The people field grew a token for each.
  EXPECT_EQ(picker()->entityEntryViewController()->entityEntryTextField()->views().size(), 2u);
  // Tapping the same two tiles again unchooses them. That empties the list, and the bar must hide
  // with the last one.
  grid = entityTable()->suggestionsGridView();
  grid->handleUserTap(grid->tiles()[1]);
  grid->handleUserTap(grid->tiles()[2]);
  layout();
  EXPECT_TRUE(page->entities().empty());
  EXPECT_FALSE(page->isStartConversationButtonViewVisible());
}

// Drives the page's start methods directly and answers each creation by hand, so the time between
// a start and its answer lasts as long as the test needs.
TEST_F(ComposeTest, StartingAChatIsPendingOnceAndAFailureReadsAsCancelled) {
  ASSERT_TRUE(model->answer("", people));
  // Nothing chosen: nothing starts.
  page->didSelectStartConversation();
  EXPECT_TRUE(model->creations.empty());
  page->addEntity(people[1]);
  page->addEntity(people[2]);
  page->didSelectStartConversation();
  // While the first start waits, both a repeated chat start and a video tavlo are ignored. Without
  // that, an impatient second tap would create two conversations from one choice.
  page->didSelectStartConversation();
  page->didSelectStartVideoTavlo();
  ASSERT_EQ(model->creations.size(), 1u);
  EXPECT_EQ(model->tavlos, 0);
  EXPECT_EQ(model->creations[0].size(), 2u);
  EXPECT_TRUE(page->isStartPending());
  // A failure must also end the pending state, or no later start would go through. The two chosen
  // people stay, so the next start needs no new choice.
  model->creationHandler(11, nullptr);
  EXPECT_EQ(creation->cancelled, 1);
  EXPECT_FALSE(page->isStartPending());
  // A success without a conversation is a failure too.
  page->didSelectStartConversation();
  // The code alone does not decide: 0 with a null conversation still counts as a cancel, so the
  // delegate is never handed a null conversation as created.
  model->creationHandler(0, nullptr);
  EXPECT_EQ(creation->cancelled, 2);
  convtest::World world;
  page->didSelectStartConversation();
  model->creationHandler(0, world.conversation);
  // One entry in all, so neither failure above was reported as a creation as well.
  ASSERT_EQ(creation->created.size(), 1u);
  EXPECT_EQ(creation->created[0], world.conversation);
}

TEST_F(ComposeTest, ThePeopleFieldWrapsItsTokensAndSelectsBeforeNavigating) {
  auto entry = picker()->entityEntryViewController();
  // Six tokens are enough to need a second row at a width of 320, which the rest of the test
  // relies on.
  for (int i = 0; i < 6; ++i) page->addEntity(people[static_cast<size_t>(i)]);
  page->addEntity(people[0]);  // held once
  EXPECT_EQ(page->entities().size(), 6u);
  auto field = entry->entityEntryTextField();
  // The field is given the height it asks for at this width, then its rows are worked out for the
  // same width. A different width in either place would wrap the tokens differently.
  field->setFrame(plat::Rect{{0, 0}, {320, field->sizeThatFits(plat::Size{320, 0}).height}});
  field->layoutIfNeeded();
  field->contentView()->updateViewRowsForWidth(320);
  const uint32_t rows = field->contentView()->numRows();
  EXPECT_GE(rows, 2u);
  // Two rows show; more scroll.
  const float oneRow = 9 + KRAEntityButton::fixedHeight() + 9;
  EXPECT_LE(field->sizeThatFits(plat::Size{320, 0}).height, oneRow + 7 + KRAEntityButton::fixedHeight() + 1);
  // A token's first tap selects it, the second asks for its details.
  struct Navigated : KRAComposeConversationDelegate {
    void composeConversation_didChangeEntities(KRAComposeConversationViewController&,
                                               const std::vector<KRMEntityRef>&) override {}
    void composeConversation_didSelectEntity(KRAComposeConversationViewController&, const KRMEntityRef& e) override {
      asked.push_back(e);
    }
    std::vector<KRMEntityRef> asked;
  };
  auto navigated = std::make_shared<Navigated>();
  // From here the recorder is the picker's delegate, so it sees the requests for details made by
  // the taps below.
  picker()->setDelegate(navigated);
  // A copy, not a reference into the page's list, so it stays valid when entities are removed
  // further down.
  const auto first = page->entities()[0];
  entry->didTouchEntity(first);
  EXPECT_EQ(entry->selectedEntity(), first);
  // The first tap only selects. Asking for details at once would leave no way to select a token by
  // touch in order to delete it.
  EXPECT_TRUE(navigated->asked.empty());
  entry->didTouchEntity(first);
  EXPECT_EQ(navigated->asked.size(), 1u);
  // Delete with a selection removes it; on an empty field it first selects the last.
  entry->didPressDelete();
  // The first token is still selected after its second tap, so a single press removes it: six
  // become five.
  EXPECT_EQ(page->entities().size(), 5u);
  entry->didPressDelete();
  // The removal left nothing selected, so this press only marks the last token, and the next one
  // takes the count from five to four.
  EXPECT_EQ(entry->selectedEntity(), page->entities().back());
  entry->didPressDelete();
  EXPECT_EQ(page->entities().size(), 4u);
}

}  // namespace

namespace {
// Goes through the window with real taps and keys, where other tests call the table's methods. It
// fails if the field or the match cannot be hit where it is drawn.
TEST_F(ComposeTest, TappingTheMatchOfEachTypedNameChoosesBoth) {
  ASSERT_TRUE(model->answer("", {people[2]}));
  plat::InputScript script(window);
  auto entry = picker()->entityEntryViewController();
  // The number serves twice, as the index of the person and as the count expected afterwards: 1 is
  // Alex with one chosen, 2 is Sam with two.
  for (size_t i : {1u, 2u}) {
    SCOPED_TRACE(i);
    layout();
    // Worked out anew in each round, because the token from the first round moves the text field.
    // The old point could land on the token.
    const plat::Rect field = entry->entityEntryTextField()->textField()->convertRect_toView(
        entry->entityEntryTextField()->textField()->bounds(), window);
    script.tap(plat::Point{field.midX(), field.midY()});
    ASSERT_TRUE(entry->entityEntryTextField()->isFirstResponder());
    script.type(i == 1 ? "Alex" : "Sam");
    // Answers are found by the whole text, so the second round also shows that the first choice
    // cleared the field: with "Alex" left in it, no search for "Sam" would exist.
    ASSERT_TRUE(model->answer(i == 1 ? "Alex" : "Sam", {people[i]}));
    layout();
    auto table = entityTable()->tableView();
    ASSERT_EQ(table->numberOfRowsInSection(0), 1);
    // The row's rectangle is in the table's coordinates, while the script taps in the window's, so
    // it is converted first.
    const plat::Rect row = table->convertRect_toView(table->rectForRowAtIndexPath(plat::IndexPath{0, 0}), window);
    script.tap(plat::Point{row.midX(), row.midY()});
    EXPECT_EQ(page->entities().size(), i);
  }
}

// The keyboard's Backspace, and Delete in an empty field, are the delete
// key: on an empty field the first press selects the last token and the
// second removes it; with text, Backspace takes a character and no token.
TEST_F(ComposeTest, BackspaceOrDeleteOnAnEmptyFieldSelectsThenRemovesTheLastToken) {
  // Both rounds share one page. Each ends with every token removed and the field empty, which is
  // the state the next one starts from.
  for (bool forward : {false, true}) {
    SCOPED_TRACE(forward ? "Delete" : "Backspace");
    plat::InputScript script(window);
    // One name for the key under test, so both rounds run the same steps: forward delete in the
    // second, Backspace in the first.
    auto press = [&] { forward ? script.pressKey(plat::TextKey::ForwardDelete) : script.pressDelete(); };
    auto entry = picker()->entityEntryViewController();
    page->addEntity(people[1]);
    page->addEntity(people[2]);
    layout();
    const plat::Rect field = entry->entityEntryTextField()->textField()->convertRect_toView(
        entry->entityEntryTextField()->textField()->bounds(), window);
    script.tap(plat::Point{field.midX(), field.midY()});
    ASSERT_TRUE(entry->entityEntryTextField()->isFirstResponder());
    // Text in the field: its own, no token is touched.
    script.type("x");
    if (!forward) {
      press();
      EXPECT_EQ(entry->entityEntryTextField()->textField()->text(), "");
    } else {
      press();  // nothing ahead of the caret
      EXPECT_EQ(entry->entityEntryTextField()->textField()->text(), "x");
      // Forward delete left the "x" standing, so Backspace clears it. The presses below are about
      // tokens only when the field is empty.
      script.pressDelete();
    }
    EXPECT_EQ(entry->selectedEntity(), nullptr);
    EXPECT_EQ(page->entities().size(), 2u);
    // The field is empty now, so the press reaches the tokens. It marks the last one, Sam, and
    // removes nothing yet, which gives the user a chance to stop.
    press();
    EXPECT_TRUE(KRAIsSameObject(entry->selectedEntity(), people[2]));
    EXPECT_TRUE(entry->buttonForEntity(entry->selectedEntity())->isSelected());
    EXPECT_EQ(page->entities().size(), 2u);
    press();
    ASSERT_EQ(page->entities().size(), 1u);
    EXPECT_TRUE(KRAIsSameObject(page->entities()[0], people[1]));
    // After a removal the selection is cleared and does not pass to the next token. Otherwise each
    // further press would remove one without marking it first.
    EXPECT_EQ(entry->selectedEntity(), nullptr);
    EXPECT_EQ(entry->entityEntryTextField()->views().size(), 1u);
    // The same pair again for Alex: one press selects, the other removes.
    press();
    press();
    EXPECT_TRUE(page->entities().empty());
    EXPECT_FALSE(page->isStartConversationButtonViewVisible());
    press();  // nothing left to select
    EXPECT_EQ(entry->selectedEntity(), nullptr);
    script.advance(0.5);
  }
}

// While a search runs the table still shows the last results; a tap on a
// name shown then, in the grid or in a row under it, chooses that very
// person (the table's shape once followed the typed text before the rows
// did, so a tap chose whoever came first among the old results).
TEST_F(ComposeTest, ATapWhileASearchRunsChoosesThePersonItWasOn) {
  // One name for each place: Sam Chen is third in the answer and so a tile in the grid, Dee is
  // seventh and so a row under it.
  for (const char* name : {"Sam Chen", "Dee"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(model->answer("", people));
    plat::InputScript script(window);
    auto entry = picker()->entityEntryViewController();
    layout();
    const plat::Rect field = entry->entityEntryTextField()->textField()->convertRect_toView(
        entry->entityEntryTextField()->textField()->bounds(), window);
    script.tap(plat::Point{field.midX(), field.midY()});
    // This search is never answered, so the table has to go on showing the suggestions while the
    // text already reads "S".
    script.type("S");
    ASSERT_EQ(model->searches.back().query, "S");
    layout();
    // Where the name is drawn now: a tile of the grid or a row's label
    // (brought into sight above the keyboard first).
    auto table = entityTable()->tableView();
    // Looks for the name among the table's rows and scrolls to it without animation. Paths that
    // give no entity are passed over. A name shown in the grid may match no row, and then nothing
    // scrolls.
    for (int section = 0; section < table->numberOfSections(); ++section)
      for (int row = 0; row < table->numberOfRowsInSection(section); ++row)
        if (auto e = entityTable()->entityForIndexPath(plat::IndexPath{section, row});
            e && KRAEntityButton::nameOfEntity(e) == name)
          table->scrollToRowAtIndexPath_atScrollPosition_animated(plat::IndexPath{section, row},
                                                                 plat::TableViewScrollPosition::None, false);
    table->layoutIfNeeded();
    // Stays empty if the name is drawn nowhere, and the check below then stops the test before it
    // taps at a meaningless point.
    std::optional<plat::Rect> shown;
    // Tiles that are not in a window are skipped, since they have no place on the screen to tap.
    for (const auto& tile : entityTable()->suggestionsGridView()->tiles())
      if (tile->window() && tile->person()->displayName() == name)
        shown = tile->convertRect_toView(tile->bounds(), window);
    // Only visible cells are searched, which is why the row was scrolled into sight and laid out
    // first.
    for (const auto& cell : table->visibleCells())
      if (rowName(cell) == name)
        shown = cell->convertRect_toView(cell->bounds(), window);
    ASSERT_TRUE(shown.has_value());
    script.tap(plat::Point{shown->midX(), shown->midY()});
    ASSERT_EQ(page->entities().size(), 1u);
    // Compares the name and not just the count. Choosing the wrong person would also leave exactly
    // one entity.
    EXPECT_EQ(KRAEntityButton::nameOfEntity(page->entities()[0]), name);
    // Leaves the list empty for the next name, which again expects exactly one chosen entity.
    page->removeEntity(page->entities()[0]);
    script.advance(0.5);
  }
}
}  // namespace

// The compose page rendered at @2 on both phone sizes and compared with its
// goldens (tests/RellixApp/Source/Compose/goldens; RELLIX_UPDATE_GOLDENS=1
// rewrites them): the suggestions grid with the rows under it, two people
// chosen as tokens, and the start bar.
#include <filesystem>

#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Framework/Source/Resources/KRFPageLook.h"
#include "Framework/Source/Resources/KRFProductLook.h"
#include "Platform/UI/Screen.h"
#include "tests/Support/GoldenImage.h"
#include "tests/Support/TemporaryHome.h"

namespace {

// Runs once for each screen size. The size, the product's look and the start of the clock are all
// set before the page exists, so that every run draws the same picture.
class ComposeGoldenTest : public testing::TestWithParam<plat::Size> {
 protected:
  void SetUp() override {
    // The main screen is shared by the whole process, so its size is kept here and put back at the
    // end. Otherwise later tests would run at this one's size.
    saved_ = plat::Screen::mainScreen()->bounds().size;
    plat::Screen::mainScreen()->setSize(GetParam());
    app()->resetForTesting();
    app()->becomeActive();
    // The look has to be in place before any page is built, as the test body builds its page right
    // after this.
    KRFProductLook::shared().setupProductSettings();
    KRFApplyProductLookToPages(KRFProductLook::shared());
    window_ = plat::Window::windowWithFrame(plat::Screen::mainScreen()->applicationFrame());
  }
  void TearDown() override {
    // Lets two seconds of virtual time pass while the page is still in the window, so that what is
    // under way can finish before the root is taken off.
    plat::InputScript(window_).advance(2);
    window_->setRootViewController(nullptr);
    plat::pumpMainQueueUntilIdle();
    app()->resetForTesting();
    plat::Screen::mainScreen()->setSize(saved_);
  }
  static std::shared_ptr<plat::ScreenApplication> app() { return plat::ScreenApplication::sharedApplication(); }
  plat::Size saved_;
  rellix::test::TemporaryHome home_;
  // A fixed start, so anything drawn from the time is the same in each run. The LL suffixes keep
  // the product, 1.78e18, in 64 bits, where it fits; plain int would overflow.
  plat::ScopedVirtualClock clock_{1780000000LL * 1000000000LL};
  std::shared_ptr<plat::Window> window_;
};

TEST_P(ComposeGoldenTest, TheGridTheRowsUnderItTwoChosenAndTheStartBar) {
  auto model = std::make_shared<FakeComposeModel>();
  std::vector<std::shared_ptr<KRMPerson>> people;
  for (const char* name : {"Alex Rivera", "Sam Chen", "Jordan Lee", "Priya Shah", "Tom Baker", "Ines Ruiz",
                           "Dana Cole", "Max Weber"})
    people.push_back(convtest::makePerson(name));
  auto page = KRAComposeConversationNavigationPageViewController::
      initWithModel_navigationTitle_selectedEntities_forceCreate_userFlowDoneURL(model, "New conversation", {}, false,
                                                                               plat::URL());
  // Here a navigation controller hosts the page, so the picture includes its bar, and no
  // appearance calls are made by hand.
  window_->setRootViewController(KRFNavigationController::initWithRootViewController(page));
  // Time for the page to come up and ask for its suggestions. The answer on the next line fails if
  // no such search is held.
  plat::InputScript(window_).advance(1);
  ASSERT_TRUE(model->answer("", people));
  page->addEntity(people[0]);
  page->addEntity(people[1]);
  // Adding people brings in tokens and the start bar. A second passes so the picture shows them at
  // rest.
  plat::InputScript(window_).advance(1);
  window_->layoutIfNeeded();
  auto table = page->composeConversationViewController()->tableViewController();
  // The table settles its own layout once its size is final, and the window is then laid out again
  // to apply that before drawing.
  table->viewDidLayoutSubviews();
  window_->layoutIfNeeded();
  // Each size has its own golden, told apart by the whole-number height: a height of 568 ends in
  // "-568.png".
  rellix::test::ExpectRenderMatchesGolden(
      [&](const std::string& path) { return window_->renderToPng(path, 2); },
      std::filesystem::path(RELLIX_SOURCE_DIR) / "tests/RellixApp/Source/Compose/goldens",
      "compose-grid-two-chosen-" + std::to_string(int(GetParam().height)) + ".png");
}

INSTANTIATE_TEST_SUITE_P(Screens, ComposeGoldenTest, testing::Values(plat::kScreenSize480, plat::kScreenSize568),
                         [](const testing::TestParamInfo<plat::Size>& info) {
                           // Test names may hold only letters, digits and underscores, so the
                           // height is cut to a whole number. The decimal point of a float would
                           // not be accepted.
                           return "Height" + std::to_string(static_cast<int>(info.param.height));
                         });

}  // namespace

#include "RellixApp/Source/Compose/KRAInviteEntitiesNavigationPageViewController.h"

namespace {

// The two lists grow together, so the same index in both belongs to the same call.
struct RecordingInvites : KRAInviteEntitiesSink {
  void inviteEntities(const std::shared_ptr<KRMConversation>& c, const std::vector<KRMEntityRef>& entities) override {
    into.push_back(c);
    counts.push_back(entities.size());
  }
  std::vector<std::shared_ptr<KRMConversation>> into;
  std::vector<size_t> counts;
};

// The invite page uses the same picker and the same fake model as the compose page, but leaves out
// the conversation's members and hands the chosen list to a sink.
TEST(InvitePageTest, PeopleAlreadyInAreNotOfferedAndAddFollowsTheChosenList) {
  plat::ScopedVirtualClock clock;
  convtest::World world;  // a group with alex and sam
  auto model = std::make_shared<FakeComposeModel>();
  auto invites = std::make_shared<RecordingInvites>();
  auto page = KRAInviteEntitiesNavigationPageViewController::initWithConversation_model_sink(world.conversation, model,
                                                                                           invites);
  auto window = plat::Window::windowWithFrame(plat::Rect{{0, 0}, {320, 480}});
  page->view()->setFrame(window->bounds());
  window->addSubview(page->view());
  page->navigationItem();
  EXPECT_FALSE(page->isAddButtonEnabled());
  auto kim = convtest::makePerson("kim");
  // Alex matches but is in already: only Kim is offered.
  std::vector<std::shared_ptr<KRMPerson>> answer;
  // Puts the conversation's own members into the answer, as a real search could return them.
  // Participants that are not a KRMPerson are left out by the cast.
  for (const auto& p : world.conversation->participantPersons())
    if (auto person = std::dynamic_pointer_cast<KRMPerson>(p)) answer.push_back(person);
  answer.push_back(kim);
  ASSERT_TRUE(model->answer("", answer));
  auto table = page->composeConversationViewController()->tableViewController();
  // The members were in the answer, so it is the page that dropped them, and Kim alone is left.
  ASSERT_EQ(table->tablePersonsSorted().size(), 1u);
  EXPECT_EQ(table->tablePersonsSorted()[0], kim);
  // The method is called although the button is disabled: it must check the chosen list itself and
  // send nothing when it is empty.
  page->didSelectAddInvitees();
  EXPECT_TRUE(invites->into.empty());  // nothing chosen
  page->composeConversationViewController()->addEntity(kim);
  EXPECT_TRUE(page->isAddButtonEnabled());
  // Removing the only choice disables the button again, so its state follows the list and does not
  // merely switch on at the first choice.
  page->composeConversationViewController()->removeEntity(kim);
  EXPECT_FALSE(page->isAddButtonEnabled());
  page->composeConversationViewController()->addEntity(kim);
  page->didSelectAddInvitees();
  // Exactly one call: the earlier press with nobody chosen sent nothing, and this one sent Kim
  // alone to the conversation the page was made with.
  ASSERT_EQ(invites->into.size(), 1u);
  EXPECT_EQ(invites->into[0], world.conversation);
  EXPECT_EQ(invites->counts[0], 1u);
  // The window goes first, and the queue is pumped while the page, the model and the conversation
  // still exist for whatever is waiting on it.
  window.reset();
  plat::pumpMainQueueUntilIdle();
}

}  // namespace
