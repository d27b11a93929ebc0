// The participants list's sections: invitees under a second header in the
// singular or the plural, the placeholder of an empty list, and the title's
// count of participants only.
#include "RellixApp/Source/People/KRAParticipantsListModel.h"

#include <gtest/gtest.h>

#include "Framework/Source/Resources/KRAStrings.h"
#include "tests/RellixApp/Source/People/PeopleFixtures.h"

namespace {

using namespace people_test;

// Checks the list model alone, without a page: how many sections it has, what their headers say
// and which setter calls report a change. A table of cases fills a fresh model with a placeholder,
// participants and invitees, then reads it back. The expected header texts come from the same
// string table the model uses, so the test does not depend on their wording.
TEST(ParticipantsListModelTest, Sections) {
  const auto alex = KRAPeopleEntity::withVexoPerson(vexoPersonNamed("Alex"));
  const auto sam = KRAPeopleEntity::withVexoPerson(vexoPersonNamed("Sam"));
  const auto friends = KRAPeopleEntity::withCircle(circleNamed("Friends"));
  const std::string one = KRAStrings::stringForId(KRAStringId::participants_section_one_invited_title);
  const std::string many = KRAStrings::stringForId(KRAStringId::participants_section_many_invited_title);
  struct Case {
    const char* name;
    KRAPeopleEntities participants, invited;
    int32_t sections;
    std::string header0, header1;
  };
  // Section 1 exists only when someone is invited, and its header depends on the number of
  // entities: Friends alone gives the singular, Friends and Sam the plural. The placeholder is set
  // in all cases but shows only when there are no participants.
  const std::vector<Case> cases = {
      {"no invitee", {alex, sam}, {}, 1, "", ""},
      {"one invitee", {alex}, {friends}, 2, "", one},
      {"two invitees", {alex}, {friends, sam}, 2, "", many},
      {"nobody yet", {}, {}, 1, "No one here", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KRAParticipantsListModel model;
    model.setNoResultsPlaceholder("No one here");
    model.setParticipants(c.participants);
    model.setInvitedEntities(c.invited);
    EXPECT_EQ(model.numberOfSections(), c.sections);
    EXPECT_EQ(model.headerTitleForSection(0), c.header0);
    EXPECT_EQ(model.headerTitleForSection(1), c.header1);
    // A header without text takes no height, so an absent second section leaves no gap.
    EXPECT_FLOAT_EQ(model.heightForHeaderInSection(1), c.header1.empty() ? 0 : KRAParticipantsListModel::kHeaderHeight);
    // Invitees are left out: one participant with two invitees gives 1.
    EXPECT_EQ(model.entitiesCount(), c.participants.size());
    // Asking about section 1 is allowed even when the model has one section, and gives 0 rows.
    EXPECT_EQ(model.numberOfRowsInSection(1), static_cast<int32_t>(c.invited.size()));
    if (!c.invited.empty()) {
      EXPECT_EQ(model.entityAtRow_inSection(0, 1), c.invited[0]);
    }
  }
}

// The setters tell the caller whether anything changed. On a fresh model an empty invited list is
// no change, and the two lists are compared separately, so Alex can be new as an invitee while
// already a participant.
TEST(ParticipantsListModelTest, TheSameParticipantsAgainChangeNothing) {
  const auto alex = KRAPeopleEntity::withVexoPerson(vexoPersonNamed("Alex"));
  KRAParticipantsListModel model;
  EXPECT_TRUE(model.setParticipants({alex}));
  EXPECT_FALSE(model.setParticipants({alex}));
  EXPECT_FALSE(model.setInvitedEntities({}));
  EXPECT_TRUE(model.setInvitedEntities({alex}));
}

}  // namespace
