// The live call of a conversation: its start time and participants from
// the call API once, and the participant set following the conversation's
// events (order of arrival kept, no message without a change).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Model/Source/Implementation/Tavlos/KRMLiveTavlo.h"
#include "ProtocolBuffers/Schema/TAPBTavloClient.rpb.h"
#include "tests/Model/Source/Implementation/Tavlos/KRMTavlosTestSupport.h"

namespace {

using namespace tavlos_test;

// The call API, answering from fields; the participant answer can be held.
class FakeApi : public KRMLiveTavloApi {
 public:
  void resolveTavloForExternalId_externalService_completionHandler(
      const std::string&, const std::string&, std::function<void(int32_t, const std::string&)> handler) override {
    ++resolves;
    handler(0, "resolved");
  }
  void fetchTavloParticipantUserIdsForTavloId_completionHandler(
      const std::string&, std::function<void(int32_t, std::vector<std::string>)> handler) override {
    ++participantFetches;
    auto answer = [handler, ids = participantIds] { handler(0, ids); };
    if (holdParticipants) {
      held = answer;
    } else {
      answer();
    }
  }
  void fetchTavloStartTimeForTavloId_completionHandler(
      const std::string&, std::function<void(int32_t, std::optional<int64_t>)> handler) override {
    ++detailFetches;
    handler(0, createdMs);
  }

  int resolves = 0, participantFetches = 0, detailFetches = 0;
  std::vector<std::string> participantIds;
  std::optional<int64_t> createdMs;
  bool holdParticipants = false;
  std::function<void()> held;
};

class Changes : public KRMLiveTavloObserver {
 public:
  void liveTavloDidChange(const std::shared_ptr<KRMLiveTavlo>&) override { ++count; }
  int count = 0;
};

class KRMLiveTavloTest : public ::testing::Test {
 protected:
  void SetUp() override {
    persons_ = std::make_shared<TablePersons>(makePerson("me", "Me"));
    for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{
             {"u-ann", "Ann"}, {"u-bob", "Bob"}, {"u-cid", "Cid"}}) {
      people_[id] = makePerson(id, name);
      persons_->add(people_[id]);
    }
  }
  // A live call whose id is known, so that nothing needs resolving; the
  // fetches at creation run on the main queue right after.
  std::shared_ptr<KRMLiveTavlo> make() {
    auto live = KRMLiveTavlo::initWithUserClient_conversation_personsClient_tavloApi(nullptr, nullptr, persons_, api_);
    live->setTavloId("t-1");
    live->addObserver(changes_);
    return live;
  }
  std::vector<std::string> names(const std::shared_ptr<KRMLiveTavlo>& live) {
    std::vector<std::string> out;
    for (const auto& person : live->tavloParticipantPersons()) out.push_back(person->displayName());
    return out;
  }

  std::shared_ptr<TablePersons> persons_;
  std::map<std::string, std::shared_ptr<KRMPerson>> people_;
  std::shared_ptr<FakeApi> api_ = std::make_shared<FakeApi>();
  std::shared_ptr<Changes> changes_ = std::make_shared<Changes>();
};

TEST_F(KRMLiveTavloTest, StartTimeIsFetchedOnceInWholeSecondsAndSetOnlyOnce) {
  api_->createdMs = 1500999;
  auto live = make();
  settle();
  ASSERT_TRUE(live->startTime());
  EXPECT_EQ(live->startTime()->timeIntervalSince1970(), 1500.0);
  EXPECT_EQ(api_->resolves, 0);
  EXPECT_EQ(api_->detailFetches, 1);
  live->setStartTime(plat::Date(42));
  live->fetchTavloStartTime();
  settle();
  EXPECT_EQ(live->startTime()->timeIntervalSince1970(), 1500.0);
  EXPECT_EQ(api_->detailFetches, 1);
  EXPECT_EQ(changes_->count, 1);
}

// A conversation's call id serves all its calls: the start of the run
// going on dates the live call, the creation (the first call's) only when
// the details carry no start.
TEST(KRMLiveTavloStart, TheRunningCallsStartWinsOverTheCallIdsCreation) {
  struct Case {
    const char* what;
    std::optional<int64_t> createdMs, startMs;
    std::optional<int64_t> expected;
  };
  const std::vector<Case> cases = {
      {"a second call of the conversation", 1000000, 1040000, 1040000},
      {"a call not started yet", 1000000, std::nullopt, 1000000},
      {"a start of 0 (none)", 1000000, 0, 1000000},
      {"a start alone", std::nullopt, 1040000, 1040000},
      {"neither", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto tavlo = TAPBTavlo::message();
    if (c.createdMs) tavlo->setCreatedMs(*c.createdMs);
    if (c.startMs) tavlo->setStartTimeMs(*c.startMs);
    EXPECT_EQ(KRMLiveTavloStartMsOfTavlo(tavlo), c.expected);
  }
  EXPECT_EQ(KRMLiveTavloStartMsOfTavlo(nullptr), std::nullopt);
}

TEST_F(KRMLiveTavloTest, ParticipantsComeFromOneRequestAndFollowTheEvents) {
  api_->participantIds = {"u-bob", "u-ann"};
  auto live = make();
  settle();
  EXPECT_EQ(api_->participantFetches, 1);
  EXPECT_EQ(api_->resolves, 0);
  EXPECT_EQ(names(live), (std::vector<std::string>{"Bob", "Ann"}));
  EXPECT_TRUE(live->isParticipantsInitialized());
  const int afterFetch = changes_->count;

  live->updateAllPersons({people_["u-ann"], people_["u-bob"]});  // same persons, other order
  live->removePersons({people_["u-cid"]});                       // not in the set
  live->addPersons({people_["u-ann"]});                          // already in
  settle();
  EXPECT_EQ(changes_->count, afterFetch);

  live->addParticipantPersonIds({KRMPersonId("u-cid")});
  settle();
  EXPECT_EQ(names(live), (std::vector<std::string>{"Bob", "Ann", "Cid"}));
  live->updateParticipantPersonIds({KRMPersonId("u-cid"), KRMPersonId("u-dan"), KRMPersonId("u-bob")});
  settle();
  // Those who stay keep their order; newcomers follow.
  EXPECT_EQ(names(live), (std::vector<std::string>{"Bob", "Cid", "partial u-dan"}));
  live->removeParticipantPersonIds({KRMPersonId("u-bob")});
  settle();
  EXPECT_EQ(names(live), (std::vector<std::string>{"Cid", "partial u-dan"}));
  EXPECT_EQ(changes_->count, afterFetch + 3);
  live->fetchTavloParticipants();  // initialised: no second request
  EXPECT_EQ(api_->participantFetches, 1);
}

TEST_F(KRMLiveTavloTest, AFullUpdateFromTheEventsWinsOverALateFetch) {
  api_->participantIds = {"u-ann", "u-bob"};
  api_->holdParticipants = true;
  auto live = make();
  settle();
  ASSERT_TRUE(api_->held);
  live->updateAllPersons({people_["u-cid"]});
  api_->held();
  settle();
  EXPECT_EQ(names(live), (std::vector<std::string>{"Cid"}));
}

TEST_F(KRMLiveTavloTest, WithoutAConversationNothingIsAskedOrChanged) {
  auto live = KRMLiveTavlo::initWithUserClient_conversation_personsClient_tavloApi(nullptr, nullptr, persons_, api_);
  live->addObserver(changes_);
  settle();
  EXPECT_EQ(api_->resolves + api_->participantFetches + api_->detailFetches, 0);
  EXPECT_FALSE(live->startTime());
  EXPECT_EQ(changes_->count, 0);
}

}  // namespace
