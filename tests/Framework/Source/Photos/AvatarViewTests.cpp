// Avatar views on persons whose avatars come from a fake avatars client:
// the default image until the fetch answers, the cached image at once, a
// failed fetch, corners, tints and presence; and the composite of a group
// with its order, avatar types, frames and grid lines.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>

#include "Common/Source/KRCAsyncQueues.h"
#include "Framework/Source/Photos/KRFAvatarView.h"
#include "Framework/Source/Photos/KRFCompositeAvatarView.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Model/Source/Implementation/Avatars/KRMAvatarsClient.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Graphics/GraphicsContext.h"

namespace {

// Drives avatar views and group composites with an avatars client that answers at once with a
// plain colour, so that images can be compared by pointer or by pixel. A person made by the
// fixture carries that client, a view given the person starts a fetch, and settle() runs the
// queues until the answer has reached the view. The default images are static and shared by all
// views, so the fixture sets them before each of its tests and clears them after pending work is
// done. The last test uses no person and checks the pixels of a picture from the image table.
std::shared_ptr<plat::Image> solid(plat::Color color, float side = 8) {
  auto context = plat::GraphicsContext::imageContextWithSize_scale(plat::Size{side, side}, 1);
  context->setFillColor(color);
  context->fillRect(plat::RectMake(0, 0, side, side));
  return context->makeImage();
}

// Answers each fetch with a red image, or with code 4 when told to fail.
class FakeAvatars : public KRMAvatarsClient {
 public:
  // Calls the handler before it returns, so a view that still shows its default image is waiting
  // for the queues, not for this client.
  void avatarForUrlSuffix_width_height_scale_networkApiDelegate_completionHandler(
      const std::string&, uint32_t, uint32_t, float, const std::shared_ptr<KRMUserAccount>&,
      ImageHandler handler) override {
    ++fetches;
    if (fail) {
      // A failure may still carry an image (a stale one); it is not shown.
      handler(4, withImageOnFailure ? solid(plat::Color::rgba(0, 1, 0, 1)) : nullptr);
    } else {
      handler(0, solid(plat::Color::rgba(1, 0, 0, 1)));
    }
  }
  // The flags and the count are atomic because a fetch may run on a background queue while the
  // test's thread sets and reads them.
  std::atomic<int> fetches{0};
  std::atomic<bool> fail{false};
  std::atomic<bool> withImageOnFailure{false};
};

// Work can pass from the media queue to the main queue and start more there, so one round could
// stop with a step still waiting. Each round waits for a marker on the media queue and then
// empties the main queue; four rounds allow for several such passes.
void settle() {
  for (int i = 0; i < 4; ++i) {
    // Held by a shared pointer so that the queued block and the wait both own the flag.
    auto done = std::make_shared<std::atomic<bool>>(false);
    KRCSharedAsyncQueues()->dispatchOnSyncMediaQueue([done] { *done = true; });
    plat::pumpMainQueueUntil([done] { return done->load(); });
    plat::MainLoop::drainMainQueue();
  }
}

class AvatarViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    defaultImage = solid(plat::Color::rgba(0.5, 0.5, 0.5, 1));
    // The same image for the three types lets a test compare with defaultImage whatever type its
    // view has.
    for (int type = 0; type < 3; ++type) KRFAvatarView::setDefaultImage_forAvatarType(defaultImage, type);
  }
  void TearDown() override {
    // Pending answers arrive while the default images are still set; only then are those cleared.
    settle();
    for (int type = 0; type < 3; ++type) KRFAvatarView::setDefaultImage_forAvatarType(nullptr, type);
  }
  // All persons of a test share one fake client, so its fetch count covers them together.
  // withImage decides whether the person has an avatar path, which matters to the order in a
  // composite.
  std::shared_ptr<KRMPerson> person(const std::string& id, bool withImage = true) {
    KRMPerson::Collaborators collaborators;
    collaborators.avatarsClient = avatars;
    return KRMPerson::
        initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
            collaborators, KRMPersonId(id), 1, id, id, false, withImage ? "/photo/" + id : "", false, true);
  }
  std::shared_ptr<FakeAvatars> avatars = std::make_shared<FakeAvatars>();
  std::shared_ptr<plat::Image> defaultImage;
};

TEST_F(AvatarViewTest, TheDefaultShowsUntilTheFetchAnswersAndACachedImageShowsAtOnce) {
  auto alex = person("alex");
  auto view = KRFAvatarView::avatarViewWithFrame(plat::RectMake(0, 0, 40, 40));
  view->setPerson_withAvatarType(alex, KRMAvatarTypeNormal);
  EXPECT_EQ(view->image(), defaultImage);
  EXPECT_TRUE(view->isFetching());
  settle();
  EXPECT_FALSE(view->isFetching());
  // Checked first, because a null image would also differ from the default one.
  ASSERT_TRUE(view->image());
  EXPECT_NE(view->image(), defaultImage);
  EXPECT_EQ(avatars->fetches, 1);

  auto second = KRFAvatarView::avatarViewWithFrame(plat::RectMake(0, 0, 40, 40));
  // The same person object is used again, since this checks that a second view gets the very image
  // the first one fetched, without waiting.
  second->setPerson_withAvatarType(alex, KRMAvatarTypeNormal);
  EXPECT_EQ(second->image(), view->image()) << "the cached image, at once";
  EXPECT_FALSE(second->isFetching());
  second->setPerson_withAvatarType(alex, KRMAvatarTypeNormal);
  EXPECT_FALSE(second->isFetching()) << "the same person and type change nothing";
}

TEST_F(AvatarViewTest, AFailedFetchKeepsTheDefaultImage) {
  // Set before the view gets its person, as that is what starts the fetch.
  avatars->fail = true;
  auto view = KRFAvatarView::avatarViewWithFrame(plat::RectMake(0, 0, 40, 40));
  view->setPerson_withAvatarType(person("sam"), KRMAvatarTypeLarge);
  settle();
  EXPECT_EQ(avatars->fetches, 1);
  EXPECT_EQ(view->image(), defaultImage);
  EXPECT_FALSE(view->isFetching());
  avatars->withImageOnFailure = true;
  // A new person and a new view, so that nothing left from the first failure can decide the
  // result.
  auto other = KRFAvatarView::avatarViewWithFrame(plat::RectMake(0, 0, 40, 40));
  other->setPerson_withAvatarType(person("kim"), KRMAvatarTypeLarge);
  settle();
  EXPECT_EQ(other->image(), defaultImage);
}

TEST_F(AvatarViewTest, CornersTintsAndPresence) {
  auto alex = person("alex");
  auto view = KRFAvatarView::avatarViewWithFrame(plat::RectMake(0, 0, 40, 40));
  view->setPerson_withAvatarType(alex, KRMAvatarTypeNormal);
  // The fetched image must be in place before the tint checks below compare against it.
  settle();
  view->setAvatarStyle(KRFAvatarStyleCircle);
  EXPECT_EQ(view->layer()->cornerRadius(), 20);
  // The radius follows the shorter side: 40 / 2 = 20 before, and min(60, 80) / 2 = 30 after this
  // change.
  view->setFrame(plat::RectMake(0, 0, 60, 80));
  view->layoutIfNeeded();
  EXPECT_EQ(view->layer()->cornerRadius(), 30) << "still a circle";
  view->setAvatarStyle(KRFAvatarStyleRounded);
  EXPECT_EQ(view->layer()->cornerRadius(), 2);
  view->setAvatarStyle(KRFAvatarStyleSharp);
  EXPECT_FALSE(view->layer()->masksToBounds());

  // The tinted image is a separate object. The view keeps the untinted one beside it, which is how
  // clearing the tint can bring back the same pointer.
  const auto original = view->image();
  view->setTintColor(plat::Color::rgba(0, 0, 1, 0.5));
  EXPECT_NE(view->image(), original);
  EXPECT_EQ(view->originalImage(), original);
  view->setTintColor(std::nullopt);
  EXPECT_EQ(view->image(), original);

  view->setShouldShowPresence(true);
  alex->updatePresence(KRMPersonPresenceNotReachable);
  // Lets the presence update finish before observers are told, so that the view reads the new
  // state when it hears of the change.
  settle();
  alex->raiseObservationPresenceChanged();
  settle();
  EXPECT_FLOAT_EQ(view->alpha(), 0.5f);
  // The person is still not reachable here; the alpha returns to 1 because presence is no longer
  // shown.
  view->setShouldShowPresence(false);
  EXPECT_FLOAT_EQ(view->alpha(), 1.0f);
}

TEST_F(AvatarViewTest, ACompositeShowsFourOfAGroupWithImagesFirst) {
  // The odd width of 41 shows how a point that cannot be halved is shared between the tiles.
  auto composite = KRFCompositeAvatarView::compositeAvatarViewWithFrame(plat::RectMake(0, 0, 41, 40));
  std::vector<std::shared_ptr<KRMPerson>> five = {person("a", false), person("b"), person("c", false), person("d"),
                                                  person("e")};
  composite->setEntities(five);
  ASSERT_EQ(composite->subviews().size(), 4u);
  auto personAt = [&](size_t i) { return std::static_pointer_cast<KRFAvatarView>(composite->subviews()[i])->person(); };
  // b, d and e have a picture and come first in their given order; a takes the fourth place and c,
  // the fifth, is left out.
  EXPECT_EQ(personAt(0), five[1]);
  EXPECT_EQ(personAt(1), five[3]);
  EXPECT_EQ(personAt(2), five[4]);
  EXPECT_EQ(personAt(3), five[0]) << "without an image after those with one, in their order";
  // A copy of the view pointers, so the comparison below fails if even one view is made anew.
  const auto kept = composite->subviews();
  composite->setEntities(five);
  EXPECT_EQ(composite->subviews(), kept) << "the same array keeps its views";

  composite->setEntities(std::vector<std::shared_ptr<KRMPerson>>{five[1], five[3], five[4]});
  composite->layoutIfNeeded();
  ASSERT_EQ(composite->subviews().size(), 3u);
  // Reads the subviews afresh on each call, so it can still be used after the entities change
  // below.
  auto view = [&](size_t i) { return std::static_pointer_cast<KRFAvatarView>(composite->subviews()[i]); };
  EXPECT_EQ(view(0)->avatarType(), KRMAvatarTypeHalfWidth);
  EXPECT_EQ(view(1)->avatarType(), KRMAvatarTypeNormal);
  // Half of 41 is 20.5: the left tile is rounded down to 20 and the right column takes the
  // remaining 21. The two tiles on the right split the height of 40 into 20 and 20.
  EXPECT_EQ(view(0)->frame(), plat::RectMake(0, 0, 20, 40));
  EXPECT_EQ(view(1)->frame(), plat::RectMake(20, 0, 21, 20));
  EXPECT_EQ(view(2)->frame(), plat::RectMake(20, 20, 21, 20));
  ASSERT_TRUE(composite->gridLayer());
  const auto lines = composite->gridLayer()->linesForSize(plat::Size{41, 40});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].first.x, 20.5f) << "the horizontal line starts at the middle";

  // Two over an odd width leave a column between them; the line covers it.
  composite->setEntities(std::vector<std::shared_ptr<KRMPerson>>{five[1], five[3]});
  composite->layoutIfNeeded();
  // The left tile ends at 20 and the right one starts at 21, so a line at 20.5 runs down the
  // middle of the gap.
  EXPECT_EQ(view(0)->frame().maxX(), 20);
  EXPECT_EQ(view(1)->frame().minX(), 21);
  const auto line = composite->gridLayer()->linesForSize(plat::Size{41, 40})[0];
  EXPECT_EQ(line.first.x, 20.5f);

  // A single person fills the composite, so there is nothing to divide and the grid goes.
  composite->setEntities(std::vector<std::shared_ptr<KRMPerson>>{five[1]});
  EXPECT_FALSE(composite->gridLayer());
  composite->setConversationParticipants({});
  // With no participants the entities are unset, which differs from holding an empty array.
  EXPECT_FALSE(composite->entities().has_value());
  EXPECT_TRUE(composite->subviews().empty());
}

// A half-width tile shows the middle of a square picture at its own scale:
// the picture's edges (green here) fall outside, where a squeeze would keep
// them at the tile's sides.
TEST_F(AvatarViewTest, ACompositeCropsEachPictureToItsTile) {
  constexpr float kSide = 40;
  auto context = plat::GraphicsContext::imageContextWithSize_scale(plat::Size{kSide, kSide}, 1);
  context->setFillColor(plat::Color::rgba(0, 1, 0, 1));
  context->fillRect(plat::RectMake(0, 0, kSide, kSide));
  context->setFillColor(plat::Color::rgba(0.5, 0.5, 0.5, 1));
  // Grey covers x from 10 to 30, which leaves a green band 10 points wide at each side.
  context->fillRect(plat::RectMake(kSide / 4, 0, kSide / 2, kSide));
  auto edged = context->makeImage();
  // Neither person has a picture, so both tiles draw this default image; TearDown clears it again.
  for (int type = 0; type < 3; ++type) KRFAvatarView::setDefaultImage_forAvatarType(edged, type);
  auto composite = KRFCompositeAvatarView::compositeAvatarViewWithFrame(plat::RectMake(0, 0, kSide, kSide));
  // Two people get tiles of about 20 by 40. Cropped, each shows the grey columns 10 to 30 of the
  // picture and none of the green.
  composite->setEntities(std::vector<std::shared_ptr<KRMPerson>>{person("a", false), person("b", false)});
  composite->layoutIfNeeded();
  auto out = plat::GraphicsContext::imageContextWithSize_scale(plat::Size{kSide, kSide}, 1);
  composite->layer()->renderInContext(*out);
  auto drawn = out->makeImage();
  ASSERT_TRUE(drawn);
  // Inside each tile, a column from its sides, half-way down.
  for (int x : {2, 17, 23, 37}) {
    SCOPED_TRACE(x);
    // The middle row, 20 * 40 + x, at one pixel per point. A picture squeezed to half its width
    // would have green bands 5 points wide at 0-5, 15-20, 20-25 and 35-40, and each tested column
    // lies in one of them.
    const uint32_t p = drawn->pixels()[static_cast<size_t>(kSide / 2) * static_cast<size_t>(kSide) + x];
    // The green part is 0xff at the edges and about 0x80 in the grey, so a limit of 0xa0 tells
    // them apart.
    EXPECT_LT((p >> 8) & 0xff, 0xa0u) << "an edge of the picture shows: it was squeezed into the tile";
  }
}

// The person-less picture in a round avatar on a white page (the incoming
// call, the set-up photo): its disc is whole, its rim the disc's colour all
// round, the foot included, never the page's white.
TEST(DefaultAvatarPicture, ARoundAvatarOnAWhitePageKeepsItsWholeRim) {
  constexpr float kSide = 120;
  auto picture = KRAImages::imageForId(17);
  ASSERT_TRUE(picture);
  auto avatar = KRFAvatarView::avatarViewWithFrame(plat::RectMake(0, 0, kSide, kSide));
  avatar->setAvatarStyle(KRFAvatarStyleCircle);
  avatar->setImage(picture);
  // Two pixels per point make the page 240 pixels wide, hence the factor 2 in the coordinates
  // below.
  auto page = plat::GraphicsContext::imageContextWithSize_scale(plat::Size{kSide, kSide}, 2);
  page->setFillColor(plat::Color::rgba(1, 1, 1, 1));
  page->fillRect(plat::RectMake(0, 0, kSide, kSide));
  avatar->layer()->renderInContext(*page);
  auto shown = page->makeImage();
  ASSERT_TRUE(shown);
  // Just inside the circle, every 30 degrees.
  for (int degrees = 0; degrees < 360; degrees += 30) {
    SCOPED_TRACE(degrees);
    const double a = degrees * 3.14159265358979 / 180;
    // 60 - 3 = 57 points from the centre keeps the samples clear of the smoothed edge. At 0
    // degrees x is 2 * (60 + 57) = 234.
    const double r = kSide / 2 - 3;
    const int x = static_cast<int>(2 * (kSide / 2 + r * std::cos(a)));
    const int y = static_cast<int>(2 * (kSide / 2 + r * std::sin(a)));
    const plat::Color c = shown->colorAt(x, y);
    // White adds up to 3, so 2.6 still allows a light disc but not the bare page.
    EXPECT_LT(c.red + c.green + c.blue, 2.6f) << "white at (" << x << ", " << y << "): the disc is cut there";
  }
}

}  // namespace
