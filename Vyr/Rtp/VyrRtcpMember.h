// A member of an RTP session as its RTCP session knows it: what we received
// from it (sequence numbers, jitter, its last SR) for our reports about it,
// its NACK tracker while we track NACKs for it with what the tracker starts
// from, and what it last reported about our own source (loss, round trip).
//
// No lock: the RTCP session keeps its members under its own lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Vyr/Rtp/VyrNackTracker.h"
#include "Vyr/Rtp/VyrRtcpCompound.h"
#include "Vyr/Rtp/VyrRtcpSourcePackets.h"

constexpr int64_t VYR_RTCP_UNKNOWN_ROUND_TRIP = -1;

// RFC 3550's receive statistics of one source (its appendix A.1, A.3, A.8).
struct VyrRtcpReceiveStatistics {
  bool started = false;
  uint16_t baseSequence = 0;
  uint16_t maxSequence = 0;
  uint32_t cycles = 0;  // sequence wraps, counted in units of 65536
  uint32_t received = 0;
  uint32_t expectedPrior = 0;
  uint32_t receivedPrior = 0;
  int64_t lastTransit = 0;
  bool hasTransit = false;
  uint64_t jitterQ4 = 0;  // jitter in clock ticks times 16
};

struct VyrRtcpMember {
  uint32_t ssrc = 0;
  std::string cname;
  std::string name;
  bool sentRtp = false;  // a sender we report on
  // RTP came from it, or its own CNAME: what it reports is believed.
  bool validated = false;
  bool left = false;
  std::string byeReason;
  int64_t lastHeardNanos = 0;  // RTP or RTCP from it, monotonic
  int64_t lastRtpNanos = 0;
  VyrRtcpReceiveStatistics receive;
  uint32_t clockRate = 0;
  // Its last SR: the middle NTP bits and when it came (wall clock).
  uint32_t lastSenderReport = 0;
  int64_t lastSenderReportArrivalWall = 0;
  VyrRtcpSourcePackets packets;
  std::unique_ptr<VyrNackTracker> nackTracker;
  uint32_t nackWindow = 0;
  // What it last reported about our source.
  bool reportedOnUs = false;
  VyrRtcpReportBlock reportAboutUs;
  int64_t roundTripNanos = VYR_RTCP_UNKNOWN_ROUND_TRIP;
};

// Counts one received packet into the statistics (the sequence and the
// interarrival jitter of RFC 3550, `arrivalTicks` on the media clock).
void VyrRtcpReceiveStatisticsUpdate(VyrRtcpReceiveStatistics* s, uint16_t sequence, uint32_t rtpTimestamp,
                                    int64_t arrivalTicks);
uint32_t VyrRtcpReceiveStatisticsExtendedMax(const VyrRtcpReceiveStatistics& s);
int64_t VyrRtcpReceiveStatisticsCumulativeLost(const VyrRtcpReceiveStatistics& s);
// The report block about the source; moves the "prior" marks (so the
// fraction lost covers the time since the last report).
VyrRtcpReportBlock VyrRtcpReceiveStatisticsMakeReport(VyrRtcpReceiveStatistics* s, uint32_t ssrc);
