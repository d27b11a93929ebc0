// The one place the golden-image tests' tolerance is stated: a pixel
// counts as different when any channel is more than kGoldenFuzzPercent off
// (ImageMagick's -fuzz), and a render matches its golden when at most
// kGoldenMaxDifferentPixels pixels differ. The fonts and the rasteriser are
// pinned, so a render normally matches exactly; the slack absorbs a
// different cairo or pixman build rounding an antialiased edge.
#pragma once

namespace plat::golden {

inline constexpr double kGoldenFuzzPercent = 2.0;
inline constexpr long kGoldenMaxDifferentPixels = 40;

}  // namespace plat::golden
