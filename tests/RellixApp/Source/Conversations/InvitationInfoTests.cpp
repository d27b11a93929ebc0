// The invitation's participants info: the carousel's snapping and
// selection arithmetic, and the person information from the profile.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Model/Source/Implementation/KVexo/KRMPersonProfile.h"
#include "RellixApp/Source/Conversations/KRAConversationInvitationParticipantsInfoViewController.h"
#include "tests/RellixApp/Source/Conversations/ConversationFakes.h"
#include "tests/Support/TemporaryHome.h"

namespace {

using Layout = KRAConversationInvitationParticipantsListLayout;

// H 100 and S 5: a step of 60 points between avatar positions.
TEST(InvitationCarouselLayout, ADragComesToRestAWholeNumberOfStepsFromTheRightEnd) {
  // Positions of rest are counted back from 600 - 320 = 280 in steps of 60: 280, 220, 160, 100 and
  // so on.
  const Layout layout(100, 5);
  const float contentWidth = 600, boundsWidth = 320;  // the right end at 280
  struct Case {
    float proposed;
    float target;
  };
  // The nearest position wins: 251 is 29 from 280 and 31 from 220, so it goes to 280, while 249
  // goes to 220. 130 lies exactly between 160 and 100 and takes the one farther from the right
  // end. -100 is 380 from the end, 6.33 steps, so it rests at 280 - 360 = -80: the result is not
  // held at 0.
  for (const Case& c : {Case{280, 280}, Case{251, 280}, Case{249, 220}, Case{200, 220}, Case{131, 160}, Case{130, 100},
                        Case{-100, -80}}) {
    SCOPED_TRACE(c.proposed);
    const plat::Point target =
        layout.targetContentOffsetForProposedContentOffset(plat::Point{c.proposed, 7}, contentWidth, boundsWidth);
    EXPECT_FLOAT_EQ(target.x, c.target);
    // Only x snaps; y comes back as it was given.
    EXPECT_FLOAT_EQ(target.y, 7);
  }
}

// Before the carousel has a height there is no step: nothing snaps and
// nothing is selected, rather than dividing by zero.
TEST(InvitationCarouselLayout, ACarouselWithoutAHeightNeitherSnapsNorSelects) {
  const Layout layout(0, 0);
  EXPECT_FLOAT_EQ(layout.targetContentOffsetForProposedContentOffset(plat::Point{123, 0}, 600, 320).x, 123);
  EXPECT_FALSE(layout.selectedIndexForContentOffset(100, 600, 320, 3).has_value());
}

TEST(InvitationCarouselLayout, TheAvatarAtTheRightEndIsTheSelectedOne) {
  const Layout layout(100, 5);
  struct Case {
    float offset;
    std::optional<size_t> index;
  };
  // Steps from the right end, rounded, are counted back from the last index, 2. 249 is 31 from the
  // end, about half a step, rounds to 1 and gives index 1. 100 is three steps away and would give
  // -1, and 400 lies two steps past the end and would give 4; neither is one of the three rows, so
  // nothing is selected.
  for (const Case& c : {Case{280, 2}, Case{251, 2}, Case{249, 1}, Case{220, 1}, Case{160, 0}, Case{100, std::nullopt},
                        Case{400, std::nullopt}}) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(layout.selectedIndexForContentOffset(c.offset, 600, 320, 3), c.index);
  }
  // The inverse of the selection: row 2 rests at the right end, and row 0 two steps before it, at
  // 280 - 120 = 160.
  EXPECT_FLOAT_EQ(layout.contentOffsetXForRow(2, 3, 600, 320), 280);
  EXPECT_FLOAT_EQ(layout.contentOffsetXForRow(0, 3, 600, 320), 160);
  EXPECT_EQ(layout.itemSizeSelected(true), (plat::Size{100, 100}));
  // The smaller size explains the step: 55 points of avatar and 5 of spacing make 60.
  EXPECT_EQ(layout.itemSizeSelected(false), (plat::Size{55, 55}));
}

class InvitationInfoTest : public ::testing::Test {
 protected:
  // One profile request as the controller made it. A test answers by calling the handler itself,
  // at the moment it chooses, or leaves the request running.
  struct Asked {
    std::shared_ptr<KRMPerson> person;
    KRAConversationInvitationParticipantsInfoViewController::ProfileHandler handler;
    std::shared_ptr<KRCAsyncRequest> request;
  };
  std::shared_ptr<KRAConversationInvitationParticipantsInfoViewController> make(
      std::vector<std::shared_ptr<KRMPerson>> persons) {
    auto info = KRAConversationInvitationParticipantsInfoViewController::initWithConversation_entities(
        world_.conversation, std::move(persons));
    // Set before the view is first asked for, so the request for the person selected at the start
    // is recorded too. The lambda holds the fixture's address, so the controller must not ask for
    // profiles after the test has ended.
    info->setProfileSource([this](const std::shared_ptr<KRMPerson>& person,
                                  KRAConversationInvitationParticipantsInfoViewController::ProfileHandler handler) {
      // Each question gets its own request object, shared with the controller, so a test can see
      // it being cancelled.
      asked_.push_back(Asked{person, std::move(handler), KRCAsyncRequest::offlineSupportedRequest()});
      return asked_.back().request;
    });
    info->view()->setFrame(plat::Rect::make(0, 0, 320, KRAConversationInvitationParticipantsInfoViewController::kPreferredHeight));
    // Called by hand because the view is in no window that would lay it out. The carousel needs
    // its height first: with a height of zero nothing is selected.
    info->viewDidLayoutSubviews();
    return info;
  }
  static std::shared_ptr<KRMPersonProfile> profile(std::string name, std::string occupation,
                                                   std::vector<std::shared_ptr<KRMProfileEmployment>> jobs,
                                                   std::vector<std::shared_ptr<KRMProfileEducation>> schools) {
    KRMPersonProfileFields fields;
    fields.displayName = std::move(name);
    fields.occupation = std::move(occupation);
    fields.employments = std::move(jobs);
    fields.educations = std::move(schools);
    return KRMPersonProfile::initWithFields(fields);
  }
  // Takes the title before the employer, in the order the finished line reads, and swaps them for
  // the initializer.
  static std::shared_ptr<KRMProfileEmployment> job(std::string title, std::string employer, bool current) {
    return KRMProfileEmployment::initWithEmployer_title_startDate_endDate_isCurrent(employer, title, {}, {}, current);
  }
  // The subject comes first here too, as in "Art at Uni", though the initializer wants the school
  // first.
  static std::shared_ptr<KRMProfileEducation> school(std::string major, std::string name) {
    return KRMProfileEducation::initWithSchool_majorConcentration_startDate_endDate_isCurrent(name, major, {}, {}, false);
  }

  // Declared before the world, so the temporary home exists when the world is built and is removed
  // after it.
  rellix::test::TemporaryHome home_;
  convtest::World world_;
  std::vector<Asked> asked_;
};

TEST_F(InvitationInfoTest, TheCarouselStartsOnTheLastPersonAndAsksTheirProfile) {
  auto info = make({world_.me, world_.alex, world_.sam});
  EXPECT_EQ(info->selectedIndex(), 2u);
  EXPECT_EQ(info->coverIndex(), 2u);
  EXPECT_EQ(info->nameLabel()->text(), "sam");
  // Only the selected person is asked for; alex and the first person cause no request until they
  // are shown.
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0].person, world_.sam);
  EXPECT_FALSE(info->participantsSelectorView()->isHidden());
  EXPECT_FALSE(info->addToCirclesButton()->isHidden());
}

// Up to two lines: the occupation, the current job that yields a text,
// then the first school.
TEST_F(InvitationInfoTest, ThePersonsLinesComeFromTheirOccupationWorkAndStudies) {
  struct Case {
    const char* name;
    std::shared_ptr<KRMPersonProfile> profile;
    std::string line1, line2;
  };
  // Title and employer are joined with "at" only when both are there: an empty title leaves
  // "Mill", an empty employer "Clerk". In the first case occupation and job fill both lines, so
  // the school is dropped.
  const std::vector<Case> cases = {
      {"occupation and a job", profile("Sam Chen", "Pilot", {job("Captain", "Air", true)}, {school("Art", "Uni")}),
       "Pilot", "Captain at Air"},
      {"a past job is skipped", profile("Sam Chen", "", {job("Cook", "Inn", false), job("", "Mill", true)}, {}), "Mill", ""},
      {"a job and a school", profile("Sam Chen", "", {job("Clerk", "", true)}, {school("Art", "Uni")}), "Clerk",
       "Art at Uni"},
      {"a school alone", profile("Sam Chen", "", {}, {school("", "Uni")}), "Uni", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied before make(), which already asks for a profile; the answer below then goes to this
    // case's controller.
    asked_.clear();
    auto info = make({world_.alex, world_.sam});
    ASSERT_EQ(asked_.size(), 1u);
    asked_[0].handler(0, c.profile);
    EXPECT_EQ(info->nameLabel()->text(), "Sam Chen");
    EXPECT_EQ(info->subtextLabel1()->text(), c.line1);
    EXPECT_EQ(info->subtextLabel2()->text(), c.line2);
    // An answered request is let go, so a later change of person has nothing old to cancel.
    EXPECT_FALSE(info->currentProfileRequest());
  }
}

TEST_F(InvitationInfoTest, AProfileWithoutANameChangesNothingAndAnotherPersonCancelsTheRequest) {
  auto info = make({world_.alex, world_.sam});
  ASSERT_EQ(asked_.size(), 1u);
  asked_[0].handler(0, profile("", "Pilot", {}, {}));
  // The whole profile is ignored, not just its name: "Pilot" does not appear, and the name from
  // the person record stays.
  EXPECT_EQ(info->nameLabel()->text(), "sam");
  EXPECT_EQ(info->subtextLabel1()->text(), "");

  info->displayParticipantInfoForIndexPath(plat::IndexPath{0, 0});
  ASSERT_EQ(asked_.size(), 2u);
  // A reference of the test's own, since the controller moves on to another request when the
  // person changes.
  auto running = info->currentProfileRequest();
  ASSERT_TRUE(running);
  info->displayParticipantInfoForIndexPath(plat::IndexPath{0, 1});
  EXPECT_EQ(running->requestState(), KRCAsyncRequest::kRequestStateCancelled);
  // The new request for sam is still unanswered, so this name comes from the person record, not
  // from a profile.
  EXPECT_EQ(info->nameLabel()->text(), "sam");
}

TEST_F(InvitationInfoTest, WithoutPersonsTheCarouselCoverAndButtonHide) {
  auto info = make({world_.alex});
  // With one person there is nothing to scroll to, but the carousel is not hidden yet.
  EXPECT_FALSE(info->participantsSelectorView()->isScrollEnabled());
  // The list is emptied after a person was shown, so the checks below also prove that the old name
  // is removed.
  info->updateEntities({});
  EXPECT_TRUE(info->participantsSelectorView()->isHidden());
  EXPECT_TRUE(info->coverImageView()->isHidden());
  EXPECT_TRUE(info->addToCirclesButton()->isHidden());
  EXPECT_EQ(info->nameLabel()->text(), "");
}

}  // namespace
