/*
 * Holds the alias table and the linear search that maps an alias to its canonical code.
 */
#include "yuv/fourcc.h"

namespace yuv {

const FourccAlias kFourccAliases[kFourccAliasCount] = {
    {FourccOf("IYUV"), kFourccI420}, {FourccOf("YU16"), kFourccI422}, {FourccOf("YU24"), kFourccI444},
    {FourccOf("YUYV"), kFourccYUY2}, {FourccOf("yuvs"), kFourccYUY2}, {FourccOf("HDYC"), kFourccUYVY},
    {FourccOf("2vuy"), kFourccUYVY}, {FourccOf("JPEG"), kFourccMJPG}, {FourccOf("dmb1"), kFourccMJPG},
    {FourccOf("BA81"), kFourccBGGR}, {FourccOf("RGB3"), kFourccRAW},  {FourccOf("BGR3"), kFourcc24BG},
};

uint32_t ResolveFourccAlias(uint32_t fourcc) {
  // The result is not looked up again, so each entry must name a canonical code directly. Codes
  // compare as whole numbers, so case matters.
  for (const FourccAlias& pair : kFourccAliases) {
    if (pair.alias == fourcc) return pair.canonical;
  }
  return fourcc;
}

}  // namespace yuv
