// Feedback of the vendor's own in RTCP: bandwidth feedback as RTPFB format
// 30, and application-layer feedback as PSFB format 15 — tagged "Vy" and
// carrying kind 1 (ABAFB) or 2 (ALBR); other kinds travel as raw bytes.
// Also the generic NACK record the NACK tracker builds. Records are plain
// values; the readers check every length against the message before they
// read.
//
// No state of its own: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint8_t VYR_RTCP_RTPFB = 205;
constexpr uint8_t VYR_RTCP_PSFB = 206;
constexpr uint8_t VYR_RTCP_RTPFB_NACK = 1;
constexpr uint8_t VYR_RTCP_RTPFB_ABAFB = 30;
constexpr uint8_t VYR_RTCP_PSFB_AFB = 15;
enum VyrRtcpPsfbAfbType : uint16_t {
  VYR_RTCP_PSFB_AFB_unknown = 0,
  VYR_RTCP_PSFB_AFB_ABAFB = 1,
  VYR_RTCP_PSFB_AFB_ALBR = 2,
};

// Delay of a locally made ABA feedback: a value, or the creation time from
// which the delay is measured when the message is written.
struct VyrRtcpFeedbackDelay {
  uint32_t value = 0;
  bool measured = false;
  int64_t createdNanos = 0;
};

struct VyrRtcpRtpfbAbafb {
  uint8_t packetType = VYR_RTCP_RTPFB;
  uint8_t format = VYR_RTCP_RTPFB_ABAFB;
  uint32_t senderSsrc = 0;
  uint32_t mediaSsrc = 0;
  uint32_t timestamp = 0;
  VyrRtcpFeedbackDelay delay;
  uint32_t rate = 0;
  uint32_t loss = 0;
  uint32_t bandwidth = 0;
};

struct VyrRtcpPsfbAfb {
  uint8_t packetType = VYR_RTCP_PSFB;
  uint8_t format = VYR_RTCP_PSFB_AFB;
  uint32_t senderSsrc = 0;
  uint32_t mediaSsrc = 0;
  uint16_t kind = VYR_RTCP_PSFB_AFB_unknown;
  // ABAFB
  uint32_t timestamp = 0;
  VyrRtcpFeedbackDelay delay;
  uint32_t rate = 0;
  uint32_t loss = 0;
  uint32_t abaRate = 0;
  int32_t avgDelayDiff = 0;
  uint32_t avgArrivalDiff = 0;
  // ALBR
  uint32_t bitrate = 0;
  // unknown: the bytes after the two SSRCs
  std::vector<uint8_t> raw;
};

struct VyrRtcpGenericNack {
  uint32_t senderSsrc = 0;
  uint32_t mediaSsrc = 0;
  uint16_t pid = 0;
  uint16_t blp = 0;
};

VyrRtcpRtpfbAbafb VyrRtcpRtpfbAbafbMake(uint32_t senderSsrc, uint32_t timestamp, uint32_t delay, uint32_t rate,
                                        uint32_t loss, uint32_t bandwidth);
VyrRtcpRtpfbAbafb VyrRtcpRtpfbAbafbMakeMeasured(uint32_t senderSsrc, uint32_t timestamp, int64_t createdNanos,
                                                uint32_t rate, uint32_t loss, uint32_t bandwidth);
VyrRtcpPsfbAfb VyrRtcpPsfbAfbAbafbMake(uint32_t senderSsrc, uint32_t timestamp, uint32_t delay, uint32_t rate,
                                       uint32_t loss, uint32_t abaRate, int32_t avgDelayDiff, uint32_t avgArrivalDiff);
VyrRtcpPsfbAfb VyrRtcpPsfbAfbAbafbMakeMeasured(uint32_t senderSsrc, uint32_t timestamp, int64_t createdNanos,
                                               uint32_t rate, uint32_t loss, uint32_t abaRate, int32_t avgDelayDiff,
                                               uint32_t avgArrivalDiff);
VyrRtcpPsfbAfb VyrRtcpPsfbAfbAlbrMake(uint32_t senderSsrc, uint32_t bitrate);

// (now − creation) / 1000 µs for a measured delay, else the stored value.
uint32_t VyrRtcpFeedbackDelayValue(const VyrRtcpFeedbackDelay& delay, int64_t nowNanos);

uint32_t VyrRtcpRtpfbAbafbGetPacketLength(const VyrRtcpRtpfbAbafb& pb);
uint32_t VyrRtcpPsfbAfbGetPacketLength(const VyrRtcpPsfbAfb& pb);

// Append the message to `out`; false when the record is not writable.
bool VyrRtcpRtpfbAbafbWritePacket(const VyrRtcpRtpfbAbafb& pb, std::vector<uint8_t>* out, bool padding = false);
bool VyrRtcpPsfbAfbWritePacket(const VyrRtcpPsfbAfb& pb, std::vector<uint8_t>* out, bool padding = false);
bool VyrRtcpGenericNackWritePacket(const VyrRtcpGenericNack& nack, std::vector<uint8_t>* out);

// Readers get the bytes from the sender SSRC to the end of the message.
bool VyrRtcpRtpfbAbafbAssignFromBuffer(VyrRtcpRtpfbAbafb* pb, const uint8_t* start, const uint8_t* end);
bool VyrRtcpPsfbAfbAssignFromBuffer(VyrRtcpPsfbAfb* pb, const uint8_t* start, const uint8_t* end);
// Reads the kind from an AFB message starting at `start` (its SSRCs first);
// a message not tagged "Vy" has kind 0.
uint16_t VyrRtcpPsfbAfbPeekType(const uint8_t* start, const uint8_t* end);

// One feedback message of a datagram, as read by VyrRtcpParseFeedback.
struct VyrRtcpFeedbackItem {
  enum Kind { kRtpfbAbafb, kPsfbAfb, kGenericNack } kind;
  VyrRtcpRtpfbAbafb rtpfb;
  VyrRtcpPsfbAfb afb;
  std::vector<VyrRtcpGenericNack> nacks;
};
// Walks a compound RTCP datagram and reads the vendor feedback and generic
// NACKs in it; other packet types are skipped. Stops (false) at the first
// header whose length word runs past the datagram or is not version 2.
bool VyrRtcpParseFeedback(const uint8_t* data, size_t size, std::vector<VyrRtcpFeedbackItem>* items);
