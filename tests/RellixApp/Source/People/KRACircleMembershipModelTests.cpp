// The add-to-circles page's model: the rows and checks it loads, the add
// and remove sets of a save, the check marks frozen while saving, and the
// refusals that keep a save from running against memberships never loaded.
#include "RellixApp/Source/People/KRACircleMembershipModel.h"

#include <gtest/gtest.h>

#include <deque>

#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Platform/Graphics/GraphicsContext.h"
#include "tests/RellixApp/Source/People/PeopleFixtures.h"

namespace {

using namespace people_test;
using Circles = KRACircleMembershipSource::Circles;

// Answers the loads as scripted and holds the save until the test answers.
class ScriptedSource : public KRACircleMembershipSource {
 public:
  // The answer is given inside the call, before the null request is returned, so a test can read
  // the model's state straight after load() without draining a queue.
  std::shared_ptr<KRCAsyncRequest> loadSelfCircles(std::function<void(int32_t, Circles)> handler) override {
    ++selfLoads;
    handler(selfCode, selfCircles);
    return nullptr;
  }
  // Counted apart from the other load, which lets a test show that the second load was not asked
  // for at all.
  std::shared_ptr<KRCAsyncRequest> loadJoinedCircles(std::function<void(int32_t, Circles)> handler) override {
    ++joinedLoads;
    handler(joinedCode, joined);
    return nullptr;
  }
  // Unlike the loads, a save stays open: the handler is kept and a request is returned that
  // nothing here completes. A test ends the save by calling pendingSave with a result code.
  std::shared_ptr<KRCAsyncRequest> saveWithCirclesToAdd_circlesToRemove(const Circles& add, const Circles& remove,
                                                                       std::function<void(int32_t)> handler) override {
    // Recorded before anything is answered, so the size of saves is the number of saves that
    // reached the source. In each pair, first is the add set and second the remove set.
    saves.push_back({add, remove});
    pendingSave = std::move(handler);
    return KRCAsyncRequest::directServerRequest();
  }
  // Both loads succeed unless a test sets a code, and it must do so before load(), because the
  // model reads the answers while it is being made.
  int32_t selfCode = KRMResultCodeSuccess, joinedCode = KRMResultCodeSuccess;
  Circles selfCircles, joined;
  int selfLoads = 0, joinedLoads = 0;
  std::vector<std::pair<Circles, Circles>> saves;
  std::function<void(int32_t)> pendingSave;
};

// Tests script the source first, then call load(), then drive the model. GoogleTest builds a new
// fixture for each test, so counters and scripted answers do not carry over between tests, though
// they do between the cases of one loop.
class CircleMembershipModelTest : public ::testing::Test {
 protected:
  // Makes a new model on each call, but on the one shared source.
  std::shared_ptr<KRACircleMembershipModel> load() { return KRACircleMembershipModel::modelWithSource(source); }
  // The save's answer code, or -1 when it has not answered.
  int32_t save(const std::shared_ptr<KRACircleMembershipModel>& model) {
    // Reset first, so that a completion which ran inside the call can be told from one still
    // waiting on the source.
    saved = -1;
    // The code goes to a member, not a local, because pendingSave may run this handler long after
    // save() has returned.
    model->saveMembershipsWithCompletionHandler([this](int32_t code) { saved = code; });
    return saved;
  }
  std::shared_ptr<ScriptedSource> source = std::make_shared<ScriptedSource>();
  // The same objects serve as the scripted answers and as the expected values, so the comparisons
  // do not depend on how two separate circles of one name compare.
  std::shared_ptr<KRMKVexoCircle> friends = circleNamed("Friends"), work = circleNamed("Work"), family = circleNamed("Family");
  int32_t saved = -1;
};

TEST_F(CircleMembershipModelTest, TheRowsAreTheUsersCirclesCheckedWhereThePersonIs) {
  source->selfCircles = {friends, work, family};
  source->joined = {work};
  auto model = load();
  EXPECT_EQ(model->loadState(), KRACircleMembershipModel::LoadState::Loaded);
  EXPECT_EQ(model->circles(), (Circles{friends, work, family}));
  EXPECT_FALSE(model->isChecked(friends));
  EXPECT_TRUE(model->isChecked(work));
}

// A save sends the whole state and not the changes. With only work joined and no taps, work is
// still in the add set and friends and family in the remove set.
TEST_F(CircleMembershipModelTest, TheSaveSendsEveryCheckedCircleAndRemovesTheOthers) {
  source->selfCircles = {friends, work, family};
  source->joined = {work};
  struct Case {
    const char* name;
    std::vector<std::pair<std::shared_ptr<KRMKVexoCircle>, bool>> taps;
    Circles add, remove;
  };
  // In these cases add and remove together cover the three circles without overlap. They are
  // written in row order, not tap order: friends is ticked after work was loaded as checked, yet
  // stands before it.
  const std::vector<Case> cases = {
      {"no change still sends both sets", {}, {work}, {friends, family}},
      {"one added", {{friends, true}}, {friends, work}, {family}},
      {"the only one removed", {{work, false}}, {}, {friends, work, family}},
      {"all checked", {{friends, true}, {family, true}}, {friends, work, family}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The source outlives the loop's models, so without this the count of one save would fail from
    // the second case on.
    source->saves.clear();
    auto model = load();
    for (const auto& [circle, member] : c.taps) EXPECT_TRUE(model->updateForCircle_isAMember(circle, member));
    // Still -1: the model passes the completion on only when the source answers, which happens at
    // pendingSave below.
    EXPECT_EQ(save(model), -1);
    // Fatal on failure, since the next lines index the first save.
    ASSERT_EQ(source->saves.size(), 1u);
    EXPECT_EQ(source->saves[0].first, c.add);
    EXPECT_EQ(source->saves[0].second, c.remove);
    EXPECT_TRUE(model->isSaveInProgress());
    source->pendingSave(KRMResultCodeSuccess);
    EXPECT_EQ(saved, KRMResultCodeSuccess);
    EXPECT_FALSE(model->isSaveInProgress());
  }
}

// No joined circles are scripted, so friends starts unchecked and a refused tap can be seen to
// leave it so.
TEST_F(CircleMembershipModelTest, WhileSavingTheChecksStayAndNoSecondSaveStarts) {
  source->selfCircles = {friends, work};
  auto model = load();
  save(model);
  EXPECT_FALSE(model->updateForCircle_isAMember(friends, true));
  EXPECT_FALSE(model->isChecked(friends));
  // This second call must stop inside the model; had it reached the source, saves would hold two
  // entries.
  save(model);
  EXPECT_EQ(source->saves.size(), 1u);
  // A failed save leaves the page editing with its checks.
  source->pendingSave(KRMResultCodeNetworkFailure);
  EXPECT_FALSE(model->isSaveInProgress());
  EXPECT_TRUE(model->updateForCircle_isAMember(friends, true));
  EXPECT_TRUE(model->isChecked(friends));
}

TEST_F(CircleMembershipModelTest, FailedLoadsRefuseTheSave) {
  struct Case {
    const char* name;
    int32_t selfCode, joinedCode;
    KRACircleMembershipModel::LoadState state;
  };
  const std::vector<Case> cases = {
      {"the user's circles failed", KRMResultCodeNetworkFailure, KRMResultCodeSuccess,
       KRACircleMembershipModel::LoadState::SelfCirclesFailed},
      {"the person's circles failed", KRMResultCodeSuccess, KRMResultCodeNetworkFailure,
       KRACircleMembershipModel::LoadState::MembershipsUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    source->saves.clear();
    source->selfCircles = {friends, work};
    // Filled even for the case where this load fails, so the empty rows expected below come from
    // the result code and not from an empty answer.
    source->joined = {friends};
    source->selfCode = c.selfCode;
    source->joinedCode = c.joinedCode;
    auto model = load();
    EXPECT_EQ(model->loadState(), c.state);
    // No rows stand for memberships never read, and nothing is sent.
    EXPECT_TRUE(model->circles().empty());
    EXPECT_FALSE(KRMIsSuccessResultCode(save(model)));
    EXPECT_TRUE(source->saves.empty());
  }
}

// The source is left as built: both loads would succeed with empty lists. With no circles of the
// user's own, the second load is skipped and the save succeeds at once without reaching the
// source.
TEST_F(CircleMembershipModelTest, AUserWithoutCirclesHasNothingToSave) {
  auto model = load();
  EXPECT_EQ(source->joinedLoads, 0);
  EXPECT_EQ(model->loadState(), KRACircleMembershipModel::LoadState::Loaded);
  EXPECT_EQ(save(model), KRMResultCodeSuccess);
  EXPECT_TRUE(source->saves.empty());
}

TEST(AddToCirclesButtonLookTest, LooksByState) {
  using Look = KRAAddToCirclesButtonLook;
  const std::string add = KRAStrings::stringForId(KRAStringId::add_to_empty_circles_button_title);
  const std::string unblock = KRAStrings::stringForId(KRAStringId::profile_unblock_person_button_title);
  // The quantity 3 picks the plural form and the string "3" fills its placeholder; the two are
  // separate arguments and must agree.
  const std::string inThree =
      KRAFormat(KRAStrings::stringForId_withQuantity(KRAStringId::add_to_circles_button_title, 3), {"3"});
  struct Case {
    const char* name;
    bool hasVexoPerson, spinner;
    uint32_t count;
    bool blocked;
    Look look;
  };
  // The cases also fix which input wins: a spinner hides the text although the count is 2, and a
  // blocked person gets the unblock title although the count is 3.
  const std::vector<Case> cases = {
      {"no person", false, false, 0, false, {false, false, false, false, ""}},
      {"looking up", true, true, 2, false, {true, true, false, false, ""}},
      {"in no circle", true, false, 0, false, {true, false, true, false, add}},
      {"in three circles", true, false, 3, false, {true, false, true, true, inThree}},
      {"blocked, in circles", true, false, 3, true, {true, false, true, false, unblock}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Look::lookForVexoPerson_spinner_circleCount_isBlocked(c.hasVexoPerson, c.spinner, c.count, c.blocked), c.look);
  }
  // The expected title is built with the same string calls the look may use, so a format that
  // dropped the number could match itself; this looks for the digit directly.
  EXPECT_NE(inThree.find('3'), std::string::npos);
  // Filled, the button is the platform's system blue (its buttons' tint),
  // not the pure #0000ff the colour table once gave.
  const plat::Color filled = KRAColorForRole(KRAColorRole::kraAddToExistingCirclesButtonBackground);
  // Here green is 0x7a, or 122 / 255, about 0.478, while pure blue has 0, so the green check below
  // is the one that tells the two apart.
  const plat::Color systemBlue = plat::colorFromRGB(0x007aff);
  EXPECT_NEAR(filled.red, systemBlue.red, 0.01);
  EXPECT_NEAR(filled.green, systemBlue.green, 0.01);
  EXPECT_NEAR(filled.blue, systemBlue.blue, 0.01);
}

}  // namespace
