// The participants strip: tiles and invitee avatars in step with the call,
// the row flush right while it fits and scrolled to its right end while it
// does not (until a drag), an invitee replaced on entry only when invited
// here, the taps that select and lock, and what a participant's leaving
// drops.
#include <gtest/gtest.h>

#include "Framework/Source/Resources/KRAResources.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Calls/KRATavloParticipantsStripViewController.h"
#include "tests/Support/TavloPageFakes.h"

namespace {

using calls_test::FakeParticipant;
using calls_test::FakePerson;
using calls_test::FakeTavlo;
using calls_test::ParentPage;

constexpr float kStripWidth = 320;
// The float literal matters: 221 / 3 in whole numbers would give 73 instead of about 73.67. Sizes
// derived from it are fractions, hence the tolerance in the position checks.
constexpr float kStripHeight = 221.0f / 3;

// Two calls with one id give two separate person objects with equal ids, which the test of an
// invitee's replacement relies on.
std::shared_ptr<KRMPerson> makePerson(const std::string& id, int32_t personType = KRMPersonTypeVexoUser) {
  return KRMPerson::
      initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
          {}, KRMPersonId(id), personType, id + " Doe", id, false, "", false, true);
}

// An invitee that is not a person, to check that the strip also shows, selects and removes other
// kinds of entities.
class FakeCircle : public KRMConversationsCircle {
 public:
  std::string focusId() const override { return "circle"; }
  std::string displayName() const override { return "Friends"; }
  std::string syncDisplayName() const override { return "Friends"; }
};

// What the strip tells the call screen.
class Responder : public KRATavloParticipantsStateResponder {
 public:
  void changeLockedParticipant(const std::shared_ptr<KRMTavloParticipant>& participant) override {
    locks.push_back(participant);
  }
  void changeSelectedEntity(const KRATavloEntity& entity) override { selections.push_back(entity); }
  // A null entry means the lock was released.
  std::vector<std::shared_ptr<KRMTavloParticipant>> locks;
  // An empty entity means the selection was cleared.
  std::vector<KRATavloEntity> selections;
};

class TavloStripTest : public ::testing::Test {
 protected:
  // With animations off, frames and offsets have their final values as soon as a layout pass
  // returns. The switch is static and outlives the fixture, so TearDown turns it on again.
  void SetUp() override { plat::View::setAnimationsEnabled(false); }
  void TearDown() override {
    controller.reset();
    plat::View::setAnimationsEnabled(true);
    plat::MainLoop::drainMainQueue();
  }
  // Builds a new controller and strip for the current call, so a test fills the call's people and
  // invitees first, and one that swaps the call opens again. The narrower width is for the resize
  // test.
  void open(float width = kStripWidth) {
    controller = KRATavloParticipantsStripViewController::initWithTavlo(tavlo);
    controller->setParticipantsStateResponder(responder);
    parent->addChildViewController(controller);
    controller->view()->setFrame(plat::Rect{{0, 0}, {width, kStripHeight}});
    layout();
  }
  // Lays the strip out at once, so a test decides when changes take effect and need not wait for a
  // drawing pass.
  void layout() { strip()->layoutSubviews(); }
  std::shared_ptr<KRATavloParticipantsStripView> strip() { return controller->participantsView(); }
  // Makes a participant without adding it to the call, so each test decides whether it is there at
  // opening or enters later through an event.
  std::shared_ptr<FakeParticipant> participant(const std::string& id, int32_t type = KRMPersonTypeVexoUser) {
    return std::make_shared<FakeParticipant>(makePerson(id, type));
  }
  std::shared_ptr<plat::View> tile(const std::shared_ptr<KRMTavloParticipant>& p) {
    return strip()->viewForParticipant(p);
  }
  // Runs the tile's recogniser that wants this many taps.
  void tap(const std::shared_ptr<plat::View>& view, int taps) {
    // A fatal assertion leaves just this helper, not the test that called it, so the test goes on
    // to its own checks after a failed tap.
    ASSERT_TRUE(view);
    for (const auto& recognizer : view->gestureRecognizers()) {
      auto t = std::dynamic_pointer_cast<plat::TapGestureRecognizer>(recognizer);
      // A tile can carry several recognisers, so the one for another number of taps, or of another
      // kind, is passed over.
      if (!t || t->numberOfTapsRequired() != taps) continue;
      // The strip knows participants by their tile. A view without a participant is an invitee's
      // avatar, and its taps go to a handler of their own.
      if (controller->participantForView(view))
        taps == 1 ? controller->didTapParticipant(*t) : controller->didDoubleTapParticipant(*t);
      else
        controller->didTapInvitee(*t);
      return;
    }
    // Reached when no recogniser matched, so a view that lost its double tap fails here instead of
    // passing for one that ignored it.
    FAIL() << "no recogniser for " << taps << " taps";
  }
  // The room for the arrow is taken off the strip's height, and the rest is the height of the row.
  float tileHeight() const { return kStripHeight - KRATavloParticipantsStripView::kArrowRoom; }

  std::shared_ptr<FakeTavlo> tavlo = FakeTavlo::make();
  std::shared_ptr<ParentPage> parent = ParentPage::make();
  std::shared_ptr<Responder> responder = std::make_shared<Responder>();
  std::shared_ptr<KRATavloParticipantsStripViewController> controller;
};

TEST_F(TavloStripTest, TheRowSitsFlushRightWhenItFitsAndShowsItsRightEndWhenItDoesNot) {
  // The second column states whether the row with its right margin is narrower than the strip. The
  // check on content below holds the table to the layout constants, so a changed constant fails
  // there first.
  const struct {
    int invitees;
    bool fits;
  } cases[] = {{1, true}, {3, true}, {5, false}, {9, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.invitees);
    tavlo = FakeTavlo::make();
    // Invitees alone fill the row, as their avatars are square and the expected width can be
    // worked out: three of them take three heights and two gaps.
    for (int i = 0; i < c.invitees; ++i) tavlo->invited.push_back(std::make_shared<FakePerson>("p" + std::to_string(i)));
    open();
    // Each avatar is as wide as the tiles are high.
    const float row = c.invitees * tileHeight() + (c.invitees - 1) * KRATavloParticipantsStripView::kTileGap;
    const float content = row + KRATavloParticipantsStripView::kRightMargin;
    const auto frame = strip()->participantViewLayout()->frame();
    EXPECT_NEAR(frame.size.width, row, 0.01);
    EXPECT_NEAR(frame.size.height, tileHeight(), 0.01);
    EXPECT_EQ(content < kStripWidth, c.fits);
    if (c.fits) {
      // Flush right means the free space is all on the left: the row begins at the strip's width
      // less the row and its margin, and nothing is scrolled.
      EXPECT_NEAR(frame.origin.x, kStripWidth - content, 0.01);
      EXPECT_NEAR(strip()->contentOffset().x, 0, 0.01);
    } else {
      EXPECT_NEAR(frame.origin.x, 0, 0.01);
      // A row too wide begins at zero and is scrolled by exactly its overflow, so the last tile
      // and the margin after it are in view.
      EXPECT_NEAR(strip()->contentOffset().x, content - kStripWidth, 0.01);
      EXPECT_NEAR(strip()->contentSize().width, content, 0.01);
    }
  }
}

TEST_F(TavloStripTest, ARowThatFitsAgainAfterAResizeIsBackInView) {
  for (int i = 0; i < 3; ++i) tavlo->invited.push_back(std::make_shared<FakePerson>("p" + std::to_string(i)));
  // The strip is laid out narrow first (the call view gives it its frame
  // later), so the row starts scrolled to its right end.
  open(100);
  EXPECT_GT(strip()->contentOffset().x, 0);
  // The frame is changed after the first layout, while the strip is still scrolled.
  strip()->setFrame(plat::Rect{{0, 0}, {kStripWidth, kStripHeight}});
  layout();
  // The offset from the narrow layout has to go back to zero. If it stayed, the row would be
  // placed flush right and then shifted left by the old offset.
  EXPECT_NEAR(strip()->contentOffset().x, 0, 0.01);
  const auto frame = strip()->participantViewLayout()->frame();
  EXPECT_NEAR(frame.maxX(), kStripWidth - KRATavloParticipantsStripView::kRightMargin, 0.01);
}

TEST_F(TavloStripTest, ADragEndsTheHoldOnTheRightEndAndTheSelection) {
  // Eight avatars overflow the strip, as five already do, so there is something to scroll.
  for (int i = 0; i < 8; ++i) tavlo->invited.push_back(std::make_shared<FakePerson>("p" + std::to_string(i)));
  open();
  tap(strip()->viewForInvitedEntity(tavlo->invited[0]), 1);
  ASSERT_TRUE(controller->selectedEntity());
  // Calls the scroll callback directly in place of a real drag. It has two effects: the hold on
  // the right end is released and the selection is dropped.
  controller->scrollViewWillBeginDragging(*strip());
  EXPECT_FALSE(strip()->isLockedToRight());
  EXPECT_FALSE(controller->selectedEntity());
  // Any offset away from the right end would do here. It stands for where the user left the row.
  strip()->setContentOffset(plat::Point{10, 0});
  // Another arrival no longer pulls the row back to its right end.
  auto entity = std::make_shared<FakePerson>("late");
  tavlo->tell([&](KRMTavloObserver& o, const std::shared_ptr<KRMTavlo>& t) {
    o.tavlo_invitedAdditionalEntities(t, {entity});
  });
  layout();
  EXPECT_NEAR(strip()->contentOffset().x, 10, 0.01);
}

TEST_F(TavloStripTest, ParticipantTilesStayRightOfTheInvitees) {
  auto alex = participant("alex");
  tavlo->people = {alex};
  auto invitee = std::make_shared<FakePerson>("sam");
  tavlo->invited = {invitee};
  open();
  // Robin enters after the invitee already has an avatar, so the new tile must be inserted before
  // the avatars and not appended. The expected order is Alex, Robin, Sam.
  auto robin = participant("robin");
  tavlo->tell([&](KRMTavloObserver& o, const std::shared_ptr<KRMTavlo>& t) {
    o.tavlo_participantEntered_wasLocallyInvited(t, robin, false);
  });
  const auto& rows = strip()->participantViewLayout()->subviews();
  // A fatal check, because the lines after it index the row.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], tile(alex));
  EXPECT_EQ(rows[1], tile(robin));
  EXPECT_EQ(rows[2], strip()->viewForInvitedEntity(invitee));
}

TEST_F(TavloStripTest, AnInviteeIsReplacedOnEntryOnlyWhenInvitedFromHere) {
  for (bool locally : {true, false}) {
    SCOPED_TRACE(locally);
    tavlo = FakeTavlo::make();
    auto sam = makePerson("sam");
    // The call lists this object as invited, while the entering participant holds another with the
    // same id. The avatar can thus be matched by id but not by pointer.
    tavlo->invited = {sam};
    open();
    // The model's participant carries its own person object of the same id.
    auto entering = participant("sam");
    tavlo->tell([&](KRMTavloObserver& o, const std::shared_ptr<KRMTavlo>& t) {
      o.tavlo_participantEntered_wasLocallyInvited(t, entering, locally);
    });
    EXPECT_TRUE(tile(entering));
    EXPECT_EQ(strip()->viewForInvitedEntity(sam) == nullptr, locally);
    // Invited from here, Sam's tile takes the avatar's place and one view remains. Otherwise the
    // avatar stays next to the new tile, which makes two.
    EXPECT_EQ(strip()->participantViewLayout()->subviews().size(), locally ? 1u : 2u);
  }
}

TEST_F(TavloStripTest, InviteesComeOnceAndGoWhenTheirInvitationEnds) {
  auto sam = std::make_shared<FakePerson>("sam");
  auto circle = std::make_shared<FakeCircle>();
  open();
  tavlo->tell([&](KRMTavloObserver& o, const std::shared_ptr<KRMTavlo>& t) {
    // Sam is named twice within one event and must still get one avatar, so three entries make two
    // views.
    o.tavlo_invitedAdditionalEntities(t, {sam, circle, sam});
  });
  EXPECT_EQ(strip()->participantViewLayout()->subviews().size(), 2u);
  EXPECT_TRUE(std::dynamic_pointer_cast<KRATavloAvatarView>(strip()->viewForInvitedEntity(sam)));
  EXPECT_TRUE(strip()->viewForInvitedEntity(circle));
  // The circle is selected first so that the end of its invitation has a selection to clear.
  tap(strip()->viewForInvitedEntity(circle), 1);
  EXPECT_EQ(controller->selectedEntity().invitedEntity, circle);
  tavlo->tell([&](KRMTavloObserver& o, const std::shared_ptr<KRMTavlo>& t) {
    o.tavlo_invitationEndedForEntities(t, {circle});
  });
  EXPECT_FALSE(strip()->viewForInvitedEntity(circle));
  EXPECT_FALSE(controller->selectedEntity());
  // Sam's avatar stays, since the ended invitation named the circle alone.
  EXPECT_EQ(strip()->participantViewLayout()->subviews().size(), 1u);
}

TEST_F(TavloStripTest, TapsSelectAndLock) {
  auto alex = participant("alex"), robin = participant("robin");
  auto sam = std::make_shared<FakePerson>("sam");
  tavlo->people = {alex, robin};
  tavlo->invited = {sam};
  open();
  auto video = [&](const std::shared_ptr<KRMTavloParticipant>& p) {
    return std::dynamic_pointer_cast<KRFVideoView>(tile(p));
  };
  // The expected selections: nobody, Alex as a participant, and Sam as an invited entity.
  const KRATavloEntity none{}, alexSelected{alex, nullptr}, samSelected{nullptr, sam};
  // Each step starts from the state the previous one left. A tap selects, a second tap on the same
  // tile clears, and a tap elsewhere moves the selection. A double tap moves the lock the same way
  // and leaves the selection alone, so Alex stays selected while Robin is locked and unlocked.
  const struct {
    std::function<void()> act;
    KRATavloEntity selected;
    std::shared_ptr<KRMTavloParticipant> locked;
  } steps[] = {
      {[&] { tap(tile(alex), 1); }, alexSelected, nullptr},
      {[&] { tap(tile(alex), 1); }, none, nullptr},
      {[&] { tap(strip()->viewForInvitedEntity(sam), 1); }, samSelected, nullptr},
      {[&] { tap(tile(alex), 1); }, alexSelected, nullptr},
      {[&] { tap(tile(alex), 2); }, alexSelected, alex},
      {[&] { tap(tile(robin), 2); }, alexSelected, robin},
      {[&] { tap(tile(robin), 2); }, alexSelected, nullptr},
  };
  size_t step = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(step++);
    s.act();
    layout();
    EXPECT_EQ(controller->selectedEntity(), s.selected);
    // The controller and the strip each hold the selection, and the two must agree after every
    // step.
    EXPECT_EQ(strip()->selectedEntity(), s.selected);
    EXPECT_EQ(controller->lockedParticipant(), s.locked);
    // The highlight marks the locked tile, not the selected one: in the sixth step Alex is
    // selected and Robin is highlighted.
    EXPECT_EQ(video(alex)->hasHighlight(), s.locked == alex);
    EXPECT_EQ(video(robin)->hasHighlight(), s.locked == robin);
    EXPECT_EQ(!strip()->arrowView()->isHidden(), static_cast<bool>(s.selected));
  }
  // The screen heard each change once.
  EXPECT_EQ(responder->selections.size(), 4u);
  // The seven steps give four selection reports, from the first four, and three lock reports, from
  // the last three. The null is Robin's second double tap.
  EXPECT_EQ(responder->locks, (std::vector<std::shared_ptr<KRMTavloParticipant>>{alex, robin, nullptr}));
}

TEST_F(TavloStripTest, TheArrowPointsAtTheMiddleOfTheSelectedTile) {
  auto sam = std::make_shared<FakePerson>("sam");
  auto robin = std::make_shared<FakePerson>("robin");
  tavlo->invited = {sam, robin};
  open();
  // Robin is the second avatar, so an arrow left at the start of the row would not pass.
  tap(strip()->viewForInvitedEntity(robin), 1);
  layout();
  const auto arrow = strip()->arrowView()->frame();
  const auto view = strip()->viewForInvitedEntity(robin);
  // The tile's own coordinates start at its corner, so its bottom middle is converted to the
  // strip's before it is compared with the arrow's frame.
  const auto middle = view->convertPoint_toView(
      plat::Point{view->bounds().size.width / 2, view->bounds().size.height}, strip());
  EXPECT_NEAR(arrow.origin.x + arrow.size.width / 2, middle.x, 0.01);
  // The arrow ends at the strip's lower edge, inside the room kept free under the tiles.
  EXPECT_NEAR(arrow.maxY(), strip()->bounds().maxY(), 0.01);
}

TEST_F(TavloStripTest, ALeavingParticipantTakesTheSelectionAndTheLockWithThem) {
  auto alex = participant("alex"), robin = participant("robin");
  tavlo->people = {alex, robin};
  open();
  // Alex gets both the selection and the lock, so the exit has both to drop.
  tap(tile(alex), 1);
  tap(tile(alex), 2);
  // Forgets the reports of the two taps, so the lists below hold what the exit alone caused.
  responder->selections.clear();
  responder->locks.clear();
  // The fake's list still contains Alex, so the strip has to act on the participant named in the
  // event.
  tavlo->tell([&](KRMTavloObserver& o, const std::shared_ptr<KRMTavlo>& t) { o.tavlo_participantExited(t, alex); });
  layout();
  EXPECT_FALSE(tile(alex));
  EXPECT_FALSE(controller->selectedEntity());
  EXPECT_FALSE(controller->lockedParticipant());
  EXPECT_TRUE(strip()->arrowView()->isHidden());
  // One report each, an empty entity and a null lock. A second report of the same change would
  // fail the comparison.
  EXPECT_EQ(responder->selections, (std::vector<KRATavloEntity>{KRATavloEntity{}}));
  EXPECT_EQ(responder->locks, (std::vector<std::shared_ptr<KRMTavloParticipant>>{nullptr}));
  EXPECT_EQ(strip()->participantViewLayout()->subviews().size(), 1u);
  // The tile's controller goes with the tile.
  EXPECT_FALSE(controller->controllerForParticipant(alex));
}

TEST_F(TavloStripTest, TilesPlayOnlyWhileMediaIsConnected) {
  auto alex = participant("alex");
  tavlo->people = {alex};
  // The state is set before opening, so the tile must start playing from the state it finds,
  // without an event.
  tavlo->state = KRMTavloConnectionStateMediaConnected;
  open();
  EXPECT_TRUE(controller->controllerForParticipant(alex)->isPlaying());
  // Playing has to stop, resume and stop again as the state leaves the connected one, returns and
  // leaves. A tile that merely kept its first state would fail at once.
  for (int32_t state : {KRMTavloConnectionStateInRoom, KRMTavloConnectionStateMediaConnected,
                        KRMTavloConnectionStateMediaConnecting}) {
    tavlo->tellState(state);
    EXPECT_EQ(controller->controllerForParticipant(alex)->isPlaying(), state == KRMTavloConnectionStateMediaConnected);
  }
}

TEST_F(TavloStripTest, APhoneParticipantShowsThePhoneAvatarAndTheStripStartsHiddenBelowTwo) {
  auto phone = participant("phone", KRMPersonTypePstn);
  auto alex = participant("alex");
  tavlo->people = {phone};
  open();
  EXPECT_TRUE(strip()->isHidden());
  tavlo->people = {phone, alex};
  // The strip is opened afresh with two people, so both checks are about how it starts and not
  // about someone entering later.
  controller.reset();
  open();
  EXPECT_FALSE(strip()->isHidden());
  // The ids of the still images expected for a phone participant and for an ordinary person.
  auto phoneImage = KRAImages::imageForId(19), personImage = KRAImages::imageForId(17);
  ASSERT_TRUE(phoneImage && personImage);
  // Compares pixels, so the check does not depend on both sides holding the same image object.
  EXPECT_EQ(controller->controllerForParticipant(phone)->defaultStillImage()->pixels(), phoneImage->pixels());
  EXPECT_EQ(controller->controllerForParticipant(alex)->defaultStillImage()->pixels(), personImage->pixels());
}

}  // namespace

namespace {

// A click in the window on a tile reaches the tile's recognisers, and the
// touch ends there instead of in the views below or the window's own.
TEST_F(TavloStripTest, AClickInTheWindowOnATileSelectsIt) {
  auto alex = participant("alex"), robin = participant("robin");
  tavlo->people = {alex, robin};
  open();
  auto window = plat::Window::windowWithFrame(plat::Rect{{0, 0}, {kStripWidth, kStripHeight}});
  // The strip goes straight into the window, so the touches below have to find the tile by its
  // position. The other tests call the tap handlers themselves and skip that path.
  window->addSubview(strip());
  window->makeKeyAndVisible();
  layout();
  const auto view = tile(alex);
  const auto middle = view->convertPoint_toView(
      plat::Point{view->bounds().size.width / 2, view->bounds().size.height / 2}, window);
  // A tap recogniser of the window's (a page's tap outside) gives way to
  // the tile's.
  int windowTaps = 0;
  auto windowTap = plat::TapGestureRecognizer::tapGestureRecognizer();
  // The counter must stay at zero through both halves of the test: a tap taken by the tile must
  // not also count as one for the window.
  windowTap->addTarget_action([&](plat::GestureRecognizer&) { ++windowTaps; });
  window->addGestureRecognizer(windowTap);
  // The last argument is the tap count: 1 for a first press, 2 for the second press of a double
  // tap below.
  window->touchBegan(1, middle, 1);
  window->touchEnded(1, middle);
  // Runs what the touch may have queued on the main queue before the selection is read.
  plat::MainLoop::drainMainQueue();
  EXPECT_EQ(controller->selectedEntity(), (KRATavloEntity{alex, nullptr}));
  EXPECT_EQ(windowTaps, 0);
  // The tile's own double tap still counts along with its tap.
  window->touchBegan(1, middle, 1);
  window->touchEnded(1, middle);
  // The second press at the same point completes the double tap, and the tile's lock must follow
  // although its single tap recogniser saw the first press too.
  window->touchBegan(1, middle, 2);
  window->touchEnded(1, middle);
  plat::MainLoop::drainMainQueue();
  EXPECT_EQ(controller->lockedParticipant(), alex);
  EXPECT_EQ(windowTaps, 0);
}

}  // namespace
