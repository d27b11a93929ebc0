/*
 * Works out encoder figures from the arguments alone, with no state between calls. The bit rate is
 * read off a curve of straight lines over macroblocks per second, scaled for the frame rate and
 * then the layer count, cut to whole kbps and held above a floor. Packet classes come from a small
 * table with a fallback outside it.
 */
#include "Vyr/Video/H264/PlugIn/Client/VyrH264SvcEncoderRates.h"

namespace {

struct Segment {
  uint32_t upTo;
  uint32_t endValue[2];
  uint32_t slope[2];
};

// Each segment is the line through its upper end; the last one goes on.
constexpr Segment kSegments[] = {
    {9000, {100000, 500000}, {7, 40}},
    {11880, {200000, 670000}, {34, 59}},
    {36000, {320000, 950000}, {4, 11}},
    {108000, {1000000, 2000000}, {9, 14}},
};
constexpr Segment kLast = {243000, {1900000, 4000000}, {6, 14}};
constexpr uint32_t kFirstSegmentEnd = 2250;
constexpr uint32_t kFirstSegmentStep = 1688;
constexpr uint32_t kFirstSegmentDrop = 40000;
constexpr uint32_t kFirstSegmentEndValue[2] = {50000, 230000};
constexpr uint32_t kFloorKbps[2] = {50, 110};
constexpr uint32_t kReferenceFrameRate = 30;
constexpr uint32_t kMaxFrameRate = 122;
constexpr uint32_t kMacroblockPixels = 256;

}  // namespace

uint32_t VyrH264SvcEncoderBitRate(VyrH264BitRateCurve curve, uint32_t width, uint32_t height, uint32_t frameRate,
                                  uint32_t spatialLayers) {
  const int c = curve == VYR_H264_BIT_RATE_MAX ? 1 : 0;
  // Counted at 30 frames whatever frameRate is: 1280x720 gives 108000, the end of the fourth
  // segment, so 1000000 nominal.
  const uint32_t m = kReferenceFrameRate * width * height / kMacroblockPixels;
  uint32_t v = 0;
  if (m <= kFirstSegmentEnd) {
    // The division is whole, so this is a step and not a slope: 1 for m up to 562, 0 above.
    // Nominal is thus 10000 or 50000, and the floor lifts the first.
    v = kFirstSegmentEndValue[c] - kFirstSegmentDrop * ((kFirstSegmentEnd - m) / kFirstSegmentStep);
  } else {
    const Segment* s = &kLast;
    for (const Segment& candidate : kSegments) {
      if (m <= candidate.upTo) {
        s = &candidate;
        break;
      }
    }
    // Unsigned wrap-around carries the last line on past its end.
    v = s->endValue[c] - s->slope[c] * (s->upTo - m);
  }
  // 0 or a rate above 122 counts as 30 and leaves v alone. 60 frames turn 1000000 into 1500000, 15
  // frames into 700000.
  const uint32_t f = frameRate == 0 || frameRate > kMaxFrameRate ? kReferenceFrameRate : frameRate;
  if (f > kReferenceFrameRate) {
    v += ((f - kReferenceFrameRate) * v + f / 2) / f;
  } else if (f < kReferenceFrameRate) {
    v -= ((kReferenceFrameRate - f) * v + 25) / 50;
  }
  if (spatialLayers >= 3) {
    v += (15 * v + 50) / 100;
  } else if (spatialLayers == 1) {
    v -= (13 * v + 50) / 100;
  }
  uint32_t kbps = v / 1000;
  if (kbps < kFloorKbps[c]) kbps = kFloorKbps[c];
  return kbps * 1000;
}

VyrH264PacketClass VyrH264SvcPacketClassify(uint32_t spatialLayer, uint32_t temporalId, uint32_t sourceType,
                                            bool intraStart) {
  struct Row {
    uint32_t priority;
    uint8_t videoDrop;
    uint8_t otherDrop;
  };
  static constexpr Row kTable[2][4] = {
      {{2, 1, 1}, {1, 2, 2}, {1, 3, 3}, {0, 5, 5}},
      {{2, 1, 1}, {1, 3, 2}, {0, 4, 3}, {0, 6, 5}},
  };
  VyrH264PacketClass out;
  // Keeps both table indices in range; spatial layer 2 at temporal level 1, say, takes the
  // fallback {0, 7}.
  if (spatialLayer <= 1 && temporalId <= 3) {
    const Row& r = kTable[spatialLayer][temporalId];
    out.priority = r.priority;
    out.dropCategory = sourceType == 0 ? r.videoDrop : r.otherDrop;
  } else if (temporalId == 0) {
    out = {2, 1};
  } else {
    out = {0, 7};
  }
  // Only the drop category changes; the priority stays that of the layer.
  if (intraStart) out.dropCategory = 0;
  return out;
}

uint32_t VyrH264QualityLevel(uint32_t qp) {
  if (qp < 18) return 4;
  if (qp <= 22) return 3;
  if (qp <= 32) return 2;
  return 1;
}
