#include "Vyr/Client/VyrClientTypes.h"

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
