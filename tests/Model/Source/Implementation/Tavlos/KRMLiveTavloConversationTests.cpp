// A conversation's live call: made on first use while the conversation has
// an active call, the same object while someone holds it, none without a
// call.
#include <gtest/gtest.h>

#include <memory>

#include "Model/Source/Implementation/Tavlos/KRMLiveTavlo.h"
#include "tests/Model/Source/Implementation/Conversations/LiveConversationsTestSupport.h"

namespace live_test {
namespace {

class QuietApi : public KRMLiveTavloApi {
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

class LiveTavloOfConversationTest : public LiveConversationsTest {
 protected:
  std::shared_ptr<KRMLiveTavlo> fetch(const KRMConversation::Ref& conversation) {
    return KRMLiveTavlo::fetchLiveTavloForConversation_userClient_personsClient_tavloApi(conversation, nullptr, nullptr,
                                                                                        api_);
  }
  std::shared_ptr<KRMLiveTavloApi> api_ = std::make_shared<QuietApi>();
};

TEST_F(LiveTavloOfConversationTest, MadeOnFirstUseWhileACallRunsAndHeldWeakly) {
  auto quiet = conversation(import(group("quiet", 5000000)));
  EXPECT_EQ(fetch(quiet), nullptr);
  EXPECT_EQ(KRMLiveTavlo::liveTavloForConversation(quiet), nullptr);

  auto calling = conversation(import(group("calling", (int64_t{1} << 62) | 5000000)));
  ASSERT_TRUE(calling->hasActiveTavlo());
  auto live = fetch(calling);
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live->conversation(), calling);
  EXPECT_EQ(fetch(calling), live);
  EXPECT_EQ(KRMLiveTavlo::liveTavloForConversation(calling), live);
  EXPECT_EQ(KRMLiveTavlo::liveTavloForConversation(quiet), nullptr);

  // Nobody holds it any more: it is gone, and the next use makes a new one.
  std::weak_ptr<KRMLiveTavlo> old = live;
  live.reset();
  settle();
  EXPECT_TRUE(old.expired());
  EXPECT_EQ(KRMLiveTavlo::liveTavloForConversation(calling), nullptr);
  EXPECT_NE(fetch(calling), nullptr);
}

}  // namespace
}  // namespace live_test
