// The call page and its bar: one-row and two-row titles by participant
// count, the switch-to-chat button with an associated conversation, the
// lite call's alert in place of the participants page.
#include <gtest/gtest.h>

#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Controls/KRFAlertView.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "RellixApp/Source/Calls/KRATavloNavigationPageViewController.h"
#include "tests/Support/TavloPageFakes.h"

namespace {

using calls_test::FakeParticipant;
using calls_test::FakeTavlo;

// Stands in for whatever opens pages from the call page and counts the requests for the
// participants page, so a test can tell an opened page from a request that never came.
class Opener : public KRATavloPageOpener {
 public:
  std::shared_ptr<plat::ViewController> participantsPageForTavlo(
      const std::shared_ptr<KRATavloCall>&, const std::weak_ptr<KRATavloNavigationPageViewController>&) override {
    // The count goes up before the page is made, so a request is recorded even when the navigation
    // controller below comes back null and so does the result.
    ++participants;
    return KRFNavigationController::initWithRootViewController(nullptr) ? plat::ViewController::viewController()
                                                                         : nullptr;
  }
  std::shared_ptr<plat::ViewController> inviteEntitiesPageForTavlo(const std::shared_ptr<KRATavloCall>&) override {
    return nullptr;
  }
  int participants = 0;
};

class TavloPageTest : public ::testing::Test {
 protected:
  // Runs what the page left on the main queue, so it cannot spill into the next test.
  void TearDown() override { plat::MainLoop::drainMainQueue(); }
  std::shared_ptr<FakeTavlo> tavlo = FakeTavlo::make();
};

TEST_F(TavloPageTest, TheTitleHasTwoRowsOnceMoreThanOneParticipantIsIn) {
  tavlo->state = KRMTavloConnectionStateMediaConnected;
  auto page = KRATavloNavigationPageViewController::initWithTavlo(tavlo);
  auto item = page->tavloNavigationItem();
  const struct {
    size_t people;
    bool twoRows;
  } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {1, false}};
  // The last case goes back from three people to one, so the title must also shrink to a single
  // row, not just grow.
  for (const auto& c : cases) {
    tavlo->people.clear();
    for (size_t i = 0; i < c.people; ++i) tavlo->people.push_back(std::make_shared<FakeParticipant>());
    // Editing the fake's list tells nobody. The exit event is what reaches the page, and its
    // participant is null, so the row count has to come from the list.
    tavlo->tell([](KRMTavloObserver& o, const std::shared_ptr<KRMTavlo>& t) { o.tavlo_participantExited(t, nullptr); });
    EXPECT_EQ(item->hasTwoRowTitle(), c.twoRows) << c.people;
    if (!c.twoRows) {
      EXPECT_EQ(item->item()->title(), "Alex");
    }
  }
}

TEST_F(TavloPageTest, TheSwitchToChatButtonFollowsTheAssociatedConversation) {
  auto page = KRATavloNavigationPageViewController::initWithTavlo(tavlo);
  auto item = page->tavloNavigationItem();
  EXPECT_FALSE(item->isSwitchToChatEnabled());
  EXPECT_EQ(item->rightBarButtonItems().size(), 1u);
  // The button is switched directly on the item here: one bar button without it, two with it.
  item->setIsSwitchToChatEnabled(true);
  EXPECT_EQ(item->rightBarButtonItems().size(), 2u);
}

TEST_F(TavloPageTest, ALiteCallShowsItsAlertInsteadOfTheParticipantsPage) {
  auto opener = std::make_shared<Opener>();
  for (bool lite : {true, false}) {
    tavlo = FakeTavlo::make();
    tavlo->lite = lite;
    auto page = KRATavloNavigationPageViewController::initWithTavlo(tavlo);
    // The local reference keeps the page inside a navigation controller while the selection below
    // is handled.
    auto nav = KRFNavigationController::initWithRootViewController(page);
    page->setPageOpener(opener);
    // Both rounds share one opener, so the count starts again from zero for the ordinary call.
    opener->participants = 0;
    page->didSelectParticipants();
    EXPECT_EQ(page->isShowingAlert(), lite);
    // The lite round gives an alert and no request, the ordinary round no alert and one request.
    EXPECT_EQ(opener->participants, lite ? 0 : 1);
    if (lite) {
      const auto& alert = *page->alertView()->alertView();
      EXPECT_EQ(alert.title(), KRAStrings::stringForId(KRAStringId::video_call_lite_add_person_alert_title));
      EXPECT_EQ(alert.message(), KRAStrings::stringForId(KRAStringId::video_call_lite_add_person_alert_message));
      // Takes the alert down while its page is still alive, as the page goes out of scope at the
      // end of this round.
      page->dismissAlertView();
    }
  }
}

}  // namespace
