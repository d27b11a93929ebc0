// The people field's tokens: background by entity, the icon before the
// name, and the insets that keep an avatar flush with the token's end.
#include <gtest/gtest.h>

#include "Framework/Source/Resources/KRAResources.h"
#include "RellixApp/Source/Compose/KRAComposeLocalContactEntity.h"
#include "RellixApp/Source/Compose/KRAEntityButton.h"
#include "RellixApp/Source/People/KRACircleTableCellView.h"
#include "tests/RellixApp/Source/People/PeopleFixtures.h"

namespace {

// Each request makes a new image: same when drawn the same.
bool sameImage(const std::shared_ptr<plat::Image>& a, const std::shared_ptr<plat::Image>& b) {
  // A null on either side gives false, even when both are null, so a missing image fails the check
  // instead of matching another missing one. The sizes matter beside the pixels: 2 by 8 and 4 by 4
  // could hold the same run of pixels and still be different pictures.
  return a && b && a->pixelWidth() == b->pixelWidth() && a->pixelHeight() == b->pixelHeight() && a->pixels() == b->pixels();
}

TEST(EntityButtonTest, BackgroundIconAndInsetsByEntity) {
  auto contact = KRAComposeLocalContactEntity::entityWithLocalContact(
      KRMLocalContact::initWithDisplayName_displayContactInfo_localContactType("Kim Park", "kim@example.org", 1));
  struct Case {
    const char* name;
    KRMEntityRef entity;
    // Differs by entity for the normal state only; the selected and highlighted images are
    // expected to be the same one for all three rows.
    int32_t normalImageId;
    bool spinner;
    // Checked apart from the spinner, because a null icon would also pass as "not a spinner":
    // casting a null pointer yields null.
    bool hasIcon;
  };
  const std::vector<Case> cases = {
      {"a contact being looked up", contact, KRAEntityButton::kNormalImageId, true, true},
      {"a public circle", people_test::circleNamed("Town", KRACircleTypePublic), KRAEntityButton::kPublicCircleImageId, false, true},
      {"an own circle", people_test::circleNamed("Friends", KRACircleTypeOwn), KRAEntityButton::kNormalImageId, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh button for each row, so no state carries over from the entity before.
    auto button = KRAEntityButton::buttonWithEntity(c.entity);
    EXPECT_TRUE(sameImage(button->backgroundImageForState(plat::kControlStateNormal), KRAImages::imageForId(c.normalImageId)));
    EXPECT_TRUE(sameImage(button->backgroundImageForState(plat::kControlStateSelected), KRAImages::imageForId(KRAEntityButton::kSelectedImageId)));
    EXPECT_TRUE(sameImage(button->backgroundImageForState(plat::kControlStateHighlighted), KRAImages::imageForId(KRAEntityButton::kSelectedImageId)));
    EXPECT_EQ(button->iconView() != nullptr, c.hasIcon);
    // The cast succeeds only for an activity indicator, which tells a lookup in progress from an
    // ordinary icon.
    EXPECT_EQ(std::dynamic_pointer_cast<plat::ActivityIndicatorView>(button->iconView()) != nullptr, c.spinner);
    // No avatar: 7 points before the icon, 14 after the name.
    EXPECT_FLOAT_EQ(button->contentEdgeInsets().left, 7);
    EXPECT_FLOAT_EQ(button->contentEdgeInsets().right, 14);
    EXPECT_FLOAT_EQ(button->frame().size.height, KRAEntityButton::fixedHeight());
    EXPECT_EQ(button->label()->text(), KRAEntityButton::nameOfEntity(c.entity));
  }
}

}  // namespace
