// The codec-independent half of one remote source: it finds or makes the
// decoder of each packet's payload type through the decoder plug-ins,
// recovers retransmitted packets from RTX (RFC 4588), keeps receive
// statistics, asks for NACK and FIR on the decoder's behalf, maps RTP time
// to wall-clock and elapsed time, and delivers decoded frames.
//
// Packets arrive on the connection's receive thread, decoders call back
// from theirs, the SDK thread reads statistics. `lock` guards the fields
// below it; decoder operations run with a reference and without the lock.
// The session's remote-source lock is taken before it where both are needed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Vyr/Client/VyrCodecPlugIn.h"
#include "Vyr/RateShaper/VyrRateTracker.h"

struct VyrClientMediaSession;

constexpr int32_t VYR_CLIENT_NO_RTX_PAYLOAD_TYPE = 257;
constexpr uint32_t VYR_CLIENT_DEFAULT_CLOCK_RATE = 90000;

struct VyrClientReceiverStats {
  uint32_t bytesReceived = 0;
  uint32_t payloadBytesReceived = 0;
  uint32_t packetsReceived = 0;
  uint32_t decoderCounters[3] = {};
  uint32_t firsSent = 0;
  uint32_t nacksSent = 0;
  uint32_t newNacks = 0;
  uint32_t packetsRecovered = 0;
  uint32_t framesDelivered = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  // Filled when read: bits and packets over the last second, and what the
  // link's RTCP session counted lost.
  uint32_t bitRate = 0;
  uint32_t packetRate = 0;
  uint32_t lossCount = 0;
  uint32_t lossFraction = 0;
};

struct VyrClientReceiver {
  // Recursive: switching decoders installs and removes the decoder under
  // this lock, and a decoder may call its receiver back from those
  // operations (a frame, a NACK or FIR), which takes it again.
  std::recursive_mutex lock;
  VyrClientSourceDescription source;
  VyrClientReceiverStats stats;
  VyrRateTracker receivedBits;
  VyrRateTracker receivedPackets;
  VyrDecoder* decoder = nullptr;
  bool switching = false;
  int32_t payloadType = VYR_CLIENT_NO_PAYLOAD_TYPE;
  int32_t rtxPayloadType = VYR_CLIENT_NO_RTX_PAYLOAD_TYPE;
  VyrTime reportWallTime = VYR_TIME_INFINITE;
  uint32_t reportRtpTimestamp = 0;
  VyrTime elapsed = VYR_TIME_INFINITE;
  uint32_t elapsedRtpTimestamp = 0;
  bool inDecoderCache = false;
  VyrClientMediaSession* session = nullptr;  // owns the receiver's map entries; outlives it
  // The session while it lives, null once it is destroyed: a holder may
  // let the last reference go after that, and the session is told only
  // while it is there.
  std::shared_ptr<std::atomic<VyrClientMediaSession*>> sessionAlive;
  uint32_t index = 0;
};

std::shared_ptr<VyrClientReceiver> VyrClientReceiverCreate(const VyrClientSourceDescription& source,
                                                           VyrClientMediaSession* session, uint32_t index);
void VyrClientReceiverDestroy(VyrClientReceiver* r);

void VyrClientReceiverReceivePacket(VyrClientReceiver* r, const VyrRtpHeader& header,
                                    const std::vector<uint8_t>& payload);
// The decoder with a reference (release with VyrDecoderRelease), or null.
VyrDecoder* VyrClientReceiverGetDecoder(VyrClientReceiver* r, int32_t payloadType, bool isSecondary);
void VyrClientReceiverDestroyDecoder(VyrClientReceiver* r);
bool VyrClientReceiverSendFir(VyrClientReceiver* r);
bool VyrClientReceiverClearFir(VyrClientReceiver* r);
bool VyrClientReceiverSendNack(VyrClientReceiver* r, uint16_t sequence);
bool VyrClientReceiverClearNack(VyrClientReceiver* r, uint16_t sequence);
bool VyrClientReceiverIsNacking(VyrClientReceiver* r, uint16_t sequence);
bool VyrClientReceiverSetNackWindow(VyrClientReceiver* r, uint32_t count);
// `ntp` is the report's 64-bit NTP time; 0 removes the mapping.
void VyrClientReceiverProcessSenderReport(VyrClientReceiver* r, uint64_t ntp, uint32_t rtpTimestamp);
VyrTime VyrClientReceiverGetWallTime(VyrClientReceiver* r, uint32_t rtpTimestamp);
VyrTime VyrClientReceiverGetElapsedTime(VyrClientReceiver* r, uint32_t rtpTimestamp, uint32_t clockRate);
void VyrClientReceiverProcessMedia(VyrClientReceiver* r, const VyrVideoFrame& frame);
void VyrClientReceiverAddStatistic(VyrClientReceiver* r, uint32_t index, uint32_t amount);
VyrClientReceiverStats VyrClientReceiverGetStats(VyrClientReceiver* r);
