// H.264 SVC pieces the packet tracker reads: the 4-byte SVC NAL unit header,
// the PACSI record, and the scalability information and layers-not-present
// SEI as the lists of layers they describe, with the DQ table (lowest and
// highest DQ of temporal layer 0) built from them.
//
// Plain values: no thread owns them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct VyrH264SvcNalHeader {
  uint8_t forbiddenBit = 0;
  uint8_t nalRefIdc = 0;
  uint8_t nalUnitType = 0;
  uint8_t svcExtensionFlag = 0;
  uint8_t idrFlag = 0;
  uint8_t priorityId = 0;
  uint8_t noInterLayerPredFlag = 0;
  uint8_t dependencyId = 0;
  uint8_t qualityId = 0;
  uint8_t temporalId = 0;
  uint8_t useRefBasePicFlag = 0;
  uint8_t discardableFlag = 0;
  uint8_t outputFlag = 0;
  uint8_t reservedThree2Bits = 0;
};

// False unless 32 bits are there, the extension flag is 1 and the reserved
// bits are 3.
bool VyrH264SvcNalHeaderParse(const uint8_t* data, size_t length, VyrH264SvcNalHeader* out);

// The PACSI NAL unit (type 30): its header, flags, TL0PICIDX, IDRPICID and
// the SEI NAL units it contains.
struct VyrH264Pacsi {
  VyrH264SvcNalHeader header;
  uint8_t x = 0, y = 0, a = 0, p = 0, c = 0, s = 0, e = 0;
  uint8_t tl0PicIdx = 0;
  uint16_t idrPicId = 0;
  std::vector<std::vector<uint8_t>> seiNalUnits;
};

void VyrH264PacsiInitialize(VyrH264Pacsi* p);
bool VyrH264PacsiConstruct(VyrH264Pacsi* p);
void VyrH264PacsiDestroy(VyrH264Pacsi* p);
void VyrH264PacsiCopyHeader(VyrH264Pacsi* p, const VyrH264SvcNalHeader& h);

struct VyrH264SvcLayer {
  uint8_t dq = 0;  // dependency id x 16 + quality id; 255 is invalid
  uint8_t temporalId = 0;
};

// Scalability information SEI: the layers of the stream.
struct VyrH264Ssei {
  std::vector<VyrH264SvcLayer> layers;
};

// Layers-not-present SEI: the DQs absent from this access unit.
struct VyrH264LnpSei {
  std::vector<uint8_t> absentDq;
};

// The temporal-layer-0 layers present, in DQ order.
struct VyrH264DqTable {
  std::vector<uint8_t> tl0Dq;
};

bool VyrH264DqTableBuild(const VyrH264Ssei& ssei, const VyrH264LnpSei* lnp, VyrH264DqTable* out);
