// The figures the main job prints, in a user's words: plurals, a loss that
// copies push below zero, sound levels and the video's stalls.
#include "RellixApp/Source/Demo/FigureText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(FigureText, CountsLossesLevelsAndStallsReadAsWords) {
  struct Case {
    std::string got;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {FigureTextCount(0, "conversation", "conversations"), "no conversations"},
      {FigureTextCount(1, "conversation", "conversations"), "1 conversation"},
      {FigureTextCount(2, "conversation", "conversations"), "2 conversations"},
      {FigureTextLost(0), "0 lost"},
      {FigureTextLost(7), "7 lost"},
      // More came than were sent: the cumulative loss of a stream with
      // duplicates.
      {FigureTextLost(-2), "0 lost (2 came twice)"},
      {FigureTextLost(-1), "0 lost (1 came twice)"},
      {FigureTextLevel(32767), "peak 0.0 dBFS"},
      {FigureTextLevel(5657), "peak -15.3 dBFS"},
      {FigureTextLevel(1), "peak -90.3 dBFS"},
      {FigureTextLevel(0), "silent"},
      {FigureTextLevel(-1), "level unknown"},
      {FigureTextStalls(0, 0), "no stalls"},
      {FigureTextStalls(1, 0), "1 stall over 3 frames (0 over 150 ms late)"},
      {FigureTextStalls(3, 2), "3 stalls over 3 frames (2 over 150 ms late)"},
      {FigureTextStalls(0, 1), "no stalls over 3 frames (1 over 150 ms late)"},
  };
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].got, cases[i].expected) << "case " << i;
}

}  // namespace
