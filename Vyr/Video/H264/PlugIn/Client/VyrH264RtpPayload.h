// The RTP payload forms of H.264 and its scalable extension as this plug-in
// sends and reads them: NAL units cut out of an Annex B stream, single NAL
// unit packets, STAP-A aggregates, FU-A fragments, the PACSI NAL unit, SEI
// messages with their RBSP, and the layer identifiers of a NAL unit.
//
// Plain functions over byte vectors: no state, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Vyr/Video/H264/Payload/VyrH264SvcNal.h"

enum VyrH264NalType : uint8_t {
  VYR_H264_NAL_SLICE = 1,
  VYR_H264_NAL_IDR = 5,
  VYR_H264_NAL_SEI = 6,
  VYR_H264_NAL_SPS = 7,
  VYR_H264_NAL_PPS = 8,
  VYR_H264_NAL_PREFIX = 14,
  VYR_H264_NAL_SUBSET_SPS = 15,
  VYR_H264_NAL_SLICE_EXT = 20,
  VYR_H264_NAL_STAP_A = 24,
  VYR_H264_NAL_FU_A = 28,
  VYR_H264_NAL_PACSI = 30,
};

// SEI payload types read or written here.
enum VyrH264SeiType : uint32_t {
  VYR_H264_SEI_SCALABILITY_INFO = 24,
  VYR_H264_SEI_LAYERS_NOT_PRESENT = 28,
};

// The 2-byte size field in front of every NAL unit of a STAP-A and of the
// SEI NAL units inside a PACSI.
constexpr size_t VYR_H264_STAP_SIZE_FIELD = 2;
constexpr size_t VYR_H264_FU_HEADER_SIZE = 2;
constexpr size_t VYR_H264_SVC_HEADER_SIZE = 4;

inline uint8_t VyrH264NalType(uint8_t first) { return first & 0x1F; }

using VyrH264Nal = std::vector<uint8_t>;

// The NAL units of an Annex B byte stream (3- or 4-byte start codes), each
// without its start code; trailing zero bytes of a unit are kept off.
std::vector<VyrH264Nal> VyrH264SplitAnnexB(const uint8_t* data, size_t size);

// F is the OR of the units' F bits, NRI their largest; false for an empty
// list or a unit larger than the size field holds.
bool VyrH264StapABuild(const std::vector<VyrH264Nal>& nals, std::vector<uint8_t>* out);
// The (offset, length) of each aggregated unit; false unless the payload is
// a STAP-A whose sizes add up exactly and none is 0.
struct VyrH264NalSpan {
  size_t offset = 0;
  size_t length = 0;
};
bool VyrH264StapAParse(const uint8_t* data, size_t size, std::vector<VyrH264NalSpan>* out);

// FU-A fragments of one NAL unit, none longer than maxPayload (at least 3).
std::vector<std::vector<uint8_t>> VyrH264FuABuild(const VyrH264Nal& nal, size_t maxPayload);
struct VyrH264FuA {
  bool start = false;
  bool end = false;
  uint8_t nalHeader = 0;  // the fragmented unit's rebuilt first byte
  size_t dataOffset = VYR_H264_FU_HEADER_SIZE;
};
bool VyrH264FuAParse(const uint8_t* data, size_t size, VyrH264FuA* out);

// The 4-byte SVC NAL unit header (the type byte and three extension bytes).
void VyrH264SvcNalHeaderWrite(const VyrH264SvcNalHeader& h, uint8_t out[VYR_H264_SVC_HEADER_SIZE]);

// PACSI (type 30): the SVC header, X Y T A P C S E, TL0PICIDX and IDRPICID
// when Y, DONC when T, then the SEI NAL units it carries.
VyrH264Nal VyrH264PacsiBuild(const VyrH264Pacsi& p);
bool VyrH264PacsiParse(const uint8_t* data, size_t size, VyrH264Pacsi* out);

// RBSP of a NAL unit payload (emulation prevention bytes removed) and back.
std::vector<uint8_t> VyrH264ToRbsp(const uint8_t* data, size_t size);
std::vector<uint8_t> VyrH264FromRbsp(const std::vector<uint8_t>& rbsp);

// One SEI message of an SEI NAL unit.
struct VyrH264SeiMessage {
  uint32_t payloadType = 0;
  std::vector<uint8_t> payload;
};
// The messages of an SEI RBSP (after the NAL header byte); false when a
// message runs past the end.
bool VyrH264SeiScan(const std::vector<uint8_t>& rbsp, std::vector<VyrH264SeiMessage>* out);

// A layer of the scalability information SEI as this system writes it:
// identifiers and the picture size.
struct VyrH264SseiLayer {
  uint8_t dependencyId = 0;
  uint8_t qualityId = 0;
  uint8_t temporalId = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};
// A whole SEI NAL unit holding one scalability information message.
VyrH264Nal VyrH264SseiBuild(const std::vector<VyrH264SseiLayer>& layers);
// False for a message that uses parts this system never sends (priority
// layers, sub-pictures, regions, conversions) or runs short.
bool VyrH264SseiParse(const std::vector<uint8_t>& payload, std::vector<VyrH264SseiLayer>* out);
// The SEI NAL unit's scalability layers, when it has a readable message.
bool VyrH264SseiFromNal(const uint8_t* data, size_t size, std::vector<VyrH264SseiLayer>* out);

// Layer identifiers and the intra flag of a NAL unit that carries them (a
// prefix, an SVC slice or a PACSI); false for others.
struct VyrH264LayerIds {
  uint8_t temporalId = 0;
  uint8_t dependencyId = 0;
  uint8_t qualityId = 0;
  bool idr = false;
};
bool VyrH264NalLayerIds(const uint8_t* data, size_t size, VyrH264LayerIds* out);
// A slice of an intra picture or a parameter set.
bool VyrH264NalIsIntra(const uint8_t* data, size_t size);
