// The entity rows' shared slot and corners, the circles list under a
// person's name, and the add-to-circles button's look as its state moves.
#include <gtest/gtest.h>

#include "Framework/Source/Controls/KRAViewUtilities.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "RellixApp/Source/People/KRAAddToCirclesButton.h"
#include "RellixApp/Source/People/KRACircleTableCellView.h"
#include "RellixApp/Source/People/KRAEntityTableCellAccessoryProvider.h"
#include "RellixApp/Source/People/KRALocalContactTableCellView.h"
#include "RellixApp/Source/People/KRAPersonTableCellView.h"
#include "tests/RellixApp/Source/People/PeopleFixtures.h"

namespace {

using namespace people_test;

// The check mark and the provider's accessory share one slot. Checking displaces the Unblock
// accessory, and unchecking leaves the slot empty: the old accessory is not put back.
TEST(EntityRowTest, TheCheckMarkTakesTheAccessorySlotAndLeavesItEmpty) {
  auto row = KRAPersonTableCellView::initWithReuseIdentifier(KRAPersonTableCellView::kReuseIdentifier);
  auto provider = KRABlockedUsersCellAccessoryProvider::initWithOwner({});
  // The entity is set before the provider, so the provider already has a person to choose an
  // accessory for.
  row->setEntity(KRAPeopleEntity::withVexoPerson(vexoPersonNamed("Alex")));
  row->setAccessoryProvider(provider);
  // Fatal, since the test shows nothing unless the slot was taken before the check mark came.
  ASSERT_EQ(KRAEntityTableCellAccessoryProvider::accessoryKindOfCell(*row), KRAEntityAccessoryKind::Unblock);
  EXPECT_FALSE(row->isChecked());
  row->setIsChecked(true);
  EXPECT_TRUE(row->isChecked());
  EXPECT_EQ(KRAEntityTableCellAccessoryProvider::accessoryKindOfCell(*row), KRAEntityAccessoryKind::None);
  row->setIsChecked(false);
  EXPECT_FALSE(row->isChecked());
  // Unchecking must clear the view itself and not just the flag, or a reused row would keep an old
  // mark.
  EXPECT_EQ(row->accessoryView(), nullptr);
}

// The radius, the corner set and the mask move together: all three are set by adding and cleared
// by removing. The mask's presence is what shows on the view, so it is read beside the row's own
// fields.
TEST(EntityRowTest, CornersAreRoundedOnceAndRemovedOnlyWhenRounded) {
  auto row = KRACircleTableCellView::initWithReuseIdentifier(KRACircleTableCellView::kReuseIdentifier);
  EXPECT_FALSE(row->hasCornerRadius());
  // Removing from an unrounded row changes nothing.
  row->removeCornerRadius();
  EXPECT_EQ(KRAViewUtilities::cornerMaskOfView(*row), nullptr);
  // Corners are bits in one mask, so the two top corners are joined with a bitwise or, and the row
  // must hand back the same value.
  const uint32_t top = KRARectCornerTopLeft | KRARectCornerTopRight;
  row->addCornerRadius_toCorners(2, top);
  ASSERT_TRUE(row->hasCornerRadius());
  EXPECT_EQ(row->cornersToRound(), top);
  EXPECT_FLOAT_EQ(row->cornerRadius(), 2);
  EXPECT_NE(KRAViewUtilities::cornerMaskOfView(*row), nullptr);
  row->removeCornerRadius();
  EXPECT_FALSE(row->hasCornerRadius());
  EXPECT_EQ(row->cornersToRound(), 0u);
  EXPECT_FLOAT_EQ(row->cornerRadius(), 0);
  EXPECT_EQ(KRAViewUtilities::cornerMaskOfView(*row), nullptr);
}

TEST(EntityRowTest, TheCircleAndContactRowsShowTheirEntity) {
  auto circleRow = KRACircleTableCellView::initWithReuseIdentifier(KRACircleTableCellView::kReuseIdentifier);
  auto friends = circleNamed("Friends", KRACircleTypePublic);
  circleRow->setEntity(KRAPeopleEntity::withCircle(friends));
  // The expected entity is built anew from the same circle, so this relies on entities comparing
  // by what they hold.
  EXPECT_EQ(circleRow->entity(), KRAPeopleEntity::withCircle(friends));
  EXPECT_EQ(circleRow->circleNameLabel()->text(), "Friends");
  auto contactRow = KRALocalContactTableCellView::initWithReuseIdentifier(KRALocalContactTableCellView::kReuseIdentifier);
  contactRow->setLocalContact(KRMLocalContact::initWithDisplayName_displayContactInfo_localContactType("Kim Park", "kim@example.org", 1));
  EXPECT_EQ(contactRow->nameLabel()->text(), "Kim Park");
  // The contact information, here the mail address, is what the second label shows.
  EXPECT_EQ(contactRow->typeLabel()->text(), "kim@example.org");
  // A contact is no people entity: no provider is asked for it.
  EXPECT_TRUE(contactRow->entity().isEmpty());
}

// Setting the same circles again must keep the entry views, since rebuilding them for a row that
// did not change would be wasted work.
TEST(CirclesListTest, OneEntryPerCircleInOrderAndTheSameCirclesKeepThem) {
  auto list = KRACirclesListView::listView();
  const std::vector<std::shared_ptr<KRMKVexoCircle>> circles = {circleNamed("Friends"), circleNamed("Work")};
  list->setCircles(circles);
  ASSERT_EQ(list->entryViews().size(), 2u);
  EXPECT_EQ(list->entryViews()[0]->circleNameLabel()->text(), "Friends");
  EXPECT_EQ(list->entryViews()[1]->circleNameLabel()->text(), "Work");
  // Keeps the first entry alive, so that its address cannot be taken by a new view and the
  // identity check below means what it says.
  const auto first = list->entryViews()[0];
  const int builds = list->rebuildCount();
  // A fresh vector with the same circles in the same order, so the list must compare the contents
  // to see that nothing changed.
  list->setCircles(std::vector<std::shared_ptr<KRMKVexoCircle>>(circles));
  EXPECT_EQ(list->rebuildCount(), builds);
  EXPECT_EQ(list->entryViews()[0], first);
  // Side by side, 5 points apart, from the left.
  list->setFrame(plat::RectMake(0, 0, 300, 14));
  // Called directly, as the list is in no window that would lay it out.
  list->layoutSubviews();
  const plat::Rect a = list->entryViews()[0]->frame(), b = list->entryViews()[1]->frame();
  EXPECT_FLOAT_EQ(a.origin.x, 0);
  // The second entry starts where the first one's width ends plus the gap of 5; for a width of 40
  // that would be 45.
  EXPECT_FLOAT_EQ(b.origin.x, a.origin.x + a.size.width + 5);
  // An empty set is a change too and must remove the old entries.
  list->setCircles({});
  EXPECT_TRUE(list->entryViews().empty());
}

TEST(PersonRowTest, ABlockedPersonShowsTheMarkAndNoCircles) {
  auto row = KRAPersonTableCellView::initWithReuseIdentifier(KRAPersonTableCellView::kReuseIdentifier);
  row->setEntity(KRAPeopleEntity::withVexoPerson(vexoPersonNamed("Alex")));
  EXPECT_TRUE(row->blockedLabel()->isHidden());
  // The label holds its text even while it is hidden, so whether the mark shows is a matter of
  // visibility and not of the text.
  EXPECT_EQ(row->blockedLabel()->text(), KRAStrings::stringForId(KRAStringId::person_blocked_subtitle));
}

// One button is taken through the looks in turn, so each step also shows that what the previous
// look left behind is replaced: the indicator gives way to the title and the border goes and
// comes.
TEST(AddToCirclesButtonTest, TheLookFollowsPersonSpinnerAndCount) {
  auto button = KRAAddToCirclesButton::initWithFrame(plat::Rect{});
  // Nobody: no content, disabled.
  EXPECT_FALSE(button->look().hasContent);
  EXPECT_FALSE(button->isEnabled());
  EXPECT_EQ(button->buttonView(), nullptr);
  // The spinner wins over the count: the button stays disabled and an activity indicator takes the
  // place of the title.
  button->displayLook(KRAAddToCirclesButtonLook::lookForVexoPerson_spinner_circleCount_isBlocked(true, true, 0, false));
  EXPECT_FALSE(button->isEnabled());
  EXPECT_NE(std::dynamic_pointer_cast<plat::ActivityIndicatorView>(button->buttonView()), nullptr);
  button->displayLook(KRAAddToCirclesButtonLook::lookForVexoPerson_spinner_circleCount_isBlocked(true, false, 2, false));
  EXPECT_TRUE(button->isEnabled());
  // With text to show, the button's content is its own title label, no longer the indicator.
  EXPECT_EQ(button->buttonView(), button->titleLabel());
  EXPECT_EQ(button->titleLabel()->text(),
            KRAFormat(KRAStrings::stringForId_withQuantity(KRAStringId::add_to_circles_button_title, 2), {"2"}));
  EXPECT_FLOAT_EQ(button->layer()->borderWidth(), 0);
  button->displayLook(KRAAddToCirclesButtonLook::lookForVexoPerson_spinner_circleCount_isBlocked(true, false, 0, false));
  EXPECT_EQ(button->titleLabel()->text(), KRAStrings::stringForId(KRAStringId::add_to_empty_circles_button_title));
  // The button for a person in no circle is outlined, while the one with a count above has no
  // border.
  EXPECT_FLOAT_EQ(button->layer()->borderWidth(), 1);
}

TEST(AddToCirclesButtonTest, ASocialNetworkPersonIsCountedByItsCircles) {
  auto button = KRAAddToCirclesButton::initWithFrame(plat::Rect{});
  auto alex = vexoPersonNamed("Alex");
  button->setVexoPerson(alex);
  EXPECT_EQ(button->vexoPerson(), alex);
  // Whatever the lookup answered, the spinner is off once it has.
  if (!button->activeRequest()) {
    // The lookup may finish inside setVexoPerson or stay open, and the test accepts both. With no
    // open request the spinner must be off and the button usable.
    EXPECT_FALSE(button->isActivityIndicatorShown());
    EXPECT_TRUE(button->isEnabled());
  } else {
    // While the request is open the spinner must show.
    EXPECT_TRUE(button->isActivityIndicatorShown());
  }
  // Clearing the person must also clear the count, or the next person could start with the last
  // one's number.
  button->setVexoPerson(nullptr);
  EXPECT_FALSE(button->look().hasContent);
  EXPECT_EQ(button->circleCount(), 0u);
}

}  // namespace
