// The media payload library's start-up: its nine log categories with their
// descriptions, which its parts' own start-ups leave as they are.
#include <gtest/gtest.h>

#include <string>

#include "Vyr/MediaPayload/VyrAba.h"
#include "Vyr/MediaPayload/VyrEnergyRanker.h"
#include "Vyr/MediaPayload/VyrMediaPayload.h"
#include "Vyr/MediaPayload/VyrTfrcTrackers.h"
#include "Vyr/Utils/VyrLog.h"

namespace {

TEST(MediaPayloadStartup, RegistersTheNineCategories) {
  ASSERT_TRUE(VyrMediaPayloadInitialize());
  ASSERT_TRUE(VyrMediaPayloadInitialize());  // counted: a second user starts it too
  ASSERT_TRUE(VyrAbaInitialize());
  ASSERT_TRUE(VyrTfrcTrackersInitialize());
  ASSERT_TRUE(VyrEnergyRankerInitialize());
  const char* const expected[][2] = {
      {"VyrMediaPayload", "RTP Payload Formatting"},
      {"VyrMediaConnection", "Media Connection Management"},
      {"VyrDelayDiffTracker", "Delay Difference Calculation"},
      {"VyrAba", "Automatic Bandwidth Adjustment Framework"},
      {"VyrAbaAlgorithm", "Automatic Bandwidth Adjustment Algorithm"},
      {"VyrTfrcLoss", "TCP-Friendly Rate Control Loss Event Rate Calculation"},
      {"VyrRedRtp", "RED Rtp logging"},
      {"VyrEnergyRanker", "Energy Ranker logging"},
      {"VyrFec", "Forward Error Correction"},
  };
  for (const auto& c : expected) {
    const char* description = VyrLogGetCategoryDescription(c[0]);
    ASSERT_NE(description, nullptr) << c[0];
    EXPECT_EQ(std::string(description), c[1]) << c[0];
  }
  VyrMediaPayloadUninitialize();
  VyrMediaPayloadUninitialize();
  ASSERT_TRUE(VyrMediaPayloadInitialize());
  VyrMediaPayloadUninitialize();
}

}  // namespace
