/*
 * Reads the 4-byte SVC NAL unit header, manages PACSI records, and builds the sorted list of
 * temporal-layer-0 DQs that the packet tracker takes its picture bounds from.
 */
#include "Vyr/Video/H264/Payload/VyrH264SvcNal.h"

#include <algorithm>

bool VyrH264SvcNalHeaderParse(const uint8_t* data, size_t length, VyrH264SvcNalHeader* out) {
  if (!data || length < 4) return false;
  // Filled locally, so a refused header leaves `*out` untouched.
  VyrH264SvcNalHeader h;
  h.forbiddenBit = data[0] >> 7;
  h.nalRefIdc = (data[0] >> 5) & 3;
  h.nalUnitType = data[0] & 0x1F;
  h.svcExtensionFlag = data[1] >> 7;
  h.idrFlag = (data[1] >> 6) & 1;
  h.priorityId = data[1] & 0x3F;
  h.noInterLayerPredFlag = data[2] >> 7;
  h.dependencyId = (data[2] >> 4) & 7;
  h.qualityId = data[2] & 0x0F;
  h.temporalId = data[3] >> 5;
  h.useRefBasePicFlag = (data[3] >> 4) & 1;
  h.discardableFlag = (data[3] >> 3) & 1;
  h.outputFlag = (data[3] >> 2) & 1;
  h.reservedThree2Bits = data[3] & 3;
  if (h.svcExtensionFlag != 1 || h.reservedThree2Bits != 3) return false;
  *out = h;
  return true;
}

void VyrH264PacsiInitialize(VyrH264Pacsi* p) {
  *p = VyrH264Pacsi{};
  p->header.nalUnitType = 30;
}

bool VyrH264PacsiConstruct(VyrH264Pacsi* p) {
  VyrH264PacsiInitialize(p);
  return true;
}

void VyrH264PacsiDestroy(VyrH264Pacsi* p) {
  p->seiNalUnits.clear();
  p->seiNalUnits.shrink_to_fit();
}

// Replaces the whole header, including the type 30 set by the initialiser.
void VyrH264PacsiCopyHeader(VyrH264Pacsi* p, const VyrH264SvcNalHeader& h) { p->header = h; }

// Layers 0, 16 and 32 at temporal level 0 with 32 absent give {0, 16}. Duplicates are dropped, and
// sorting puts the lowest DQ first and the highest last. The result may be empty, which the caller
// must check.
bool VyrH264DqTableBuild(const VyrH264Ssei& ssei, const VyrH264LnpSei* lnp, VyrH264DqTable* out) {
  out->tl0Dq.clear();
  for (const VyrH264SvcLayer& l : ssei.layers) {
    if (l.temporalId != 0) continue;
    if (lnp && std::find(lnp->absentDq.begin(), lnp->absentDq.end(), l.dq) != lnp->absentDq.end()) continue;
    if (std::find(out->tl0Dq.begin(), out->tl0Dq.end(), l.dq) == out->tl0Dq.end()) out->tl0Dq.push_back(l.dq);
  }
  std::sort(out->tl0Dq.begin(), out->tl0Dq.end());
  return true;
}
