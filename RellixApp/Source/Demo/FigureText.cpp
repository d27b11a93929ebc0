/*
 * Turns raw numbers into short printable phrases. Each function settles its special values first,
 * so the general format sees ordinary ones, and the stall text reuses the count text for its
 * plural.
 */
#include "RellixApp/Source/Demo/FigureText.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr double kFullScale = 32767.0;

}  // namespace

std::string FigureTextCount(int64_t count, const std::string& one, const std::string& many) {
  if (count == 0) return "no " + many;
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string FigureTextLost(int64_t lost) {
  if (lost >= 0) return std::to_string(lost) + " lost";
  return "0 lost (" + std::to_string(-lost) + " came twice)";
}

std::string FigureTextLevel(int level) {
  if (level < 0) return "level unknown";
  if (level == 0) return "silent";
  char text[32];
  // Decibels against full scale: 32767 gives 0.0, half of it about -6.0, and 1 about -90.3. Zero
  // has to be gone by here, as its logarithm is minus infinity.
  std::snprintf(text, sizeof text, "peak %.1f dBFS", 20.0 * std::log10(level / kFullScale));
  return text;
}

std::string FigureTextStalls(int overThreeFrames, int overLate) {
  if (overThreeFrames == 0 && overLate == 0) return "no stalls";
  std::string text = FigureTextCount(overThreeFrames, "stall", "stalls") + " over 3 frames";
  return text + " (" + std::to_string(overLate) + " over 150 ms late)";
}
