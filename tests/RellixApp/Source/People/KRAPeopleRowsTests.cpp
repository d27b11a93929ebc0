// The people rows: what a person row shows below the name, the circle
// row's picture by circle type, and the accessories the providers choose,
// including an answer that arrives after the row was reused.
#include <gtest/gtest.h>

#include "Framework/Source/Resources/KRAStrings.h"
#include "RellixApp/Source/People/KRACircleTableCellView.h"
#include "RellixApp/Source/People/KRAEntityTableCellAccessoryProvider.h"
#include "RellixApp/Source/People/KRAPersonTableCellView.h"
#include "tests/RellixApp/Source/People/PeopleFixtures.h"

namespace {

using namespace people_test;
using Circles = std::vector<std::shared_ptr<KRMKVexoCircle>>;

// Checks the rows of the people lists one at a time, without a table: the text under a person's
// name, the icon and count of a circle, and the accessory a provider puts on a row. The text and
// icon checks call static functions with plain values. The accessory checks give a row its entity
// first and then hand the provider a circles answer, since the provider must compare that answer
// with what the row shows now. A row can be given a new entity at any time, and nothing of the
// previous one may remain.
TEST(PersonRowContentTest, BelowTheName) {
  const std::string blocked = KRAStrings::stringForId(KRAStringId::person_blocked_subtitle);
  struct Case {
    const char* name;
    bool isBlocked;
    // No value means the circles have not been answered yet, while an empty list means the person
    // is in none. Both leave the line blank.
    std::optional<Circles> circles;
    std::string subtitle;
    size_t circleCount;
  };
  // Circle names are joined with a comma and a space in the order given. Being blocked wins over
  // circles: with Friends given, the line is still the blocked text and the circle count is 0.
  const std::vector<Case> cases = {
      {"circles not known yet", false, std::nullopt, "", 0},
      {"in no circle", false, Circles{}, "", 0},
      {"in one circle", false, Circles{circleNamed("Friends")}, "Friends", 1},
      {"in three circles", false, Circles{circleNamed("Friends"), circleNamed("Work"), circleNamed("Gym")},
       "Friends, Work, Gym", 3},
      {"blocked, whatever its circles", true, Circles{circleNamed("Friends")}, blocked, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto content = KRAPersonRowContent::contentForBlocked_circles(c.isBlocked, c.circles);
    EXPECT_EQ(content.subtitle, c.subtitle);
    EXPECT_EQ(content.isBlocked, c.isBlocked);
    EXPECT_EQ(content.circleNames.size(), c.circleCount);
  }
}

TEST(CircleRowTest, PictureByCircleType) {
  using Icon = KRACircleTableCellView::CircleIcon;
  struct Case {
    uint32_t type;
    Icon icon;
  };
  // Public and Extended differ only in the icon's number. Own and the type 0 share one icon, so 0
  // does not leave the row without a picture.
  for (const Case& c : {Case{KRACircleTypePublic, Icon{false, 89}}, Case{KRACircleTypeExtended, Icon{false, 88}},
                        Case{KRACircleTypeOwn, Icon{true, 60}}, Case{0, Icon{true, 60}}}) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(KRACircleTableCellView::iconForCircleType(c.type), c.icon);
  }
}

TEST(CircleRowTest, ShowsNameAndMemberCount) {
  auto row = KRACircleTableCellView::initWithReuseIdentifier(KRACircleTableCellView::kReuseIdentifier);
  row->setCircle(circleNamed("Friends", KRACircleTypePublic));
  EXPECT_EQ(row->circleNameLabel()->text(), "Friends");
  // The expected text is built from the same plural string with quantity 0, so the check holds for
  // whatever wording the strings have.
  EXPECT_EQ(row->memberCountLabel()->text(),
            KRAFormat(KRAStrings::stringForId_withQuantity(KRAStringId::compose_conversation_circle_member_count, 0), {"0"}));
}

// One person row and one provider per test. The provider's block stores the person it is called
// with, so a tap can be checked by what it passes on.
class AccessoryProviderTest : public ::testing::Test {
 protected:
  std::shared_ptr<KRAPersonTableCellView> row =
      KRAPersonTableCellView::initWithReuseIdentifier(KRAPersonTableCellView::kReuseIdentifier);
  std::vector<std::shared_ptr<KRMKVexoPerson>> addTapped;
  std::shared_ptr<KRAEntityTableCellAccessoryProvider> provider = KRAEntityTableCellAccessoryProvider::initWithOwner_addToCirclesBlock(
      {}, [this](const std::shared_ptr<KRMKVexoPerson>& p) { addTapped.push_back(p); });
};

TEST_F(AccessoryProviderTest, ASocialNetworkPersonInNoCircleGetsTheAddButtonAndInSomeNone) {
  auto alex = vexoPersonNamed("Alex");
  const auto entity = KRAPeopleEntity::withVexoPerson(alex);
  // The row must show this entity before the provider is called, because an answer for any other
  // entity is ignored.
  row->setEntity(entity);
  struct Case {
    const char* name;
    Circles circles;
    KRAEntityAccessoryKind kind;
  };
  // The same row goes through the cases in turn, so the second also shows that the add button from
  // the first is taken away again.
  const std::vector<Case> cases = {
      {"no circle", {}, KRAEntityAccessoryKind::AddToCircles},
      {"one circle", {circleNamed("Friends")}, KRAEntityAccessoryKind::None},
      {"three circles", {circleNamed("A"), circleNamed("B"), circleNamed("C")}, KRAEntityAccessoryKind::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    provider->entityCell_configureWithCircles_forVexoPerson_forEntity(*row, c.circles, alex, entity);
    EXPECT_EQ(KRAEntityTableCellAccessoryProvider::accessoryKindOfCell(*row), c.kind);
  }
  // The last case left the row without an accessory, so it is configured with no circles once more
  // to bring the button back for the tap.
  provider->entityCell_configureWithCircles_forVexoPerson_forEntity(*row, {}, alex, entity);
  // The static cast relies on the accessory for adding to circles being a KRFViewButton.
  std::static_pointer_cast<KRFViewButton>(row->accessoryView())->didTouchUpInside();
  ASSERT_EQ(addTapped.size(), 1u);
  EXPECT_EQ(addTapped[0], alex);
}

TEST_F(AccessoryProviderTest, AnAnswerForARowSinceReusedLeavesItAlone) {
  auto alex = vexoPersonNamed("Alex"), sam = vexoPersonNamed("Sam");
  const auto forAlex = KRAPeopleEntity::withVexoPerson(alex);
  row->setEntity(forAlex);
  // Plays the reuse: the row now belongs to Sam, while the answer below still names Alex and his
  // entity.
  row->setEntity(KRAPeopleEntity::withVexoPerson(sam));
  // Alex's circles arrive late: no add button lands on Sam's row.
  provider->entityCell_configureWithCircles_forVexoPerson_forEntity(*row, {}, alex, forAlex);
  EXPECT_EQ(KRAEntityTableCellAccessoryProvider::accessoryKindOfCell(*row), KRAEntityAccessoryKind::None);
  EXPECT_EQ(row->nameLabel()->text(), "Sam");
}

// This provider does not look at circles: setting it is enough to put the button on the row. The
// second pass runs on a row that already has one.
TEST_F(AccessoryProviderTest, TheBlockedListPutsAnUnblockButtonOnEveryRow) {
  auto blockedProvider = KRABlockedUsersCellAccessoryProvider::initWithOwner({});
  for (const auto& entity : {KRAPeopleEntity::withVexoPerson(vexoPersonNamed("Alex")),
                             KRAPeopleEntity::withVexoPerson(vexoPersonNamed("Sam"))}) {
    row->setEntity(entity);
    row->setAccessoryProvider(blockedProvider);
    EXPECT_EQ(KRAEntityTableCellAccessoryProvider::accessoryKindOfCell(*row), KRAEntityAccessoryKind::Unblock);
  }
  // Taking the provider away also removes the button it had placed.
  row->setAccessoryProvider(nullptr);
  EXPECT_EQ(KRAEntityTableCellAccessoryProvider::accessoryKindOfCell(*row), KRAEntityAccessoryKind::None);
}

TEST_F(AccessoryProviderTest, ReusingARowCancelsItsLookup) {
  row->setEntity(KRAPeopleEntity::withVexoPerson(vexoPersonNamed("Alex")));
  // Kept before the row is reused, since afterwards the row no longer holds Alex's request. It may
  // be null when no lookup was started, hence the check below.
  auto first = row->asyncQueryRequest();
  row->setEntity(KRAPeopleEntity::withVexoPerson(vexoPersonNamed("Sam")));
  if (first) {
    EXPECT_EQ(first->requestState(), KRCAsyncRequest::kRequestStateCancelled);
  }
  EXPECT_EQ(row->nameLabel()->text(), "Sam");
  // Sam's circles are not known yet, so the line is blank and shows nothing left over from Alex.
  EXPECT_TRUE(row->content().subtitle.empty());
}

}  // namespace
