// Golden-image checks: a render written as a PNG compared with its golden
// through ImageMagick's compare (peer:compare, label golden). With
// RELLIX_UPDATE_GOLDENS=1 the render replaces the golden instead and the
// test is skipped (the tools/make-*-goldens.sh scripts run it so).
//
// The tolerance is stated once here: a pixel counts as different when any
// channel is more than kGoldenFuzzPercent off (compare's -fuzz), and a
// render matches when at most kGoldenMaxDifferentPixels pixels differ. The
// fonts and the rasteriser are pinned, so a render normally matches
// exactly; the slack absorbs a different cairo or pixman build rounding an
// antialiased edge.
//
// The test's thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace rellix::test {

inline constexpr double kGoldenFuzzPercent = 2.0;
inline constexpr long kGoldenMaxDifferentPixels = 40;

// Writes the render with `renderToPng(path)` into a scratch folder and
// compares it with `goldenFolder/name`; a mismatch keeps the render and the
// difference image and names the folder.
void ExpectRenderMatchesGolden(const std::function<bool(const std::string& path)>& renderToPng,
                               const std::filesystem::path& goldenFolder, const std::string& name);

}  // namespace rellix::test
