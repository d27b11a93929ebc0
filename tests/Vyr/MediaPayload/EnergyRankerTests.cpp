/*
 * Ranks candidates by loudness: each update blends a level into the candidate's smoothed energy,
 * then lets it climb past those whose energy is low enough. The fixture shares one ranker and four
 * candidates on a virtual clock, so ageing can be tested to the millisecond. Ranks run from 1 to 3
 * and an unranked candidate reports -1, so the order of updates decides many of the expected
 * results.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "Vyr/MediaPayload/VyrEnergyRanker.h"

namespace {

constexpr int64_t kMs = 1000000;

struct RankerFixture : ::testing::Test {
  plat::ScopedVirtualClock clock{100 * 1000 * kMs};
  VyrEnergyRanker ranker;
  // Held by pointer so that growing the vector does not move a candidate the ranker may refer to.
  std::vector<std::unique_ptr<VyrEnergyRankerCandidate>> c;
  void SetUp() override {
    VyrEnergyRankerInitialize();
    VyrEnergyRankerConstruct(&ranker);
    for (int i = 0; i < 4; ++i) {
      c.push_back(std::make_unique<VyrEnergyRankerCandidate>());
      ASSERT_TRUE(VyrEnergyRankerCandidateConstruct(c.back().get(), &ranker));
    }
  }
  void TearDown() override {
    for (auto& k : c) VyrEnergyRankerCandidateDestruct(k.get());
    VyrEnergyRankerDestruct(&ranker);
  }
  bool update(int i, int level) {
    bool quiet = false;
    EXPECT_EQ(VyrEnergyRankerCandidateUpdate(c[i].get(), level, true, &quiet), 1);
    return quiet;
  }
  // Sets the energy directly (under no contention).
  void setEnergy(int i, uint64_t e) { c[i]->energy = e; }
  std::vector<int> ranks() {
    std::vector<int> r;
    for (auto& k : c) r.push_back(VyrEnergyRankerCandidateGetRank(k.get()));
    return r;
  }
};

// The expected values follow 10^((level + 96) / 10), rounded: -94 gives 10^0.2 = 1.58, so 2, and
// -87 gives 7.94, so 8. Levels outside -96 to -1 take the value of the nearer end.
TEST(EnergyTableTest, TenthsOfDecibelsRoundedAndClamped) {
  EXPECT_EQ(VyrEnergyRankerLevelToEnergy(-96), 1u);
  EXPECT_EQ(VyrEnergyRankerLevelToEnergy(-94), 2u);
  EXPECT_EQ(VyrEnergyRankerLevelToEnergy(-87), 8u);
  EXPECT_EQ(VyrEnergyRankerLevelToEnergy(-86), 10u);
  EXPECT_EQ(VyrEnergyRankerLevelToEnergy(-1), 3162277660u);
  EXPECT_EQ(VyrEnergyRankerLevelToEnergy(0), VyrEnergyRankerLevelToEnergy(-1));
  EXPECT_EQ(VyrEnergyRankerLevelToEnergy(-120), VyrEnergyRankerLevelToEnergy(-96));
}

TEST_F(RankerFixture, QuietCandidateNeverRanks) {
  // Level -96 has table value 1, and 1 / 10 is 0 in integers, so the energy stays 0 however many
  // updates arrive.
  for (int k = 0; k < 50; ++k) EXPECT_TRUE(update(0, -96));
  EXPECT_EQ(c[0]->rank, -1);
  EXPECT_TRUE(ranker.ranked.empty());
  EXPECT_EQ(c[0]->level, -96);
}

TEST_F(RankerFixture, FourEquallyLoudTakeRanksInUpdateOrder) {
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(update(i, -20));
  // Equal energies do not overtake, so the fourth finds all three ranks taken and stays out.
  EXPECT_EQ(ranks(), (std::vector<int>{1, 2, 3, -1}));
  EXPECT_EQ(ranker.ranked.size(), 3u);
  // The energy: (0 / 10) * 9 + table / 10.
  EXPECT_EQ(c[0]->energy, VyrEnergyRankerLevelToEnergy(-20) / 10);
}

TEST_F(RankerFixture, OvertakeNeedsTheOtherAtMostTwoThirds) {
  for (int i = 0; i < 3; ++i) update(i, -20);
  // Candidate 2 (rank 3) at exactly the point where 2's energy makes rank 2's
  // (e / 3) * 2: overtakes; one more unit above it: stays.
  uint64_t e1 = c[1]->energy;
  // Raise 2 so that (energy / 3) * 2 == e1 after its update.
  for (int k = 0; k < 40 && (c[2]->energy / 3) * 2 < e1; ++k) update(2, -10);
  // One update at -10 is enough: the energy goes from about 4.0 to 43.4 million, and two thirds of
  // that, 28.9 million, exceeds the 4.0 million of both candidates ahead.
  EXPECT_EQ(c[2]->rank, 1) << "overtook both";
  EXPECT_EQ(ranks(), (std::vector<int>{2, 3, 1, -1}));
  // The fourth, much louder, pushes rank 3 out of the ranking.
  for (int k = 0; k < 40; ++k) update(3, -1);
  EXPECT_EQ(c[3]->rank, 1);
  EXPECT_EQ(c[1]->rank, -1) << "pushed past rank 3";
  EXPECT_EQ(ranks(), (std::vector<int>{3, -1, 2, 1}));
  EXPECT_FALSE(c[1]->hasNode);
}

TEST(EnergyRankerTest, ComparisonBoundaryIsTwoThirdsOfTheUpdater) {
  // b's update takes its energy to (333 / 10) * 9 + 1 / 10 = 297; (297 / 3) * 2 = 198.
  struct Case {
    uint64_t other;
    int rank;
  } cases[] = {{198, 1}, {199, 2}};
  for (const Case& k : cases) {
    VyrEnergyRanker r;
    VyrEnergyRankerConstruct(&r);
    VyrEnergyRankerCandidate a, b;
    VyrEnergyRankerCandidateConstruct(&a, &r);
    VyrEnergyRankerCandidateConstruct(&b, &r);
    bool quiet;
    VyrEnergyRankerCandidateUpdate(&a, -20, false, &quiet);
    ASSERT_EQ(a.rank, 1);
    // Both energies are written after a has its rank, because an update of a would recompute its
    // value.
    a.energy = k.other;
    b.energy = 333;
    VyrEnergyRankerCandidateUpdate(&b, -96, false, &quiet);
    ASSERT_EQ(b.energy, 297u);
    EXPECT_EQ(b.rank, k.rank) << k.other;
    EXPECT_EQ(a.rank, k.rank == 1 ? 2 : 1) << k.other;
    VyrEnergyRankerCandidateDestruct(&a);
    VyrEnergyRankerCandidateDestruct(&b);
    VyrEnergyRankerDestruct(&r);
  }
}

TEST_F(RankerFixture, RankOneKeepsItThroughQuietUpdates) {
  update(0, -20);
  update(1, -30);
  for (int k = 0; k < 30; ++k) update(0, -96);
  // Thirty quiet updates shrink the energy to about 4 %, below candidate 1's, yet the order holds:
  // a candidate is overtaken when another one's update compares the two, not when its own energy
  // falls.
  EXPECT_EQ(c[0]->rank, 1);
  update(1, -30);
  EXPECT_EQ(c[1]->rank, 1) << "the other overtakes once it is louder";
  EXPECT_EQ(c[0]->rank, 2);
}

TEST_F(RankerFixture, StaleCandidateDegradesWhenAWalkPassesIt) {
  update(0, -20);
  update(1, -20);
  uint64_t e0 = c[0]->energy;
  plat::VirtualClock::advance(2001 * kMs);
  update(1, -20);
  EXPECT_EQ(c[0]->level, -96);
  // Ageing acts like an update at -96, which adds 1 / 10 = 0 and leaves just the decay.
  EXPECT_EQ(c[0]->energy, (e0 / 10) * 9);
  EXPECT_EQ(c[0]->updateTime, plat::Clock::monotonicNanos());
  // Exactly 2 s is not yet stale.
  update(2, -20);
  plat::VirtualClock::advance(2000 * kMs);
  uint64_t e2 = c[2]->energy;
  update(3, -20);
  EXPECT_EQ(c[2]->energy, e2);
}

TEST_F(RankerFixture, RemovingRankOneMovesTheOthersUp) {
  for (int i = 0; i < 3; ++i) update(i, -20);
  VyrEnergyRankerRemoveCandidate(&ranker, c[0].get());
  EXPECT_EQ(ranks(), (std::vector<int>{-1, 1, 2, -1}));
  // Destroying a ranked candidate removes it too.
  VyrEnergyRankerCandidateDestruct(c[1].get());
  EXPECT_EQ(c[2]->rank, 1);
  EXPECT_EQ(ranker.ranked.size(), 1u);
}

TEST_F(RankerFixture, DestroyingTheRankerDetachesCandidates) {
  update(0, -20);
  VyrEnergyRankerDestruct(&ranker);
  EXPECT_EQ(c[0]->rank, -1);
  EXPECT_EQ(c[0]->ranker, nullptr);
  EXPECT_FALSE(update(0, -20)) << "no ranker: energy updates, no ranking";
  EXPECT_EQ(c[0]->rank, -1);
  // TearDown destructs the ranker once more, so it must be constructed again here.
  VyrEnergyRankerConstruct(&ranker);
}

}  // namespace
