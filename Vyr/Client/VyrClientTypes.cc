/*
 * Compares payload formats and pairs them with "rtx" partners. The lookup by repaired type also
 * serves the allocator, which passes over a format that already has a partner and leaves its input
 * untouched.
 */
#include "Vyr/Client/VyrClientTypes.h"

// The repaired type is not compared: two "rtx" formats that differ only in associatedPayloadType
// count as the same.
bool VyrClientFormatSame(const VyrClientFormat& a, const VyrClientFormat& b) {
  return a.payloadType == b.payloadType && a.name == b.name && a.clockRate == b.clockRate &&
         a.channels == b.channels;
}

bool VyrClientFindRtxFormat(const std::vector<VyrClientFormat>& formats, int32_t payloadType, VyrClientFormat* out) {
  for (const auto& f : formats) {
    if (f.name == "rtx" && f.associatedPayloadType == payloadType) {
      *out = f;
      return true;
    }
  }
  return false;
}

namespace {

constexpr int32_t kFirstDynamicPayloadType = 96;
constexpr int32_t kLastDynamicPayloadType = 127;
constexpr const char* kRtxName = "rtx";

bool isDynamic(int32_t pt) { return pt >= kFirstDynamicPayloadType && pt <= kLastDynamicPayloadType; }

}  // namespace

std::vector<VyrClientFormat> VyrClientRtxFormatsToAdd(const std::vector<VyrClientFormat>& formats,
                                                      const std::function<bool(const VyrClientFormat&)>& wantsRtx) {
  uint32_t used = 0;  // bit n: type 96 + n
  for (const auto& f : formats) {
    // The range check keeps the shift within 0 to 31; a type such as 8 takes no bit.
    if (isDynamic(f.payloadType)) used |= 1u << (f.payloadType - kFirstDynamicPayloadType);
  }
  std::vector<VyrClientFormat> added;
  for (const auto& f : formats) {
    if (f.associatedPayloadType >= 0 || f.name == kRtxName) continue;
    VyrClientFormat partner;
    if (VyrClientFindRtxFormat(formats, f.payloadType, &partner)) continue;
    // An empty `wantsRtx` adds nothing.
    if (!wantsRtx || !wantsRtx(f)) continue;
    int32_t pt = kFirstDynamicPayloadType;
    while (pt <= kLastDynamicPayloadType && (used & (1u << (pt - kFirstDynamicPayloadType)))) ++pt;
    // A full range leaves the format without a partner: a type outside it
    // would make the description unusable.
    if (pt > kLastDynamicPayloadType) continue;
    // Marked at once so that the next format in this call gets another type: with 96 and 97 in
    // use, the first partner takes 98 and the second 99.
    used |= 1u << (pt - kFirstDynamicPayloadType);
    added.push_back({pt, kRtxName, f.clockRate, 1, f.payloadType});
  }
  return added;
}
