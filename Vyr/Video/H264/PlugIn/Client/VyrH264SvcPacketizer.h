// Turns one encoded access unit into RTP payloads: the PACSI in front of
// every SVC packet, the parameter sets and the scalability information in
// front of an intra frame, one slice (with its prefix NAL unit) per packet,
// aggregated into a STAP-A when the leading units fit, a unit too large for
// one payload cut into FU-A fragments, and each payload's send attributes.
//
// Owned by the encoder plug-in; used under its lock on the encoder thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Vyr/Client/VyrClientTypes.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrH264RtpPayload.h"

struct VyrH264SvcCodedSlice {
  VyrH264Nal prefix;  // empty for plain H.264 and the enhancement layers
  VyrH264Nal slice;
};

struct VyrH264SvcCodedLayer {
  uint8_t spatialLayer = 0;
  uint8_t temporalId = 0;
  uint8_t dependencyId = 0;
  uint8_t qualityId = 0;
  uint8_t tl0PicIdx = 0;
  uint16_t idrPicId = 0;
  bool intra = false;
  std::vector<VyrH264SvcCodedSlice> slices;
};

struct VyrH264SvcCodedFrame {
  bool intra = false;
  std::vector<VyrH264Nal> parameterSets;  // SPS, subset SPS and PPS, in stream order
  std::vector<VyrH264SvcCodedLayer> layers;  // spatial layers, lowest first
};

enum VyrH264PacketizationMode : int32_t {
  VYR_H264_PACKETIZATION_AUTO = -1,
  VYR_H264_PACKETIZATION_SINGLE_NAL = 0,
  VYR_H264_PACKETIZATION_NON_INTERLEAVED = 1,
};

enum VyrH264PacketizeResult {
  VYR_H264_PACKETIZE_SENT = 0,
  // A layer broke the TL0PICIDX sequence: its packets were dropped and the
  // next frame must be intra.
  VYR_H264_PACKETIZE_TL0_BROKEN = 1,
  VYR_H264_PACKETIZE_MODE_UNSUPPORTED = 2,
};

// Hands one payload on; returns the bytes the sender took.
using VyrH264SendPayload = std::function<uint32_t(const std::vector<uint8_t>& payload,
                                                  const VyrEncoderPacketInfo& info, bool newFrame)>;

struct VyrH264SvcPacketizer {
  bool svc = true;
  int32_t packetizationMode = VYR_H264_PACKETIZATION_AUTO;
  size_t maxPacketPayload = 1200;
  uint32_t sourceType = 0;
  // Forward error correction per spatial layer: the base layer only.
  bool fecPerSpatialLayer[3] = {true, false, false};
  bool includeScalabilitySei = false;
  VyrH264Nal scalabilitySei;  // written by the encoder at each configuration
  uint8_t lastTl0 = 0;
  uint32_t sentBytes = 0;
};

int32_t VyrH264SvcPacketizerMode(const VyrH264SvcPacketizer& p);
// The bytes that the parameter sets and the scalability SEI add to the
// first packet of an intra frame (each with its 2-byte STAP-A size field).
size_t VyrH264SvcPacketizerIntraOverhead(const VyrH264SvcPacketizer& p, const VyrH264SvcCodedFrame& frame);
VyrH264PacketizeResult VyrH264SvcPacketizeFrame(VyrH264SvcPacketizer* p, const VyrH264SvcCodedFrame& frame,
                                                uint32_t timestampIncrement, VyrTime captureTime,
                                                const VyrH264SendPayload& send);
