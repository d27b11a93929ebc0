// Asking again for every lost packet of a layered stream wastes the link on
// frames nobody decodes, so this tracker sorts the gaps of one H.264 SVC
// stream: a gap in the base temporal layer is worth a retransmission, a gap
// inside one base period only cost enhancement frames, and an IDR start
// makes everything missing before it moot.
//
// Not locked here: its only caller, the SVC decoder plug-in, already holds
// a lock of its own around each call, inside which the callbacks come.
#pragma once

#include <cstdint>
#include <vector>

#include "Vyr/Video/H264/Payload/VyrH264SvcNal.h"

enum {
  VYR_H264_SVC_PACKET_TRACKER_UNMENTIONED = 0,
  VYR_H264_SVC_PACKET_TRACKER_MISSING = 1,
  VYR_H264_SVC_PACKET_TRACKER_TENTATIVE_MISSING = 2,
  VYR_H264_SVC_PACKET_TRACKER_RECEIVED = 3,
  VYR_H264_SVC_PACKET_TRACKER_NOT_NEEDED = 4,
  VYR_H264_SVC_PACKET_TRACKER_PURGED = 5,
  VYR_H264_SVC_PACKET_TRACKER_TENTATIVE_PURGED = 6,
  VYR_H264_SVC_PACKET_TRACKER_DESTRUCTED = 7,
};

// The layer and PACSI fields of one packet.
struct VyrH264SvcPacketInfo {
  uint8_t dependencyId = 0;
  uint8_t qualityId = 0;
  uint8_t temporalId = 0;
  bool idrFlag = false;
  uint8_t tl0PicIdx = 0;
  uint16_t idrPicId = 0;
  bool startFlag = false;
  bool endFlag = false;
};

struct VyrH264SvcPacketTracker;
using VyrH264SvcNeededCb = void (*)(VyrH264SvcPacketTracker* t, uint16_t seq);
using VyrH264SvcNotNeededCb = void (*)(VyrH264SvcPacketTracker* t, uint16_t seq, int reason);

struct VyrH264SvcPacketEntry {
  int32_t state = VYR_H264_SVC_PACKET_TRACKER_UNMENTIONED;
  uint16_t seq = 0;
  bool missingNew = false;
  bool calledNeeded = false;
  VyrH264LnpSei lnpSei;
  bool hasLnpSei = false;
  uint8_t startDq = 0, endDq = 0;
  bool dqBoundsValid = false;
  VyrH264SvcPacketInfo info;
};

struct VyrH264SvcPacketTracker {
  std::vector<VyrH264SvcPacketEntry> packetEntries;
  VyrH264SvcNeededCb neededCb = nullptr;
  VyrH264SvcNotNeededCb notNeededCb = nullptr;
  VyrH264Ssei ssei;
  bool haveSsei = false;
  uint16_t sseiSeq = 0;
  bool sseiValid = false;
  bool completedValid = false;
  uint32_t lastCompletedIdx = 0;
  uint32_t lastIdx = 0;
  uint32_t maxEntries = 0;
  void* userData = nullptr;
};

bool VyrH264SvcPacketTrackerInitialize();
// Null when maxEntries is 32768 or more (or 0).
VyrH264SvcPacketTracker* VyrH264SvcPacketTrackerConstruct(uint32_t maxEntries, VyrH264SvcNeededCb neededCb,
                                                          VyrH264SvcNotNeededCb notNeededCb, void* userData);
void VyrH264SvcPacketTrackerDestruct(VyrH264SvcPacketTracker* t);
// Returns false for a stream that contradicts itself; a repeat or a packet
// older than the ring reaches sets *ignore instead.
bool VyrH264SvcPacketTrackerPacketReceived(VyrH264SvcPacketTracker* t, uint16_t seq, const VyrH264SvcPacketInfo& info,
                                           const VyrH264Ssei* ssei, const VyrH264LnpSei* lnp, bool* ignore);
