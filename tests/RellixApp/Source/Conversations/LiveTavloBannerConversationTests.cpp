// The live-call banner over a real conversation: it follows the
// conversation's call flag as the synced rows change it, and the live call's
// start as it becomes known, without the page asking it again.
#include <gtest/gtest.h>

#include "Model/Source/Implementation/Tavlos/KRMLiveTavlo.h"
#include "RellixApp/Source/Conversations/KRAConversationLiveTavloViewController.h"
#include "tests/Model/Source/Implementation/Conversations/LiveConversationsTestSupport.h"

namespace live_test {
namespace {

// Knows nothing of the call; the test sets its start.
class SilentApi : public KRMLiveTavloApi {
 public:
  void resolveTavloForExternalId_externalService_completionHandler(
      const std::string&, const std::string&, std::function<void(int32_t, const std::string&)> handler) override {
    handler(3, "");
  }
  void fetchTavloParticipantUserIdsForTavloId_completionHandler(
      const std::string&, std::function<void(int32_t, std::vector<std::string>)> handler) override {
    handler(3, {});
  }
  void fetchTavloStartTimeForTavloId_completionHandler(
      const std::string&, std::function<void(int32_t, std::optional<int64_t>)> handler) override {
    handler(3, std::nullopt);
  }
};

class LiveTavloBannerOverConversationTest : public LiveConversationsTest {
 protected:
  std::shared_ptr<KRAConversationLiveTavloViewController> bannerFor(const KRMConversation::Ref& conversation) {
    auto api = api_;
    auto controller = KRAConversationLiveTavloViewController::initWithModel(KRAConversationLiveTavloModelForConversation(
        conversation, [api](const std::shared_ptr<KRMConversation>& c) {
          return KRMLiveTavlo::fetchLiveTavloForConversation_userClient_personsClient_tavloApi(c, nullptr, nullptr, api);
        }));
    controller->view()->setFrame(plat::Rect{{0, 0}, {320, 80}});
    return controller;
  }
  // The server's row for the conversation, synced in, as the syncer
  // applies it.
  void sync(const KRMConversation::Ref& c, const KRMServerConversationValues& values) {
    import(values);
    onSync([&] {
      EXPECT_EQ(live_->updateCachedConversationData(c), 0);
      c->raiseObservationMetadataChanged();
    });
    settle();
  }
  std::shared_ptr<KRMLiveTavloApi> api_ = std::make_shared<SilentApi>();
};

TEST_F(LiveTavloBannerOverConversationTest, FollowsTheCallFlagAndTheStartAsTheyChange) {
  constexpr int64_t kCallBit = int64_t{1} << 62;
  auto c = conversation(import(group("hike", 5000000)));
  auto controller = bannerFor(c);
  auto banner = controller->liveTavloView();
  EXPECT_TRUE(banner->isHidden());

  // A call starts: the banner shows; its start is not known yet.
  sync(c, group("hike", kCallBit | 5000100));
  ASSERT_TRUE(c->hasActiveTavlo());
  EXPECT_FALSE(banner->isHidden());
  EXPECT_FALSE(banner->isTimerRunning());

  // The call tells its start: the timer runs from it.
  auto live = KRMLiveTavlo::liveTavloForConversation(c);
  ASSERT_NE(live, nullptr) << "the banner holds the conversation's live call while it shows";
  live->setStartTime(plat::Date::dateWithTimeIntervalSinceNow(-75.2));
  settle();
  EXPECT_TRUE(banner->isTimerRunning());
  EXPECT_EQ(banner->timerText(), "1:15");

  // Everyone has left: the synced row drops the flag and the banner goes.
  sync(c, group("hike", 5000200));
  ASSERT_FALSE(c->hasActiveTavlo());
  EXPECT_TRUE(banner->isHidden());
  EXPECT_FALSE(banner->isTimerRunning());
  std::weak_ptr<KRMLiveTavlo> ended = live;
  live.reset();
  settle();
  EXPECT_TRUE(ended.expired()) << "the banner lets the ended call go";
}

}  // namespace
}  // namespace live_test
