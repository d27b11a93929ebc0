// The H.264 SVC and plain H.264 decoder plug-in: the SVC packet tracker in
// front of the decoder front end: a retransmission is requested only for a
// lost packet of a layer being decoded, and a packet the tracker abandons
// turns into an intra request.
//
// Threads: the receiver's thread calls processPacket, which updates the
// tracker under the base part's lock (the tracker's callbacks run inside
// that update) and hands the packet to the front end's dispatcher.
#pragma once

#include "Vyr/Video/H264/Payload/VyrH264SvcPacketTracker.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrSvcDecoder.h"

constexpr uint32_t VYR_H264_TRACKER_PACKETS = 1024;

struct VyrH264SvcDecoderPlugIn : VyrSvcDecoder {
  VyrH264SvcPacketTracker* tracker = nullptr;
};

const VyrDecoderPlugIn* VyrH264SvcDecoderPlugInGetTable();
// The word logged for a tracker reason.
const char* VyrH264SvcTrackerReasonText(int reason);
// The decode entry with its answer: false for a packet without payload.
bool VyrH264SvcDecoderPlugInDecode(VyrDecoder* d, const VyrRtpHeader& header, const std::vector<uint8_t>& payload);
