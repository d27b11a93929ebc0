// Compose beyond people: matching circles and address-book contacts in the
// search rows, a typed address offered when nothing matches, a contact
// resolved to the person behind it or offered an invitation, compose
// started from a circle, and the invite page on a running call.
#include <gtest/gtest.h>

#include "Framework/Source/Controls/KRAViewUtilities.h"

#include "Framework/Source/Resources/KRAStrings.h"
#include "Platform/Clock/Clock.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Compose/KRAComposeConversationNavigationPageViewController.h"
#include "RellixApp/Source/Compose/KRAInviteEntitiesNavigationPageViewController.h"
#include "tests/RellixApp/Source/Compose/ComposeFakes.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "RellixApp/Source/People/KRAEntitiesNavigationPageViewController.h"
#include "RellixApp/Source/People/KRAProfileNavigationPageViewController.h"
#include "tests/RellixApp/Source/Conversations/ConversationFakes.h"
#include "tests/RellixApp/Source/People/PeopleFixtures.h"

namespace {

// The name doubles as the id, so two of these with the same name count as the same circle by id.
// It is not the account's own circle class, which the last test relies on: choosing one opens no
// page.
class Circle : public KRMConversationsCircle {
 public:
  explicit Circle(std::string name) : name_(std::move(name)) {}
  std::string focusId() const override { return name_; }
  std::string displayName() const override { return name_; }
  std::string syncDisplayName() const override { return name_; }

 private:
  std::string name_;
};

// Holds the circle and address-book searches and the contact resolutions
// until the test answers them.
using composetest::rowDetail;
using composetest::rowName;

// Keeping the handlers lets a test choose when and in what order the parts of a search come back,
// and with what code. The people's part is kept by the base class and answered through answer().
class EntitiesModel : public composetest::FakeComposeModel {
 public:
  // The handler is stored with its query and not run, so the search stays open until the test
  // calls it. The returned request only fills the place of a real one.
  std::shared_ptr<KRCAsyncRequest> searchCircles(const std::string& query, uint32_t mask, CirclesHandler handler) override {
    circleQueries.push_back({query, std::move(handler)});
    circleMask = mask;
    return KRCAsyncRequest::directServerRequest();
  }
  std::shared_ptr<KRCAsyncRequest> searchAddressBook(const std::string& query, ContactsHandler handler) override {
    bookQueries.push_back({query, std::move(handler)});
    return KRCAsyncRequest::directServerRequest();
  }
  // A chosen contact stays unresolved until the test runs this handler with the person found,
  // nobody or a failure.
  std::shared_ptr<KRCAsyncRequest> resolveLocalContact(const std::shared_ptr<KRMLocalContact>& contact,
                                                       PersonsHandler handler) override {
    resolutions.push_back({contact, std::move(handler)});
    return KRCAsyncRequest::directServerRequest();
  }
  void inviteLocalContact(const std::shared_ptr<KRMLocalContact>& contact) override { invited.push_back(contact); }
  void requestAddressBookPermission() override { ++permissionRequests; }

  std::vector<std::pair<std::string, CirclesHandler>> circleQueries;
  std::vector<std::pair<std::string, ContactsHandler>> bookQueries;
  std::vector<std::pair<std::shared_ptr<KRMLocalContact>, PersonsHandler>> resolutions;
  std::vector<std::shared_ptr<KRMLocalContact>> invited;
  uint32_t circleMask = 0;
  int permissionRequests = 0;
};

// Tests work on a complete compose page in a window, with the model as the only replaced part.
// They act through the picker and its table, then look at the page's chosen entities and at what
// the model was asked.
class ComposeEntitiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application object is shared by all tests, so what an earlier one left on it is cleared
    // before the page is built.
    plat::ScreenApplication::sharedApplication()->resetForTesting();
    alex = convtest::makePerson("Alex Rivera");
    sam = convtest::makePerson("Sam Chen");
    page = KRAComposeConversationNavigationPageViewController::
        initWithModel_navigationTitle_selectedEntities_forceCreate_userFlowDoneURL(model, "New conversation", {}, false,
                                                                                 plat::URL());
    window = plat::Window::windowWithFrame(plat::Rect{{0, 0}, {320, 480}});
    // The page gets its size and its window before the appearance calls, so that those find a view
    // already in place.
    page->view()->setFrame(window->bounds());
    window->addSubview(page->view());
    // No container shows this page, so its appearance calls are made by hand and in the usual
    // order.
    page->viewWillAppear(false);
    page->viewDidAppear(false);
    page->view()->layoutIfNeeded();
    // The picker is a separate controller and is told as well. By the end of this setup the model
    // has been asked once for address-book permission, which the first test checks.
    page->composeConversationViewController()->viewDidAppear(false);
  }
  void TearDown() override {
    // The window holds the page's view, so it is let go before the page. Pumping afterwards runs
    // what the page still had queued, so that nothing of it reaches the next test.
    window.reset();
    page.reset();
    plat::pumpMainQueueUntilIdle();
  }
  std::shared_ptr<KRAComposeEntityTableViewController> table() {
    return page->composeConversationViewController()->tableViewController();
  }
  // Types `text` and answers its three searches.
  void search(const std::string& text, std::vector<std::shared_ptr<KRMPerson>> persons, KRAComposeModel::Circles circles,
              KRAComposeModel::Contacts contacts) {
    table()->setQuery(text);
    // A failed assertion in here leaves only this helper, not the test that called it.
    ASSERT_FALSE(model->circleQueries.empty());
    ASSERT_FALSE(model->bookQueries.empty());
    EXPECT_EQ(model->circleQueries.back().first, text);
    EXPECT_EQ(model->bookQueries.back().first, text);
    // Rows appear only when all three parts have answered, so the order chosen here makes no
    // difference to the result. Layout follows the last answer.
    ASSERT_TRUE(model->answer(text, std::move(persons)));
    model->circleQueries.back().second(0, std::move(circles));
    model->bookQueries.back().second(0, std::move(contacts));
    table()->tableView()->layoutIfNeeded();
  }
  static std::shared_ptr<KRAComposeLocalContactEntity> contact(const std::string& name, const std::string& address) {
    return KRAComposeLocalContactEntity::entityWithLocalContact(
        KRMLocalContact::initWithDisplayName_displayContactInfo_localContactType(name, address, KRMLocalContactTypeEmail));
  }

  // Members are destroyed in reverse order, so being first keeps the virtual clock in place until
  // everything declared after it is gone.
  plat::ScopedVirtualClock clock;
  std::shared_ptr<EntitiesModel> model = std::make_shared<EntitiesModel>();
  std::shared_ptr<KRMPerson> alex, sam;
  std::shared_ptr<KRAComposeConversationNavigationPageViewController> page;
  std::shared_ptr<plat::Window> window;
};

TEST_F(ComposeEntitiesTest, ASearchShowsCirclesThenPeopleThenContactsOnceAllThreeAnswer) {
  EXPECT_EQ(model->permissionRequests, 1);
  auto friends = std::make_shared<Circle>("Friends");
  auto kim = contact("Kim Park", "kim@example.org");
  // The query is typed directly and not through search(), because this test has to look at the
  // table between the answers.
  table()->setQuery("a");
  ASSERT_TRUE(model->answer("a", {alex, sam}));
  // The people alone do not show until the circles and the book answered.
  EXPECT_TRUE(table()->tablePersonsSorted().empty());
  model->circleQueries.back().second(0, {friends});
  model->bookQueries.back().second(0, {kim});
  EXPECT_EQ(model->circleMask, KRAComposeModel::kCircleTypeMask);
  auto& view = *table()->tableView();
  // One circle, two people and one contact make four rows in a single section.
  ASSERT_EQ(table()->tableView_numberOfRowsInSection(view, 0), 4);
  // The kinds keep this order whatever order their answers came in; the people were answered first
  // and still stand after the circle.
  const std::vector<KRMEntityRef> expected = {friends, alex, sam, kim};
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    EXPECT_TRUE(KRAIsSameObject(table()->entityForIndexPath(plat::IndexPath{0, row}), expected[row]));
  }
  // Each in its own kind of row: the circle's, the people's, the contact's.
  auto contactCell = table()->tableView_cellForRowAtIndexPath(view, plat::IndexPath{0, 3});
  ASSERT_TRUE(std::dynamic_pointer_cast<KRALocalContactTableCellView>(contactCell));
  EXPECT_EQ(rowName(contactCell), "Kim Park");
  EXPECT_EQ(rowDetail(contactCell), "kim@example.org");
  auto circleCell = table()->tableView_cellForRowAtIndexPath(view, plat::IndexPath{0, 0});
  ASSERT_TRUE(std::dynamic_pointer_cast<KRACircleTableCellView>(circleCell));
  EXPECT_EQ(rowName(circleCell), "Friends");
  auto personCell = std::dynamic_pointer_cast<KRAPersonTableCellView>(
      table()->tableView_cellForRowAtIndexPath(view, plat::IndexPath{0, 1}));
  ASSERT_TRUE(personCell);
  EXPECT_EQ(rowName(personCell), alex->displayName());
  // Only the first row of the list rounds its top corners.
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    auto cell = std::dynamic_pointer_cast<KRAEntityTableCellView>(
        table()->tableView_cellForRowAtIndexPath(view, plat::IndexPath{0, row}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->cornersToRound(), row == 0 ? (KRARectCornerTopLeft | KRARectCornerTopRight) : 0u);
    EXPECT_EQ(cell->hasCornerRadius(), row == 0);
  }
  EXPECT_FALSE(table()->isShowingFreeFormAddRow());
}

// A failed part leaves only that part empty.
TEST_F(ComposeEntitiesTest, AFailedCircleSearchLeavesThePeopleShown) {
  table()->setQuery("a");
  ASSERT_TRUE(model->answer("a", {alex}));
  // The failed answer carries a circle as well, so the table has to go by the code and drop the
  // list. The failure still counts as an answer, and the people need not wait any longer.
  model->circleQueries.back().second(5, {std::make_shared<Circle>("Friends")});
  model->bookQueries.back().second(0, {});
  EXPECT_TRUE(table()->tableCircles().empty());
  ASSERT_EQ(table()->tableView_numberOfRowsInSection(*table()->tableView(), 0), 1);
  EXPECT_TRUE(KRAIsSameObject(table()->entityForIndexPath(plat::IndexPath{0, 0}), alex));
}

// All three parts answer with nothing, so the typed text itself becomes the only row, under a
// taller header with a text of its own. Choosing the row makes a local contact out of the text and
// sends it to be resolved like one from the address book.
TEST_F(ComposeEntitiesTest, ATextThatMatchesNothingOffersItselfAsAnAddress) {
  search("lee@example.org", {}, {}, {});
  auto& view = *table()->tableView();
  ASSERT_TRUE(table()->isShowingFreeFormAddRow());
  ASSERT_EQ(table()->tableView_numberOfRowsInSection(view, 0), 1);
  EXPECT_FLOAT_EQ(table()->tableView_heightForHeaderInSection(view, 0), 30);
  auto header = std::dynamic_pointer_cast<KRAFreeFormHeaderView>(table()->tableView_viewForHeaderInSection(view, 0));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->headerLabel()->text(),
            KRAStrings::stringForId(KRAStringId::compose_conversation_offnetwork_invite_add_row_header));
  auto cell = table()->tableView_cellForRowAtIndexPath(view, plat::IndexPath{0, 0});
  ASSERT_TRUE(std::dynamic_pointer_cast<KRALocalContactTableCellView>(cell));
  EXPECT_EQ(rowName(cell), "lee@example.org");
  table()->tableView_didSelectRowAtIndexPath(view, plat::IndexPath{0, 0});
  ASSERT_EQ(model->resolutions.size(), 1u);
  EXPECT_EQ(model->resolutions[0].first->displayName(), "lee@example.org");
  // The contact is already in the chosen list while its resolution is still open.
  ASSERT_EQ(page->entities().size(), 1u);
  EXPECT_TRUE(std::dynamic_pointer_cast<KRAComposeLocalContactEntity>(page->entities()[0]));
}

// Contacts alone are a match: their rows show, not the address offer.
TEST_F(ComposeEntitiesTest, ContactsAloneAreShownWithoutTheAddressOffer) {
  auto kim = contact("Kim Park", "kim@example.org");
  search("kim", {}, {}, {kim});
  EXPECT_FALSE(table()->isShowingFreeFormAddRow());
  ASSERT_EQ(table()->tableView_numberOfRowsInSection(*table()->tableView(), 0), 1);
  EXPECT_TRUE(KRAIsSameObject(table()->entityForIndexPath(plat::IndexPath{0, 0}), kim));
  // Without the address offer the header is a narrow gap of 6 points, not the 30 that hold the
  // offer's text.
  EXPECT_FLOAT_EQ(table()->tableView_heightForHeaderInSection(*table()->tableView(), 0), 6);
}

// A contact whose address belongs to someone on the service becomes that
// person; one the service does not know leaves the list and is offered an
// invitation, sent only when the user says so.
TEST_F(ComposeEntitiesTest, AContactBecomesItsPersonOrIsOfferedAnInvitation) {
  auto picker = page->composeConversationViewController();
  auto known = contact("Alex", "alex@example.org");
  // Adding a contact starts its resolution at once, and nothing is decided until the handler is
  // called.
  picker->addEntity(known);
  ASSERT_EQ(model->resolutions.size(), 1u);
  model->resolutions[0].second(0, {alex});
  // Still one entry: the person takes the contact's place and is not added beside it.
  ASSERT_EQ(page->entities().size(), 1u);
  EXPECT_TRUE(KRAIsSameObject(page->entities()[0], alex));
  EXPECT_FALSE(picker->inviteAlert());

  struct Case {
    const char* name;
    int32_t code;
    bool send;
  };
  // Alex stays chosen from the first half, so a list of one below means that the stranger has left
  // it again. Nobody found and a failed lookup both lead to the same alert, and only the button
  // pressed decides whether an invitation goes out.
  for (const Case& c : {Case{"unknown, invited", 0, true}, Case{"failed, not invited", 3, false}}) {
    SCOPED_TRACE(c.name);
    // Invitations are counted per case, so the one sent in the first case must not be seen in the
    // second.
    model->invited.clear();
    auto stranger = contact("Lee", "lee@example.org");
    picker->addEntity(stranger);
    // A failure is a failure even when it names someone.
    model->resolutions.back().second(c.code, c.code ? std::vector<std::shared_ptr<KRMPerson>>{sam}
                                                    : std::vector<std::shared_ptr<KRMPerson>>{});
    ASSERT_EQ(page->entities().size(), 1u) << "the contact left the list";
    auto alert = picker->inviteAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertView()->title(), KRAStrings::stringForId(KRAStringId::compose_conversation_navigation_item_title));
    EXPECT_EQ(alert->alertView()->message(),
              KRAFormat(KRAStrings::stringForId(KRAStringId::compose_conversation_offnetwork_invite_message), {"Lee", "Lee"}));
    const int cancel = alert->alertView()->cancelButtonIndex();
    // Sending means pressing the button that is not cancel: with cancel at 0 that is 1, otherwise
    // 0.
    alert->clickedButtonAtIndex(c.send ? (cancel == 0 ? 1 : 0) : cancel);
    ASSERT_EQ(model->invited.size(), c.send ? 1u : 0u);
    if (c.send) {
      // The invitation goes to the very contact that was chosen, not to a copy made from its name
      // and address.
      EXPECT_EQ(model->invited[0], stranger->localContact());
    }
  }
}

TEST_F(ComposeEntitiesTest, APersonBlockedElsewhereLeavesTheChosenList) {
  auto picker = page->composeConversationViewController();
  picker->addEntity(alex);
  picker->addEntity(sam);
  // The number of searches so far is kept, to show below that the table really asked again.
  const size_t searches = model->searches.size();
  // The notice carries an untyped pointer, so the object can be matched only by identity. A
  // pointer to an unrelated number stands for someone who was not chosen.
  picker->userClient_locallyChangedBlockedForEntity(std::make_shared<int>(0));
  EXPECT_EQ(page->entities().size(), 2u) << "someone not chosen changes nothing";
  picker->userClient_locallyChangedBlockedForEntity(std::shared_ptr<void>(sam));
  ASSERT_EQ(page->entities().size(), 1u);
  EXPECT_TRUE(KRAIsSameObject(page->entities()[0], alex));
  EXPECT_GT(model->searches.size(), searches) << "the table asks again";
}

// The circle is handed over when the page is made, so it is chosen before any view exists. The
// start button must then be visible from the first layout, without anything being added by hand.
TEST_F(ComposeEntitiesTest, ComposeFromACircleStartsWithTheCircleChosen) {
  auto friends = std::make_shared<Circle>("Friends");
  auto fromCircle = KRAComposeConversationNavigationPageViewController::initWithCircle_model(friends, model);
  ASSERT_EQ(fromCircle->entities().size(), 1u);
  EXPECT_TRUE(KRAIsSameObject(fromCircle->entities()[0], friends));
  fromCircle->view()->setFrame(plat::Rect::make(0, 0, 320, 480));
  fromCircle->view()->layoutIfNeeded();
  EXPECT_TRUE(fromCircle->isStartConversationButtonViewVisible());
}

// A running call as the invite page sees it.
class FakeTavlo : public KRAInviteEntitiesTavlo {
 public:
  std::shared_ptr<KRMUserClient> userClient() const override { return nullptr; }
  std::vector<KRMEntityRef> participantPersons() const override { return participants; }
  std::vector<KRMEntityRef> invitedEntities() const override { return invitedOnes; }
  // Each invitation is noted and reported as a success before the call returns, so a test can read
  // the result straight away. The handler may be empty and is checked first.
  void inviteEntities_synchronousInvite_ringInvitees_completionHandler(const std::vector<KRMEntityRef>& entities,
                                                                      bool synchronous, bool ring,
                                                                      std::function<void(int32_t)> handler) override {
    invitations.push_back({entities, synchronous, ring});
    if (handler) handler(0);
  }
  struct Invitation {
    std::vector<KRMEntityRef> entities;
    bool synchronous, ring;
  };
  std::vector<KRMEntityRef> participants, invitedOnes;
  std::vector<Invitation> invitations;
};

TEST_F(ComposeEntitiesTest, TheInvitePageOnACallLeavesOutWhoIsInOrInvitedAndInvitesRinging) {
  auto kim = convtest::makePerson("Kim");
  auto call = std::make_shared<FakeTavlo>();
  call->participants = {alex};
  call->invitedOnes = {sam};
  // The people to leave out are read from the call when the page is made: participants first, then
  // those already invited.
  auto invite = KRAInviteEntitiesNavigationPageViewController::initWithTavlo_model(call, model);
  EXPECT_EQ(invite->tavlo(), call);
  EXPECT_FALSE(invite->conversation());
  const auto& excluded = invite->composeConversationViewController()->tableViewController()->excludedEntities();
  ASSERT_EQ(excluded.size(), 2u);
  EXPECT_TRUE(KRAIsSameObject(excluded[0], alex));
  EXPECT_TRUE(KRAIsSameObject(excluded[1], sam));
  invite->navigationItem();
  EXPECT_FALSE(invite->isAddButtonEnabled());
  // The action is called directly, past the disabled button, and must still send nothing while
  // nobody is chosen.
  invite->didSelectAddInvitees();
  EXPECT_TRUE(call->invitations.empty());

  invite->composeConversationViewController()->addEntity(kim);
  EXPECT_TRUE(invite->isAddButtonEnabled());
  invite->didSelectAddInvitees();
  ASSERT_EQ(call->invitations.size(), 1u);
  // Only the newly chosen person is sent; those already in the call or invited are not invited
  // again.
  ASSERT_EQ(call->invitations[0].entities.size(), 1u);
  EXPECT_TRUE(KRAIsSameObject(call->invitations[0].entities[0], kim));
  EXPECT_TRUE(call->invitations[0].synchronous);
  EXPECT_TRUE(call->invitations[0].ring);
}

// A chosen token on the invite page: a circle opens its members, a person
// the profile, on the page's own stack; anything else opens nothing.
TEST_F(ComposeEntitiesTest, AChosenCircleOrPersonOnTheInvitePageOpensItsPage) {
  // Without animations a push or a pop is finished when the call returns, so the top page can be
  // read on the next line.
  plat::View::setAnimationsEnabled(false);
  auto invite = KRAInviteEntitiesNavigationPageViewController::initWithTavlo_model(std::make_shared<FakeTavlo>(), model);
  auto nav = KRFNavigationController::initWithRootViewController(invite);
  auto picker = invite->composeConversationViewController();
  // This circle comes from the people fixtures, unlike the local Circle above, and is of a kind
  // whose members can be opened.
  auto friends = people_test::circleNamed("Friends");
  invite->composeConversation_didSelectEntity(*picker, friends);
  auto members = std::dynamic_pointer_cast<KRAEntitiesNavigationPageViewController>(nav->topViewController());
  ASSERT_TRUE(members) << "the circle's members";
  EXPECT_EQ(members->navigationItem()->title(), "Friends");
  // Going back to the invite page lets the next choice be judged from the same starting point.
  nav->popViewControllerAnimated(false);

  invite->composeConversation_didSelectEntity(*picker, alex);
  auto profile = std::dynamic_pointer_cast<KRAProfileNavigationPageViewController>(nav->topViewController());
  ASSERT_TRUE(profile) << "the person's profile";
  EXPECT_EQ(profile->model()->person(), alex);
  nav->popViewControllerAnimated(false);

  // Neither a circle of another class nor an unresolved contact has a page to open. Both are tried
  // before the check, so the invite page must still be on top after the two of them.
  invite->composeConversation_didSelectEntity(*picker, std::make_shared<Circle>("Not a circle of the account"));
  invite->composeConversation_didSelectEntity(*picker, contact("Kim", "kim@example.com"));
  EXPECT_EQ(nav->topViewController(), invite);
  // The stack is released and its queued work run while animations are still off; the switch is
  // shared by the process and is turned back on last.
  nav.reset();
  plat::MainLoop::drainMainQueue();
  plat::View::setAnimationsEnabled(true);
}

}  // namespace
