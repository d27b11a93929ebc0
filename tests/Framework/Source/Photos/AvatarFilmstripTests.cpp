// The avatar row with its "+N" badge, and the observable view.
#include <gtest/gtest.h>

#include "Framework/Source/Photos/KRFAvatarHorizontalFilmstrip.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Graphics/GraphicsContext.h"

namespace {

// Lays out a row of five people at chosen widths and checks how many avatars show beside the "+N"
// badge. The expected count comes from a sum worked out here, with the badge text measured on a
// separate label, so the filmstrip is not checked against its own answer. The overflow picture is
// static state, which the fixture sets before a strip is built and clears again afterwards. The
// last test leaves the people aside and drives the observer list of KRFObservableView.
std::shared_ptr<KRMPerson> makePerson(const std::string& id) {
  return KRMPerson::
      initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
          {}, KRMPersonId(id), 1, id, id, false, "", false, true);
}

class AvatarFilmstripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto context = plat::GraphicsContext::imageContextWithSize_scale(plat::Size{10, 10}, 2);
    KRFAvatarHorizontalFilmstrip::setOverflowPersonImage(context->makeImage());
    for (int i = 0; i < 5; ++i) five.push_back(makePerson("p" + std::to_string(i)));
  }
  void TearDown() override {
    KRFAvatarHorizontalFilmstrip::setOverflowPersonImage(nullptr);
    // Runs what is still queued now, so that it does not run during a later test.
    plat::MainLoop::drainMainQueue();
  }
  std::shared_ptr<KRFAvatarHorizontalFilmstrip> strip(float width) {
    auto s = KRFAvatarHorizontalFilmstrip::filmstripWithFrame(plat::RectMake(0, 0, width, 30));
    s->setHorizontalGap(4);
    s->setPersons_withAvatarType(five, KRMAvatarTypeNormal);
    // Lays out at once, so the counts and frames the tests read belong to this width.
    s->layoutIfNeeded();
    return s;
  }
  // The badge label's width for `hidden` persons.
  float labelWidth(const std::shared_ptr<KRFAvatarHorizontalFilmstrip>& s, size_t hidden) {
    // Takes the strip's own font and the same "+N" text, because the width depends on both and no
    // fixed number would hold.
    auto label = plat::Label::labelWithFrame(plat::Rect{});
    label->setFont(s->overflowPersonCountFont());
    label->setText("+" + std::to_string(hidden));
    label->sizeToFit();
    return label->frame().size.width;
  }
  std::vector<std::shared_ptr<KRMPerson>> five;
};

TEST_F(AvatarFilmstripTest, TheLargestNumberOfAvatarsThatFitsWithTheBadgeIsShown) {
  auto s = strip(100);
  const size_t k = s->visibleAvatarCount();
  const float o = 4 + s->overflowPersonImageView()->frame().size.width;
  auto fits = [&](size_t shown) {
    // Avatars are as wide as the row is high: two shown take 30 * 2 + 4 = 64. The test for zero
    // keeps shown - 1 from wrapping round, as size_t is unsigned.
    const float row = 30.0f * shown + 4.0f * (shown > 0 ? shown - 1 : 0);
    return o + row + 4 + labelWidth(s, 5 - shown) <= 100;
  };
  // Stops the test at zero, since avatarViews()[0] is read further down.
  ASSERT_GE(k, 1u);
  EXPECT_TRUE(fits(k));
  // One avatar more must not fit; together with the line above this pins k as the largest count.
  EXPECT_FALSE(fits(k + 1));
  EXPECT_EQ(s->overflowPersonCountLabel()->text(), "+" + std::to_string(5 - k));
  EXPECT_FALSE(s->overflowPersonCountLabel()->isHidden());
  EXPECT_EQ(s->avatarViews().size(), k) << "avatar views are made only as they show";
  EXPECT_EQ(s->avatarViews()[0]->frame().size.width, 30);
  EXPECT_EQ(s->avatarViews()[0]->avatarStyle(), KRFAvatarStyleRounded);
}

TEST_F(AvatarFilmstripTest, ExactlyEnoughRoomShowsNoBadgeAndTooLittleShowsOnlyTheBadge) {
  // Five avatars and four gaps make exactly 166, so no badge is needed.
  auto all = strip(5 * 30 + 4 * 4);
  EXPECT_EQ(all->visibleAvatarCount(), 5u);
  EXPECT_TRUE(all->overflowPersonCountLabel()->isHidden());
  EXPECT_TRUE(all->overflowPersonImageView()->isHidden());
  EXPECT_EQ(all->sizeThatFits(plat::Size{0, 30}).width, 5 * 30 + 4 * 4);

  // Lends only its font and the width of its overflow picture to the sum below.
  auto probe = strip(100);
  const float badgeOnly = labelWidth(probe, 5) + 4 + probe->overflowPersonImageView()->frame().size.width;
  // Two points to spare hold the badge but no 30-point avatar.
  auto narrow = strip(badgeOnly + 2);
  EXPECT_EQ(narrow->visibleAvatarCount(), 0u);
  EXPECT_EQ(narrow->overflowPersonCountLabel()->text(), "+5");
  auto tooNarrow = strip(badgeOnly - 5);
  EXPECT_TRUE(tooNarrow->avatarViews().empty());
  EXPECT_TRUE(tooNarrow->overflowPersonCountLabel()->isHidden()) << "narrower than the badge: nothing";

  all->setAvatarsAlpha(0.5f);
  EXPECT_FLOAT_EQ(all->avatarViews()[3]->alpha(), 0.5f);
  all->setPersons_withAvatarType({}, KRMAvatarTypeNormal);
  EXPECT_TRUE(all->avatarViews().empty());
}

class Counter : public KRMObserver {
 public:
  int told = 0;
};

TEST_F(AvatarFilmstripTest, AnObservableViewSkipsReleasedObservers) {
  auto view = KRFObservableView::observableViewWithFrame(plat::Rect{});
  auto kept = std::make_shared<Counter>();
  auto released = std::make_shared<Counter>();
  view->addObserver(kept);
  view->addObserver(released);
  // Added twice on purpose: the list keeps both entries, so one dispatch reaches it twice.
  view->addObserver(kept);
  // Drops the last owner; the entry in the view does not keep the observer alive.
  released.reset();
  int calls = 0;
  view->dispatchToObserversWithProtocol<Counter>([&](const std::shared_ptr<Counter>& c) {
    ++c->told;
    ++calls;
  });
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(kept->told, 2);
  view->removeObserver(kept);
  view->dispatchToAllObservers([&](const std::shared_ptr<KRMObserver>&) { ++calls; });
  EXPECT_EQ(calls, 3) << "one entry of it left";
}

}  // namespace
