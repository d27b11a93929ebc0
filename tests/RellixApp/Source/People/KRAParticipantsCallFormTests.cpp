// The participants list of a running call: titled for a call, the call's
// people then its invitations, followed as people come, go and are
// invited; an invited circle's row opens the circle's members, a person's
// row the profile, and the add button asks the owner.
#include <gtest/gtest.h>

#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/View.h"
#include "RellixApp/Source/People/KRAEntitiesNavigationPageViewController.h"
#include "RellixApp/Source/People/KRAParticipantsNavigationPageViewController.h"
#include "RellixApp/Source/People/KRAProfileNavigationPageViewController.h"
#include "tests/Framework/Source/Media/TestTavlo.h"
#include "tests/RellixApp/Source/People/PeopleFixtures.h"

namespace {

using namespace people_test;

// Runs the participants page on a fake call and checks the sections, header titles and title count
// it shows. A test first changes the persons or invited list of CallPeople and then calls tell,
// which passes one callback to the call's observers and drains the main queue, so that the page
// has caught up before the checks. The order matters, because the page takes its rows from those
// lists, not from the callback's arguments, which are sometimes null. SetUp changes the strings
// and the animation switch for the whole process, and TearDown puts both back. The helper below
// uses the name as the person's id too, so different names give different people.
std::shared_ptr<KRMPerson> personNamed(const std::string& name) {
  return KRMPerson::
      initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
          {}, KRMPersonId(name), 1, name, name, false, "", false, true);
}

// A call as the list reads it; what the call tells, the test tells.
class CallPeople : public KRAParticipantsTavlo {
 public:
  std::shared_ptr<KRMTavlo> tavlo() const override { return call; }
  // The page has to manage without a user client in these tests.
  std::shared_ptr<KRMUserClient> userClient() const override { return nullptr; }
  std::vector<KRMEntityRef> participantPersons() const override { return persons; }
  std::vector<KRMEntityRef> invitedEntities() const override { return invited; }
  // Sends one observer callback as the call would. Set `persons` and `invited` before calling
  // this, since the observers read them while handling it.
  void tell(std::function<void(KRMTavloObserver&, const std::shared_ptr<KRMTavlo>&)> block) {
    std::shared_ptr<KRMTavlo> me = call;
    // Block and call are captured by value, so they remain valid however late the observers are
    // reached.
    call->dispatchToObserversWithProtocol<KRMTavloObserver>(
        [block, me](const std::shared_ptr<KRMTavloObserver>& observer) { block(*observer, me); });
    // Runs what the callback put on the main queue, so that the caller can check the list straight
    // away.
    plat::MainLoop::drainMainQueue();
  }
  std::shared_ptr<rellix::test::TestTavlo> call = rellix::test::TestTavlo::make();
  std::vector<KRMEntityRef> persons, invited;
};

// Starts from one participant, Alex, and two invitations, Sam and the circle Friends, shown inside
// a navigation controller so that the pages opened by rows can be read from the top of its stack.
class ParticipantsCallFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without animations a push or pop leaves no transition running when the test looks at the
    // result.
    plat::View::setAnimationsEnabled(false);
    // Distinct titles, so that the call's cannot pass for the conversation's.
    KRALocalizedStrings::setMainBundleStrings(KRALocalizedStrings::stringsWithTable_localeIdentifier(
        {{"video_call_participants_navigation_item_title", "In the call"},
         {"conversation_participants_navigation_item_title", "In the conversation"},
         {"participants_section_one_invited_title", "One invited"},
         {"participants_section_many_invited_title", "Several invited"},
         {"participant_count.one", "%u participant"},
         {"participant_count.other", "%u participants"}},
        "en"));
    // Filled before the page is made, because the first test checks the opening content without
    // any callback from the call.
    people->persons = {alex};
    people->invited = {sam, friends};
    // The handler only counts, which is enough to show that the page passes the request on to its
    // owner.
    page = KRAParticipantsNavigationPageViewController::initWithTavlo_addParticipantsHandler(
        people, [this](KRAParticipantsNavigationPageViewController&) { ++addAsked; });
    navigation = KRFNavigationController::initWithRootViewController(page);
    navigation->view()->setFrame(plat::Rect{{0, 0}, {320, 480}});
    navigation->view()->layoutIfNeeded();
  }
  void TearDown() override {
    // The controllers go first and the queue is drained after them, so that work they left behind
    // does not run into the next test. The strings change back only once no page is using them.
    navigation.reset();
    page.reset();
    plat::MainLoop::drainMainQueue();
    KRALocalizedStrings::setMainBundleStrings(KRALocalizedStrings::englishStrings());
    plat::View::setAnimationsEnabled(true);
  }
  // Asks the page each time, so a check after tell() reads the current list.
  const KRAParticipantsListModel& list() { return page->tableViewController()->list(); }

  std::shared_ptr<KRMPerson> alex = personNamed("Alex Rivera"), sam = personNamed("Sam Chen"),
                             kim = personNamed("Kim Lee");
  std::shared_ptr<KRMKVexoCircle> friends = circleNamed("Friends");
  std::shared_ptr<CallPeople> people = std::make_shared<CallPeople>();
  std::shared_ptr<KRAParticipantsNavigationPageViewController> page;
  std::shared_ptr<KRFNavigationController> navigation;
  int addAsked = 0;
};

TEST_F(ParticipantsCallFormTest, TheCallsPeopleThenItsInvitationsUnderTheCallsTitle) {
  EXPECT_EQ(page->tavlo(), people);
  // The page is opened with either a call or a conversation, so here the conversation must be
  // null.
  EXPECT_FALSE(page->conversation());
  EXPECT_EQ(page->navigationItem()->title(), "In the call");
  ASSERT_EQ(list().numberOfSections(), 2);
  ASSERT_EQ(list().numberOfRowsInSection(0), 1);
  EXPECT_EQ(list().entityAtRow_inSection(0, 0).person, alex);
  ASSERT_EQ(list().numberOfRowsInSection(1), 2);
  EXPECT_EQ(list().entityAtRow_inSection(0, 1).person, sam);
  EXPECT_EQ(list().entityAtRow_inSection(1, 1).circle, friends);
  // Sam and Friends make two invited entities and so take the plural; a circle counts as one,
  // whatever its members.
  EXPECT_EQ(list().headerTitleForSection(1), "Several invited");
}

// Takes one page through joining, a further invitation, the end of the invitations and someone
// leaving. Each step builds on the lists of the step before.
TEST_F(ParticipantsCallFormTest, PeopleComingGoingAndInvitedChangeTheListAndTheTitlesCount) {
  // Asks for the navigation item up front, so that the later checks see an existing item being
  // updated.
  page->navigationItem();
  // Sam answers: he leaves the invitations for the participants.
  people->persons = {alex, sam};
  people->invited = {friends};
  people->tell([&](KRMTavloObserver& o, const std::shared_ptr<KRMTavlo>& t) {
    o.tavlo_participantEntered_wasLocallyInvited(t, nullptr, true);
  });
  ASSERT_EQ(list().numberOfRowsInSection(0), 2);
  EXPECT_EQ(list().entityAtRow_inSection(1, 0).person, sam);
  // Only Friends is still invited, so the header changes from plural to singular.
  EXPECT_EQ(list().headerTitleForSection(1), "One invited");
  // Two in: the count is the title's second row.
  EXPECT_EQ(page->navigationItem()->title(), "In the call");
  auto rows = page->navigationItem()->titleView();
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->subviews().size(), 2u);
  // The second label holds the count: 2 picks the "other" form, "%u participants", and gives "2
  // participants". The single invitation is not counted.
  EXPECT_EQ(std::dynamic_pointer_cast<plat::Label>(rows->subviews()[1])->text(), "2 participants");

  people->invited = {friends, kim};
  people->tell([&](KRMTavloObserver& o, const std::shared_ptr<KRMTavlo>& t) {
    o.tavlo_invitedAdditionalEntities(t, {kim});
  });
  ASSERT_EQ(list().numberOfRowsInSection(1), 2);
  EXPECT_EQ(list().entityAtRow_inSection(1, 1).person, kim);

  people->invited = {};
  people->tell([&](KRMTavloObserver& o, const std::shared_ptr<KRMTavlo>& t) {
    o.tavlo_invitationEndedForEntities(t, {friends, kim});
  });
  // With no invitations left the second section goes away altogether, header included.
  EXPECT_EQ(list().numberOfSections(), 1);

  people->persons = {sam};
  people->tell([&](KRMTavloObserver& o, const std::shared_ptr<KRMTavlo>& t) { o.tavlo_participantExited(t, nullptr); });
  ASSERT_EQ(list().numberOfRowsInSection(0), 1);
  EXPECT_EQ(list().entityAtRow_inSection(0, 0).person, sam);
  EXPECT_EQ(page->navigationItem()->title(), "In the call");
  // The count row needs at least two participants. With Sam alone, the title view is removed and
  // the plain title remains.
  EXPECT_FALSE(page->navigationItem()->titleView()) << "one left: the plain title";
}

// An empty first section stays in place with the placeholder as its header, so the invitations
// keep section index 1.
TEST_F(ParticipantsCallFormTest, AnEmptyCallShowsItsPlaceholderOverTheInvitations) {
  people->persons = {};
  page->tableViewController()->setNoResultsPlaceholder("Nobody answered yet");
  people->tell([&](KRMTavloObserver& o, const std::shared_ptr<KRMTavlo>& t) { o.tavlo_participantExited(t, nullptr); });
  EXPECT_EQ(list().numberOfRowsInSection(0), 0);
  EXPECT_EQ(list().headerTitleForSection(0), "Nobody answered yet");
  EXPECT_EQ(list().numberOfRowsInSection(1), 2);
}

TEST_F(ParticipantsCallFormTest, AnInvitedCirclesRowOpensItsMembersAndAPersonsRowTheProfile) {
  // Row 1 of section 1 is Friends, since SetUp invites Sam first and the circle second.
  page->tableViewController()->tableView_didSelectRowAtIndexPath(*page->tableViewController()->tableView(),
                                                                  plat::IndexPath{1, 1});
  auto members = std::dynamic_pointer_cast<KRAEntitiesNavigationPageViewController>(navigation->topViewController());
  ASSERT_TRUE(members) << "the circle's row opens its members";
  EXPECT_EQ(members->navigationItem()->title(), "Friends");
  // Goes back to the participants page, so that the next selection pushes from there and the top
  // controller is the one it opened.
  navigation->popViewControllerAnimated(false);

  page->tableViewController()->tableView_didSelectRowAtIndexPath(*page->tableViewController()->tableView(),
                                                                  plat::IndexPath{0, 0});
  auto profile = std::dynamic_pointer_cast<KRAProfileNavigationPageViewController>(navigation->topViewController());
  ASSERT_TRUE(profile) << "the participant's row opens the profile";
  // The profile must be given the very person of the row, not a copy with the same name.
  EXPECT_EQ(profile->model()->person(), alex);
}

TEST_F(ParticipantsCallFormTest, TheAddButtonAsksTheOwner) {
  page->navigationItem();
  // Sends the action by name, as the button would, with no sender. The handler from SetUp must
  // then run exactly once.
  KRFHandleAction_withObject(page, "didSelectAddParticipants", nullptr);
  EXPECT_EQ(addAsked, 1);
}

}  // namespace
